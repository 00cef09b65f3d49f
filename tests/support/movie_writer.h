// Writes small MPEG-1 movies for the movie tests: every frame one flat grey, frame i at
// grey 16 + 20 x i, so that a pixel tells which frame is on screen.
#pragma once

#include <cstdint>
#include <string>

namespace testsupport {

// 25 frames a second (one frame every 40 ms). With `toneHz` above 0 the movie has a sound track
// as long as its picture: a stereo sine of that pitch at half scale, MPEG audio at 44.1 kHz.
// False when an encoder is missing.
bool WriteGreyMovie(const std::string& path, int width, int height, int frames, int toneHz = 0);
// The frame a pixel of such a movie shows (nearest grey), or -1 for a colour far from all.
int GreyFrame(uint32_t argb, int frames);

}  // namespace testsupport
