// Text and path conversion at the platform edge: engine text (code page 932) to UTF-8 and back,
// engine paths to POSIX paths, and the game folder every relative path is joined to.
#include <errno.h>
#include <iconv.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/host/host.h"

namespace {

// One conversion descriptor per thread and direction: iconv keeps shift state, so a
// descriptor must not be shared between threads.
class Converter {
  public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

  private:
    iconv_t cd_;
};

iconv_t SjisToUtf8Converter() {
    thread_local Converter converter("UTF-8", "CP932");
    return converter.ok() ? converter.get() : reinterpret_cast<iconv_t>(-1);
}

iconv_t Utf8ToSjisConverter() {
    thread_local Converter converter("CP932", "UTF-8");
    return converter.ok() ? converter.get() : reinterpret_cast<iconv_t>(-1);
}

// Converts as much as iconv takes; on a byte it refuses, calls `bad` with the position and
// the count of input bytes to step over, appends what it returns, and goes on after them.
template <class Bad>
void ConvertWith(iconv_t cd, const char* text, size_t length, std::string* out, Bad bad) {
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        out->append(text, length);
        return;
    }
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char buffer[1024];
    char* in = const_cast<char*>(text);
    size_t inLeft = length;
    while (inLeft > 0) {
        char* dst = buffer;
        size_t dstLeft = sizeof buffer;
        size_t r = iconv(cd, &in, &inLeft, &dst, &dstLeft);
        out->append(buffer, dst - buffer);
        if (r != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL (a character cut at the end): replace and go on.
        size_t skip = bad(reinterpret_cast<const unsigned char*>(in), inLeft, out);
        in += skip;
        inLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
}

bool IsSjisLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

size_t Utf8SequenceLength(const unsigned char* p, size_t left) {
    size_t n = 1;
    if (p[0] >= 0xC2 && p[0] <= 0xDF)
        n = 2;
    else if (p[0] >= 0xE0 && p[0] <= 0xEF)
        n = 3;
    else if (p[0] >= 0xF0 && p[0] <= 0xF4)
        n = 4;
    if (n > left) return 1;
    for (size_t i = 1; i < n; i++) {
        if ((p[i] & 0xC0) != 0x80) return 1;
    }
    return n;
}

std::mutex gFolderMutex;
std::string gGamePosix;   // absolute POSIX folder, no trailing '/'
std::string gGameEngine;  // the same as engine text
bool gGameSet = false;

std::string CurrentFolder() {
    char buffer[PATH_MAX];
    if (getcwd(buffer, sizeof buffer)) return buffer;
    return ".";
}

std::string StripTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

void EnsureGameFolderLocked() {
    if (gGameSet) return;
    gGamePosix = StripTrailingSlashes(CurrentFolder());
    gGameEngine = HostPathFromPosix(gGamePosix);
    gGameSet = true;
}

}  // namespace

std::string HostSjisToUtf8(const char* text, size_t length) {
    std::string out;
    if (!text || length == 0) return out;
    out.reserve(length + length / 2);
    ConvertWith(SjisToUtf8Converter(), text, length, &out,
                [](const unsigned char* p, size_t, std::string* o) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\x%02X", p[0]);
                    o->append(escaped);
                    return size_t(1);
                });
    return out;
}

std::string HostSjisToUtf8(const std::string& text) {
    return HostSjisToUtf8(text.data(), text.size());
}

bool HostUtf8ToSjis(const std::string& text, std::string* out) {
    out->clear();
    bool complete = true;
    ConvertWith(Utf8ToSjisConverter(), text.data(), text.size(), out,
                [&complete](const unsigned char* p, size_t left, std::string* o) {
                    complete = false;
                    o->push_back('?');
                    return Utf8SequenceLength(p, left);
                });
    return complete;
}

std::string HostPathToPosix(const char* path) {
    if (!path) return std::string();
    size_t length = std::strlen(path);
    std::string sjis;
    sjis.reserve(length);
    for (size_t i = 0; i < length; i++) {
        unsigned char c = static_cast<unsigned char>(path[i]);
        if (IsSjisLead(c) && i + 1 < length) {
            // A two-byte character: its trail byte may be 0x5C and is no separator.
            sjis.push_back(path[i]);
            sjis.push_back(path[i + 1]);
            i++;
        } else {
            sjis.push_back(c == '\\' ? '/' : path[i]);
        }
    }
    std::lock_guard<std::mutex> lock(gFolderMutex);
    EnsureGameFolderLocked();
    // A path inside the game folder keeps the folder's own bytes: its name need not be UTF-8,
    // and its engine text would not turn back into it.
    const std::string& folder = gGameEngine;  // made from a POSIX path: '/' between names
    if (!folder.empty() && sjis.compare(0, folder.size(), folder) == 0 &&
        (sjis.size() == folder.size() || sjis[folder.size()] == '/')) {
        return gGamePosix + HostSjisToUtf8(sjis.substr(folder.size()));
    }
    std::string posix = HostSjisToUtf8(sjis);
    if (!posix.empty() && posix[0] == '/') return posix;
    if (posix.empty()) return gGamePosix;
    return gGamePosix + "/" + posix;
}

std::string HostPathFromPosix(const std::string& path) {
    std::string out;
    HostUtf8ToSjis(path, &out);
    return out;
}

void HostSetGameFolder(const std::string& posixFolder) {
    std::string folder = posixFolder.empty() ? CurrentFolder() : posixFolder;
    if (folder[0] != '/') folder = CurrentFolder() + "/" + folder;
    folder = StripTrailingSlashes(folder);
    std::string engine = HostPathFromPosix(folder);
    std::lock_guard<std::mutex> lock(gFolderMutex);
    gGamePosix = folder;
    gGameEngine = engine;
    gGameSet = true;
}

const char* HostGameFolder(void) {
    std::lock_guard<std::mutex> lock(gFolderMutex);
    EnsureGameFolderLocked();
    return gGameEngine.c_str();
}
