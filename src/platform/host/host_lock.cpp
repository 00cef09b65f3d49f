// The single-instance lock: a file named after the product in the user's runtime folder, held
// with flock. The system drops the lock when the file is closed or the process dies, so a crash
// never leaves a stale lock behind. A second open of the same file, even in the same process,
// cannot take it: the lock belongs to the open file.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/host/host.h"

struct HostSemaphore {
    int fd;
};

namespace {

// The product name as a file name: UTF-8, no '/' and no control characters, short enough for
// any file system.
std::string LockFileName(const char* name) {
    std::string utf8 = HostSjisToUtf8(name, std::strlen(name));
    for (char& c : utf8) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '/' || u < 0x20 || u == 0x7F) c = '_';
    }
    constexpr size_t kMaxName = 200;
    if (utf8.size() > kMaxName) {
        size_t cut = kMaxName;
        while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) --cut;
        utf8.resize(cut);
    }
    return utf8 + ".lock";  // never "." or "..", never empty
}

// Empty when there is no folder that is safely ours.
std::string LockFolder() {
    const char* runtime = HostGetEnv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') return runtime;
    std::string folder = "/tmp/advrun-" + std::to_string(static_cast<unsigned long>(getuid()));
    mkdir(folder.c_str(), 0700);  // an existing one is fine when it is our own folder
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
        return std::string();
    return folder;
}

}  // namespace

HostSemaphore* HostSemaphoreCreate(const char* name, bool* already) {
    if (already) *already = false;
    if (!name) name = "";
    std::string folder = LockFolder();
    if (folder.empty()) return 0;
    std::string path = folder + "/" + LockFileName(name);
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    int rc;
    do {
        rc = flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        if (already && errno == EWOULDBLOCK) *already = true;
        close(fd);
        return 0;
    }
    return new HostSemaphore{fd};
}

void HostSemaphoreClose(HostSemaphore* semaphore) {
    if (!semaphore) return;
    close(semaphore->fd);  // releases the lock; the file stays for the next start
    delete semaphore;
}
