// The window device's pieces that tests reach: how the screen is fitted into the window, how
// the pointer maps back, and the picture the window last drew.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kiv {

// The screen (width x height) scaled to fit a drawable area of `outW` x `outH` pixels at the
// screen's aspect ratio, centred with black bars; `pointScale` is drawable pixels per window
// coordinate (above 1 on high-DPI screens).
struct WindowViewport {
    int32_t screenW = 0, screenH = 0;
    int32_t x = 0, y = 0, w = 0, h = 0;  // where the screen lands, in drawable pixels
    double pointScaleX = 1, pointScaleY = 1;
};
WindowViewport WindowFit(int32_t screenW, int32_t screenH, int32_t outW, int32_t outH,
                         int32_t windowW, int32_t windowH);
// A window coordinate to a screen pixel (outside the screen over the bars), and back.
void WindowToScreen(const WindowViewport& view, int32_t wx, int32_t wy, int32_t* sx, int32_t* sy);
void ScreenToWindow(const WindowViewport& view, int32_t sx, int32_t sy, int32_t* wx, int32_t* wy);

// With read-back on, the window reads back each frame it draws before showing it; WindowReadBack
// copies the last one (the drawable's pixels as BGRA words). False when none was read.
void WindowSetReadBack(bool on);
bool WindowReadBack(std::vector<uint32_t>* pixels, int32_t* width, int32_t* height);
// The window's current viewport (zero before its first frame).
WindowViewport WindowCurrentViewport();
// The caption the open window shows (UTF-8); empty without a window.
std::string WindowCurrentTitle();

}  // namespace kiv
