// Writes small MPEG-1 movies for the movie tests: every frame one flat grey, frame i at
// grey 16 + 20 x i, so that a pixel tells which frame is on screen.
#pragma once

#include <cstdint>
#include <string>

namespace testsupport {

// 25 frames a second (one frame every 40 ms). False when the encoder is missing.
bool WriteGreyMovie(const std::string& path, int width, int height, int frames);
// The frame a pixel of such a movie shows (nearest grey), or -1 for a colour far from all.
int GreyFrame(uint32_t argb, int frames);

}  // namespace testsupport
