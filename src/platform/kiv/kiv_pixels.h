// KIV's pixel operations on sprite pictures: single pixels, copies and mixes between sprites,
// an alpha mask from a picture in memory, a box blur, and how the compositor samples a sprite.
//
// Pixels are ARGB words (blue in the low byte). A bad or info-only handle does nothing (getters
// answer 0); every rectangle is cut to both pictures, so that no call reads or writes outside
// one, and a rectangle that is cut to nothing does nothing. Coordinates are the pictures' own
// pixels, (0, 0) the top-left corner.
#pragma once

#include <cstdint>

#include "platform/kiv/kiv.h"

// The pixel at (x, y) of the sprite's picture; 0 outside it.
uint32_t KivGetPixel(KivHandle sprite, int32_t x, int32_t y);
// Sets the pixel at (x, y); nothing outside the picture.
void KivSetPixel(KivHandle sprite, int32_t x, int32_t y, uint32_t argb);

// The w x h pixels of src at (sx, sy), alpha included, replace dst's at (dx, dy). The two may be
// the same sprite, with overlapping rectangles.
void KivCopySpriteToSpriteRGB(KivHandle dst, int32_t dx, int32_t dy, KivHandle src, int32_t sx,
                              int32_t sy, int32_t w, int32_t h);
// The w x h pixels of src at (sx, sy) are blended over dst's at (dx, dy) as the compositor
// blends a sprite over the screen (normal mode).
void KivMixSpriteToSprite(KivHandle dst, int32_t dx, int32_t dy, int32_t w, int32_t h,
                          KivHandle src, int32_t sx, int32_t sy);

// A picture in memory: dwWidth x dwHeight ARGB words, rows packed, dwSize bytes.
struct KivPixelImage {
    uint32_t dwWidth;
    uint32_t dwHeight;
    const uint32_t* lpPixels;
    uint32_t dwSize;
};
// Masks the alpha of dst's w x h pixels at (dx, dy) by the image's pixels at (sx, sy): each
// alpha becomes alpha x m / 255 rounded, where m is the mask pixel's blue x its alpha / 255
// rounded (a grey mask's grey). The colours stay. An image whose size does not cover its pixels
// does nothing.
void KivSpriteMaskAlpha(KivHandle dst, int32_t dx, int32_t dy, int32_t w, int32_t h,
                        const KivPixelImage* image, int32_t sx, int32_t sy);

// Blurs src into dst over the area both pictures share from their top-left corners (dst and src
// may be the same sprite): a box of radius `across` pixels horizontally, then of radius `down`
// vertically (each cut to 0..255), `passes` times (0 and below is once, at most 8); pixels past
// an edge repeat the edge; all four channels alike, each average rounded.
void KivBoxBlurFilter(KivHandle dst, KivHandle src, int32_t across, int32_t down, int32_t passes);

// How the compositor samples the sprite's picture where it is drawn scaled, turned or at a
// fractional position. 0 clears every option (nearest pixel); 1 nearest pixel; 2 bilinear;
// 3 and 4 bilinear, averaged over the area a screen pixel covers where the picture is drawn
// smaller; 0x105, 0x205, ... 0x805 (level n = 1..8) that with n x n samples per screen pixel;
// 0xFFFFFFFF level 8. Options set since the last 0 are kept and the highest in this order
// counts; other values are ignored. At scale 1, unturned and at a whole position every option
// draws pixel for pixel.
void KivSpriteSetOption(KivHandle sprite, uint32_t option);
