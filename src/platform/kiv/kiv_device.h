// The device KIV runs on, and what the executable sets before WinMain: where frames, input and
// time come from, where the trace goes. Only the executable and tests include this header.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

enum KivInputEventType {
    KIV_INPUT_CLICK,    // move to x, y; main button pressed and released in that frame
    KIV_INPUT_MOVE,     // move to x, y
    KIV_INPUT_WHEEL,    // wheel steps (forward > 0)
    KIV_INPUT_KEY,      // pressed and released in that frame
    KIV_INPUT_HOLD,     // pressed, held until released
    KIV_INPUT_RELEASE,  // released
};

struct KivInputEvent {
    uint32_t frame;
    KivInputEventType type;
    int32_t x;       // click, move
    int32_t y;       // click, move
    int32_t wheel;   // wheel
    uint32_t bit;    // key, hold, release
    int ex;          // 1 when the bit belongs to KivInputGetKeyEx
};

// Parses an input script: one event a line, "FRAME click X Y", "FRAME move X Y",
// "FRAME wheel N", "FRAME key NAME", "FRAME hold NAME", "FRAME release NAME"; '#' starts a
// comment. On a bad line returns false with `error` naming the file and the line.
bool KivInputScriptParse(const std::string& text, const std::string& fileName,
                         std::vector<KivInputEvent>* events, std::string* error);

struct KivDeviceOptions {
    bool headless = true;         // false: a real window (KivDeviceStart fails without a display)
    bool frameClock = false;      // with a window: frame n at floor(n * 1000 / 60) ms, unpaced
    int64_t frames = -1;          // end after this many frames; -1 runs until KivEnd
    std::vector<KivInputEvent> input;
    std::string traceFile;        // empty: no trace; "-": standard output
    std::string errorLogFile;     // the persistent error log; empty: the default place
    uint32_t seed = 1;
    bool debug = false;           // KivDebugIs
};

// Sets up the device that the options choose. Returns false with `error` when the trace file
// cannot be opened.
bool KivDeviceConfigure(const KivDeviceOptions& options, std::string* error);
// Flushes and closes the trace and the error log.
void KivDeviceShutdown(void);

// Screenshots (--screenshot FRAME:FILE.png, repeatable): asks for the screen of `frame` as a PNG
// at a POSIX path. The frame loop calls KivDeviceFrameDone(frame) after that frame's tasks have
// run (after the engine's push of its sprites); it writes every request of that frame, shows the
// frame in the window when there is one, and returns false when a request could not be written
// (logged in the error log and on stderr).
void KivScreenshotRequest(uint32_t frame, const std::string& posixPath);
bool KivDeviceFrameDone(uint32_t frame);
// The requests whose frame never came (the run ended first), in the order they were made.
std::vector<std::pair<uint32_t, std::string>> KivScreenshotUnmet(void);
