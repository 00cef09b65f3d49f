// Raster effects: a wave that moves each row of a sprite, or of the screen up to a priority,
// sideways. The wave is amplitude x sin(2 pi (waves x row / height + time / period)) pixels,
// from KivFxRasterParam: fStrengthA the amplitude in pixels, fStrengthB the number of waves
// down the picture, dwTime the period of the wave's motion in ms (0: it stands still). A running
// wave lasts until it is stopped (mode 2), which takes its amplitude to 0 over the given time;
// then the effect has ended.
#pragma once

#include <cstdint>

typedef uint32_t KivHandle;

struct KivFxRasterParam {
    uint32_t dwTime;
    float fStrengthA;
    float fStrengthB;
};

enum : uint32_t {
    KIV_FX_SCREEN = 0x10000000,      // flags: the screen, from a priority back
    KIV_FX_ALL_SCREEN = 0x1FFFFFFF,  // mask: the screen's effect
    KIV_FX_ALL_SPRITE = 0x0FFFFFFF,  // mask: the sprite's effect
};
enum : int32_t {
    KIV_FX_START = 1,
    KIV_FX_STOP = 2,
};

// With KIV_FX_SCREEN, `target` points at the priority (int32) from which the screen back is
// waved (ignored when stopping); otherwise at the sprite's handle. KIV_FX_START (re)starts the
// wave of `param`; KIV_FX_STOP fades it out over `ms` (param unused).
void KivSetFxEffect(const void* target, uint32_t flags, int32_t mode, uint32_t ms,
                    const KivFxRasterParam* param);
// Nonzero while the effect runs or fades out. Target 0 or a mask with KIV_FX_SCREEN: the
// screen's; otherwise `target` points at a sprite handle.
int KivGetFxEffectState(const void* target, uint32_t mask);
int KivSpriteGetFxEffectState(KivHandle sprite);
// Ends the effect at once.
void KivReleaseFxEffect(const void* target, uint32_t mask);
