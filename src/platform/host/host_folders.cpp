// Special folders after the XDG base-directory and user-dirs conventions, the folders a game may
// not write below, and drive types from the file system a path lies on. The environment is read
// through HostGetEnv only.
#include <limits.h>
#include <stdlib.h>
#include <sys/statfs.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/host/host.h"

namespace {

// A usable folder from the environment: set and absolute (XDG ignores relative paths).
bool EnvFolder(const char* name, std::string* out) {
    const char* value = HostGetEnv(name);
    if (!value || value[0] != '/') return false;
    *out = value;
    return true;
}

// The root stays "/", because stripping stops at one character; "/a//" becomes "/a".
std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Keeps the order of the list, so the first entry is the preferred one. Empty and relative entries
// are dropped, and a list that holds nothing else gives an empty result: the default applies only
// when the variable is unset or empty.
std::vector<std::string> DataDirs() {
    const char* value = HostGetEnv("XDG_DATA_DIRS");
    std::string list = (value && value[0]) ? value : "/usr/local/share:/usr/share";
    std::vector<std::string> dirs;
    size_t start = 0;
    // For "/a:/b" (size 5) start goes 0, 3, 6: the last entry has end == size, so start passes the
    // size and the loop stops.
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        std::string entry = list.substr(start, end - start);
        if (!entry.empty() && entry[0] == '/') dirs.push_back(WithoutTrailingSlash(entry));
        start = end + 1;
    }
    return dirs;
}

// XDG_DOCUMENTS_DIR from user-dirs.dirs: "$HOME/..." or an absolute path, in shell quotes.
bool DocumentsFromUserDirs(const std::string& home, std::string* out) {
    std::string config;
    if (!EnvFolder("XDG_CONFIG_HOME", &config)) config = home + "/.config";
    std::ifstream in(config + "/user-dirs.dirs");
    if (!in) return false;
    const std::string key = "XDG_DOCUMENTS_DIR=";
    bool found = false;
    std::string line;
    while (std::getline(in, line)) {
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
        std::string value;
        size_t i = start + key.size();
        if (i < line.size() && line[i] == '"') {
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                // A backslash takes the next character as it is, so an escaped quote does not end
                // the value.
                if (line[i] == '\\' && i + 1 < line.size()) ++i;
                value += line[i];
            }
        } else {
            value = line.substr(i);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t' ||
                                      value.back() == '\r'))
                value.pop_back();
        }
        // "$HOME" must be the whole value or be followed by '/'. With home "/home/u", "$HOME/Docs"
        // gives "/home/u/Docs", while "$HOMEX/Docs" is not expanded and is skipped below as not
        // absolute.
        if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/')) {
            value = home + value.substr(5);
        } else if (value.empty() || value[0] != '/') {
            continue;
        }
        *out = value;  // the last assignment holds, as when the file is sourced
        found = true;
    }
    return found;
}

// An empty home stands for a HOME that is unset or relative. The documents folder then fails even
// if user-dirs.dirs names an absolute path, since home is tested first.
bool PosixFolder(HostFolder folder, std::string* out) {
    const char* homeValue = HostGetEnv("HOME");
    std::string home = (homeValue && homeValue[0] == '/') ? WithoutTrailingSlash(homeValue) : "";
    switch (folder) {
        case HOST_FOLDER_APPDATA:
            if (EnvFolder("XDG_DATA_HOME", out)) return true;
            if (home.empty()) return false;
            *out = home + "/.local/share";
            return true;
        case HOST_FOLDER_COMMON_APPDATA: {
            const char* value = HostGetEnv("XDG_DATA_DIRS");
            // The fixed fallback matters when the variable is set but holds no absolute entry,
            // which leaves dirs empty.
            std::vector<std::string> dirs = DataDirs();
            *out = (value && value[0] && !dirs.empty()) ? dirs[0] : "/usr/local/share";
            return true;
        }
        case HOST_FOLDER_DOCUMENTS:
            if (home.empty()) return false;
            if (DocumentsFromUserDirs(home, out)) return true;
            *out = home + "/Documents";
            return true;
    }
    return false;
}

// Octal escapes of /proc/self/mounts ("\040" for a blank).
std::string UnescapeMountField(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        auto octal = [&](size_t k) { return field[k] >= '0' && field[k] <= '7'; };
        // A first digit of at most 3 keeps the result within one byte: "\377" is 3*64 + 7*8 + 7 =
        // 255. The length test must come before the digits are read.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] <= '3' && octal(i + 1) &&
            octal(i + 2) && octal(i + 3)) {
            out += char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                        (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// The file system type named in the mount table for the mount that holds `path`.
std::string MountType(const std::string& path) {
    char real[PATH_MAX];
    // Links are resolved first, because the prefix test below compares against the real mount
    // points.
    if (!realpath(path.c_str(), real)) return std::string();
    std::string target = real;
    std::ifstream in("/proc/self/mounts");
    std::string device, mountPoint, type, rest;
    std::string best, bestType;
    // getline takes the rest of the line, so the next device is read from the start of a line.
    while (in >> device >> mountPoint >> type && std::getline(in, rest)) {
        std::string point = UnescapeMountField(mountPoint);
        // The character after the prefix must be '/', or "/mnt/a" would claim "/mnt/ab". The root
        // needs its own case, as its slash is already part of the prefix.
        bool holds = point == "/" ||
                     (target.compare(0, point.size(), point) == 0 &&
                      (target.size() == point.size() || target[point.size()] == '/'));
        // The deepest mount point wins. On equal length the later line wins, since a later mount
        // on the same point covers the earlier one.
        if (holds && point.size() >= best.size()) {
            best = point;
            bestType = type;
        }
    }
    return bestType;
}

}  // namespace

// On failure *out keeps its old content.
bool HostGetSpecialFolder(HostFolder folder, std::string* out) {
    std::string posix;
    if (!out || !PosixFolder(folder, &posix)) return false;
    *out = HostPathFromPosix(WithoutTrailingSlash(posix));
    return true;
}

std::vector<std::string> HostSystemFolders(void) {
    std::vector<std::string> folders;
    for (const char* f : {"/usr", "/opt", "/bin", "/lib", "/etc", "/var/lib"})
        folders.push_back(HostPathFromPosix(f));
    for (const std::string& dir : DataDirs()) folders.push_back(HostPathFromPosix(dir));
    return folders;
}

namespace {
// Null means that HostGetDriveType looks at the file system itself.
HostGetDriveTypeProc g_driveTypeSource;
}  // namespace

void HostSetDriveTypeSource(HostGetDriveTypeProc source) { g_driveTypeSource = source; }

int HostGetDriveType(const char* path) {
    // A set source gets the path unchecked, null and empty included.
    if (g_driveTypeSource) return g_driveTypeSource(path);
    if (!path || path[0] == 0) return 1;
    std::string p = HostPathToPosix(path);
    struct statfs fs;
    // A path that does not exist yet lies on the file system of its nearest existing parent.
    while (statfs(p.c_str(), &fs) != 0) {
        p = WithoutTrailingSlash(p);
        size_t slash = p.rfind('/');
        // A relative name with no slash left, or a root that fails too, ends the climb.
        if (slash == std::string::npos || p == "/") return 1;
        p = slash == 0 ? std::string("/") : p.substr(0, slash);
    }
    // The cast makes values with the top bit set, such as 0xFF534D42, match even where f_type is a
    // signed 32-bit field.
    switch (static_cast<uint32_t>(fs.f_type)) {
        case 0x9660u:      // iso9660
        case 0x15013346u:  // udf
            return 5;
        case 0x6969u:      // nfs
        case 0x517Bu:      // smb
        case 0xFF534D42u:  // cifs
        case 0xFE534D42u:  // smb2
            return 4;
        case 0x65735546u: {  // fuse: the mount table names what runs behind it
            // Asks about p, the parent that was found to exist, because realpath fails on a
            // missing path. An empty type counts as 3.
            std::string type = MountType(p);
            return (type == "fuse.sshfs" || type == "sshfs") ? 4 : 3;
        }
        default:
            return 3;
    }
}
