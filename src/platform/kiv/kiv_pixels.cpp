// Pixel operations on sprite pictures (kiv_pixels.h). They work on the pixels KivSpriteLock hands
// out; the sampling option lives with the sprite record (kiv_sprite.cpp).
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/kiv/compositor.h"
#include "platform/kiv/kiv.h"

namespace {

// A sprite's pixels, or none (a bad or info-only handle).
struct Picture {
    uint32_t* pixels = nullptr;
    int64_t width = 0;
    int64_t height = 0;
};

Picture Open(KivHandle sprite) {
    Picture p;
    int32_t pitch = 0, height = 0;
    p.pixels = KivSpriteLock(sprite, &pitch, &height);
    if (p.pixels) p.width = pitch, p.height = height;
    return p;
}

// A rectangle of w x h pixels at (dx, dy) of one picture and (sx, sy) of another, cut so that it
// lies inside both. False when nothing is left.
struct Span {
    int64_t dx, dy, sx, sy, w, h;
};

void CutAxis(int64_t* d, int64_t* s, int64_t* n, int64_t dLimit, int64_t sLimit) {
    if (*d < 0) *s -= *d, *n += *d, *d = 0;
    if (*s < 0) *d -= *s, *n += *s, *s = 0;
    *n = std::min({*n, dLimit - *d, sLimit - *s});
}

bool Cut(Span* r, int64_t dw, int64_t dh, int64_t sw, int64_t sh) {
    CutAxis(&r->dx, &r->sx, &r->w, dw, sw);
    CutAxis(&r->dy, &r->sy, &r->h, dh, sh);
    return r->w > 0 && r->h > 0;
}

// x / 255 rounded to nearest.
inline uint32_t Div255(uint32_t x) { return (x * 2 + 255) / 510; }

}  // namespace

uint32_t KivGetPixel(KivHandle sprite, int32_t x, int32_t y) {
    Picture p = Open(sprite);
    if (!p.pixels || x < 0 || y < 0 || x >= p.width || y >= p.height) return 0;
    return p.pixels[int64_t(y) * p.width + x];
}

void KivSetPixel(KivHandle sprite, int32_t x, int32_t y, uint32_t argb) {
    Picture p = Open(sprite);
    if (!p.pixels || x < 0 || y < 0 || x >= p.width || y >= p.height) return;
    p.pixels[int64_t(y) * p.width + x] = argb;
}

void KivCopySpriteToSpriteRGB(KivHandle dst, int32_t dx, int32_t dy, KivHandle src, int32_t sx,
                              int32_t sy, int32_t w, int32_t h) {
    Picture d = Open(dst), s = Open(src);
    Span r = {dx, dy, sx, sy, w, h};
    if (!d.pixels || !s.pixels || !Cut(&r, d.width, d.height, s.width, s.height)) return;
    // Rows in the order that never overwrites a source row before it is read, and memmove
    // within a row: the same picture may be both.
    const bool upward = d.pixels == s.pixels && r.dy > r.sy;
    for (int64_t i = 0; i < r.h; ++i) {
        int64_t row = upward ? r.h - 1 - i : i;
        std::memmove(d.pixels + (r.dy + row) * d.width + r.dx,
                     s.pixels + (r.sy + row) * s.width + r.sx, size_t(r.w) * 4);
    }
    KivSpriteUnlock(dst);
}

void KivMixSpriteToSprite(KivHandle dst, int32_t dx, int32_t dy, int32_t w, int32_t h,
                          KivHandle src, int32_t sx, int32_t sy) {
    Picture d = Open(dst), s = Open(src);
    Span r = {dx, dy, sx, sy, w, h};
    if (!d.pixels || !s.pixels || !Cut(&r, d.width, d.height, s.width, s.height)) return;
    std::vector<uint32_t> row(size_t(r.w));  // the source row, in case both are one picture
    for (int64_t y = 0; y < r.h; ++y) {
        std::memcpy(row.data(), s.pixels + (r.sy + y) * s.width + r.sx, size_t(r.w) * 4);
        KivBlendRowNormal(d.pixels + (r.dy + y) * d.width + r.dx, row.data(), int32_t(r.w));
    }
    KivSpriteUnlock(dst);
}

void KivSpriteMaskAlpha(KivHandle dst, int32_t dx, int32_t dy, int32_t w, int32_t h,
                        const KivPixelImage* image, int32_t sx, int32_t sy) {
    if (!image || !image->lpPixels) return;
    const int64_t iw = image->dwWidth, ih = image->dwHeight;
    if (uint64_t(iw) * uint64_t(ih) * 4 > image->dwSize) return;
    Picture d = Open(dst);
    Span r = {dx, dy, sx, sy, w, h};
    if (!d.pixels || !Cut(&r, d.width, d.height, iw, ih)) return;
    for (int64_t y = 0; y < r.h; ++y) {
        uint32_t* out = d.pixels + (r.dy + y) * d.width + r.dx;
        const uint32_t* mask = image->lpPixels + (r.sy + y) * iw + r.sx;
        for (int64_t x = 0; x < r.w; ++x) {
            const uint32_t m = Div255((mask[x] & 0xFF) * (mask[x] >> 24));
            const uint32_t a = Div255((out[x] >> 24) * m);
            out[x] = (out[x] & 0x00FFFFFFu) | a << 24;
        }
    }
    KivSpriteUnlock(dst);
}

namespace {

// One box pass along a line of `count` pixels `step` words apart, from `in` to `out` (which do
// not overlap), radius r, the edge pixels repeated.
void BoxLine(const uint32_t* in, uint32_t* out, int64_t count, int64_t step, int64_t r) {
    const int64_t n = 2 * r + 1;
    auto at = [&](int64_t i) { return in[std::clamp<int64_t>(i, 0, count - 1) * step]; };
    uint32_t sum[4] = {0, 0, 0, 0};
    for (int64_t i = -r; i <= r; ++i) {
        const uint32_t p = at(i);
        for (int c = 0; c < 4; ++c) sum[c] += (p >> (8 * c)) & 0xFF;
    }
    for (int64_t i = 0; i < count; ++i) {
        uint32_t p = 0;
        for (int c = 0; c < 4; ++c) p |= uint32_t((sum[c] + n / 2) / n) << (8 * c);
        out[i * step] = p;
        const uint32_t leave = at(i - r), enter = at(i + r + 1);
        for (int c = 0; c < 4; ++c)
            sum[c] = sum[c] - ((leave >> (8 * c)) & 0xFF) + ((enter >> (8 * c)) & 0xFF);
    }
}

}  // namespace

void KivBoxBlurFilter(KivHandle dst, KivHandle src, int32_t across, int32_t down, int32_t passes) {
    Picture d = Open(dst), s = Open(src);
    if (!d.pixels || !s.pixels) return;
    const int64_t w = std::min(d.width, s.width), h = std::min(d.height, s.height);
    if (w <= 0 || h <= 0) return;
    const int64_t rx = std::clamp(across, 0, 255), ry = std::clamp(down, 0, 255);
    const int32_t count = std::clamp(passes, 1, 8);
    std::vector<uint32_t> a(size_t(w * h)), b(size_t(w * h));
    for (int64_t y = 0; y < h; ++y)
        std::memcpy(a.data() + y * w, s.pixels + y * s.width, size_t(w) * 4);
    for (int32_t pass = 0; pass < count; ++pass) {
        for (int64_t y = 0; y < h; ++y) BoxLine(a.data() + y * w, b.data() + y * w, w, 1, rx);
        for (int64_t x = 0; x < w; ++x) BoxLine(b.data() + x, a.data() + x, h, w, ry);
    }
    for (int64_t y = 0; y < h; ++y)
        std::memcpy(d.pixels + y * d.width, a.data() + y * w, size_t(w) * 4);
    KivSpriteUnlock(dst);
}
