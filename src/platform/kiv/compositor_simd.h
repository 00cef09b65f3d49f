// The compositor's pixel kernels: one scalar form of each, and the same kernels with SSE2 (the
// x86-64 baseline) and AVX2, chosen at run time by what the processor has. Every level gives the
// same bytes as the scalar form; the table test of the compositor holds them to it.
//
// Only the compositor includes this header. Its helpers have internal linkage on purpose: the
// AVX2 file is compiled for AVX2, and an inline function shared with it could be linked into the
// other files in its AVX2 form.
#pragma once

#include <cstddef>
#include <cstdint>

namespace {

// x / 255 rounded to nearest, exact for 0 <= x <= 255 * 255.
inline uint32_t Div255(uint32_t x) {
    x += 128;
    return (x + (x >> 8)) >> 8;
}

// The same on two 16-bit lanes at once (bits 0..15 and 16..31).
inline uint32_t Div255Lanes(uint32_t x) {
    x += 0x00800080u;
    return ((x + ((x >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}

// Normal blending of a straight-alpha source pixel over the frame pixel.
inline uint32_t BlendNormal(uint32_t dst, uint32_t src) {
    uint32_t a = src >> 24;
    if (a == 255) return src;
    if (a == 0) return dst;
    uint32_t na = 255 - a;
    uint32_t rb = Div255Lanes((src & 0x00FF00FFu) * a + (dst & 0x00FF00FFu) * na);
    // Alpha rides in the upper lane with the source's alpha taken as 255: a + dst_a * (1 - a).
    uint32_t ag =
        Div255Lanes((0x00FF0000u | ((src >> 8) & 0xFFu)) * a + ((dst >> 8) & 0x00FF00FFu) * na);
    return rb | ag << 8;
}

inline uint32_t Min255(uint32_t v) { return v < 255u ? v : 255u; }

inline uint32_t BlendAdd(uint32_t dst, uint32_t src) {
    uint32_t a = src >> 24;
    if (a == 0) return dst;
    uint32_t r = Min255(((dst >> 16) & 0xFF) + Div255(((src >> 16) & 0xFF) * a));
    uint32_t g = Min255(((dst >> 8) & 0xFF) + Div255(((src >> 8) & 0xFF) * a));
    uint32_t b = Min255((dst & 0xFF) + Div255((src & 0xFF) * a));
    return (dst & 0xFF000000u) | r << 16 | g << 8 | b;
}

inline uint32_t Modulate(uint32_t p, uint32_t c) {
    return Div255((p >> 24) * (c >> 24)) << 24 |
           Div255(((p >> 16) & 0xFF) * ((c >> 16) & 0xFF)) << 16 |
           Div255(((p >> 8) & 0xFF) * ((c >> 8) & 0xFF)) << 8 | Div255((p & 0xFF) * (c & 0xFF));
}

// a and b mixed by w / 256 (w 0..256), channel by channel, rounded.
inline uint32_t Mix(uint32_t a, uint32_t b, uint32_t w) {
    if (w == 0) return a;
    if (w >= 256) return b;
    uint32_t iw = 256 - w;
    uint32_t rb = (((a & 0x00FF00FFu) * iw + (b & 0x00FF00FFu) * w + 0x00800080u) >> 8) &
                  0x00FF00FFu;
    uint32_t ag =
        (((a >> 8) & 0x00FF00FFu) * iw + ((b >> 8) & 0x00FF00FFu) * w + 0x00800080u) &
        0xFF00FF00u;
    return rb | ag;
}

}  // namespace

namespace kiv::simd {

enum Level : int32_t { kNone = 0, kSse2 = 1, kAvx2 = 2 };

// One row of a scaled or turned picture drawn with the nearest source pixel: frame pixels
// [x0, x1) of a row whose centre maps to (rowX, rowY) + (ixx, iyx) * dx in the shown picture
// (dx the pixel centre's distance from the pivot fx), inside [0, w) x [0, h) and inside the
// picture.
struct NearestRow {
    uint32_t* out;             // the frame row
    int64_t x0, x1;
    double rowX, rowY, ixx, iyx, fx, w, h;
    const uint32_t* pixels;    // pw x ph
    int64_t left, top;         // the shown rectangle's corner in the picture
    int64_t pw, ph;
    uint32_t color;
    bool modulate, add;
};

// One row of a scaled or turned picture drawn with a filter: frame pixels [x0, x1) of row Y,
// each the average of nx x ny places spread over it, each place the bilinear mix of the four
// source pixels around it (clamped to [left, right] x [top, bottom], weighted by their alpha);
// places outside [0, w) x [0, h) of the shown picture count as clear.
struct FilteredRow {
    uint32_t* out;  // the frame row
    int64_t x0, x1, Y;
    double fx, fy, px, py, ixx, ixy, iyx, iyy, w, h, places;
    int32_t nx, ny;
    int32_t rcLeft, rcTop;  // the shown rectangle's corner
    int64_t left, top, right, bottom;
    const uint32_t* pixels;
    int64_t pw;
    uint32_t color;
    bool modulate, add;
};

// The end of a filtered pixel: its sums (alpha, then red, green, blue weighted by alpha) made a
// pixel and drawn over the frame pixel. Static: each file has its own (see above).
static inline void FilteredPut(const FilteredRow& r, const double sum[4], uint32_t* out) {
    if (sum[0] <= 0) return;
    auto byte = [](double v) {
        v += 0.5;
        return uint32_t(v < 0.0 ? 0.0 : v > 255.0 ? 255.0 : v);
    };
    uint32_t p = byte(sum[0] / r.places) << 24 | byte(sum[1] / sum[0]) << 16 |
                 byte(sum[2] / sum[0]) << 8 | byte(sum[3] / sum[0]);
    if (r.modulate) p = Modulate(p, r.color);
    *out = r.add ? BlendAdd(*out, p) : BlendNormal(*out, p);
}

struct Kernels {
    // dst = src blended over dst, count pixels, [modulate][add].
    void (*blend[2][2])(uint32_t* dst, const uint32_t* src, int32_t count, uint32_t color);
    void (*nearest)(const NearestRow& row);
    void (*filtered)(const FilteredRow& row);
    // out[i] = Mix(a[i], b[i], w); with aConst (bConst) a (b) is the one colour `c` instead.
    void (*mix)(const uint32_t* a, const uint32_t* b, uint32_t* out, size_t count, uint32_t w,
                bool aConst, bool bConst, uint32_t c);
};

// The widest level this processor runs.
Level CpuLevel();
// The kernels of a level (at most CpuLevel(); a wider one gives CpuLevel()'s).
const Kernels& KernelsOf(Level level);

// The levels' own tables (compositor_simd*.cpp).
const Kernels& ScalarKernels();
const Kernels& Sse2Kernels();
const Kernels& Avx2Kernels();

}  // namespace kiv::simd
