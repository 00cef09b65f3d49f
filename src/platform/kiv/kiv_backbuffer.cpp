// The screen copied into a sprite: the composed frame, as the player would see it now, becomes
// the sprite's picture.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/kiv/compositor.h"
#include "platform/kiv/kiv.h"

int KivSpriteBackBafferCopy(KivHandle sprite) {
    int32_t pitch = 0, rows = 0;
    if (!KivSpriteLock(sprite, &pitch, &rows)) return 0;
    // Kept between calls: a script that copies the screen every frame allocates nothing.
    static thread_local std::vector<uint32_t> frame;
    int32_t width = 0, height = 0;
    KivComposeScreen(&frame, &width, &height);
    // Locked again after composing: the pointer stays valid while the sprite lives.
    uint32_t* pixels = KivSpriteLock(sprite, &pitch, &rows);
    if (!pixels) return 0;
    int32_t w = std::min(pitch, width);
    int32_t h = std::min(rows, height);
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(pixels + size_t(y) * size_t(pitch), frame.data() + size_t(y) * size_t(width),
                    size_t(w) * sizeof(uint32_t));
    KivSpriteUnlock(sprite);
    return 1;
}
