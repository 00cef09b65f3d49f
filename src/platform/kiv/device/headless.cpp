// The headless device: frames come as fast as they run, nothing is shown, input comes from the
// input script alone, and the run ends after a set number of frames (or when the game ends it).
// The window's values (mode, place, size, cursor) are kept as state; the desktop is one monitor
// of 1920 x 1080.
#include "platform/kiv/device/device.h"

namespace {

constexpr int32_t kDesktopWidth = 1920;
constexpr int32_t kDesktopHeight = 1080;

class Headless final : public kiv::Device {
  public:
    int Start() override { return 1; }
    void Stop() override {}
    bool Open(const KivSystemParameters& params) override {
        fullScreen_ = params.bFullScreen != 0;
        window_ = {params.nWindowX, params.nWindowY, params.nWindowX + params.nWindowWidth,
                   params.nWindowY + params.nWindowHeight};
        return true;
    }
    void Close() override {
        fullScreen_ = false;
        window_ = kiv::DesktopRect{};
    }

    void RunStart() override {}
    void FrameBegin(uint32_t, int32_t) override {}
    bool Closed() override { return false; }
    bool WantsFrames() override { return false; }
    void Present(const uint32_t*, int32_t, int32_t) override {}
    bool PlaysSound() override { return false; }

    kiv::DesktopRect Desktop() override { return {0, 0, kDesktopWidth, kDesktopHeight}; }
    kiv::DesktopRect MonitorAt(int32_t, int32_t, int32_t* index) override {
        if (index) *index = 0;
        return Desktop();
    }
    void SetFullScreen(bool fullScreen) override { fullScreen_ = fullScreen; }
    bool FullScreen() override { return fullScreen_; }
    void SetWindowSize(int32_t width, int32_t height) override {
        window_.right = window_.left + width;
        window_.bottom = window_.top + height;
    }
    kiv::DesktopRect WindowRect() override { return fullScreen_ ? Desktop() : window_; }
    kiv::DesktopRect WindowedRect() override { return window_; }
    void SetTitle(const std::string&) override {}

    void WarpPointer(int32_t, int32_t) override {}
    void SetCursor(const kiv::CursorImage&) override {}
    void SetCursorHideTime(uint32_t) override {}
    // The game window is the only one there is, so it always has the focus; no key is down but
    // those the input script holds, which it reports through KIV's frame input.
    bool Active() override { return true; }
    bool KeyDownNow(int) override { return false; }
    float DisplayScale() override { return 1.0f; }

    bool ShowsDialogs() override { return false; }
    int ShowDialog(const kiv::Dialog& dialog) override {
        return dialog.buttonCount > 0 ? dialog.buttons[dialog.defaultIndex].answer : 0;
    }
    void SetTextBox(kiv::TextBox*) override {}
    bool RunTextBox(kiv::TextBox&) override { return false; }

  private:
    bool fullScreen_ = false;
    kiv::DesktopRect window_;
};

}  // namespace

kiv::Device* kiv::HeadlessDevice() {
    static Headless device;
    return &device;
}
