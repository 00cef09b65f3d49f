// Data files: the search locations (folders and ".pac" archives) and the lookup of a name in
// them, newest location first, then the game folder.
//
// Names compare without ASCII case, component by component ('\' or '/' between them), as
// Shift-JIS text: the trail byte of a two-byte character is never case-folded, so "ソ" (0x83 0x5C)
// or a trail byte in 'A'..'Z' stays what it is. A ".pac" archive is a ZIP file; its entry names
// are UTF-8 as ZIP writes them (names that are not valid UTF-8 are taken as Shift-JIS). An
// entry is read into memory and handed out as a memory file.
#include <dirent.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/host/host.h"
#include "platform/kiv/kiv.h"
#include "platform/kiv/kiv_internal.h"

namespace {

bool IsLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Splits engine text into path components; empty and "." components are dropped.
std::vector<std::string> SplitComponents(const std::string& text) {
    std::vector<std::string> parts;
    std::string current;
    for (size_t i = 0; i < text.size(); i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (IsLead(c) && i + 1 < text.size()) {
            current.push_back(text[i]);
            current.push_back(text[++i]);
        } else if (c == '\\' || c == '/') {
            if (!current.empty() && current != ".") parts.push_back(current);
            current.clear();
        } else {
            current.push_back(text[i]);
        }
    }
    if (!current.empty() && current != ".") parts.push_back(current);
    return parts;
}

// The key a name is compared by: ASCII letters upper-cased except trail bytes.
std::string FoldKey(const std::string& text) {
    std::string key;
    key.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (IsLead(c) && i + 1 < text.size()) {
            key.push_back(text[i]);
            key.push_back(text[++i]);
        } else {
            key.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : text[i]);
        }
    }
    return key;
}

std::string FoldPath(const std::string& text) {
    std::string key;
    for (const std::string& part : SplitComponents(text)) {
        if (!key.empty()) key.push_back('/');
        key += FoldKey(part);
    }
    return key;
}

bool IsValidUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80                   ? 1
                   : (c >= 0xC2 && c <= 0xDF) ? 2
                   : (c >= 0xE0 && c <= 0xEF) ? 3
                   : (c >= 0xF0 && c <= 0xF4) ? 4
                                              : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; k++)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// Folder listings by folded name, kept while the folder's change time stays the same. The
// time has a coarse grain, so a listing that misses a name is read again before a lookup fails.
struct FolderListing {
    struct timespec mtime;
    ino_t inode;
    std::unordered_map<std::string, std::string> names;  // folded engine name -> POSIX name
};

struct Archive {
    zip_t* zip = nullptr;
    std::string name;                 // as the game named it, for messages
    uint64_t bytes = 0;               // the archive's own size
    std::vector<uint8_t> memory;      // an archive inside an archive: its bytes
    std::unordered_map<std::string, zip_uint64_t> entries;  // folded path -> entry index
    ~Archive() {
        if (zip) zip_discard(zip);
    }
};

// No game holds an entry this large; a size past it is a damaged or hostile archive.
constexpr uint64_t kMaxEntryBytes = uint64_t(1) << 30;
constexpr size_t kReadChunk = 1 << 16;

struct Location {
    std::string folder;                // POSIX folder, or empty for an archive
    std::shared_ptr<Archive> archive;  // the archive
};

// What a lookup found: a disk file or an archive entry.
struct Found {
    std::string posix;
    Archive* archive = nullptr;
    zip_uint64_t index = 0;
};

std::mutex gMutex;
std::vector<Location> gLocations;
std::unordered_map<std::string, FolderListing> gListings;

const FolderListing* ListingOf(const std::string& folder, bool reread) {
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    auto it = gListings.find(folder);
    if (!reread && it != gListings.end() && it->second.inode == st.st_ino &&
        it->second.mtime.tv_sec == st.st_mtim.tv_sec &&
        it->second.mtime.tv_nsec == st.st_mtim.tv_nsec)
        return &it->second;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return nullptr;
    FolderListing listing;
    listing.mtime = st.st_mtim;
    listing.inode = st.st_ino;
    while (struct dirent* e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        std::string key = FoldKey(HostPathFromPosix(e->d_name));
        auto [slot, inserted] = listing.names.emplace(key, e->d_name);
        // Names that differ only in case: the smallest wins, whatever the folder's order.
        if (!inserted && std::string(e->d_name) < slot->second) slot->second = e->d_name;
    }
    closedir(dir);
    FolderListing& kept = gListings[folder];
    kept = std::move(listing);
    return &kept;
}

int KindOf(const std::string& posix) {
    struct stat st;
    if (stat(posix.c_str(), &st) != 0) return 0;
    return S_ISDIR(st.st_mode) ? 2 : 1;
}

// Finds `name` (engine text, relative) below the POSIX folder `base`: each component exactly
// when it exists so, else without case. `kind` 1 wants a file, 2 a folder.
std::string ResolveIn(const std::string& base, const std::string& name, int kind) {
    std::vector<std::string> parts = SplitComponents(name);
    if (parts.empty()) return kind == 2 && KindOf(base) == 2 ? base : std::string();
    std::string path = base;
    for (size_t i = 0; i < parts.size(); i++) {
        bool last = i + 1 == parts.size();
        std::string prefix = path == "/" ? std::string() : path;
        std::string exact = prefix + "/" + HostSjisToUtf8(parts[i]);
        int want = last ? kind : 2;
        if (parts[i] == ".." || KindOf(exact) == want) {
            path = exact;
            continue;
        }
        std::string key = FoldKey(parts[i]);
        std::string next;
        for (int pass = 0; pass < 2 && next.empty(); pass++) {
            const FolderListing* listing = ListingOf(path, pass == 1);
            if (!listing) return std::string();
            auto it = listing->names.find(key);
            if (it != listing->names.end() && KindOf(prefix + "/" + it->second) == want)
                next = prefix + "/" + it->second;
        }
        if (next.empty()) return std::string();
        path = next;
    }
    return path;
}

bool IsAbsolute(const std::string& name) {
    return !name.empty() && (name[0] == '/' || name[0] == '\\');
}

std::string GameFolderPosix() { return HostPathToPosix(""); }

bool Lookup(const std::string& name, Found* found) {
    if (IsAbsolute(name)) {
        found->posix = ResolveIn("/", name, 1);
        return !found->posix.empty();
    }
    std::string key;
    for (size_t i = gLocations.size(); i-- > 0;) {
        const Location& location = gLocations[i];
        if (location.archive) {
            if (key.empty()) key = FoldPath(name);
            auto it = location.archive->entries.find(key);
            if (it != location.archive->entries.end()) {
                found->archive = location.archive.get();
                found->index = it->second;
                return true;
            }
        } else {
            found->posix = ResolveIn(location.folder, name, 1);
            if (!found->posix.empty()) return true;
        }
    }
    found->posix = ResolveIn(GameFolderPosix(), name, 1);
    return !found->posix.empty();
}

// Reads an entry whole. The size the archive declares is not trusted for memory: the data grow
// as the stream delivers them, from a first guess no larger than the archive itself.
bool ReadEntry(Archive* archive, zip_uint64_t index, std::vector<uint8_t>* data) {
    data->clear();
    const char* entryName = zip_get_name(archive->zip, index, ZIP_FL_ENC_RAW);
    std::string label = archive->name + " : " + (entryName ? entryName : "?");
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive->zip, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
        KivErrorLogPrintf("archive read error : %s", label.c_str());
        return false;
    }
    if (st.size > kMaxEntryBytes) {
        KivErrorLogPrintf("archive entry too large : %s (%llu bytes)", label.c_str(),
                          static_cast<unsigned long long>(st.size));
        return false;
    }
    zip_file_t* file = zip_fopen_index(archive->zip, index, 0);
    if (!file) {
        KivErrorLogPrintf("archive read error : %s", label.c_str());
        return false;
    }
    data->reserve(static_cast<size_t>(std::min<uint64_t>(st.size, archive->bytes)));
    bool ok = true;
    for (;;) {
        size_t done = data->size();
        if (done > st.size) {
            ok = false;
            break;
        }
        // One byte past the declared size is asked for, so that a stream longer than its
        // record is seen.
        size_t want = static_cast<size_t>(std::min<uint64_t>(kReadChunk, st.size - done + 1));
        data->resize(done + want);
        zip_int64_t n = zip_fread(file, data->data() + done, want);
        if (n < 0) {
            ok = false;
            data->resize(done);
            break;
        }
        data->resize(done + static_cast<size_t>(n));
        if (n == 0) break;
    }
    zip_fclose(file);
    if (!ok || data->size() != st.size) {
        KivErrorLogPrintf("archive read error : %s", label.c_str());
        data->clear();
        data->shrink_to_fit();
        return false;
    }
    return true;
}

std::shared_ptr<Archive> OpenArchive(const Found& found, const std::string& name) {
    auto archive = std::make_shared<Archive>();
    archive->name = name;
    int error = 0;
    if (found.archive) {
        // An archive inside an archive: opened from memory that the record keeps.
        if (!ReadEntry(found.archive, found.index, &archive->memory)) return nullptr;
        archive->bytes = archive->memory.size();
        zip_error_t zerror;
        zip_error_init(&zerror);
        zip_source_t* source = zip_source_buffer_create(
            archive->memory.empty() ? nullptr : archive->memory.data(), archive->memory.size(), 0,
            &zerror);
        if (source) {
            archive->zip = zip_open_from_source(source, ZIP_RDONLY, &zerror);
            if (!archive->zip) zip_source_free(source);
        }
        zip_error_fini(&zerror);
    } else {
        struct stat st;
        if (stat(found.posix.c_str(), &st) == 0) archive->bytes = static_cast<uint64_t>(st.st_size);
        archive->zip = zip_open(found.posix.c_str(), ZIP_RDONLY, &error);
    }
    if (!archive->zip) {
        KivErrorLogPrintf("archive open error : %s", name.c_str());
        return nullptr;
    }
    zip_int64_t count = zip_get_num_entries(archive->zip, 0);
    for (zip_int64_t i = 0; i < count; i++) {
        const char* raw = zip_get_name(archive->zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        if (!raw) continue;
        std::string entry = raw;
        if (entry.empty() || entry.back() == '/') continue;  // a folder entry
        std::string sjis;
        if (IsValidUtf8(entry))
            HostUtf8ToSjis(entry, &sjis);
        else
            sjis = entry;
        // The first of two entries with one name wins, as a lookup in a folder would be.
        archive->entries.emplace(FoldPath(sjis), static_cast<zip_uint64_t>(i));
    }
    return archive;
}

}  // namespace

namespace kiv {

void FileReset() {
    std::lock_guard<std::mutex> lock(gMutex);
    gLocations.clear();
    gListings.clear();
}

bool FileReadData(const char* name, std::vector<uint8_t>* data) {
    KivFileInfo info = {};
    HostFile* file = KivFileCreate(name, &info);
    if (!file) return false;
    data->assign(info.dwSize, 0);
    uint32_t read = 0;
    bool ok = info.dwSize == 0 ||
              (HostFileRead(file, data->data(), info.dwSize, &read) && read == info.dwSize);
    HostFileClose(file);
    return ok && !data->empty();
}

}  // namespace kiv

HostFile* KivFileCreate(const char* name, KivFileInfo* info) {
    if (info) *info = KivFileInfo{0, 0, 0};
    if (!name || !name[0]) return nullptr;
    std::lock_guard<std::mutex> lock(gMutex);
    Found found;
    if (!Lookup(name, &found)) return nullptr;
    HostFile* file;
    if (found.archive) {
        std::vector<uint8_t> data;
        if (!ReadEntry(found.archive, found.index, &data)) return nullptr;
        file = HostFileFromMemory(std::move(data));
    } else {
        file = HostFileOpenPosix(found.posix);
    }
    if (file && info) info->dwSize = HostFileSize(file);
    return file;
}

int KivFileExists(const char* name) {
    if (!name || !name[0]) return 0;
    std::lock_guard<std::mutex> lock(gMutex);
    Found found;
    return Lookup(name, &found) ? 1 : 0;
}

int64_t KivFileSetFilePointer(HostFile* file, int64_t offset, int origin) {
    return HostFileSeek(file, offset, origin);
}

void KivSystemPathSet(const char* path) {
    if (!path || !path[0]) return;
    std::lock_guard<std::mutex> lock(gMutex);
    std::string name = path;
    std::string folder = ResolveIn(IsAbsolute(name) ? "/" : GameFolderPosix(), name, 2);
    if (!folder.empty()) {
        gLocations.push_back(Location{folder, nullptr});
        return;
    }
    Found found;
    if (!Lookup(name + ".pac", &found)) return;
    std::shared_ptr<Archive> archive = OpenArchive(found, name + ".pac");
    if (archive) gLocations.push_back(Location{std::string(), archive});
}

void KivSystemPathClear(void) {
    std::lock_guard<std::mutex> lock(gMutex);
    gLocations.clear();
}

const char* KivGetFilePath(const char* /*name*/) { return HostGameFolder(); }

namespace kiv {

std::string ResolveGameFile(const char* name) {
    if (!name || !name[0] || IsAbsolute(name)) return std::string();
    return ResolveIn(GameFolderPosix(), name, 1);
}

}  // namespace kiv
