// advrun: runs one game folder. The options below are the one list that both the parser and
// --help are made from.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "core/adv_startup.h"
#include "core/adv_task.h"
#include "platform/host/host.h"
#include "platform/kiv/kiv.h"
#include "platform/kiv/kiv_device.h"

namespace {

// Holds what the command line asked for. main fills it option by option, and hands it to the host,
// the device and the dump only once the folder and the input file have been accepted.
struct Settings {
    KivDeviceOptions device;
    std::string inputFile;
    std::string dumpFile;
    // Pairs of frame number and file name, in the order given. The names stay as typed until main
    // registers them.
    std::vector<std::pair<uint32_t, std::string>> screenshots;
    HostAnswer answer = HOST_ANSWER_DEFAULT;
    bool help = false;
};

// One row serves the parser and the help text. A non-null argument also tells main to consume the
// next word of the command line; for a flag, apply receives null and must not read it.
struct Option {
    const char* name;
    const char* argument;  // null for a flag
    const char* help;
    std::function<bool(Settings&, const char*)> apply;  // false: a bad argument
};

// Accepts a whole decimal number within min..max, both included. strtoll stops at the first
// character it cannot use, so "12x" leaves end on the x and is refused, while leading spaces or a
// plus sign pass. On failure *out keeps its old value.
bool ParseNumber(const char* text, int64_t min, int64_t max, int64_t* out) {
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so a leftover ERANGE would
    // make a good number fail.
    errno = 0;
    long long v = std::strtoll(text, &end, 10);
    // A number past the type's range comes back clamped with ERANGE: it is refused too.
    if (!*text || *end || errno == ERANGE || v < min || v > max) return false;
    *out = v;
    return true;
}

const std::vector<Option>& Options() {
    // Built on the first call and kept until exit, so main may hold a pointer to a row while it
    // applies it.
    static const std::vector<Option> options = {
        {"--headless", nullptr, "run without a window; frame n happens at floor(n * 1000 / 60) ms",
         [](Settings& s, const char*) { return s.device.headless = true; }},
        {"--frame-clock", nullptr, "with a window too, time frames as --headless does, unpaced",
         [](Settings& s, const char*) { return s.device.frameClock = true; }},
        {"--frames", "N", "end after N frames, as if the player closed the window",
         [](Settings& s, const char* a) {
             int64_t n;
             if (!ParseNumber(a, 0, INT64_MAX, &n)) return false;
             s.device.frames = n;
             return true;
         }},
        {"--input", "FILE", "timed input events, one a line (FRAME click X Y, FRAME key NAME, ...)",
         [](Settings& s, const char* a) { return !(s.inputFile = a).empty(); }},
        {"--trace", "FILE", "write the debug trace, the error log and message boxes ('-': stdout)",
         [](Settings& s, const char* a) { return !(s.device.traceFile = a).empty(); }},
        {"--dump", "FILE", "write the script machine's state as JSON when the run ends",
         [](Settings& s, const char* a) { return !(s.dumpFile = a).empty(); }},
        {"--answer", "yes|no|ok|cancel", "how message boxes are answered (default: their default button)",
         [](Settings& s, const char* a) {
             static const struct { const char* n; HostAnswer v; } kAnswers[] = {
                 {"yes", HOST_ANSWER_YES}, {"no", HOST_ANSWER_NO},
                 {"ok", HOST_ANSWER_OK}, {"cancel", HOST_ANSWER_CANCEL}};
             // The match is exact and case-sensitive: "Yes" reaches the return false below. The
             // comma expression stores the answer and then yields true.
             for (const auto& k : kAnswers)
                 if (std::strcmp(a, k.n) == 0) return (s.answer = k.v), true;
             return false;
         }},
        {"--screenshot", "FRAME:FILE.png", "write the screen after that frame as a PNG (repeatable)",
         [](Settings& s, const char* a) {
             // The first colon splits the argument, so the file name may hold more of them:
             // "120:a:b.png" means frame 120 and file "a:b.png".
             const char* colon = std::strchr(a, ':');
             int64_t frame;
             // The frame digits are copied into their own string because ParseNumber wants the
             // text to end where the number does. With ":x.png" that string is empty and is
             // refused.
             if (!colon || !colon[1] ||
                 !ParseNumber(std::string(a, colon).c_str(), 0, UINT32_MAX, &frame))
                 return false;
             // The cast loses nothing, since ParseNumber has capped the frame at UINT32_MAX.
             s.screenshots.push_back({uint32_t(frame), colon + 1});
             return true;
         }},
        {"--seed", "N", "seed of the random numbers (default 1)",
         [](Settings& s, const char* a) {
             int64_t n;
             if (!ParseNumber(a, 0, UINT32_MAX, &n)) return false;
             s.device.seed = uint32_t(n);
             return true;
         }},
        {"--debug", nullptr, "run in debug mode (debug windows from the debug INI)",
         [](Settings& s, const char*) { return s.device.debug = true; }},
        {"--help", nullptr, "show this list",
         [](Settings& s, const char*) { return s.help = true; }},
    };
    return options;
}

void PrintHelp(FILE* out) {
    std::fprintf(out, "usage: advrun [options] GAME_DIR [/SWITCH ...]\n\noptions:\n");
    for (const Option& o : Options()) {
        // The column is 28 wide and the longest entry, "--screenshot FRAME:FILE.png", takes 27. A
        // longer one would push its help text out of line.
        std::string left = std::string(o.name) + (o.argument ? std::string(" ") + o.argument : "");
        std::fprintf(out, "  %-28s %s\n", left.c_str(), o.help);
    }
    std::fprintf(out, "\nswitches after GAME_DIR: /MOVIESKIP /DIB /VS /NA /DX\n");
}

// Joins a relative path to the current directory. An empty path (option not given) and "-"
// (standard output) carry meaning of their own and pass through unchanged, as does the path when
// getcwd fails.
std::string Absolute(const std::string& path) {
    if (path.empty() || path == "-" || path[0] == '/') return path;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return path;
    return std::string(cwd) + "/" + path;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    settings.device.headless = false;  // a window unless --headless
    std::string gameDir;
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // A non-empty gameDir marks the end of the options: every later word goes to the game,
        // joined by single spaces. In "advrun --seed 5 game /VS --help" the game gets "/VS --help"
        // and no help is printed.
        if (!gameDir.empty()) {
            if (!commandLine.empty()) commandLine += ' ';
            commandLine += arg;
            continue;
        }
        // arg[1] is read only after arg[0] proved to be a dash, so an empty argument is not read
        // past its end. A word with a single dash counts as the folder.
        if (arg[0] == '-' && arg[1] == '-') {
            const Option* found = nullptr;
            for (const Option& o : Options())
                if (std::strcmp(o.name, arg) == 0) found = &o;
            if (!found) {
                std::fprintf(stderr, "advrun: unknown option %s (see --help)\n", arg);
                return 2;
            }
            const char* value = nullptr;
            if (found->argument) {
                if (i + 1 >= argc) {
                    std::fprintf(stderr, "advrun: %s needs %s\n", arg, found->argument);
                    return 2;
                }
                // The next word is taken whatever it looks like: "--input --help" names a file
                // called "--help".
                value = argv[++i];
            }
            // The flags' apply functions return true, so value is not null when the message below
            // prints it.
            if (!found->apply(settings, value)) {
                std::fprintf(stderr, "advrun: bad value for %s: %s\n", arg, value);
                return 2;
            }
            continue;
        }
        gameDir = arg;
    }
    // Tested after the whole line is parsed: help needs no folder, but an unknown option or a bad
    // value still ends the run with status 2 first.
    if (settings.help) {
        PrintHelp(stdout);
        return 0;
    }
    if (gameDir.empty()) {
        PrintHelp(stderr);
        return 2;
    }

    // The folder is taken by its bytes: its name need not be UTF-8.
    char real[PATH_MAX];
    struct stat st;
    // The order matters: real is filled only when realpath succeeds, and st only when stat does.
    if (!realpath(gameDir.c_str(), real) || stat(real, &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "advrun: %s is not a folder\n", gameDir.c_str());
        return 2;
    }

    // The script is parsed into settings.device, so this must come before KivDeviceConfigure
    // receives those settings.
    if (!settings.inputFile.empty()) {
        std::vector<uint8_t> bytes;
        if (!HostFileReadAll(HostPathFromPosix(Absolute(settings.inputFile)).c_str(), &bytes)) {
            std::fprintf(stderr, "advrun: cannot read %s\n", settings.inputFile.c_str());
            return 2;
        }
        std::string error;
        if (!KivInputScriptParse(std::string(bytes.begin(), bytes.end()), settings.inputFile,
                                 &settings.device.input, &error)) {
            std::fprintf(stderr, "advrun: %s\n", error.c_str());
            return 2;
        }
    }
    settings.device.traceFile = Absolute(settings.device.traceFile);
    std::string dump = Absolute(settings.dumpFile);

    HostSetGameFolder(real);
    HostSetAnswer(settings.answer);
    if (!dump.empty()) AdvSetDumpPath(HostPathFromPosix(dump));
    std::string error;
    // Status 1 means the device could not be configured; bad arguments and unreadable input give
    // 2.
    if (!KivDeviceConfigure(settings.device, &error)) {
        std::fprintf(stderr, "advrun: %s\n", error.c_str());
        return 1;
    }
    for (const auto& shot : settings.screenshots)
        KivScreenshotRequest(shot.first, Absolute(shot.second));
    int status = WinMain(nullptr, nullptr, commandLine.c_str(), 1);
    // A non-zero status from WinMain is kept; the stored exit status counts only when WinMain
    // returned 0.
    if (status == 0) status = KivExitStatusGet();
    // A screenshot asked for and never written is a failed check, not a quiet success.
    for (const auto& [frame, path] : KivScreenshotUnmet()) {
        std::fprintf(stderr, "advrun: no screenshot %s: frame %u never came (the run ended first)\n",
                     path.c_str(), unsigned(frame));
        // Replaces whatever status the run had, and the loop goes on so that each missing
        // screenshot is reported.
        status = 1;
    }
    KivDeviceShutdown();
    return status;
}
