// Lifecycle, the frame loop and the window-level state.
//
// KivRun calls the start function (when it returns 0 the run ends at once), then runs frame
// n = 0, 1, 2, ...: the device applies that frame's input, every task's step runs, the device
// takes the frame's screenshots, and the work thread gets its turn. The loop ends after the frame
// in which KivEnd was called, when the device's frame count is reached, or when no task is left and
// no job is queued (nothing could end it any more). Then every task's exit step runs, with the
// frame counter at the number of frames run; it stays there until KivUninit sets it back to 0.
//
// The window itself (mode, place, size, cursor) is the device's; the values that only the
// engine reads back (effects, frame rate, aspect mode, ...) are kept here.
#include <string>
#include <vector>

#include "platform/host/host.h"
#include "platform/kiv/compositor.h"
#include "platform/kiv/device/device.h"
#include "platform/kiv/kiv.h"
#include "platform/kiv/kiv_internal.h"

namespace {

// Drives the program from opening the device to closing it, and keeps the settings that belong to
// no other subsystem. KivInit copies the parameters and opens the device, KivRun loops over frames
// until gCore.end is set, and KivUninit tears the subsystems down; the initialized and running
// flags make calls in the wrong order do nothing. The other functions pass requests to the current
// device or read and write gCore, which has no lock. Renderers are only handles, all leading to
// one static object.
struct Renderer {};

// KivInit and KivUninit reset the state by assigning a fresh CoreState, so a new field needs an
// initializer here that is its proper starting value.
struct CoreState {
    bool initialized = false;
    bool running = false;
    bool end = false;
    // Its title and class pointers lead into the two strings below, so they must be taken again
    // whenever those strings change.
    KivSystemParameters params{};
    std::string title;
    std::string windowClass;
    uint32_t effects = 1;
    uint32_t aspectMode = 0;
    uint32_t windowChange = 1;
    uint32_t cursorHideMs = 0;
    int32_t frameRate = 60;
    uint32_t endUpdate = 0;
    KivHandle activeRenderer = 0;
    uint32_t touchEnable = 0;
    uint32_t touchMode = 0;
    KivGestureProc gesture = nullptr;
    uint8_t pow = 0;
};

const KivCore kNoCore = {0, 0, 0};

CoreState gCore;
// Every renderer handle refers to this one object. It is static, so the table's entries are
// removed but never deleted.
Renderer gRendererObject;
kiv::HandleTable<Renderer> gRenderers;

}  // namespace

void KivDefaultCreate(KivSystemParameters* params) {
    // Asks the current device for its desktop, so a device must be selectable even before KivInit
    // has opened it.
    if (!params) return;
    KivPoint centre;
    KivWindowGetPosCenter(&centre, 1280, 720);
    *params = KivSystemParameters{};
    params->lpWindowTitle = "";
    params->lpWindowClass = "";
    params->dwFrameRate = 60;
    params->nWindowWidth = 1280;
    params->nWindowHeight = 720;
    params->nWindowX = centre.x;
    params->nWindowY = centre.y;
    params->dwScreenWidth = 1280;
    params->dwScreenHeight = 720;
    params->dwReserved1 = 0x5FF;
    params->dwReserved2 = 0x5FF;
}

int KivInit(const KivSystemParameters* params) {
    // Refused during a run, because the reset below would wipe the flags KivRun is looping on.
    if (!params || gCore.running) return 0;
    gCore = CoreState{};
    gCore.params = *params;
    gCore.title = params->lpWindowTitle ? params->lpWindowTitle : "";
    gCore.windowClass = params->lpWindowClass ? params->lpWindowClass : "";
    // Points the stored parameters at our own copies, so the caller's strings may go away after
    // this call. This is done before Open, which receives these parameters.
    gCore.params.lpWindowTitle = gCore.title.c_str();
    gCore.params.lpWindowClass = gCore.windowClass.c_str();
    gCore.frameRate = static_cast<int32_t>(params->dwFrameRate);
    if (!kiv::CurrentDevice().Open(gCore.params)) {
        // Back to the uninitialized state, so a KivRun after a failed open returns at once.
        gCore = CoreState{};
        return 0;
    }
    kiv::ClockSetFrame(0);
    kiv::InputReset();
    KivRandomSeed(kiv::DeviceOptions().seed);
    KivSpriteSystemInit(static_cast<int32_t>(params->dwScreenWidth),
                        static_cast<int32_t>(params->dwScreenHeight));
    gCore.initialized = true;
    return 1;
}

void KivRun(void) {
    if (!gCore.initialized || gCore.running) return;
    gCore.running = true;
    // A KivEnd called before the run is forgotten; one called from the start function still
    // counts, as it comes after this line.
    gCore.end = false;
    kiv::ClockSetFrame(0);
    kiv::DeviceRunStart();
    if (gCore.params.lpStartFunc && gCore.params.lpStartFunc() == 0) gCore.end = true;
    // Counted in 64 bits for the device's limit, while the clock and the per-frame calls receive
    // the low 32 bits.
    uint64_t frames = 0;
    while (!gCore.end) {
        // Tested before the frame begins, so no task step runs once the device is done, and the
        // count is not raised for a frame that never ran.
        if (kiv::DeviceFramesDone(frames)) {
            gCore.end = true;  // the window was closed
            break;
        }
        kiv::ClockSetFrame(static_cast<uint32_t>(frames));
        kiv::InputBeginFrame();
        kiv::DeviceFrameBegin(static_cast<uint32_t>(frames));
        // After the device has applied the input, so the hit test sees this frame's pointer, and
        // before the tasks, so they read a finished report.
        kiv::ButtonFrame();
        kiv::MovieFrame();
        kiv::TaskRunFrame();
        KivDeviceFrameDone(static_cast<uint32_t>(frames));  // the screen as the tasks left it
        kiv::WorkTurn();
        // KivEnd does not cut a frame short: called by a task in frame 4, the rest of that frame
        // still runs, the count becomes 5, and the exit steps see frame 5.
        frames++;
        // Both conditions are needed, since a queued job keeps the loop turning even with no task
        // left.
        if (!kiv::TaskAnyLive() && KivWorkIdle()) gCore.end = true;
    }
    kiv::ClockSetFrame(static_cast<uint32_t>(frames));
    kiv::TaskRunExits();
    // Cleared only after the exit steps, so a KivInit, KivRun or KivUninit called from one of them
    // is refused.
    gCore.running = false;
}

void KivEnd(void) { gCore.end = true; }

int KivIsEnd(void) { return gCore.end ? 1 : 0; }

// The string pointers handed out belong to gCore and hold only until the title is set again or
// KivUninit runs. Before KivInit the window place and size are the stored ones, not the device's.
void KivGetSystemParameters(KivSystemParameters* params) {
    if (!params) return;
    *params = gCore.params;
    kiv::Device& device = kiv::CurrentDevice();
    params->bFullScreen = device.FullScreen() ? 1 : 0;
    if (!gCore.initialized) return;
    kiv::DesktopRect window = device.WindowedRect();
    params->nWindowX = window.left;
    params->nWindowY = window.top;
    params->nWindowWidth = window.right - window.left;
    params->nWindowHeight = window.bottom - window.top;
}

void KivUninit(void) {
    if (gCore.running) return;
    // The work thread goes first, since its jobs may use the objects released below.
    kiv::WorkShutdown();
    kiv::TaskReleaseAll();
    kiv::MovieReleaseAll();
    // Before KivSoundSystemReset, because releasing the buttons also releases the sounds they own.
    kiv::ButtonReleaseAll();
    kiv::FxReleaseAll();
    KivSpriteSystemRelease();
    KivFontSystemRelease();
    KivSoundSystemReset();
    kiv::ListReleaseAll();
    kiv::FileReset();
    kiv::DebugReset();
    gRenderers.Clear();
    kiv::CurrentDevice().Close();
    gCore = CoreState{};
    kiv::ClockSetFrame(0);
    kiv::ClockStart(false);
}

void KivWindowGetPosCenter(KivPoint* point, int32_t width, int32_t height) {
    if (!point) return;
    kiv::DesktopRect desktop = kiv::CurrentDevice().Desktop();
    // A desktop from 0 to 1920 and a width of 1280 give x 320. A window larger than the desktop
    // gets a place beyond its edge: height 1200 on 1080 rows gives y -60.
    point->x = desktop.left + (desktop.right - desktop.left - width) / 2;
    point->y = desktop.top + (desktop.bottom - desktop.top - height) / 2;
}

void KivWindowSetTitle(const char* title) {
    gCore.title = title ? title : "";
    // The assignment may move the string's buffer, so the pointer is taken again. Only the device
    // gets the converted text; KivWindowGetTitle returns the bytes as they were set.
    gCore.params.lpWindowTitle = gCore.title.c_str();
    kiv::CurrentDevice().SetTitle(HostSjisToUtf8(gCore.title));
}

const char* KivWindowGetTitle(void) { return gCore.title.c_str(); }

void KivWindowChangeMode(uint32_t fullScreen) {
    kiv::CurrentDevice().SetFullScreen(fullScreen != 0);
}
uint32_t KivCheckWindowMode(void) { return kiv::CurrentDevice().FullScreen() ? 1 : 0; }

void KivChangeWindowSize(int32_t width, int32_t height) {
    // A size with a zero or negative side is ignored and the window keeps its present one.
    if (width > 0 && height > 0) kiv::CurrentDevice().SetWindowSize(width, height);
}

void KivWindowGetPos(int32_t* x, int32_t* y) {
    kiv::DesktopRect window = kiv::CurrentDevice().WindowRect();
    if (x) *x = window.left;
    if (y) *y = window.top;
}

void KivGetWindowSize(int32_t* width, int32_t* height) {
    kiv::DesktopRect window = kiv::CurrentDevice().WindowRect();
    if (width) *width = window.right - window.left;
    if (height) *height = window.bottom - window.top;
}

void KivChangeAspectMode(uint32_t mode) { gCore.aspectMode = mode; }
uint32_t KivCheckAspectMode(void) { return gCore.aspectMode; }
void KivWindowChangeEnable(uint32_t enable) { gCore.windowChange = enable ? 1 : 0; }
uint32_t KivWindowChangeEnableIs(void) { return gCore.windowChange; }
int IsActive(void) { return kiv::CurrentDevice().Active() ? 1 : 0; }

void KivEffectEnable(uint32_t enable) { gCore.effects = enable ? 1 : 0; }
uint32_t KivEffectEnableIs(void) { return gCore.effects; }

void KivSetCursor(const char* name, uint32_t system, int32_t hotX, int32_t hotY) {
    if (system) {
        // An empty image stands for the system cursor; the name and hot spot are then unused.
        kiv::CurrentDevice().SetCursor(kiv::CursorImage{});
        return;
    }
    std::vector<uint8_t> data;
    KivImage image;
    // This text is reported when the name is null or the file can't be read; a failed decode can
    // replace it with its own reason. Either way the present cursor stays.
    std::string error = "not found";
    if (!name || !kiv::FileReadData(name, &data) ||
        !KivImageDecode(data.data(), data.size(), &image, &error)) {
        KivDebugPrintf(0, 0, "cursor load error [%s] : %s", name ? name : "", error.c_str());
        return;
    }
    // The pixels belong to the local image and are gone when this function returns, so the device
    // can't keep the pointer.
    kiv::CurrentDevice().SetCursor(
        kiv::CursorImage{image.nWidth, image.nHeight, image.pixels.data(), hotX, hotY});
}

void KivCursorSetAutoHideTime(uint32_t ms) {
    gCore.cursorHideMs = ms;
    kiv::CurrentDevice().SetCursorHideTime(ms);
}
// Only stored for KivFrameRateGet; the loop in KivRun does not pace itself by it.
void KivFrameRateSet(int32_t rate) { gCore.frameRate = rate; }
int32_t KivFrameRateGet(void) { return gCore.frameRate; }
void KivEndUpdate(uint32_t value) { gCore.endUpdate = value; }

KivHandle KivRenderInit(void) { return gRenderers.Add(&gRendererObject); }

void KivRenderSetActive(KivHandle renderer) {
    // A stale or unknown handle is ignored and the active renderer stays.
    if (gRenderers.Get(renderer)) gCore.activeRenderer = renderer;
}

KivHandle KivRenderGetActive(void) {
    return gRenderers.Get(gCore.activeRenderer) ? gCore.activeRenderer : 0;
}

void KivRenderUninit(KivHandle renderer) {
    // The active handle is cleared only if it is the one removed; releasing another renderer
    // leaves it in place.
    if (gRenderers.Remove(renderer) && gCore.activeRenderer == renderer) gCore.activeRenderer = 0;
}

int Kiv3DIs(void) { return 0; }
const KivCore* KivGetCore(void) { return &kNoCore; }
uint32_t KivCoreAdapterCount(void) { return 0; }
int KivCoreDisplayMode(uint32_t, uint32_t mode[4]) {
    // The caller's array is zeroed even though the call reports failure, so it never holds
    // leftovers.
    if (mode) mode[0] = mode[1] = mode[2] = mode[3] = 0;
    return 0;
}
uint64_t KivCoreTextureMemory(void) { return 0; }


// Always 0, whatever KivTouchEnable has stored.
int KivIsTouch(void) { return 0; }
void KivTouchEnable(uint32_t enable) { gCore.touchEnable = enable ? 1 : 0; }
void KivTouchMode(uint32_t mode) { gCore.touchMode = mode ? 1 : 0; }
uint32_t KivIsTouchMode(void) { return gCore.touchMode; }
void KivSetGesture(KivGestureProc callback) { gCore.gesture = callback; }
KivGestureProc KivGetGesture(void) { return gCore.gesture; }
void KivSetPow(uint8_t value) { gCore.pow = value; }
uint8_t KivGetPow(void) { return gCore.pow; }

namespace kiv {

bool WindowChangeEnabled() { return gCore.windowChange != 0; }

}  // namespace kiv
