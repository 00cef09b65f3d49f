// The device behind KIV: where frames go, where real input, the desktop and the dialogs come
// from. Two backends share this interface, chosen at run time by KivDeviceOptions.headless:
// the headless one keeps the window's values as state, the window one is a real window.
// Only the platform layer includes this header.
#pragma once

#include <cstdint>
#include <string>

#include "platform/kiv/kiv.h"

namespace kiv {

// A rectangle in desktop coordinates: left, top, right, bottom.
struct DesktopRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// A decoded cursor picture (BGRA words) with its hot spot; no pixels: the system arrow.
struct CursorImage {
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    const uint32_t* pixels = nullptr;
    int32_t nHotX = 0;
    int32_t nHotY = 0;
};

// One message box as the host describes it: the texts in UTF-8, the buttons in order with the
// answer each gives, the default button's index and the answer when the box is closed.
struct DialogButton {
    std::string label;
    int answer;
};
struct Dialog {
    std::string caption;
    std::string text;
    int icon = 0;  // 0 none, 1 error, 2 warning, 3 information
    const DialogButton* buttons = nullptr;
    int buttonCount = 0;
    int defaultIndex = 0;
    int closeAnswer = 0;
};

class TextBox;

class Device {
  public:
    virtual ~Device() = default;

    // KivDeviceStart: 1 when the device can run (a window device: a display is there).
    virtual int Start() = 0;
    // KivDeviceShutdown.
    virtual void Stop() = 0;
    // KivInit and KivUninit: the window of these parameters (in its mode) opens and closes.
    virtual bool Open(const KivSystemParameters& params) = 0;
    virtual void Close() = 0;

    // The frame loop: RunStart before frame 0; FrameBegin waits for the frame's time (unless the
    // frame rate is unlimited) and applies the real input; Closed once the player closed the
    // window; Present shows a composed frame. WantsFrames: every frame must be composed.
    virtual void RunStart() = 0;
    virtual void FrameBegin(uint32_t frame, int32_t frameRate) = 0;
    virtual bool Closed() = 0;
    virtual bool WantsFrames() = 0;
    virtual void Present(const uint32_t* pixels, int32_t width, int32_t height) = 0;
    // True while the device's sound output pulls the mixer at its own pace; the frame step then
    // leaves the mixer alone (otherwise it runs the mixer by the clock and drops the samples).
    virtual bool PlaysSound() = 0;

    // The desktop the window opens on, and the monitor nearest a point (its number in `index`).
    virtual DesktopRect Desktop() = 0;
    virtual DesktopRect MonitorAt(int32_t x, int32_t y, int32_t* index) = 0;
    // Window and full screen.
    virtual void SetFullScreen(bool fullScreen) = 0;
    virtual bool FullScreen() = 0;
    virtual void SetWindowSize(int32_t width, int32_t height) = 0;
    // The window's client area now (full screen: the screen it fills).
    virtual DesktopRect WindowRect() = 0;
    // The window's place and size in window mode, kept while full screen.
    virtual DesktopRect WindowedRect() = 0;
    // The window's caption (UTF-8).
    virtual void SetTitle(const std::string& title) = 0;

    // The pointer, the cursor and the keyboard.
    virtual void WarpPointer(int32_t screenX, int32_t screenY) = 0;
    virtual void SetCursor(const CursorImage& cursor) = 0;
    virtual void SetCursorHideTime(uint32_t ms) = 0;
    virtual bool Active() = 0;
    virtual bool KeyDownNow(int virtualKey) = 0;  // a Windows virtual-key code
    // Desktop pixels per 1/96 inch.
    virtual float DisplayScale() = 0;

    // Message boxes: true when this device shows them; ShowDialog returns the answer.
    virtual bool ShowsDialogs() = 0;
    virtual int ShowDialog(const Dialog& dialog) = 0;

    // The text box over the game (the name entry): drawn over every frame and typed into while
    // it is set; null takes it away. The box must outlive its setting.
    virtual void SetTextBox(TextBox* box) = 0;
    // The modal text box (the text-input dialog), where ShowsDialogs holds: shown over the last
    // frame until it is accepted (true) or cancelled; no frame runs meanwhile.
    virtual bool RunTextBox(TextBox& box) = 0;
};

// The device that KivDeviceConfigure chose (headless until one is configured).
Device& CurrentDevice();

Device* HeadlessDevice();
Device* WindowDevice();

}  // namespace kiv
