// String queries (length, comparison, substring, one byte) and the append file.
#include <cstring>
#include <string>
#include <vector>

#include "core/adv_script.h"
#include "core/adv_string.h"
#include "platform/host/host.h"
#include "platform/kiv/kiv.h"
#include "utility/string_commands.h"
#include "utility/string_internal.h"

using namespace advstr;

char AdvAppendTarget[ADV_APPEND_TARGET_BYTES];

namespace {

typedef unsigned char uchar;

constexpr uint32_t kStringPositionLimit = 2048;
constexpr size_t kDirPathLimit = 260;  // dir_exist refuses paths of this length or more

int32_t PopI(ScriptMachine* m) { return int32_t(AdvScriptPopArg(m)); }

// The slot text of truncate_file and append_set_file becomes the target; false (logged, result
// 0) when the argument names no slot.
bool SetTarget(ScriptMachine* m, uint32_t ref, const char* command) {
    if (AdvStringRefSlotIndex(ref) < 0) {
        KivDebugPrintf(0, 0, "%s 引数がstring型ではありません", command);
        AdvScriptSetResult(m, 0);
        return false;
    }
    PlainText name;
    AdvStrCopy(AdvAppendTarget, sizeof AdvAppendTarget, ReadText(m, ref, &name));
    return true;
}

// ----- dir_exist: a folder search by name, with '*' and '?' in the last component ------------

size_t CharLength(const char* text) {
    return AdvIsLeadByte(uchar(text[0])) && text[1] != 0 ? 2 : 1;
}

bool SameChar(const char* a, const char* b, size_t n) {
    if (n == 1) {
        uchar x = uchar(*a), y = uchar(*b);
        if (x >= 'A' && x <= 'Z') x = uchar(x + 32);
        if (y >= 'A' && y <= 'Z') y = uchar(y + 32);
        return x == y;
    }
    return std::strncmp(a, b, n) == 0;
}

// '*' matches any run of characters, '?' one character; letters match without ASCII case. On a
// mismatch the walk goes back to the last '*' and lets it take one more character, so the time
// stays bounded by the pattern's length times the name's.
bool WildMatch(const char* pattern, const char* name) {
    const char* star = nullptr;  // the pattern after the last '*'
    const char* resume = nullptr;  // where that '*' stopped in the name
    while (*name != 0) {
        size_t n = CharLength(name);
        if (*pattern == '*') {
            star = ++pattern;
            resume = name;
        } else if (*pattern == '?' ||
                   (*pattern != 0 && CharLength(pattern) == n && SameChar(pattern, name, n))) {
            pattern += *pattern == '?' ? 1 : n;
            name += n;
        } else if (star) {
            pattern = star;
            resume += CharLength(resume);
            name = resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == 0;
}

// 1 when the path names a folder, or its last component's wildcards match a folder among its
// parent's entries ("." and ".." included); 0 otherwise, also for a path ending in a separator.
int FolderSearch(const char* path) {
    size_t lastSeparator = std::string::npos;
    bool wild = false, wildBefore = false;
    size_t length = std::strlen(path);
    for (size_t i = 0; i < length; i += CharLength(path + i)) {
        if (path[i] == '\\' || path[i] == '/') {
            lastSeparator = i;
            wildBefore = wildBefore || wild;
            wild = false;
        } else if (path[i] == '*' || path[i] == '?') {
            wild = true;
        }
    }
    if (length == 0 || wildBefore || lastSeparator + 1 == length) return 0;
    if (!wild) return HostPathKind(path) == 2 ? 1 : 0;
    std::string parent;
    const char* pattern = path;
    if (lastSeparator != std::string::npos) {
        parent.assign(path, lastSeparator == 0 ? 1 : lastSeparator);
        pattern = path + lastSeparator + 1;
    }
    if (HostPathKind(parent.c_str()) != 2) return 0;
    if (WildMatch(pattern, ".") || WildMatch(pattern, "..")) return 1;
    std::vector<HostDirEntry> entries;
    if (!HostListDirectory(parent.c_str(), &entries)) return 0;
    for (const HostDirEntry& entry : entries)
        if (entry.folder && WildMatch(pattern, entry.name.c_str())) return 1;
    return 0;
}

}  // namespace

int AdvCmdStrlen(ScriptMachine* m) {
    PlainText text;
    ReadText(m, AdvScriptPopArg(m), &text);
    int32_t length = int32_t(std::strlen(text.text()));
    KivDebugPrintf(10, 0, "[%d]strlen %s", length, text.text());
    AdvScriptSetResult(m, length);
    return 1;
}

int AdvCmdStricmp(ScriptMachine* m) {
    uint32_t a = AdvScriptPopArg(m);
    uint32_t b = AdvScriptPopArg(m);
    PlainText textA, textB;
    ReadText(m, a, &textA);
    ReadText(m, b, &textB);
    int same = AdvStringCompareNoCase(textA.text(), textB.text(), SIZE_MAX) == 0;
    AdvScriptSetResult(m, same ? 0 : 1);
    return 1;
}

int AdvCmdSubstr(ScriptMachine* m) {
    uint32_t dst = AdvScriptPopArg(m);
    uint32_t src = AdvScriptPopArg(m);
    int32_t start = PopI(m);
    int32_t count = PopI(m);
    char* slot = DestinationSlot(m, dst);
    if (!slot) {
        WrongType("substr");
        return 1;
    }
    PlainText text;
    std::string source = ReadText(m, src, &text);
    std::string part;
    int64_t length = int64_t(source.size());
    if (start >= 0 && start < length && (count >= 0 || count == -1)) {
        int64_t rest = length - start;
        part = source.substr(size_t(start), size_t(count == -1 || count > rest ? rest : count));
    }
    AdvStrCopy(slot, ADV_STRING_SLOT_BYTES, part.c_str());
    return 1;
}

int AdvCmdGetStrChar(ScriptMachine* m) {
    uint32_t ref = AdvScriptPopArg(m);
    uint32_t position = AdvScriptPopArg(m);
    if (position >= kStringPositionLimit) {
        KivDebugPrintf(0, 0, "get_str_char : string position error");
        AdvScriptSetResult(m, -1);
        return 0;
    }
    PlainText text;
    ReadText(m, ref, &text);
    AdvScriptSetResult(m, int8_t(text.text()[position]));
    return 1;
}

int AdvCmdTruncateFile(ScriptMachine* m) {
    if (!SetTarget(m, AdvScriptPopArg(m), "truncate_file")) return 0;
    // Creates the file or empties it; a target that cannot be written is left as it is.
    if (AdvAppendTarget[0] != 0) HostFileWriteAll(AdvAppendTarget, "", 0);
    return 1;
}

int AdvCmdAppendSetFile(ScriptMachine* m) {
    return SetTarget(m, AdvScriptPopArg(m), "append_set_file") ? 1 : 0;
}

int AdvCmdAppendFile(ScriptMachine* m) {
    PlainText text;
    std::string line = ReadText(m, AdvScriptPopArg(m), &text);
    size_t length = line.size();
    line += "\r\n";
    if (AdvAppendTarget[0] == 0 || !HostFileAppend(AdvAppendTarget, line.data(), line.size())) {
        KivDebugPrintf(0, 0, "append_file open error %s", AdvAppendTarget);
        AdvScriptSetResult(m, 0);
        return 0;
    }
    KivDebugPrintf(10, 0, "[%d]append_file %s", int32_t(length), text.text());
    AdvScriptSetResult(m, 1);
    return 1;
}

int AdvCmdDirExist(ScriptMachine* m) {
    PlainText path;
    ReadText(m, AdvScriptPopArg(m), &path);
    if (std::strlen(path.text()) >= kDirPathLimit) {
        KivDebugPrintf(0, 0, "dir_exist: param size over");
        AdvScriptSetResult(m, 0);
        return 0;
    }
    int result = FolderSearch(path.text());
    KivDebugPrintf(10, 0, "[%d] dir_exist %s", result, path.text());
    AdvScriptSetResult(m, result);
    return 1;
}
