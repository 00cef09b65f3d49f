// The window device: a real window (SDL2) that shows every composed frame, scaled to fit at the
// screen's aspect ratio, paces the frames, turns keyboard and mouse events into KIV's input,
// shows message boxes, and carries the cursor.
//
// Real input goes through the same calls as the input script: a key or button pressed is a
// "hold", released a "release", so pressed and released in one frame is a "key" (or a "click");
// the pointer is mapped back through the scaling into screen pixels. Key repeats of the system
// are not pushes. Alt+Enter also reports the window-mode key.
//
// A text box (the name entry, the text-input dialog) is drawn over the frame at its place on the
// screen, scaled with it, and takes the typed text through SDL's text input, so that an input
// method (Japanese) works: while the entry shows, the keys that edit and Space (and every key
// while the input method composes) go to it and not to the game; Enter and Esc reach the game
// as ever. The dialog is modal: its own loop shows it over the last frame until Enter (OK, while
// OK may be pressed) or Esc (Cancel), or the window closes (Cancel); Shift+Enter breaks a line.
//
// Frames come 60 a second (on the display's vertical sync when that runs at 60 Hz, else on a
// timer), or as fast as they run while the frame rate is unlimited or on the frame clock.
//
// Sound: an audio device (48 kHz stereo float) whose callback pulls the mixer, so a frame loop
// that stalls does not stall the sound. It opens with the window and starts with the frame loop;
// on the frame clock there is none (the sounds then run by the frame's time, as headless, so a
// run gives the same trace). No audio device to be had is not an error: the run goes on without
// sound, said once on stderr.
#include "platform/kiv/device/window.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <time.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "platform/host/host.h"
#include "platform/kiv/device/device.h"
#include "platform/kiv/device/text_box.h"
#include "platform/kiv/kiv.h"
#include "platform/kiv/kiv_device.h"
#include "platform/kiv/kiv_internal.h"

namespace kiv {

WindowViewport WindowFit(int32_t screenW, int32_t screenH, int32_t outW, int32_t outH,
                         int32_t windowW, int32_t windowH) {
    WindowViewport v;
    v.screenW = screenW;
    v.screenH = screenH;
    if (screenW <= 0 || screenH <= 0 || outW <= 0 || outH <= 0) return v;
    // The larger side decides; the exact products keep a 1:1 fit exact.
    if (int64_t(outW) * screenH <= int64_t(outH) * screenW) {
        v.w = outW;
        v.h = int32_t(int64_t(outW) * screenH / screenW);
    } else {
        v.h = outH;
        v.w = int32_t(int64_t(outH) * screenW / screenH);
    }
    v.x = (outW - v.w) / 2;
    v.y = (outH - v.h) / 2;
    if (windowW > 0 && windowH > 0) {
        v.pointScaleX = double(outW) / windowW;
        v.pointScaleY = double(outH) / windowH;
    }
    return v;
}

void WindowToScreen(const WindowViewport& v, int32_t wx, int32_t wy, int32_t* sx, int32_t* sy) {
    if (v.w <= 0 || v.h <= 0) {
        *sx = wx, *sy = wy;
        return;
    }
    double px = (wx + 0.5) * v.pointScaleX - v.x, py = (wy + 0.5) * v.pointScaleY - v.y;
    *sx = int32_t(std::floor(px * v.screenW / v.w));
    *sy = int32_t(std::floor(py * v.screenH / v.h));
}

void ScreenToWindow(const WindowViewport& v, int32_t sx, int32_t sy, int32_t* wx, int32_t* wy) {
    if (v.w <= 0 || v.h <= 0) {
        *wx = sx, *wy = sy;
        return;
    }
    double px = (sx + 0.5) * v.w / v.screenW + v.x, py = (sy + 0.5) * v.h / v.screenH + v.y;
    *wx = int32_t(std::floor(px / v.pointScaleX));
    *wy = int32_t(std::floor(py / v.pointScaleY));
}

}  // namespace kiv

namespace {

// The display libraries keep blocks for the life of the process (some in modules they unload
// again); in a sanitizer build their allocations are not reported as leaks.
struct LibraryAllocations {
#if defined(__SANITIZE_ADDRESS__)
    LibraryAllocations() { __lsan_disable(); }
    ~LibraryAllocations() { __lsan_enable(); }
#else
    LibraryAllocations() {}
    ~LibraryAllocations() {}
#endif
};

// SDL picks a video driver by itself and falls back to one that draws nowhere; this device
// wants a display: the one the environment names, unless a driver is asked for by name.
const char* DisplayDrivers() {
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    if (asked && *asked) return asked;
    const char* wayland = SDL_getenv("WAYLAND_DISPLAY");
    const char* x11 = SDL_getenv("DISPLAY");
    if (wayland && *wayland) return x11 && *x11 ? "wayland,x11" : "wayland";
    if (x11 && *x11) return "x11";
    return nullptr;
}

// Keys by their place on the keyboard, so that the layout does not move them.
struct KeyMap {
    SDL_Scancode scancode;
    uint32_t bit;
};
const KeyMap kKeys[] = {
    {SDL_SCANCODE_ESCAPE, KIV_KEY_ESC},       {SDL_SCANCODE_RETURN, KIV_KEY_ENTER},
    {SDL_SCANCODE_KP_ENTER, KIV_KEY_ENTER},   {SDL_SCANCODE_SPACE, KIV_KEY_SPACE},
    {SDL_SCANCODE_LCTRL, KIV_KEY_CTRL},       {SDL_SCANCODE_RCTRL, KIV_KEY_CTRL},
    {SDL_SCANCODE_LSHIFT, KIV_KEY_SHIFT},     {SDL_SCANCODE_RSHIFT, KIV_KEY_SHIFT},
    {SDL_SCANCODE_LALT, KIV_KEY_ALT},         {SDL_SCANCODE_RALT, KIV_KEY_ALT},
    {SDL_SCANCODE_TAB, KIV_KEY_TAB},          {SDL_SCANCODE_UP, KIV_KEY_UP},
    {SDL_SCANCODE_DOWN, KIV_KEY_DOWN},        {SDL_SCANCODE_LEFT, KIV_KEY_LEFT},
    {SDL_SCANCODE_RIGHT, KIV_KEY_RIGHT},      {SDL_SCANCODE_F1, KIV_KEY_F1},
    {SDL_SCANCODE_F2, KIV_KEY_F2},            {SDL_SCANCODE_F3, KIV_KEY_F3},
    {SDL_SCANCODE_F4, KIV_KEY_F4},            {SDL_SCANCODE_F5, KIV_KEY_F5},
    {SDL_SCANCODE_F6, KIV_KEY_F6},            {SDL_SCANCODE_F7, KIV_KEY_F7},
    {SDL_SCANCODE_F8, KIV_KEY_F8},            {SDL_SCANCODE_F9, KIV_KEY_F9},
    {SDL_SCANCODE_F10, KIV_KEY_F10},          {SDL_SCANCODE_F11, KIV_KEY_F11},
    {SDL_SCANCODE_F12, KIV_KEY_F12},          {SDL_SCANCODE_PAGEUP, KIV_KEY_PAGEUP},
    {SDL_SCANCODE_PAGEDOWN, KIV_KEY_PAGEDOWN}, {SDL_SCANCODE_HOME, KIV_KEY_HOME},
    {SDL_SCANCODE_END, KIV_KEY_END},          {SDL_SCANCODE_BACKSPACE, KIV_KEY_BACKSPACE},
};

uint32_t KeyBit(SDL_Scancode scancode) {
    for (const KeyMap& k : kKeys)
        if (k.scancode == scancode) return k.bit;
    return 0;
}

uint32_t ButtonBit(uint8_t button) {
    switch (button) {
        case SDL_BUTTON_LEFT: return KIV_KEY_CLICK;
        case SDL_BUTTON_RIGHT: return KIV_KEY_RCLICK;
        case SDL_BUTTON_MIDDLE: return KIV_KEY_MCLICK;
        default: return 0;
    }
}

// Windows virtual-key codes for the down-now query: the key (or keys) on the keyboard.
struct VirtualKey {
    int code;
    SDL_Scancode first, second;
};
const VirtualKey kVirtualKeys[] = {
    {0x08, SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_UNKNOWN},
    {0x09, SDL_SCANCODE_TAB, SDL_SCANCODE_UNKNOWN},
    {0x0D, SDL_SCANCODE_RETURN, SDL_SCANCODE_KP_ENTER},
    {0x10, SDL_SCANCODE_LSHIFT, SDL_SCANCODE_RSHIFT},
    {0x11, SDL_SCANCODE_LCTRL, SDL_SCANCODE_RCTRL},
    {0x12, SDL_SCANCODE_LALT, SDL_SCANCODE_RALT},
    {0x13, SDL_SCANCODE_PAUSE, SDL_SCANCODE_UNKNOWN},
    {0x14, SDL_SCANCODE_CAPSLOCK, SDL_SCANCODE_UNKNOWN},
    {0x1B, SDL_SCANCODE_ESCAPE, SDL_SCANCODE_UNKNOWN},
    {0x20, SDL_SCANCODE_SPACE, SDL_SCANCODE_UNKNOWN},
    {0x21, SDL_SCANCODE_PAGEUP, SDL_SCANCODE_UNKNOWN},
    {0x22, SDL_SCANCODE_PAGEDOWN, SDL_SCANCODE_UNKNOWN},
    {0x23, SDL_SCANCODE_END, SDL_SCANCODE_UNKNOWN},
    {0x24, SDL_SCANCODE_HOME, SDL_SCANCODE_UNKNOWN},
    {0x25, SDL_SCANCODE_LEFT, SDL_SCANCODE_UNKNOWN},
    {0x26, SDL_SCANCODE_UP, SDL_SCANCODE_UNKNOWN},
    {0x27, SDL_SCANCODE_RIGHT, SDL_SCANCODE_UNKNOWN},
    {0x28, SDL_SCANCODE_DOWN, SDL_SCANCODE_UNKNOWN},
    {0x2D, SDL_SCANCODE_INSERT, SDL_SCANCODE_UNKNOWN},
    {0x2E, SDL_SCANCODE_DELETE, SDL_SCANCODE_UNKNOWN},
    {0xA0, SDL_SCANCODE_LSHIFT, SDL_SCANCODE_UNKNOWN},
    {0xA1, SDL_SCANCODE_RSHIFT, SDL_SCANCODE_UNKNOWN},
    {0xA2, SDL_SCANCODE_LCTRL, SDL_SCANCODE_UNKNOWN},
    {0xA3, SDL_SCANCODE_RCTRL, SDL_SCANCODE_UNKNOWN},
    {0xA4, SDL_SCANCODE_LALT, SDL_SCANCODE_UNKNOWN},
    {0xA5, SDL_SCANCODE_RALT, SDL_SCANCODE_UNKNOWN},
};

SDL_Scancode VirtualKeyScancode(int code, bool second) {
    if (code >= 'A' && code <= 'Z')
        return second ? SDL_SCANCODE_UNKNOWN : SDL_Scancode(SDL_SCANCODE_A + (code - 'A'));
    if (code >= '1' && code <= '9')
        return second ? SDL_SCANCODE_UNKNOWN : SDL_Scancode(SDL_SCANCODE_1 + (code - '1'));
    if (code == '0') return second ? SDL_SCANCODE_UNKNOWN : SDL_SCANCODE_0;
    if (code >= 0x60 && code <= 0x69) {  // the number pad
        if (second) return SDL_SCANCODE_UNKNOWN;
        return code == 0x60 ? SDL_SCANCODE_KP_0 : SDL_Scancode(SDL_SCANCODE_KP_1 + (code - 0x61));
    }
    if (code >= 0x70 && code <= 0x7B)  // F1 to F12
        return second ? SDL_SCANCODE_UNKNOWN : SDL_Scancode(SDL_SCANCODE_F1 + (code - 0x70));
    for (const VirtualKey& k : kVirtualKeys)
        if (k.code == code) return second ? k.second : k.first;
    return SDL_SCANCODE_UNKNOWN;
}

// The monotonic clock (<chrono> holds a text that the engine's character set cannot take).
int64_t NowNs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

kiv::DesktopRect RectOf(const SDL_Rect& r) { return {r.x, r.y, r.x + r.w, r.y + r.h}; }

// The audio thread's pull: the next frames of the mix, as many as the device asks for.
void SDLCALL PullSound(void*, Uint8* stream, int bytes) {
    KivSoundRender(reinterpret_cast<float*>(stream), uint32_t(bytes) / (2 * sizeof(float)));
}

void SayNoSound(const char* why) {
    static bool said = false;
    if (said) return;
    said = true;
    std::fprintf(stderr, "advrun: no sound output (%s); playing on without sound\n", why);
}

class Window final : public kiv::Device {
  public:
    int Start() override {
        if (started_) return 1;
        const char* drivers = DisplayDrivers();
        LibraryAllocations libraries;
        if (drivers) SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers);
        if (!drivers || SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            std::fprintf(stderr,
                         "advrun: cannot open a window (%s); run with --headless to play "
                         "without one\n",
                         drivers ? SDL_GetError() : "no display");
            return 0;
        }
        started_ = true;
        return 1;
    }

    void Stop() override {
        LibraryAllocations libraries;
        Close();
        if (!started_) return;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_Quit();
        started_ = false;
    }

    bool Open(const KivSystemParameters& params) override {
        if (!started_ || window_) return started_;
        std::string title = HostSjisToUtf8(params.lpWindowTitle ? params.lpWindowTitle : "");
        std::string windowClass =
            HostSjisToUtf8(params.lpWindowClass ? params.lpWindowClass : "");
        // The desktop's name for the program's windows; read when a window is made.
        if (!windowClass.empty()) {
            SDL_setenv("SDL_VIDEO_X11_WMCLASS", windowClass.c_str(), 1);
            SDL_setenv("SDL_VIDEO_WAYLAND_WMCLASS", windowClass.c_str(), 1);
        }
        screenW_ = int32_t(params.dwScreenWidth);
        screenH_ = int32_t(params.dwScreenHeight);
        int32_t width = params.nWindowWidth > 0 ? params.nWindowWidth : screenW_;
        int32_t height = params.nWindowHeight > 0 ? params.nWindowHeight : screenH_;
        windowed_ = {params.nWindowX, params.nWindowY, params.nWindowX + width,
                     params.nWindowY + height};
        fullScreen_ = params.bFullScreen != 0;
        LibraryAllocations libraries;
        uint32_t flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
        if (fullScreen_) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        window_ = SDL_CreateWindow(title.c_str(), params.nWindowX, params.nWindowY, width,
                                   height, flags);
        if (!window_) {
            std::fprintf(stderr, "advrun: cannot open a window: %s\n", SDL_GetError());
            return false;
        }
        SDL_DisplayMode mode;
        int display = SDL_GetWindowDisplayIndex(window_);
        vsyncRate_ = display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 &&
                     mode.refresh_rate == 60;
        renderer_ = SDL_CreateRenderer(window_, -1,
                                       SDL_RENDERER_ACCELERATED |
                                           (vsyncRate_ ? SDL_RENDERER_PRESENTVSYNC : 0));
        if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer_) {
            std::fprintf(stderr, "advrun: cannot draw into the window: %s\n", SDL_GetError());
            Close();
            return false;
        }
        SDL_RendererInfo info;
        vsync_ = SDL_GetRendererInfo(renderer_, &info) == 0 &&
                 (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
        vsyncOn_ = vsync_;
        closed_ = false;
        std::fill(std::begin(keyDown_), std::end(keyDown_), false);
        buttonsDown_ = 0;
        lastMotionMs_ = KivtimeGetTime();
        cursorHidden_ = false;
        if (cursor_) SDL_SetCursor(cursor_);
        TextInput();  // SDL starts with text input on; only a text box wants it
        OpenAudio();
        return true;
    }

    void Close() override {
        CloseAudio();
        if (texture_) SDL_DestroyTexture(texture_);
        if (boxTexture_) SDL_DestroyTexture(boxTexture_);
        boxTexture_ = nullptr;
        boxVersion_ = 0;
        box_ = nullptr;
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) SDL_DestroyWindow(window_);
        texture_ = nullptr;
        renderer_ = nullptr;
        window_ = nullptr;
        textureW_ = textureH_ = 0;
        fullScreen_ = false;
        view_ = kiv::WindowViewport{};
        if (cursor_) SDL_FreeCursor(cursor_);
        cursor_ = nullptr;
        hideMs_ = 0;
        readBack_.clear();
    }

    void RunStart() override {
        nextDueNs_ = NowNs();
        if (audio_ && !audioRunning_) {
            SDL_PauseAudioDevice(audio_, 0);
            audioRunning_ = true;
        }
    }

    void FrameBegin(uint32_t, int32_t frameRate) override {
        if (!window_) return;
        Pace(frameRate);
        LibraryAllocations libraries;
        SDL_Event event;
        while (SDL_PollEvent(&event)) Handle(event);
        uint32_t now = KivtimeGetTime();
        bool hide = hideMs_ > 0 && now - lastMotionMs_ >= hideMs_;
        if (hide != cursorHidden_) {
            SDL_ShowCursor(hide ? SDL_DISABLE : SDL_ENABLE);
            cursorHidden_ = hide;
        }
    }

    bool Closed() override { return closed_; }
    bool WantsFrames() override { return renderer_ != nullptr; }
    bool PlaysSound() override { return audioRunning_; }

    void Present(const uint32_t* pixels, int32_t width, int32_t height) override {
        if (!renderer_) return;
        LibraryAllocations libraries;
        if (!FitTexture(&texture_, &textureW_, &textureH_, width, height)) return;
        SDL_UpdateTexture(texture_, nullptr, pixels, width * 4);
        int outW = 0, outH = 0, winW = 0, winH = 0;
        SDL_GetRendererOutputSize(renderer_, &outW, &outH);
        SDL_GetWindowSize(window_, &winW, &winH);
        view_ = kiv::WindowFit(width, height, outW, outH, winW, winH);
        // At 1:1 the picture is copied as it is; scaled, it is filtered.
        SDL_SetTextureScaleMode(texture_, view_.w == width && view_.h == height
                                              ? SDL_ScaleModeNearest
                                              : SDL_ScaleModeLinear);
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        SDL_Rect dest = {view_.x, view_.y, view_.w, view_.h};
        SDL_RenderCopy(renderer_, texture_, nullptr, &dest);
        DrawTextBox();
        if (readBackOn_) {
            readBack_.resize(size_t(outW) * size_t(outH));
            if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888,
                                     readBack_.data(), outW * 4) == 0) {
                readBackW_ = outW;
                readBackH_ = outH;
            } else {
                readBack_.clear();
            }
        }
        SDL_RenderPresent(renderer_);
    }

    kiv::DesktopRect Desktop() override {
        SDL_Rect bounds;
        int display = window_ ? SDL_GetWindowDisplayIndex(window_) : 0;
        if (!started_ || SDL_GetDisplayBounds(display < 0 ? 0 : display, &bounds) != 0)
            return {0, 0, 1920, 1080};
        return RectOf(bounds);
    }

    kiv::DesktopRect MonitorAt(int32_t x, int32_t y, int32_t* index) override {
        if (index) *index = 0;
        int count = started_ ? SDL_GetNumVideoDisplays() : 0;
        kiv::DesktopRect best = Desktop();
        int64_t bestDistance = INT64_MAX;
        for (int i = 0; i < count; ++i) {
            SDL_Rect b;
            if (SDL_GetDisplayBounds(i, &b) != 0) continue;
            int64_t dx = x < b.x ? int64_t(b.x) - x : x >= b.x + b.w ? int64_t(x) - (b.x + b.w - 1) : 0;
            int64_t dy = y < b.y ? int64_t(b.y) - y : y >= b.y + b.h ? int64_t(y) - (b.y + b.h - 1) : 0;
            int64_t distance = dx * dx + dy * dy;
            if (distance < bestDistance) {
                bestDistance = distance;
                best = RectOf(b);
                if (index) *index = i;
            }
        }
        return best;
    }

    void SetFullScreen(bool fullScreen) override {
        if (!window_) {
            fullScreen_ = fullScreen;
            return;
        }
        if (fullScreen == fullScreen_) return;
        LibraryAllocations libraries;
        if (SDL_SetWindowFullscreen(window_, fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0)
            return;
        fullScreen_ = fullScreen;
        if (!fullScreen) {  // back where it was
            SDL_SetWindowSize(window_, windowed_.right - windowed_.left,
                              windowed_.bottom - windowed_.top);
            SDL_SetWindowPosition(window_, windowed_.left, windowed_.top);
        }
    }

    bool FullScreen() override { return fullScreen_; }

    void SetWindowSize(int32_t width, int32_t height) override {
        windowed_.right = windowed_.left + width;
        windowed_.bottom = windowed_.top + height;
        if (window_ && !fullScreen_) SDL_SetWindowSize(window_, width, height);
    }

    kiv::DesktopRect WindowRect() override {
        if (!window_) return windowed_;
        int x = 0, y = 0, w = 0, h = 0;
        SDL_GetWindowPosition(window_, &x, &y);
        SDL_GetWindowSize(window_, &w, &h);
        return {x, y, x + w, y + h};
    }

    kiv::DesktopRect WindowedRect() override { return windowed_; }
    void SetTitle(const std::string& title) override {
        if (window_) SDL_SetWindowTitle(window_, title.c_str());
    }

    void WarpPointer(int32_t screenX, int32_t screenY) override {
        if (!window_) return;
        int32_t wx, wy;
        kiv::ScreenToWindow(view_, screenX, screenY, &wx, &wy);
        SDL_WarpMouseInWindow(window_, wx, wy);
    }

    void SetCursor(const kiv::CursorImage& image) override {
        if (!started_) return;
        LibraryAllocations libraries;
        SDL_Cursor* next = nullptr;
        if (!image.pixels) {
            next = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
        } else {
            SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
                const_cast<uint32_t*>(image.pixels), image.nWidth, image.nHeight, 32,
                image.nWidth * 4, SDL_PIXELFORMAT_ARGB8888);
            if (surface) {
                next = SDL_CreateColorCursor(
                    surface, std::clamp(image.nHotX, 0, image.nWidth - 1),
                    std::clamp(image.nHotY, 0, image.nHeight - 1));
                SDL_FreeSurface(surface);
            }
        }
        if (!next) return;
        SDL_SetCursor(next);
        if (cursor_) SDL_FreeCursor(cursor_);
        cursor_ = next;
    }

    void SetCursorHideTime(uint32_t ms) override { hideMs_ = ms; }

    bool Active() override {
        return window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS) != 0;
    }

    bool KeyDownNow(int code) override {
        switch (code) {
            case 0x01: return (buttonsDown_ & SDL_BUTTON_LMASK) != 0;
            case 0x02: return (buttonsDown_ & SDL_BUTTON_RMASK) != 0;
            case 0x04: return (buttonsDown_ & SDL_BUTTON_MMASK) != 0;
        }
        for (bool second : {false, true}) {
            SDL_Scancode scancode = VirtualKeyScancode(code, second);
            if (scancode != SDL_SCANCODE_UNKNOWN && keyDown_[scancode]) return true;
        }
        return false;
    }

    float DisplayScale() override {
        float dpi = 0;
        if (!started_ || SDL_GetDisplayDPI(0, nullptr, &dpi, nullptr) != 0 || !(dpi > 96))
            return 1.0f;
        return dpi / 96;
    }

    bool ShowsDialogs() override { return started_; }

    int ShowDialog(const kiv::Dialog& dialog) override {
        std::vector<SDL_MessageBoxButtonData> buttons;
        for (int i = 0; i < dialog.buttonCount; ++i) {
            uint32_t flags = 0;
            if (i == dialog.defaultIndex) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
            if (dialog.buttons[i].answer == dialog.closeAnswer)
                flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
            buttons.push_back({flags, i, dialog.buttons[i].label.c_str()});
        }
        static const uint32_t kIcons[] = {0, SDL_MESSAGEBOX_ERROR, SDL_MESSAGEBOX_WARNING,
                                          SDL_MESSAGEBOX_INFORMATION};
        SDL_MessageBoxData data = {};
        data.flags = kIcons[std::clamp(dialog.icon, 0, 3)] | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
        data.window = window_;
        data.title = dialog.caption.c_str();
        data.message = dialog.text.c_str();
        data.numbuttons = int(buttons.size());
        data.buttons = buttons.data();
        int chosen = -1;
        LibraryAllocations libraries;
        if (SDL_ShowMessageBox(&data, &chosen) != 0 || chosen < 0 || chosen >= dialog.buttonCount)
            return dialog.closeAnswer;
        return dialog.buttons[chosen].answer;
    }

    void SetTextBox(kiv::TextBox* box) override {
        box_ = box;
        boxVersion_ = 0;
        TextInput();
    }

    bool RunTextBox(kiv::TextBox& box) override {
        if (!window_ || !renderer_) return false;
        LibraryAllocations libraries;
        kiv::TextBox* entry = box_;
        box_ = &box;
        modal_ = true;
        boxVersion_ = 0;
        TextInput();
        outcome_ = kiv::TextBox::Outcome::None;
        while (outcome_ == kiv::TextBox::Outcome::None) {
            SDL_Event event;
            if (SDL_WaitEventTimeout(&event, 100)) {
                do Handle(event);
                while (SDL_PollEvent(&event));
            }
            if (closed_) break;
            int outW = 0, outH = 0, winW = 0, winH = 0;  // the window may have been resized
            SDL_GetRendererOutputSize(renderer_, &outW, &outH);
            SDL_GetWindowSize(window_, &winW, &winH);
            if (textureW_ > 0) view_ = kiv::WindowFit(textureW_, textureH_, outW, outH, winW, winH);
            SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
            SDL_RenderClear(renderer_);
            if (texture_) {
                SDL_Rect dest = {view_.x, view_.y, view_.w, view_.h};
                SDL_RenderCopy(renderer_, texture_, nullptr, &dest);
            }
            DrawTextBox();
            SDL_RenderPresent(renderer_);
        }
        const bool accepted = outcome_ == kiv::TextBox::Outcome::Accept;
        modal_ = false;
        box_ = entry;
        boxVersion_ = 0;
        TextInput();
        nextDueNs_ = NowNs();  // the time in the dialog is no frame's
        return accepted;
    }

    void SetReadBack(bool on) {
        readBackOn_ = on;
        readBack_.clear();
    }
    bool ReadBack(std::vector<uint32_t>* pixels, int32_t* width, int32_t* height) const {
        if (readBack_.empty()) return false;
        *pixels = readBack_;
        *width = readBackW_;
        *height = readBackH_;
        return true;
    }
    kiv::WindowViewport Viewport() const { return view_; }
    std::string Title() const { return window_ ? SDL_GetWindowTitle(window_) : ""; }

  private:
    // Makes `*texture` a streaming, unblended texture of width x height, made anew only when the
    // size changed; false when it cannot be made.
    bool FitTexture(SDL_Texture** texture, int32_t* textureW, int32_t* textureH, int32_t width,
                    int32_t height) {
        if (*texture && *textureW == width && *textureH == height) return true;
        if (*texture) SDL_DestroyTexture(*texture);
        *texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                     SDL_TEXTUREACCESS_STREAMING, width, height);
        if (!*texture) return false;
        SDL_SetTextureBlendMode(*texture, SDL_BLENDMODE_NONE);
        *textureW = width;
        *textureH = height;
        return true;
    }

    // Text input (and the input method) runs while a text box shows, at the box's place.
    void TextInput() {
        if (!window_) return;
        if (!box_) {
            SDL_StopTextInput();
            return;
        }
        const kiv::TextBox::Layout l = box_->GetLayout();
        int32_t x0, y0, x1, y1;
        kiv::ScreenToWindow(view_, l.x, l.y, &x0, &y0);
        kiv::ScreenToWindow(view_, l.x + l.width, l.y + l.height, &x1, &y1);
        SDL_Rect rect = {x0, y0, std::max(1, x1 - x0), std::max(1, y1 - y0)};
        SDL_SetTextInputRect(&rect);
        SDL_StartTextInput();
    }

    // The box over the frame, scaled as the screen is; drawn again only when it changed.
    void DrawTextBox() {
        if (!box_ || textureW_ <= 0 || textureH_ <= 0) return;
        if (box_->Version() != boxVersion_ || !boxTexture_) {
            int32_t w = 0, h = 0;
            box_->Draw(&boxPixels_, &w, &h);
            if (!FitTexture(&boxTexture_, &boxW_, &boxH_, w, h)) return;
            SDL_UpdateTexture(boxTexture_, nullptr, boxPixels_.data(), w * 4);
            boxVersion_ = box_->Version();
        }
        const kiv::TextBox::Layout l = box_->GetLayout();
        if (view_.w != inputView_.w || view_.h != inputView_.h || view_.x != inputView_.x ||
            view_.y != inputView_.y) {
            inputView_ = view_;
            TextInput();  // the input method's window follows the box
        }
        SDL_Rect dest = {view_.x + int(int64_t(l.x) * view_.w / textureW_),
                         view_.y + int(int64_t(l.y) * view_.h / textureH_),
                         int(int64_t(boxW_) * view_.w / textureW_),
                         int(int64_t(boxH_) * view_.h / textureH_)};
        SDL_RenderCopy(renderer_, boxTexture_, nullptr, &dest);
    }

    // Gives a text box what is meant for it; true when the event is taken.
    bool ToTextBox(const SDL_Event& event) {
        if (!box_) return false;
        kiv::TextBoxEvent e;
        switch (event.type) {
            case SDL_TEXTINPUT:
                e.type = kiv::TextBoxEvent::Text;
                e.text = event.text.text;
                break;
            case SDL_TEXTEDITING:
                e.type = kiv::TextBoxEvent::Compose;
                e.text = event.edit.text;
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                const SDL_Scancode code = event.key.keysym.scancode;
                const bool composing = !box_->Composition().empty();
                bool mine = true;
                switch (code) {
                    case SDL_SCANCODE_BACKSPACE: e.key = kiv::TextBoxKey::Backspace; break;
                    case SDL_SCANCODE_DELETE: e.key = kiv::TextBoxKey::Delete; break;
                    case SDL_SCANCODE_LEFT: e.key = kiv::TextBoxKey::Left; break;
                    case SDL_SCANCODE_RIGHT: e.key = kiv::TextBoxKey::Right; break;
                    case SDL_SCANCODE_HOME: e.key = kiv::TextBoxKey::Home; break;
                    case SDL_SCANCODE_END: e.key = kiv::TextBoxKey::End; break;
                    case SDL_SCANCODE_RETURN:
                    case SDL_SCANCODE_KP_ENTER:
                        e.key = kiv::TextBoxKey::Enter;
                        mine = modal_;
                        break;
                    case SDL_SCANCODE_ESCAPE:
                        e.key = kiv::TextBoxKey::Escape;
                        mine = modal_;
                        break;
                    case SDL_SCANCODE_SPACE: return true;  // typed as text
                    default: return composing || modal_;
                }
                if (composing) return true;  // the input method's own
                if (!mine) return false;
                if (event.type == SDL_KEYDOWN) {
                    e.shift = (event.key.keysym.mod & KMOD_SHIFT) != 0;
                    kiv::TextBox::Outcome outcome = box_->Apply(e);
                    if (modal_ && outcome != kiv::TextBox::Outcome::None) outcome_ = outcome;
                }
                return true;
            }
            case SDL_MOUSEBUTTONDOWN: {  // the dialog's buttons
                if (!modal_ || event.button.button != SDL_BUTTON_LEFT) return false;
                int32_t sx, sy;
                kiv::WindowToScreen(view_, event.button.x, event.button.y, &sx, &sy);
                const kiv::TextBox::Layout l = box_->GetLayout();
                kiv::TextBox::Outcome outcome = box_->Click(sx - l.x, sy - l.y);
                if (outcome != kiv::TextBox::Outcome::None) outcome_ = outcome;
                return true;
            }
            default: return false;
        }
        box_->Apply(e);
        return true;
    }

    void OpenAudio() {
        if (audio_ || kiv::DeviceFrameClock()) return;
        LibraryAllocations libraries;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            SayNoSound(SDL_GetError());
            return;
        }
        SDL_AudioSpec want = {};
        want.freq = int(KIV_SOUND_RATE);
        want.format = AUDIO_F32SYS;
        want.channels = 2;
        want.samples = 1024;  // about 21 ms a pull
        want.callback = PullSound;
        SDL_AudioSpec have;
        // SDL converts to what the hardware takes, so the callback always gets this format.
        audio_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (!audio_) {
            SayNoSound(SDL_GetError());
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
    }

    void CloseAudio() {
        if (!audio_) return;
        LibraryAllocations libraries;
        SDL_CloseAudioDevice(audio_);  // waits for a pull under way
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        audio_ = 0;
        audioRunning_ = false;
    }

    // Waits for the frame's time: one frame period after the last frame began, or the next
    // vertical sync, which the last present already waited for. A run that falls more than a
    // frame behind starts counting again, so that it does not race to catch up.
    void Pace(int32_t frameRate) {
        const bool unlimited = frameRate <= 0;
        if (vsync_ && vsyncRate_) {
            bool wanted = !unlimited;
            if (wanted != vsyncOn_) {
                SDL_RenderSetVSync(renderer_, wanted ? 1 : 0);
                vsyncOn_ = wanted;
            }
        }
        int64_t now = NowNs();
        if (unlimited || (vsyncOn_ && vsync_)) {
            nextDueNs_ = now;
            return;
        }
        const int64_t period = 1000000000 / (frameRate > 0 ? frameRate : 60);
        if (now < nextDueNs_) {
            int64_t wait = nextDueNs_ - now;
            struct timespec span = {time_t(wait / 1000000000), long(wait % 1000000000)};
            nanosleep(&span, nullptr);
        } else if (now - nextDueNs_ > period) {
            nextDueNs_ = now;
        }
        nextDueNs_ += period;
    }

    void Apply(KivInputEventType type, uint32_t bit, int ex = 0) {
        KivInputEvent e = {};
        e.type = type;
        e.bit = bit;
        e.ex = ex;
        kiv::InputApply(e);
    }

    void MoveTo(int32_t wx, int32_t wy) {
        KivInputEvent e = {};
        e.type = KIV_INPUT_MOVE;
        kiv::WindowToScreen(view_, wx, wy, &e.x, &e.y);
        kiv::InputApply(e);
    }

    void Handle(const SDL_Event& event) {
        if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
            const SDL_Scancode scancode = event.key.keysym.scancode;
            if (scancode >= 0 && scancode < SDL_NUM_SCANCODES)
                keyDown_[scancode] = event.type == SDL_KEYDOWN;
        }
        if (ToTextBox(event)) return;
        if (modal_ && event.type != SDL_QUIT && event.type != SDL_WINDOWEVENT) return;
        switch (event.type) {
            case SDL_QUIT: closed_ = true; break;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) closed_ = true;
                if (!fullScreen_ && (event.window.event == SDL_WINDOWEVENT_MOVED ||
                                     event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)) {
                    uint32_t flags = SDL_GetWindowFlags(window_);
                    if (!(flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED)))
                        windowed_ = WindowRect();
                }
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                const bool down = event.type == SDL_KEYDOWN;
                const SDL_Scancode scancode = event.key.keysym.scancode;
                if (event.key.repeat) break;  // the system's repeats are not pushes
                if (uint32_t bit = KeyBit(scancode))
                    Apply(down ? KIV_INPUT_HOLD : KIV_INPUT_RELEASE, bit);
                if (down && (scancode == SDL_SCANCODE_RETURN || scancode == SDL_SCANCODE_KP_ENTER) &&
                    (event.key.keysym.mod & KMOD_ALT))
                    Apply(KIV_INPUT_KEY, KIV_KEYEX_WINDOWMODE, 1);
                break;
            }
            case SDL_MOUSEMOTION:
                MoveTo(event.motion.x, event.motion.y);
                lastMotionMs_ = KivtimeGetTime();
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                const bool down = event.type == SDL_MOUSEBUTTONDOWN;
                const uint32_t mask = SDL_BUTTON(event.button.button);
                buttonsDown_ = down ? buttonsDown_ | mask : buttonsDown_ & ~mask;
                MoveTo(event.button.x, event.button.y);
                lastMotionMs_ = KivtimeGetTime();
                if (uint32_t bit = ButtonBit(event.button.button))
                    Apply(down ? KIV_INPUT_HOLD : KIV_INPUT_RELEASE, bit);
                break;
            }
            case SDL_MOUSEWHEEL: {
                KivInputEvent e = {};
                e.type = KIV_INPUT_WHEEL;
                e.wheel = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y
                                                                          : event.wheel.y;
                kiv::InputApply(e);
                break;
            }
            default: break;
        }
    }

    bool started_ = false;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int32_t textureW_ = 0, textureH_ = 0;
    int32_t screenW_ = 0, screenH_ = 0;
    bool closed_ = false;
    bool fullScreen_ = false;
    kiv::DesktopRect windowed_;
    kiv::WindowViewport view_;
    bool vsyncRate_ = false;  // the display runs at 60 Hz
    bool vsync_ = false;      // the renderer waits for it
    bool vsyncOn_ = false;    // and does now
    int64_t nextDueNs_ = 0;
    bool keyDown_[SDL_NUM_SCANCODES] = {};
    uint32_t buttonsDown_ = 0;
    SDL_Cursor* cursor_ = nullptr;
    uint32_t hideMs_ = 0;
    uint32_t lastMotionMs_ = 0;
    bool cursorHidden_ = false;
    SDL_AudioDeviceID audio_ = 0;
    bool audioRunning_ = false;  // pulling the mixer
    kiv::TextBox* box_ = nullptr;
    kiv::WindowViewport inputView_;  // the view the text input's place was set for
    bool modal_ = false;
    kiv::TextBox::Outcome outcome_ = kiv::TextBox::Outcome::None;
    SDL_Texture* boxTexture_ = nullptr;
    int32_t boxW_ = 0, boxH_ = 0;
    uint64_t boxVersion_ = 0;
    std::vector<uint32_t> boxPixels_;
    bool readBackOn_ = false;
    std::vector<uint32_t> readBack_;
    int32_t readBackW_ = 0, readBackH_ = 0;
};

Window& TheWindow() {
    static Window device;
    return device;
}

}  // namespace

kiv::Device* kiv::WindowDevice() { return &TheWindow(); }

void kiv::WindowSetReadBack(bool on) { TheWindow().SetReadBack(on); }

bool kiv::WindowReadBack(std::vector<uint32_t>* pixels, int32_t* width, int32_t* height) {
    return TheWindow().ReadBack(pixels, width, height);
}

kiv::WindowViewport kiv::WindowCurrentViewport() { return TheWindow().Viewport(); }

std::string kiv::WindowCurrentTitle() { return TheWindow().Title(); }
