// Screenshots read back in tests: a PNG file decoded as KIV decodes pictures, and one pixel.
#pragma once

#include <string>
#include <vector>

#include "platform/kiv/compositor.h"
#include "support/game_fixture.h"

namespace testsupport {

inline bool LoadPng(const std::string& path, KivImage* image) {
    std::vector<uint8_t> bytes;
    std::string error;
    return ReadBytes(path, &bytes) && KivImageDecode(bytes.data(), bytes.size(), image, &error);
}

inline uint32_t At(const KivImage& image, int32_t x, int32_t y) {
    return image.pixels[size_t(y) * size_t(image.nWidth) + size_t(x)];
}

}  // namespace testsupport
