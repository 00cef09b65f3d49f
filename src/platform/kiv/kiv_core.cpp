// Lifecycle, the frame loop and the window-level state.
//
// KivRun calls the start function (when it returns 0 the run ends at once), then runs frame
// n = 0, 1, 2, ...: the device applies that frame's input, every task's step runs, the device
// takes the frame's screenshots, and the work thread gets its turn. The loop ends after the frame
// in which KivEnd was called, when the device's frame count is reached, or when no task is left and
// no job is queued (nothing could end it any more). Then every task's exit step runs, with the
// frame counter at the number of frames run; it stays there until KivUninit sets it back to 0.
//
// Headless, the window values (mode, position, effects, frame rate, ...) are kept as state;
// the desktop is 1920 x 1080.
#include <string>

#include "platform/kiv/kiv.h"
#include "platform/kiv/kiv_internal.h"

namespace {

constexpr int32_t kDesktopWidth = 1920;
constexpr int32_t kDesktopHeight = 1080;

struct Renderer {};

struct CoreState {
    bool initialized = false;
    bool running = false;
    bool end = false;
    KivSystemParameters params{};
    std::string title;
    std::string windowClass;
    uint32_t fullScreen = 0;
    uint32_t effects = 1;
    uint32_t cursorHideMs = 0;
    int32_t frameRate = 60;
    uint32_t endUpdate = 0;
    KivHandle activeRenderer = 0;
};

CoreState gCore;
Renderer gRendererObject;
kiv::HandleTable<Renderer> gRenderers;

}  // namespace

void KivDefaultCreate(KivSystemParameters* params) {
    if (!params) return;
    *params = KivSystemParameters{};
    params->lpWindowTitle = "";
    params->lpWindowClass = "";
    params->dwFrameRate = 60;
    params->nWindowWidth = 1280;
    params->nWindowHeight = 720;
    params->nWindowX = (kDesktopWidth - 1280) / 2;
    params->nWindowY = (kDesktopHeight - 720) / 2;
    params->dwScreenWidth = 1280;
    params->dwScreenHeight = 720;
    params->dwReserved1 = 0x5FF;
    params->dwReserved2 = 0x5FF;
}

int KivInit(const KivSystemParameters* params) {
    if (!params || gCore.running) return 0;
    gCore = CoreState{};
    gCore.params = *params;
    gCore.title = params->lpWindowTitle ? params->lpWindowTitle : "";
    gCore.windowClass = params->lpWindowClass ? params->lpWindowClass : "";
    gCore.params.lpWindowTitle = gCore.title.c_str();
    gCore.params.lpWindowClass = gCore.windowClass.c_str();
    gCore.fullScreen = params->bFullScreen ? 1 : 0;
    gCore.frameRate = static_cast<int32_t>(params->dwFrameRate);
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
    gCore.end = false;
    kiv::ClockSetFrame(0);
    kiv::DeviceRunStart();
    if (gCore.params.lpStartFunc && gCore.params.lpStartFunc() == 0) gCore.end = true;
    uint64_t frames = 0;
    while (!gCore.end) {
        if (kiv::DeviceFramesDone(frames)) {
            gCore.end = true;  // the window was closed
            break;
        }
        kiv::ClockSetFrame(static_cast<uint32_t>(frames));
        kiv::InputBeginFrame();
        kiv::DeviceFrameBegin(static_cast<uint32_t>(frames));
        kiv::ButtonFrame();
        kiv::MovieFrame();
        kiv::TaskRunFrame();
        KivDeviceFrameDone(static_cast<uint32_t>(frames));  // the screen as the tasks left it
        kiv::WorkTurn();
        frames++;
        if (!kiv::TaskAnyLive() && KivWorkIdle()) gCore.end = true;
    }
    kiv::ClockSetFrame(static_cast<uint32_t>(frames));
    kiv::TaskRunExits();
    gCore.running = false;
}

void KivEnd(void) { gCore.end = true; }

int KivIsEnd(void) { return gCore.end ? 1 : 0; }

void KivGetSystemParameters(KivSystemParameters* params) {
    if (!params) return;
    *params = gCore.params;
    params->bFullScreen = gCore.fullScreen;
}

void KivUninit(void) {
    if (gCore.running) return;
    kiv::WorkShutdown();
    kiv::TaskReleaseAll();
    kiv::MovieReleaseAll();
    kiv::ButtonReleaseAll();
    KivSpriteSystemRelease();
    KivFontSystemRelease();
    kiv::ListReleaseAll();
    kiv::FileReset();
    kiv::DebugReset();
    gRenderers.Clear();
    gCore = CoreState{};
    kiv::ClockSetFrame(0);
}

void KivWindowGetPosCenter(KivPoint* point, int32_t width, int32_t height) {
    if (!point) return;
    point->x = (kDesktopWidth - width) / 2;
    point->y = (kDesktopHeight - height) / 2;
}

void KivWindowChangeMode(uint32_t fullScreen) { gCore.fullScreen = fullScreen ? 1 : 0; }
uint32_t KivCheckWindowMode(void) { return gCore.fullScreen; }
void KivEffectEnable(uint32_t enable) { gCore.effects = enable ? 1 : 0; }
uint32_t KivEffectEnableIs(void) { return gCore.effects; }
void KivCursorSetAutoHideTime(uint32_t ms) { gCore.cursorHideMs = ms; }
void KivFrameRateSet(int32_t rate) { gCore.frameRate = rate; }
int32_t KivFrameRateGet(void) { return gCore.frameRate; }
void KivEndUpdate(uint32_t value) { gCore.endUpdate = value; }

KivHandle KivRenderInit(void) { return gRenderers.Add(&gRendererObject); }

void KivRenderSetActive(KivHandle renderer) {
    if (gRenderers.Get(renderer)) gCore.activeRenderer = renderer;
}

KivHandle KivRenderGetActive(void) {
    return gRenderers.Get(gCore.activeRenderer) ? gCore.activeRenderer : 0;
}

void KivRenderUninit(KivHandle renderer) {
    if (gRenderers.Remove(renderer) && gCore.activeRenderer == renderer) gCore.activeRenderer = 0;
}

int Kiv3DIs(void) { return 0; }
