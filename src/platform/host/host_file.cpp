// Files and folders on POSIX: read handles over disk files or memory blocks, whole-file reads,
// atomic whole-file writes, appends, and the folder operations the engine uses.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/host.h"

// The descriptor decides the kind: with fd at 0 or above the kernel keeps the file position and
// data and position stay unused; with -1 they are the whole state. HostFileClose frees either
// kind.
struct HostFile {
    int fd = -1;                // a disk file, or -1 for a memory block
    std::vector<uint8_t> data;  // the memory block
    uint64_t position = 0;      // position in the memory block
};

// KIV opens the files it has already found on disk by their POSIX path (kiv_internal.h).
HostFile* HostFileOpenPosix(const std::string& posix);
bool HostFileWriteAllPosix(const std::string& posix, const void* data, size_t size);

namespace {

thread_local int t_writeError = 0;  // errno of the last failed whole-file write
thread_local bool t_writeCreated = false;  // ... and whether it had made its file

// Loops because write may take only part of the data: of 100 bytes it may accept 60, and the next
// turn offers the remaining 40. A call interrupted by a signal is repeated. Size 0 succeeds
// without a call.
bool WriteFully(int fd, const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // No progress counts as failure, otherwise the loop could spin forever.
        if (n == 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Gives "a" for "a/b", "/" for "/b" and "." for a bare "b", so the result can always be passed to
// open.
std::string FolderOf(const std::string& posix) {
    size_t slash = posix.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return posix.substr(0, slash);
}

// Flushes the folder entry, so that a rename just made in it survives a power loss. Errors are
// ignored, because by then the new file is already in place.
void SyncFolder(const std::string& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// CreateTemporary builds names with this mark and TemporaryOwner parses them, so a change to the
// name format must be made in both.
constexpr char kTemporaryMark[] = ".tmp";

// The process id in a temporary's name ("NAME.tmpPID.N"), or 0 when it is not one.
long TemporaryOwner(const std::string& name) {
    // The last mark counts, so a target whose own name contains ".tmp" still parses:
    // "a.tmp.tmp12.3" gives 12. A name that begins with its last mark has no target name before it
    // and is rejected.
    size_t mark = name.rfind(kTemporaryMark);
    if (mark == std::string::npos || mark == 0) return 0;
    const char* p = name.c_str() + mark + sizeof kTemporaryMark - 1;
    char* end = nullptr;
    long pid = std::strtol(p, &end, 10);
    // For "save.dat.tmp123.4" strtol stops at the dot after 123. Without digits, as in "x.tmp",
    // end equals p and the name is not taken for a temporary.
    if (end == p || pid <= 0 || *end != '.') return 0;
    const char* counter = end + 1;
    std::strtoul(counter, &end, 10);
    // The counter needs at least one digit and must end the name, so "x.tmp12.3b" gives 0 and the
    // cleanup leaves that file alone.
    return end != counter && *end == 0 ? pid : 0;
}

// The kill test stops whole-file writes here, between the temporary and the rename, for the
// milliseconds that ADVRUN_WRITE_PAUSE_MS gives, so that its kills land inside writes.
void PauseForKillTest() {
    // Read once per process, at the first write; later changes to the variable have no effect.
    // Unset means 0, no pause.
    static const long pause = [] {
        const char* value = getenv("ADVRUN_WRITE_PAUSE_MS");
        return value ? std::strtol(value, nullptr, 10) : 0L;
    }();
    if (pause > 0) usleep(static_cast<useconds_t>(pause) * 1000);
}

// Creates a temporary file beside `posix`; returns its descriptor and name, or -1.
int CreateTemporary(const std::string& posix, std::string* tempName) {
    // The process id keeps names of different processes apart, and the atomic counter keeps those
    // of threads in this process apart. The temporary lies in the target's own folder so that the
    // final rename stays within one file system.
    static std::atomic<uint32_t> counter{0};
    for (int attempt = 0; attempt < 100; attempt++) {
        char suffix[64];
        std::snprintf(suffix, sizeof suffix, "%s%ld.%u", kTemporaryMark, static_cast<long>(getpid()),
                      counter.fetch_add(1));
        *tempName = posix + suffix;
        // O_EXCL refuses a name that exists, such as a leftover from an earlier process with the
        // same id; the loop then tries the next counter value. Any other error ends it at once,
        // with errno left for the caller to read.
        int fd = open(tempName->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        if (errno != EEXIST) return -1;
    }
    return -1;
}

// Copies the open file `in` to a temporary beside `to`, then renames it over `to`.
bool CopyThroughTemporary(int in, const std::string& to, const struct stat& source) {
    std::string temp;
    int out = CreateTemporary(to, &temp);
    if (out < 0) return false;
    bool ok = true;
    uint8_t buffer[65536];
    for (;;) {
        ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (n == 0) break;
        if (!WriteFully(out, buffer, static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    // A copy keeps the source's last-write time, as the engine's slot dates expect.
    struct timespec times[2] = {source.st_atim, source.st_mtim};
    // Set after the last write, since writing would move the modification time again. A failure
    // here does not fail the copy.
    if (ok) futimens(out, times);
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // incomplete contents.
    if (ok && fsync(out) != 0) ok = false;
    // Close runs on failure too, so the descriptor is released on every path; `in` stays open and
    // belongs to the caller.
    if (close(out) != 0) ok = false;
    if (ok && rename(temp.c_str(), to.c_str()) != 0) ok = false;
    if (!ok) {
        unlink(temp.c_str());
        return false;
    }
    SyncFolder(FolderOf(to));
    return true;
}

}  // namespace

HostFile* HostFileOpenRead(const char* path) {
    if (!path) return nullptr;
    return HostFileOpenPosix(HostPathToPosix(path));
}

HostFile* HostFileOpenPosix(const std::string& posix) {
    int fd = open(posix.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    // Opening a folder read-only succeeds on POSIX, so folders have to be turned away here.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    HostFile* file = new HostFile;
    file->fd = fd;
    return file;
}

HostFile* HostFileFromMemory(std::vector<uint8_t> data) {
    HostFile* file = new HostFile;
    file->data = std::move(data);
    return file;
}

// Fills the buffer as far as the data reaches, so a count below `size` with result 1 means the end
// was met. On an error `*read` still tells how many bytes arrived before it.
int HostFileRead(HostFile* file, void* buffer, uint32_t size, uint32_t* read) {
    if (read) *read = 0;
    if (!file || (!buffer && size > 0)) return 0;
    uint32_t done = 0;
    if (file->fd < 0) {
        uint64_t available =
            file->position < file->data.size() ? file->data.size() - file->position : 0;
        // With a 10-byte block at position 8, a request for 4 bytes gets 2. A position past the
        // end gives 0 bytes, still a success.
        done = static_cast<uint32_t>(std::min<uint64_t>(available, size));
        if (done > 0) std::memcpy(buffer, file->data.data() + file->position, done);
        file->position += done;
    } else {
        uint8_t* p = static_cast<uint8_t*>(buffer);
        while (done < size) {
            // The global qualifier is needed because the parameter `read` hides the system call.
            ssize_t n = ::read(file->fd, p + done, size - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                if (read) *read = done;
                return 0;
            }
            if (n == 0) break;
            done += static_cast<uint32_t>(n);
        }
    }
    if (read) *read = done;
    return 1;
}

int64_t HostFileSeek(HostFile* file, int64_t offset, int origin) {
    if (!file || origin < 0 || origin > 2) return -1;
    if (file->fd >= 0) {
        static const int whence[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
        off_t r = lseek(file->fd, static_cast<off_t>(offset), whence[origin]);
        return r < 0 ? -1 : static_cast<int64_t>(r);
    }
    int64_t base = origin == 0   ? 0
                   : origin == 1 ? static_cast<int64_t>(file->position)
                                 : static_cast<int64_t>(file->data.size());
    // In a 10-byte block, origin 2 with offset -4 gives 6. A target past the end is accepted, as
    // lseek does for disk files; one before the start returns -1 and leaves the position
    // unchanged.
    int64_t target = base + offset;
    if (target < 0) return -1;
    file->position = static_cast<uint64_t>(target);
    return target;
}

uint32_t HostFileSize(HostFile* file) {
    if (!file) return 0;
    uint64_t size;
    if (file->fd >= 0) {
        struct stat st;
        if (fstat(file->fd, &st) != 0) return 0;
        size = static_cast<uint64_t>(st.st_size);
    } else {
        size = file->data.size();
    }
    // Sizes that do not fit 32 bits are capped: a 5 GiB file reports 0xFFFFFFFF. A result of 0 can
    // mean an empty file, a null handle or a failed fstat.
    return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
}

void HostFileClose(HostFile* file) {
    if (!file) return;
    if (file->fd >= 0) close(file->fd);
    delete file;
}

// Reads until a call returns no bytes instead of relying on HostFileSize, so its cap does not
// matter. An empty file gives true with empty data; after a read error the partial data is
// dropped.
bool HostFileReadAll(const char* path, std::vector<uint8_t>* data) {
    data->clear();
    HostFile* file = HostFileOpenRead(path);
    if (!file) return false;
    bool ok = true;
    uint8_t buffer[65536];
    for (;;) {
        uint32_t n = 0;
        if (!HostFileRead(file, buffer, sizeof buffer, &n)) {
            ok = false;
            break;
        }
        if (n == 0) break;
        data->insert(data->end(), buffer, buffer + n);
    }
    HostFileClose(file);
    if (!ok) data->clear();
    return ok;
}

bool HostFileWriteAll(const char* path, const void* data, size_t size) {
    // Set before the argument check, so a refused call reports its own reason and not that of an
    // earlier write.
    t_writeError = EINVAL;
    t_writeCreated = false;
    if (!path || (!data && size > 0)) return false;
    return HostFileWriteAllPosix(HostPathToPosix(path), data, size);
}

const char* HostLastWriteError(void) { return std::strerror(t_writeError); }
bool HostLastWriteCreated(void) { return t_writeCreated; }

bool HostFileWriteAllPosix(const std::string& posix, const void* data, size_t size) {
    t_writeError = EINVAL;
    t_writeCreated = false;
    if (!data && size > 0) return false;
    struct stat st;
    // A folder is refused before a temporary is made, so HostLastWriteCreated stays false for it.
    if (stat(posix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        t_writeError = EISDIR;
        return false;
    }
    std::string temp;
    int fd = CreateTemporary(posix, &temp);
    if (fd < 0) {
        t_writeError = errno;
        return false;
    }
    t_writeCreated = true;
    // The order is write, fsync, close, rename: the old file keeps its name and contents until the
    // new one is complete on disk.
    bool ok = WriteFully(fd, data, size) && fsync(fd) == 0;
    // Saved at once, because the pause and the close that follow may change errno.
    if (!ok) t_writeError = errno;
    PauseForKillTest();
    // Close runs in any case, but its error is recorded only when nothing failed before, so the
    // first cause is the one reported.
    if (close(fd) != 0 && ok) ok = false, t_writeError = errno;
    if (ok && rename(temp.c_str(), posix.c_str()) != 0) ok = false, t_writeError = errno;
    if (!ok) {
        unlink(temp.c_str());
        return false;
    }
    t_writeError = 0;
    SyncFolder(FolderOf(posix));
    return true;
}

void HostRemoveStaleTemporaries(const char* folder) {
    if (!folder) return;
    std::string posix = HostPathToPosix(folder);
    DIR* dir = opendir(posix.c_str());
    if (!dir) return;
    while (struct dirent* e = readdir(dir)) {
        long pid = TemporaryOwner(e->d_name);
        // Temporaries of this process are skipped, as another thread may be writing one right now.
        if (pid == 0 || pid == static_cast<long>(getpid())) continue;
        // Signal 0 delivers nothing and only tests for the process. Only ESRCH proves it gone;
        // EPERM, for example, means that it runs under another user, so its file stays.
        if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;  // alive
        std::string full = posix + "/" + e->d_name;
        struct stat st;
        // lstat does not follow links, so only a regular file lying in this folder is removed, not
        // a link or a folder that happens to have such a name.
        if (lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(full.c_str());
    }
    closedir(dir);
}

bool HostFileAppend(const char* path, const void* data, size_t size) {
    if (!path || (!data && size > 0)) return false;
    std::string posix = HostPathToPosix(path);
    // Appends in place without a temporary, creating the file when needed, so a failed call may
    // leave part of the data at the end.
    int fd = open(posix.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = WriteFully(fd, data, size);
    if (close(fd) != 0) ok = false;
    return ok;
}

int HostPathKind(const char* path) {
    if (!path) return 0;
    struct stat st;
    if (stat(HostPathToPosix(path).c_str(), &st) != 0) return 0;
    // stat follows links, so a link to a folder gives 2 and a dangling link gives 0 above.
    // Everything that is not a folder counts as a file.
    return S_ISDIR(st.st_mode) ? 2 : 1;
}

bool HostCreateDirectory(const char* path) {
    return path && mkdir(HostPathToPosix(path).c_str(), 0777) == 0;
}

bool HostDeleteFile(const char* path) {
    return path && HostPathKind(path) == 1 && unlink(HostPathToPosix(path).c_str()) == 0;
}

bool HostRemoveDirectory(const char* path) {
    return path && rmdir(HostPathToPosix(path).c_str()) == 0;
}

bool HostMoveFile(const char* from, const char* to) {
    if (!from || !to) return false;
    std::string source = HostPathToPosix(from);
    std::string target = HostPathToPosix(to);
    // Moving onto an existing file fails; the check and the rename are one call.
    if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // Without the flag the existence check is a separate step, made first because plain rename
    // would replace the target.
    if (errno == EINVAL && HostPathKind(to) == 0) {
        // A file system without the no-replace flag.
        if (rename(source.c_str(), target.c_str()) == 0) return true;
    }
    // errno comes from renameat2, or from the plain rename if that was tried.
    if (errno != EXDEV) return false;
    // Another file system: copy, then delete the source.
    if (HostPathKind(from) != 1 || HostPathKind(to) != 0) return false;
    int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat st;
    // The source is deleted only after the copy is complete under its final name, so a failed copy
    // loses nothing.
    bool ok = fstat(in, &st) == 0 && CopyThroughTemporary(in, target, st);
    close(in);
    if (!ok) return false;
    // If the source cannot be removed, the copy is taken away again, so a failed move does not
    // leave the file in both places.
    if (unlink(source.c_str()) != 0) {
        unlink(target.c_str());
        return false;
    }
    return true;
}

bool HostCopyFile(const char* from, const char* to) {
    if (!from || !to) return false;
    std::string source = HostPathToPosix(from);
    std::string target = HostPathToPosix(to);
    // Only a folder as target is refused; an existing file is replaced, unlike in HostMoveFile.
    if (HostPathKind(to) == 2) return false;
    int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat st;
    bool ok = fstat(in, &st) == 0 && !S_ISDIR(st.st_mode) && CopyThroughTemporary(in, target, st);
    close(in);
    return ok;
}

bool HostListDirectory(const char* path, std::vector<HostDirEntry>* entries) {
    entries->clear();
    if (!path) return false;
    std::string posix = HostPathToPosix(path);
    DIR* dir = opendir(posix.c_str());
    if (!dir) return false;
    while (struct dirent* e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        bool folder;
        if (e->d_type == DT_DIR) {
            folder = true;
        } else if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            struct stat st;
            std::string full = posix + "/" + e->d_name;
            folder = stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        } else {
            folder = false;
        }
        entries->push_back({HostPathFromPosix(e->d_name), folder});
    }
    closedir(dir);
    // readdir promises no order. Names compare byte by byte in their engine text form, so
    // upper-case ASCII comes before lower-case.
    std::sort(entries->begin(), entries->end(),
              [](const HostDirEntry& a, const HostDirEntry& b) { return a.name < b.name; });
    return true;
}

bool HostFileSetWriteTime(const char* path, uint64_t filetime) {
    // The constant is the Unix epoch as a FILETIME, 11644473600 s times 10000000; times before
    // 1970 are refused, which keeps the subtraction from wrapping.
    if (!path || filetime < 116444736000000000ull) return false;
    const uint64_t unix100 = filetime - 116444736000000000ull;
    struct timespec times[2];
    times[0].tv_sec = 0, times[0].tv_nsec = UTIME_OMIT;  // the access time stays
    times[1].tv_sec = time_t(unix100 / 10000000ull);
    // For 116444736012345678 the difference is 12345678 steps: 1 s, and 2345678 left over, which
    // is 234567800 ns.
    times[1].tv_nsec = long(unix100 % 10000000ull) * 100;
    return utimensat(AT_FDCWD, HostPathToPosix(path).c_str(), times, 0) == 0;
}

uint64_t HostFileWriteTime(const char* path) {
    if (!path) return 0;
    struct stat st;
    if (stat(HostPathToPosix(path).c_str(), &st) != 0) return 0;
    // FILETIME counts 100 ns steps from 1601-01-01; the Unix epoch is 11644473600 s later.
    int64_t seconds = static_cast<int64_t>(st.st_mtim.tv_sec) + 11644473600LL;
    // A time before 1601 has no FILETIME value and gives 0, the same as a failure.
    if (seconds < 0) return 0;
    // The nanoseconds are cut to whole 100 ns steps: 1 s and 234567890 ns after the Unix epoch
    // gives 116444736012345678.
    return static_cast<uint64_t>(seconds) * 10000000ull +
           static_cast<uint64_t>(st.st_mtim.tv_nsec / 100);
}
