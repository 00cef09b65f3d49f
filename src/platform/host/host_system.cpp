// What the system tells about itself: network state, memory and disk figures, the version,
// the temporary folder; and the shell's "open" of a web address or a document.
#include <ifaddrs.h>
#include <net/if.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/host/host.h"
#include "platform/kiv/device/device.h"
#include "platform/kiv/kiv.h"
#include "platform/kiv/kiv_internal.h"

extern char** environ;

namespace {

// A "Name:   123 kB" line of /proc/meminfo, in bytes; false when it is missing.
bool MemInfoValue(const std::string& text, const char* name, uint64_t* bytes) {
    std::string key = std::string("\n") + name + ":";
    size_t at = ("\n" + text).find(key);
    if (at == std::string::npos) return false;
    *bytes = std::strtoull(text.c_str() + at + key.size() - 1, nullptr, 10) * 1024;
    return true;
}

std::string ReadProcFile(const char* path) {
    std::string text;
    if (FILE* f = std::fopen(path, "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

bool StartsWithNoCase(const char* text, const char* prefix) {
    for (; *prefix; ++text, ++prefix) {
        char c = *text;
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != *prefix) return false;
    }
    return true;
}

}  // namespace

bool HostNetworkAlive(uint32_t* flags) {
    *flags = 0;
    struct ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    for (struct ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || (a->ifa_flags & IFF_LOOPBACK)) continue;
        if (!(a->ifa_flags & IFF_UP) || !(a->ifa_flags & IFF_RUNNING)) continue;
        *flags |= (a->ifa_flags & IFF_POINTOPOINT) ? HOST_NETWORK_WAN : HOST_NETWORK_LAN;
    }
    freeifaddrs(list);
    return *flags != 0;
}

int32_t HostDigitizerMetric(void) { return 0; }

bool HostGlobalMemoryStatus(HostMemoryStatus* status) {
    *status = HostMemoryStatus{};
    std::string info = ReadProcFile("/proc/meminfo");
    uint64_t total = 0, available = 0, swapTotal = 0, swapFree = 0;
    if (!MemInfoValue(info, "MemTotal", &total) || total == 0) return false;
    if (!MemInfoValue(info, "MemAvailable", &available)) MemInfoValue(info, "MemFree", &available);
    MemInfoValue(info, "SwapTotal", &swapTotal);
    MemInfoValue(info, "SwapFree", &swapFree);
    status->dwMemoryLoad =
        uint32_t((total - (available < total ? available : total)) * 100 / total);
    status->ullTotalPhys = total;
    status->ullAvailPhys = available;
    status->ullTotalPageFile = total + swapTotal;  // the commit limit: memory and swap
    status->ullAvailPageFile = available + swapFree;
    // The address space a process may use, less what this one maps now.
    struct rlimit limit;
    uint64_t space = uint64_t(1) << 47;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        uint64_t(limit.rlim_cur) < space)
        space = limit.rlim_cur;
    uint64_t mapped = std::strtoull(ReadProcFile("/proc/self/statm").c_str(), nullptr, 10) *
                      uint64_t(sysconf(_SC_PAGESIZE));
    status->ullTotalVirtual = space;
    status->ullAvailVirtual = mapped < space ? space - mapped : 0;
    status->ullAvailExtendedVirtual = 0;
    return true;
}

bool HostDiskFreeSpace(const char* path, uint64_t* freeForCaller, uint64_t* total,
                       uint64_t* totalFree) {
    *freeForCaller = *total = *totalFree = 0;
    struct statvfs fs;
    if (!path || statvfs(HostPathToPosix(path).c_str(), &fs) != 0) return false;
    *freeForCaller = uint64_t(fs.f_bavail) * fs.f_frsize;
    *total = uint64_t(fs.f_blocks) * fs.f_frsize;
    *totalFree = uint64_t(fs.f_bfree) * fs.f_frsize;
    return true;
}

bool HostGetOsVersion(HostOsVersion* version) {
    *version = HostOsVersion{};
    struct utsname name;
    if (uname(&name) != 0) return false;
    unsigned major = 0, minor = 0, patch = 0;
    std::sscanf(name.release, "%u.%u.%u", &major, &minor, &patch);
    version->dwMajorVersion = major;
    version->dwMinorVersion = minor;
    version->dwBuildNumber = patch;
    version->dwPlatformId = HOST_PLATFORM_NT;
    version->wProductType = HOST_PRODUCT_WORKSTATION;
    return true;
}

std::string HostTempPath(void) {
    const char* folder = HostGetEnv("TMPDIR");
    std::string path = folder && folder[0] == '/' ? folder : "/tmp";
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return HostPathFromPosix(path == "/" ? path : path + "/");
}

void HostSleep(uint32_t ms) {
    struct timespec wait = {time_t(ms / 1000), long(ms % 1000) * 1000000};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

int HostShellOpen(const char* target) {
    if (!target || !target[0]) return HOST_OPEN_REFUSED;
    // A web address, or a file below the game folder given by its relative path (letters matched
    // without case, as the game's own file names are). Anything else (another scheme, an
    // absolute path, a name that climbs out through ".." or a link) is not handed on.
    std::string argument;
    if (StartsWithNoCase(target, "http://") || StartsWithNoCase(target, "https://")) {
        argument = HostSjisToUtf8(target);
    } else {
        std::string path = kiv::ResolveGameFile(target);
        std::string game = HostPathToPosix(HostGameFolder());
        char* real = path.empty() ? nullptr : realpath(path.c_str(), nullptr);
        char* root = realpath(game.c_str(), nullptr);
        bool inside = real && root && std::strncmp(real, root, std::strlen(root)) == 0 &&
                      real[std::strlen(root)] == '/';
        if (inside) argument = real;
        std::free(real);
        std::free(root);
        if (!inside) return HOST_OPEN_REFUSED;
    }
    // Only a device the player sits at opens things; a headless run only records the request.
    if (!kiv::CurrentDevice().ShowsDialogs()) return HOST_OPEN_NOT_SHOWN;
    char program[] = "xdg-open";
    char* argv[] = {program, argument.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) return HOST_OPEN_FAILED;
    // xdg-open may stay until the browser ends: it is waited for beside the game, not by it.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return HOST_OPEN_STARTED;
}
