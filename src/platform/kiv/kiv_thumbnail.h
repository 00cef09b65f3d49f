// Thumbnails: the screen as the player sees it, reduced into a block of 32-bit pixels (BGRA as
// sprites hold them, rows packed one after the other).
#pragma once

#include <cstdint>

// Each thumbnail pixel is the average of the screen pixels it covers. 1, or 0 when the block is
// smaller than width x height x 4 or a size is not positive (nothing written).
int KivThumbnailCreate(void* pixels, uint32_t size, int32_t width, int32_t height);
// The same, then every cell of `cell` x `cell` thumbnail pixels takes the cell's average.
int KivThumbnailCreateMosaic(void* pixels, uint32_t size, int32_t width, int32_t height,
                             int32_t cell);
// The same from a given picture (sourceWidth x sourceHeight BGRA pixels) instead of the screen.
int KivThumbnailCreateEx(void* pixels, uint32_t size, int32_t width, int32_t height,
                         const uint32_t* source, int32_t sourceWidth, int32_t sourceHeight);
int KivThumbnailCreateMosaicEx(void* pixels, uint32_t size, int32_t width, int32_t height,
                               const uint32_t* source, int32_t sourceWidth, int32_t sourceHeight,
                               int32_t cell);
