// The debug trace and the error log.
//
// The trace is a UTF-8 text file, one line per text line written:
//   FRAME<TAB>TARGET<TAB>TEXT      KivDebugPrintf (TARGET is the number given)
//   FRAME<TAB>TAG<TAB>TEXT         what KIV itself reports (kiv::DebugTagPrintf: "snd" sounds)
//   FRAME<TAB>err<TAB>TEXT         KivErrorLogPrintf
//   FRAME<TAB>box<TAB>CAPTION<TAB>TEXT<TAB>ANSWER   a message box, newlines written as \n
//   FRAME<TAB>dbg<TAB>TEXT         the debugger output (HostOutputDebugString)
// FRAME is the frame counter: 0 before the loop, n during frame n, the number of frames run
// during the exit steps. A text of several lines gives one trace line per line; a newline at
// the very end adds no empty line, and an empty text gives one line with empty text.
//
// The error log persists across runs: each line gets the local date and time. It opens at the
// first error; when it cannot be opened, errors only reach the trace.
#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/host/host.h"
#include "platform/kiv/kiv.h"
#include "platform/kiv/kiv_internal.h"

namespace {

std::mutex gMutex;
FILE* gTrace = nullptr;
// gTrace != null, read without the lock: a debug line is formatted only when a trace takes it.
std::atomic<bool> gTraceListening{false};
bool gTraceOwned = false;
std::string gErrorLogPath;  // empty: the default place
FILE* gErrorLog = nullptr;
bool gErrorLogTried = false;
bool gDebug = false;
int gExitStatus = 0;

struct DebugWindow {
    std::string title;
    int kind = 0;
    void* data = nullptr;
    uint32_t words = 0;
};
std::map<int, DebugWindow> gDebugWindows;
int32_t gDebugWindowState = 0;

// The repeat window: lines seen in it by their hash, in the order first seen. A target of -1
// stands for the error log.
constexpr int kErrorTarget = -1;
constexpr uint64_t kShownOthers = 100;  // lines of other targets written before they are held
constexpr size_t kMaxTracked = 4096;    // distinct lines remembered; later ones pass unheld
struct Repeat {
    int target;
    std::string text;  // engine text
    uint64_t count;
    uint64_t shown;  // how many are written before the rest are held
};
uint32_t gRepeatDepth = 0;
std::unordered_map<uint64_t, size_t> gRepeatIndex;
std::vector<Repeat> gRepeats;

uint64_t LineHash(int target, const char* text, size_t length) {
    return std::hash<std::string_view>()(std::string_view(text, length)) * 31 + uint32_t(target);
}

// Counts the line; false when it is held back. The caller holds gMutex. An error line is one of
// the debug output or the error log, or a line of another target with the text of one.
bool PassRepeatLocked(int target, const char* text, size_t length) {
    if (gRepeatDepth == 0) return true;
    auto find = [&](int t) -> Repeat* {
        auto it = gRepeatIndex.find(LineHash(t, text, length));
        if (it == gRepeatIndex.end()) return nullptr;
        Repeat& r = gRepeats[it->second];
        bool same = r.target == t && r.text.size() == length &&
                    r.text.compare(0, length, text, length) == 0;
        return same ? &r : nullptr;
    };
    if (Repeat* r = find(target)) return ++r->count <= r->shown;
    if (gRepeats.size() >= kMaxTracked) return true;
    bool error = target == 0 || target == kErrorTarget || find(0);
    uint64_t hash = LineHash(target, text, length);
    if (gRepeatIndex.count(hash)) return true;  // another line with the same hash: never held
    gRepeatIndex.emplace(hash, gRepeats.size());
    gRepeats.push_back(Repeat{target, std::string(text, length), 1, error ? 1 : kShownOthers});
    return true;
}
void* gDebugFrameBase = nullptr;
void* gDebugFrameTop = nullptr;

std::string FormatV(const char* format, va_list args) {
    if (!format) return std::string();
    char small[512];
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::string out(static_cast<size_t>(n) + 1, '\0');
    va_copy(copy, args);
    std::vsnprintf(out.data(), out.size(), format, copy);
    va_end(copy);
    out.resize(static_cast<size_t>(n));
    return out;
}

// Splits UTF-8 text into lines: "\r\n" or "\n" ends a line, a final newline adds nothing.
template <class Line>
void ForEachLine(const std::string& text, Line line) {
    size_t pos = 0;
    for (;;) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) {
            if (pos < text.size() || pos == 0) line(text.substr(pos));
            return;
        }
        size_t cut = end > pos && text[end - 1] == '\r' ? end - 1 : end;
        line(text.substr(pos, cut - pos));
        pos = end + 1;
        if (pos == text.size()) return;
    }
}

// Writes one trace line per text line; the caller holds gMutex.
void TraceLinesLocked(const std::string& tag, const std::string& utf8) {
    if (!gTrace) return;
    uint32_t frame = KivGetFrameCount();
    ForEachLine(utf8, [&](const std::string& line) {
        std::fprintf(gTrace, "%u\t%s\t%s\n", frame, tag.c_str(), line.c_str());
    });
}

std::string DefaultErrorLogPath() {
    std::string base;
    const char* state = HostGetEnv("XDG_STATE_HOME");
    if (state && state[0] == '/') {
        base = state;
    } else {
        const char* home = HostGetEnv("HOME");
        if (!home || home[0] != '/') return std::string();
        base = std::string(home) + "/.local/state";
    }
    return base + "/advrun/error.log";
}

// Creates the folders above `path` that are missing (errors show up when the log opens).
void CreateParents(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        mkdir(path.substr(0, slash).c_str(), 0777);
    }
}

void ErrorLogWriteLocked(const std::string& utf8) {
    if (!gErrorLog && !gErrorLogTried) {
        gErrorLogTried = true;
        std::string path = gErrorLogPath;
        if (path.empty()) {
            path = DefaultErrorLogPath();
            if (!path.empty()) CreateParents(path);
        }
        if (!path.empty()) gErrorLog = std::fopen(path.c_str(), "a");
    }
    if (!gErrorLog) return;
    time_t now = std::time(nullptr);
    struct tm local;
    char stamp[32] = "";
    if (localtime_r(&now, &local)) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    ForEachLine(utf8, [&](const std::string& line) {
        std::fprintf(gErrorLog, "%s\t%s\n", stamp, line.c_str());
    });
    std::fflush(gErrorLog);
}

// The console's copy of lines: standard error, unless the trace is standard output.
void ConsoleLinesLocked(const std::string& utf8) {
    if (gTrace == stdout) return;
    ForEachLine(utf8, [&](const std::string& line) { std::fprintf(stderr, "advrun: %s\n", line.c_str()); });
    std::fflush(stderr);
}

// Writes the held-back lines with their counts and closes the window.
void FlushRepeatsLocked() {
    for (const Repeat& r : gRepeats) {
        if (r.count <= r.shown) continue;
        std::string line = HostSjisToUtf8(r.text) + " (" + std::to_string(r.count) + " times)";
        if (r.target == kErrorTarget) {
            TraceLinesLocked("err", line);
            ErrorLogWriteLocked(line);
            ConsoleLinesLocked(line);
        } else {
            TraceLinesLocked(std::to_string(r.target), line);
        }
    }
    gRepeats.clear();
    gRepeatIndex.clear();
}

// A box field on one trace line: newlines become the two characters \n.
std::string BoxField(const char* text) {
    std::string utf8 = HostSjisToUtf8(text ? text : "");
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); i++) {
        if (utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') continue;
        if (utf8[i] == '\n')
            out += "\\n";
        else
            out.push_back(utf8[i]);
    }
    return out;
}

}  // namespace

namespace kiv {

bool TraceOpen(const std::string& file, std::string* error) {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gTrace) {
        std::fflush(gTrace);
        if (gTraceOwned) std::fclose(gTrace);
        gTrace = nullptr;
        gTraceOwned = false;
        gTraceListening.store(false);
    }
    if (file.empty()) return true;
    if (file == "-") {
        gTrace = stdout;
        gTraceListening.store(true);
        return true;
    }
    gTrace = std::fopen(file.c_str(), "w");
    if (!gTrace) {
        if (error) *error = "cannot open the trace file " + file + ": " + std::strerror(errno);
        return false;
    }
    gTraceOwned = true;
    gTraceListening.store(true);
    return true;
}

void ExitStatusReset() {
    std::lock_guard<std::mutex> lock(gMutex);
    gExitStatus = 0;
}

void TraceClose() { TraceOpen(std::string(), nullptr); }

void ErrorLogSetFile(const std::string& file) {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gErrorLog) std::fclose(gErrorLog);
    gErrorLog = nullptr;
    gErrorLogTried = false;
    gErrorLogPath = file;
}

void ErrorLogClose() {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gErrorLog) std::fclose(gErrorLog);
    gErrorLog = nullptr;
    gErrorLogTried = false;
}

bool TraceIsOpen() {
    std::lock_guard<std::mutex> lock(gMutex);
    return gTrace != nullptr;
}

void DebugTagVPrintf(const char* tag, const char* format, va_list args) {
    if (!gTraceListening.load(std::memory_order_relaxed)) return;
    std::string text = FormatV(format, args);
    std::string utf8 = HostSjisToUtf8(text);
    std::lock_guard<std::mutex> lock(gMutex);
    TraceLinesLocked(tag, utf8);
}

void DebugTagPrintf(const char* tag, const char* format, ...) {
    va_list args;
    va_start(args, format);
    DebugTagVPrintf(tag, format, args);
    va_end(args);
}

void DebugSetEnabled(bool enabled) { gDebug = enabled; }

bool DebugGetData(int id, void** data, uint32_t* words) {
    std::lock_guard<std::mutex> lock(gMutex);
    auto it = gDebugWindows.find(id);
    if (it == gDebugWindows.end() || !it->second.data) return false;
    *data = it->second.data;
    *words = it->second.words;
    return true;
}

void DebugReset() {
    std::lock_guard<std::mutex> lock(gMutex);
    gDebugWindows.clear();
    gDebugWindowState = 0;
    gRepeatDepth = 0;
    gRepeats.clear();
    gRepeatIndex.clear();
    gDebugFrameBase = nullptr;
    gDebugFrameTop = nullptr;
}

}  // namespace kiv

int KivDebugIs(void) { return gDebug ? 1 : 0; }

int KivDebugListening(void) { return gTraceListening.load(std::memory_order_relaxed) ? 1 : 0; }

void KivDebugVPrintf(int target, const char* format, va_list args) {
    // Debug lines reach the trace alone (headless debug windows show nothing): with no trace
    // open, nothing is formatted, counted or locked.
    if (!format || !gTraceListening.load(std::memory_order_relaxed)) return;
    // A repeated line costs its formatting and a look-up only: no allocation.
    char small[512];
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return;
    std::string large;
    const char* text = small;
    if (size_t(n) >= sizeof small) {
        large = FormatV(format, args);
        text = large.data();
    }
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gTrace || !PassRepeatLocked(target, text, size_t(n))) return;
    TraceLinesLocked(std::to_string(target), HostSjisToUtf8(text, size_t(n)));
}

void KivDebugPrintf(int target, int /*flag*/, const char* format, ...) {
    va_list args;
    va_start(args, format);
    KivDebugVPrintf(target, format, args);
    va_end(args);
}

void KivErrorLogPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(gMutex);
    if (!PassRepeatLocked(kErrorTarget, text.data(), text.size())) return;
    std::string utf8 = HostSjisToUtf8(text);
    TraceLinesLocked("err", utf8);
    ErrorLogWriteLocked(utf8);
    ConsoleLinesLocked(utf8);
}

void KivConsolePrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(gMutex);
    ConsoleLinesLocked(HostSjisToUtf8(text));
}

void KivExitStatusSet(int status) {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gExitStatus == 0) gExitStatus = status;
}

int KivExitStatusGet(void) {
    std::lock_guard<std::mutex> lock(gMutex);
    return gExitStatus;
}

void KivDebugRepeatsBegin(void) {
    std::lock_guard<std::mutex> lock(gMutex);
    ++gRepeatDepth;
}

void KivDebugRepeatsEnd(void) {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gRepeatDepth == 0 || --gRepeatDepth > 0) return;
    FlushRepeatsLocked();
}

void KivTraceBox(const char* caption, const char* text, const char* answer) {
    std::string line = BoxField(caption) + "\t" + BoxField(text) + "\t" + BoxField(answer);
    std::lock_guard<std::mutex> lock(gMutex);
    if (gTrace) std::fprintf(gTrace, "%u\tbox\t%s\n", KivGetFrameCount(), line.c_str());
}

void KivTraceDebugOutput(const char* text) {
    std::string utf8 = HostSjisToUtf8(text ? text : "");
    std::lock_guard<std::mutex> lock(gMutex);
    TraceLinesLocked("dbg", utf8);
}

// Headless, the debug windows are state only: nothing is shown and nothing is traced.
void KivDebugWindowCreate(int id, const char* title, int kind) {
    std::lock_guard<std::mutex> lock(gMutex);
    DebugWindow& window = gDebugWindows[id];
    window.title = title ? title : "";
    window.kind = kind;
}

void KivDebugSetData(int id, void* data, uint32_t words) {
    std::lock_guard<std::mutex> lock(gMutex);
    DebugWindow& window = gDebugWindows[id];
    window.data = data;
    window.words = words;
}

void KivDebugSetEBP(void* frameBase) { gDebugFrameBase = frameBase; }

int32_t KivDebugWindowGetState(void) {
    std::lock_guard<std::mutex> lock(gMutex);
    return gDebugWindowState;
}

void KivDebugWindowSetState(int32_t state) {
    std::lock_guard<std::mutex> lock(gMutex);
    gDebugWindowState = state;
}

void KivDebugSetESP(void* frameTop) { gDebugFrameTop = frameTop; }
