/*
 * Builds small pictures from the composed screen or from a picture the caller passes in. Both
 * sources go through the same reduction into a temporary vector, which the mosaic variants then
 * flatten cell by cell. The caller's block is written only in the last step, so a failed call
 * leaves it untouched.
 */
#include "platform/kiv/kiv_thumbnail.h"

#include <algorithm>
#include <vector>

#include "platform/kiv/compositor.h"

namespace {

// The average of the pixels of `source` (width x height) inside [x0, x1) x [y0, y1).
uint32_t Average(const uint32_t* source, int64_t width, int64_t x0, int64_t y0, int64_t x1,
                 int64_t y1) {
    uint64_t sum[4] = {};
    // The area must hold at least one pixel, or the division below is by zero.
    uint64_t count = uint64_t(x1 - x0) * uint64_t(y1 - y0);
    for (int64_t y = y0; y < y1; ++y)
        for (int64_t x = x0; x < x1; ++x) {
            uint32_t p = source[y * width + x];
            for (int c = 0; c < 4; ++c) sum[c] += (p >> (8 * c)) & 0xFF;
        }
    uint32_t out = 0;
    // Adding half the count rounds to nearest: two pixels with channel values 1 and 2 give (3 + 1)
    // / 2 = 2.
    for (int c = 0; c < 4; ++c) out |= uint32_t((sum[c] + count / 2) / count) << (8 * c);
    return out;
}

// Reduces `source` (sw x sh) into `out` (w x h): each output pixel averages the source pixels
// whose area it covers (at least one).
void Reduce(const uint32_t* source, int64_t sw, int64_t sh, uint32_t* out, int64_t w, int64_t h) {
    for (int64_t y = 0; y < h; ++y) {
        // Going from 5 rows to 2 gives the spans 0..2 and 2..5, with no gap or overlap. When
        // enlarging, the span could be empty, so the max keeps one row and source rows repeat.
        int64_t y0 = y * sh / h, y1 = std::max(y0 + 1, (y + 1) * sh / h);
        for (int64_t x = 0; x < w; ++x) {
            int64_t x0 = x * sw / w, x1 = std::max(x0 + 1, (x + 1) * sw / w);
            out[y * w + x] = Average(source, sw, x0, y0, std::min(x1, sw), std::min(y1, sh));
        }
    }
}

// Shifting the bytes out one by one fixes the order as B, G, R, A on any host and needs no
// alignment of the block.
void Store(void* pixels, const std::vector<uint32_t>& thumbnail) {
    uint8_t* out = static_cast<uint8_t*>(pixels);
    for (size_t i = 0; i < thumbnail.size(); ++i)
        for (int c = 0; c < 4; ++c) out[4 * i + c] = uint8_t(thumbnail[i] >> (8 * c));
}

bool Reduced(const uint32_t* source, int32_t sw, int32_t sh, uint32_t size, int32_t width,
             int32_t height, std::vector<uint32_t>* thumbnail) {
    // The 64-bit product cannot wrap, even for the largest positive int32_t sizes.
    if (width <= 0 || height <= 0 || uint64_t(width) * uint64_t(height) * 4 > size) return false;
    if (!source || sw <= 0 || sh <= 0) return false;
    thumbnail->resize(size_t(width) * size_t(height));
    Reduce(source, sw, sh, thumbnail->data(), width, height);
    return true;
}

bool Capture(uint32_t size, int32_t width, int32_t height, std::vector<uint32_t>* thumbnail) {
    // Checked before composing, so a bad size does not cost a screen composition.
    if (width <= 0 || height <= 0 || uint64_t(width) * uint64_t(height) * 4 > size) return false;
    std::vector<uint32_t> screen;
    int32_t sw = 0, sh = 0;
    KivComposeScreen(&screen, &sw, &sh);
    return Reduced(screen.data(), sw, sh, size, width, height, thumbnail);
}

// Works in place, since cells do not overlap. Cells at the right and bottom edges are cut: width
// 10 with cell 4 gives columns 0..4, 4..8 and 8..10.
void Mosaic(std::vector<uint32_t>& thumbnail, int32_t width, int32_t height, int32_t cell) {
    // A step of 0 would never end the loops; 1 would change nothing.
    if (cell <= 1) return;
    for (int32_t y = 0; y < height; y += cell)
        for (int32_t x = 0; x < width; x += cell) {
            int32_t x1 = std::min(x + cell, width), y1 = std::min(y + cell, height);
            uint32_t average = Average(thumbnail.data(), width, x, y, x1, y1);
            for (int32_t yy = y; yy < y1; ++yy)
                std::fill(thumbnail.begin() + yy * width + x, thumbnail.begin() + yy * width + x1,
                          average);
        }
}

}  // namespace

int KivThumbnailCreate(void* pixels, uint32_t size, int32_t width, int32_t height) {
    std::vector<uint32_t> thumbnail;
    if (!pixels || !Capture(size, width, height, &thumbnail)) return 0;
    Store(pixels, thumbnail);
    return 1;
}

int KivThumbnailCreateMosaic(void* pixels, uint32_t size, int32_t width, int32_t height,
                             int32_t cell) {
    std::vector<uint32_t> thumbnail;
    if (!pixels || !Capture(size, width, height, &thumbnail)) return 0;
    Mosaic(thumbnail, width, height, cell);
    Store(pixels, thumbnail);
    return 1;
}

// `size` covers only the output block; the caller must ensure that `source` really holds
// sourceWidth x sourceHeight pixels.
int KivThumbnailCreateEx(void* pixels, uint32_t size, int32_t width, int32_t height,
                         const uint32_t* source, int32_t sourceWidth, int32_t sourceHeight) {
    std::vector<uint32_t> thumbnail;
    if (!pixels || !Reduced(source, sourceWidth, sourceHeight, size, width, height, &thumbnail))
        return 0;
    Store(pixels, thumbnail);
    return 1;
}

int KivThumbnailCreateMosaicEx(void* pixels, uint32_t size, int32_t width, int32_t height,
                               const uint32_t* source, int32_t sourceWidth, int32_t sourceHeight,
                               int32_t cell) {
    std::vector<uint32_t> thumbnail;
    if (!pixels || !Reduced(source, sourceWidth, sourceHeight, size, width, height, &thumbnail))
        return 0;
    Mosaic(thumbnail, width, height, cell);
    Store(pixels, thumbnail);
    return 1;
}
