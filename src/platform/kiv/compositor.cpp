// The software compositor: sprites into a BGRA frame, back to front, and the screenshots that
// the device takes after a frame.
#include "platform/kiv/compositor.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>


#include "platform/kiv/compositor_pool.h"
#include "platform/kiv/compositor_simd.h"
#include "platform/kiv/device/device.h"
#include "platform/kiv/kiv.h"
#include "platform/kiv/kiv_device.h"
#include "platform/kiv/kiv_effect.h"

namespace {

using RowProc = void (*)(uint32_t*, const uint32_t*, int32_t, uint32_t);

// How the compositor draws now (KivComposeSetOptions).
KivComposeOptions g_options;

const kiv::simd::Kernels& Kernels() {
    using kiv::simd::Level;
    return kiv::simd::KernelsOf(g_options.nSimd < 0 ? kiv::simd::CpuLevel()
                                                    : Level(std::min(g_options.nSimd, 2)));
}

RowProc ChooseRow(const KivDrawItem& item) {
    const bool modulate = item.dwColor != 0xFFFFFFFFu;
    return Kernels().blend[modulate][item.nRenderMode == KIV_RENDER_ADD];
}

// A frame coordinate as an integer; far-away values stay far away without overflowing.
inline int64_t ToPixel(double v) { return int64_t(std::clamp(v, -1e12, 1e12)); }

bool Finite(const KivDrawItem& item) {
    return std::isfinite(item.fX) && std::isfinite(item.fY) && std::isfinite(item.fScale) &&
           std::isfinite(item.fRotateX) && std::isfinite(item.fRotateY) &&
           std::isfinite(item.fRotateZ);
}

// Whether the item lands pixel for pixel: no scale, no rotation, and with a filter above nearest
// a whole position too (a fractional one is sampled between pixels).
bool DrawsPlain(const KivDrawItem& item) {
    if (item.fScale != 1.0f || item.fRotateX != 0.0f || item.fRotateY != 0.0f ||
        item.fRotateZ != 0.0f)
        return false;
    return item.nFilter < KIV_FILTER_BILINEAR ||
           (std::floor(item.fX) == item.fX && std::floor(item.fY) == item.fY);
}

// Pixel for pixel: no scale, no rotation.
void DrawPlain(const KivDrawItem& item, uint32_t* frame, int32_t width, int32_t rowBegin,
               int32_t rowEnd) {
    const KivRect& rc = item.rcSource;
    // Origin of the shown picture on the frame: the position rounded to the nearest pixel,
    // halves down, which is where the general path puts pixel centres too.
    int64_t ox = ToPixel(std::ceil(double(item.fX) - 0.5));
    int64_t oy = ToPixel(std::ceil(double(item.fY) - 0.5));
    // Source area: the rectangle inside the picture.
    int64_t sl = std::max<int64_t>(rc.left, 0), st = std::max<int64_t>(rc.top, 0);
    int64_t sr = std::min<int64_t>(rc.right, item.nWidth);
    int64_t sb = std::min<int64_t>(rc.bottom, item.nHeight);
    // Frame area it lands on, cut to the frame.
    int64_t x0 = std::max<int64_t>(ox + (sl - rc.left), 0);
    int64_t y0 = std::max<int64_t>(oy + (st - rc.top), rowBegin);
    int64_t x1 = std::min<int64_t>(ox + (sr - rc.left), width);
    int64_t y1 = std::min<int64_t>(oy + (sb - rc.top), rowEnd);
    if (x0 >= x1 || y0 >= y1) return;
    // An opaque picture, untinted, in normal mode replaces what it covers.
    const bool copy = item.bOpaque && item.dwColor == 0xFFFFFFFFu &&
                      item.nRenderMode != KIV_RENDER_ADD && g_options.nSimd != 0;
    RowProc row = ChooseRow(item);
    if (copy && x0 == 0 && x1 == width && item.nWidth == width) {  // rows follow each other
        std::memcpy(frame + y0 * width, item.lpPixels + (y0 - oy + rc.top) * item.nWidth + (x0 - ox + rc.left),
                    size_t(y1 - y0) * size_t(width) * sizeof(uint32_t));
        return;
    }
    for (int64_t y = y0; y < y1; ++y) {
        const uint32_t* src = item.lpPixels + (y - oy + rc.top) * item.nWidth + (x0 - ox + rc.left);
        if (copy)
            std::memcpy(frame + y * width + x0, src, size_t(x1 - x0) * sizeof(uint32_t));
        else
            row(frame + y * width + x0, src, int32_t(x1 - x0), item.dwColor);
    }
}

// cos and sin of an angle in degrees, exact at multiples of 90 so that quarter turns and mirrors
// land on whole pixels.
void CosSin(double degrees, double* c, double* s) {
    double r = std::fmod(degrees, 360.0);
    if (r < 0) r += 360.0;
    if (r == 0.0)
        *c = 1, *s = 0;
    else if (r == 90.0)
        *c = 0, *s = 1;
    else if (r == 180.0)
        *c = -1, *s = 0;
    else if (r == 270.0)
        *c = 0, *s = -1;
    else {
        const double kDegree = 3.14159265358979323846 / 180.0;
        *c = std::cos(r * kDegree);
        *s = std::sin(r * kDegree);
    }
}

// The forward mapping of a scaled and turned item: frame = pivot + R * S * (p - pivot), and the
// bounding box of its four corners on the frame. False when it is squashed to nothing.
struct ItemTransform {
    double c, s;    // rotation about z
    double sx, sy;  // scale, foreshortened by the rotations about y and x
    double px, py;  // the pivot in picture coordinates
    double fx, fy;  // the pivot on the frame
    double minX, minY, maxX, maxY;
};

bool ComputeTransform(const KivDrawItem& item, ItemTransform* t) {
    const KivRect& rc = item.rcSource;
    double w = double(rc.right) - rc.left, h = double(rc.bottom) - rc.top;
    double cx, cy, unused;
    CosSin(item.fRotateY, &cx, &unused);
    CosSin(item.fRotateX, &cy, &unused);
    t->sx = double(item.fScale) * cx;
    t->sy = double(item.fScale) * cy;
    if (std::fabs(t->sx) < 1e-9 || std::fabs(t->sy) < 1e-9) return false;
    CosSin(item.fRotateZ, &t->c, &t->s);
    t->px = w / 2 + item.nCenterX;
    t->py = h / 2 + item.nCenterY;
    t->fx = double(item.fX) + t->px;
    t->fy = double(item.fY) + t->py;
    t->minX = t->minY = 1e300;
    t->maxX = t->maxY = -1e300;
    const double cornerX[4] = {0, w, 0, w}, cornerY[4] = {0, 0, h, h};
    for (int i = 0; i < 4; ++i) {
        double lx = (cornerX[i] - t->px) * t->sx, ly = (cornerY[i] - t->py) * t->sy;
        double X = t->fx + t->c * lx - t->s * ly, Y = t->fy + t->s * lx + t->c * ly;
        t->minX = std::min(t->minX, X), t->maxX = std::max(t->maxX, X);
        t->minY = std::min(t->minY, Y), t->maxY = std::max(t->maxY, Y);
    }
    return true;
}

// Scaled and turned: each frame pixel centre is mapped back into the shown picture and takes
// the nearest source pixel.
void DrawTransformed(const KivDrawItem& item, uint32_t* frame, int32_t width, int32_t rowBegin,
                     int32_t rowEnd) {
    const KivRect& rc = item.rcSource;
    ItemTransform t;
    if (!ComputeTransform(item, &t)) return;
    const double c = t.c, s = t.s, sx = t.sx, sy = t.sy, px = t.px, py = t.py, fx = t.fx,
                 fy = t.fy;
    const double minX = t.minX, minY = t.minY, maxX = t.maxX, maxY = t.maxY;
    const double w = double(rc.right) - rc.left, h = double(rc.bottom) - rc.top;
    int64_t x0 = int64_t(std::clamp(std::floor(minX), 0.0, double(width)));
    int64_t y0 = int64_t(std::clamp(std::floor(minY), double(rowBegin), double(rowEnd)));
    int64_t x1 = int64_t(std::clamp(std::ceil(maxX), 0.0, double(width)));
    int64_t y1 = int64_t(std::clamp(std::ceil(maxY), double(rowBegin), double(rowEnd)));
    if (x0 >= x1 || y0 >= y1) return;
    // Inverse: p = pivot + S^-1 * R^-1 * (frame - pivot).
    double ixx = c / sx, ixy = s / sx, iyx = -s / sy, iyy = c / sy;
    kiv::simd::NearestRow row = {};
    row.x0 = x0, row.x1 = x1;
    row.ixx = ixx, row.iyx = iyx, row.fx = fx, row.w = w, row.h = h;
    row.pixels = item.lpPixels;
    row.left = rc.left, row.top = rc.top;
    row.pw = item.nWidth, row.ph = item.nHeight;
    row.color = item.dwColor;
    row.modulate = item.dwColor != 0xFFFFFFFFu;
    row.add = item.nRenderMode == KIV_RENDER_ADD;
    const auto nearest = Kernels().nearest;
    for (int64_t Y = y0; Y < y1; ++Y) {
        double dy = double(Y) + 0.5 - fy;
        row.rowX = px + ixy * dy, row.rowY = py + iyy * dy;
        row.out = frame + Y * width;
        nearest(row);
    }
}

// Samples per axis for a filter where the picture is drawn at `scale` (a factor of the size).
int32_t FilterSamples(int32_t filter, double scale) {
    int32_t n = 1;
    if (filter >= KIV_FILTER_HIGHEST)
        n = 8;
    else if (filter >= KIV_FILTER_LEVEL)
        n = filter - KIV_FILTER_LEVEL + 1;
    // The area average: enough places to meet every source pixel a frame pixel covers.
    if (filter >= KIV_FILTER_AREA && scale < 1.0)
        n = std::max(n, int32_t(std::min(16.0, std::ceil(1.0 / std::max(scale, 1.0 / 16)))));
    return n;
}

// Scaled, turned or at a fractional position, with a filter: each frame pixel takes the average
// of n x n places spread over it, each the bilinear mix of the four source pixels around it
// (weighted by their alpha, so that clear pixels lend no colour; the shown picture's edge pixels
// repeat past it); places outside the shown picture count as clear, which smooths its edges.
void DrawFiltered(const KivDrawItem& item, uint32_t* frame, int32_t width, int32_t rowBegin,
                  int32_t rowEnd) {
    const KivRect& rc = item.rcSource;
    ItemTransform t;
    if (!ComputeTransform(item, &t)) return;
    const double w = double(rc.right) - rc.left, h = double(rc.bottom) - rc.top;
    int64_t x0 = int64_t(std::clamp(std::floor(t.minX), 0.0, double(width)));
    int64_t y0 = int64_t(std::clamp(std::floor(t.minY), double(rowBegin), double(rowEnd)));
    int64_t x1 = int64_t(std::clamp(std::ceil(t.maxX), 0.0, double(width)));
    int64_t y1 = int64_t(std::clamp(std::ceil(t.maxY), double(rowBegin), double(rowEnd)));
    if (x0 >= x1 || y0 >= y1) return;
    // The pixels that may be read: the shown rectangle inside the picture.
    const int64_t left = std::max<int64_t>(rc.left, 0), top = std::max<int64_t>(rc.top, 0);
    const int64_t right = std::min<int64_t>(rc.right, item.nWidth) - 1;
    const int64_t bottom = std::min<int64_t>(rc.bottom, item.nHeight) - 1;
    if (right < left || bottom < top) return;
    const double ixx = t.c / t.sx, ixy = t.s / t.sx, iyx = -t.s / t.sy, iyy = t.c / t.sy;
    const int32_t nx = FilterSamples(item.nFilter, std::fabs(t.sx));
    const int32_t ny = FilterSamples(item.nFilter, std::fabs(t.sy));
    const double places = double(nx) * double(ny);
    kiv::simd::FilteredRow row = {};
    row.x0 = x0, row.x1 = x1;
    row.fx = t.fx, row.fy = t.fy, row.px = t.px, row.py = t.py;
    row.ixx = ixx, row.ixy = ixy, row.iyx = iyx, row.iyy = iyy;
    row.w = w, row.h = h, row.places = places;
    row.nx = nx, row.ny = ny;
    row.rcLeft = rc.left, row.rcTop = rc.top;
    row.left = left, row.top = top, row.right = right, row.bottom = bottom;
    row.pixels = item.lpPixels;
    row.pw = item.nWidth;
    row.color = item.dwColor;
    row.modulate = item.dwColor != 0xFFFFFFFFu;
    row.add = item.nRenderMode == KIV_RENDER_ADD;
    const auto filtered = Kernels().filtered;
    for (int64_t Y = y0; Y < y1; ++Y) {
        row.Y = Y;
        row.out = frame + Y * width;
        filtered(row);
    }
}

// The sideways shift of row `row` (0 at the top) of a wave over `height` rows.
int64_t WaveShift(float amplitude, float count, float phase, int64_t row, int64_t height) {
    const double kTwoPi = 6.283185307179586;
    const double t = double(count) * double(row) / double(std::max<int64_t>(height, 1)) + phase;
    return int64_t(std::lround(double(amplitude) * std::sin(kTwoPi * t)));
}

void DrawItem(const KivDrawItem& item, uint32_t* frame, int32_t width, int32_t rowBegin,
              int32_t rowEnd) {
    if (DrawsPlain(item))
        DrawPlain(item, frame, width, rowBegin, rowEnd);
    else if (item.nFilter >= KIV_FILTER_BILINEAR)
        DrawFiltered(item, frame, width, rowBegin, rowEnd);
    else
        DrawTransformed(item, frame, width, rowBegin, rowEnd);
}

// A waved item: each frame row is drawn alone, the item moved sideways by that row's shift.
void DrawWaved(const KivDrawItem& item, uint32_t* frame, int32_t width, int32_t rowBegin,
               int32_t rowEnd) {
    const int64_t top = ToPixel(std::ceil(double(item.fY) - 0.5));
    const int64_t height = int64_t(item.rcSource.bottom) - item.rcSource.top;
    KivDrawItem row = item;
    for (int64_t y = rowBegin; y < rowEnd; ++y) {  // rows the item misses return at once
        row.fX = item.fX + float(WaveShift(item.fWaveAmplitude, item.fWaveCount, item.fWavePhase,
                                           y - top, height));
        DrawItem(row, frame, width, int32_t(y), int32_t(y + 1));
    }
}

// Every item over the rows [rowBegin, rowEnd) of the frame.
void ComposeBand(const KivDrawItem* items, size_t count, uint32_t* frame, int32_t width,
                 int32_t rowBegin, int32_t rowEnd) {
    for (size_t i = 0; i < count; ++i) {
        const KivDrawItem& item = items[i];
        if (!item.lpPixels || item.rcSource.right <= item.rcSource.left ||
            item.rcSource.bottom <= item.rcSource.top || !Finite(item))
            continue;
        if (item.fWaveAmplitude != 0.0f && std::isfinite(item.fWaveAmplitude))
            DrawWaved(item, frame, width, rowBegin, rowEnd);
        else
            DrawItem(item, frame, width, rowBegin, rowEnd);
    }
}

// Moves each frame row sideways by the wave, the edge pixels repeated into the gap.
void WaveFrame(uint32_t* frame, int32_t width, int32_t height, float amplitude, float count,
               float phase) {
    // Kept between frames: a running wave allocates nothing once it has run.
    static thread_local std::vector<uint32_t> row;
    row.resize(size_t(width));
    for (int32_t y = 0; y < height; ++y) {
        const int64_t shift = WaveShift(amplitude, count, phase, y, height);
        if (shift == 0) continue;
        uint32_t* line = frame + int64_t(y) * width;
        std::copy_n(line, width, row.begin());
        for (int32_t x = 0; x < width; ++x)
            line[x] = row[size_t(std::clamp<int64_t>(x - shift, 0, width - 1))];
    }
}

// ---------------------------------------------------------------------------------------------
// Transitions

// The frame pixels an item may touch, [x0, x1) x [y0, y1), before cutting to the frame. False
// when it touches none.
bool ItemBounds(const KivDrawItem& item, int64_t* x0, int64_t* y0, int64_t* x1, int64_t* y1) {
    const KivRect& rc = item.rcSource;
    if (!item.lpPixels || rc.right <= rc.left || rc.bottom <= rc.top || !Finite(item))
        return false;
    if (DrawsPlain(item)) {
        int64_t ox = ToPixel(std::ceil(double(item.fX) - 0.5));
        int64_t oy = ToPixel(std::ceil(double(item.fY) - 0.5));
        *x0 = ox + (std::max<int64_t>(rc.left, 0) - rc.left);
        *y0 = oy + (std::max<int64_t>(rc.top, 0) - rc.top);
        *x1 = ox + (std::min<int64_t>(rc.right, item.nWidth) - rc.left);
        *y1 = oy + (std::min<int64_t>(rc.bottom, item.nHeight) - rc.top);
        return *x0 < *x1 && *y0 < *y1;
    }
    ItemTransform t;
    if (!ComputeTransform(item, &t)) return false;
    const double minX = t.minX, minY = t.minY, maxX = t.maxX, maxY = t.maxY;
    *x0 = ToPixel(std::floor(minX)), *y0 = ToPixel(std::floor(minY));
    *x1 = ToPixel(std::ceil(maxX)), *y1 = ToPixel(std::ceil(maxY));
    return *x0 < *x1 && *y0 < *y1;
}

inline uint32_t Weight256(double cover) {
    return cover <= 0 ? 0u : cover >= 1 ? 256u : uint32_t(cover * 256.0 + 0.5);
}

// A fixed scatter of the pixels for the dissolve: 16 bits per pixel.
inline uint32_t Scatter(int64_t x, int64_t y) {
    uint32_t h = uint32_t(x) * 0x9E3779B1u ^ uint32_t(y) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h & 0xFFFF;
}

inline int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The edge kinds: how much of the new picture a pixel shows, as a weight of 0..256.
struct EdgeGeometry {
    int32_t kind;
    double p;      // progress, 0 < p < 1
    double soft;   // soft edge in pixels
    double w, h;   // the area's size
    int64_t left, top;
    double handX, handY;  // the clock's hand
};

constexpr int64_t kBlinds = 16;
constexpr int64_t kCheckerCell = 32;

// Position across a wipe of `extent` pixels against its moving edge.
inline uint32_t WipeWeight(double pos, double extent, double p, double soft) {
    double edge = p * (extent + soft);
    if (soft <= 0) return pos < edge ? 256u : 0u;
    return Weight256((edge - pos) / soft);
}

uint32_t EdgeWeight(const EdgeGeometry& g, int64_t x, int64_t y) {
    const int64_t gxi = x - g.left, gyi = y - g.top;
    const double gx = double(gxi) + 0.5, gy = double(gyi) + 0.5;
    switch (g.kind) {
    case KIV_EFFECT_WIPE_RIGHT: return WipeWeight(gx, g.w, g.p, g.soft);
    case KIV_EFFECT_WIPE_LEFT: return WipeWeight(g.w - gx, g.w, g.p, g.soft);
    case KIV_EFFECT_WIPE_DOWN: return WipeWeight(gy, g.h, g.p, g.soft);
    case KIV_EFFECT_WIPE_UP: return WipeWeight(g.h - gy, g.h, g.p, g.soft);
    case KIV_EFFECT_BLINDS_DOWN:
    case KIV_EFFECT_BLINDS_UP:
    case KIV_EFFECT_BLINDS_RIGHT:
    case KIV_EFFECT_BLINDS_LEFT: {
        bool across = g.kind == KIV_EFFECT_BLINDS_RIGHT || g.kind == KIV_EFFECT_BLINDS_LEFT;
        int64_t extent = int64_t(across ? g.w : g.h);
        int64_t slat = std::max<int64_t>(1, (extent + kBlinds - 1) / kBlinds);
        int64_t i = across ? gxi : gyi;
        double pos = double(i - FloorDiv(i, slat) * slat) + 0.5;
        if (g.kind == KIV_EFFECT_BLINDS_UP || g.kind == KIV_EFFECT_BLINDS_LEFT)
            pos = double(slat) - pos;
        return pos < g.p * double(slat) ? 256u : 0u;
    }
    case KIV_EFFECT_IRIS_OPEN:
    case KIV_EFFECT_IRIS_CLOSE: {
        double dx = gx - g.w / 2, dy = gy - g.h / 2;
        double d2 = dx * dx + dy * dy, r2 = (g.w * g.w + g.h * g.h) / 4;
        if (g.kind == KIV_EFFECT_IRIS_OPEN) return d2 < g.p * g.p * r2 ? 256u : 0u;
        return d2 >= (1 - g.p) * (1 - g.p) * r2 ? 256u : 0u;
    }
    case KIV_EFFECT_DOORS_SIDEWAYS: return std::fabs(gx - g.w / 2) < g.p * g.w / 2 ? 256u : 0u;
    case KIV_EFFECT_DOORS_UPDOWN: return std::fabs(gy - g.h / 2) < g.p * g.h / 2 ? 256u : 0u;
    case KIV_EFFECT_DIAGONAL_LEFT:
    case KIV_EFFECT_DIAGONAL_RIGHT: {
        double fx = g.kind == KIV_EFFECT_DIAGONAL_LEFT ? gx : g.w - gx;
        double extent = g.w + g.h;
        double pos = (fx / g.w + gy / g.h) * extent / 2;
        return WipeWeight(pos, extent, g.p, g.soft);
    }
    case KIV_EFFECT_CLOCK: {
        // Clockwise from twelve o'clock, y pointing down: the hand is (sin a, -cos a).
        double vx = gx - g.w / 2, vy = gy - g.h / 2;
        double cross = vx * g.handY - vy * g.handX;
        bool rightHalf = vx > 0 || (vx == 0 && vy < 0);
        bool covered = g.p <= 0.5 ? rightHalf && cross > 0 : rightHalf || cross > 0;
        return covered ? 256u : 0u;
    }
    case KIV_EFFECT_DISSOLVE: return double(Scatter(gxi, gyi)) < g.p * 65536.0 ? 256u : 0u;
    case KIV_EFFECT_CHECKER: {
        int64_t cx = FloorDiv(gxi, kCheckerCell), cy = FloorDiv(gyi, kCheckerCell);
        double local = double(gxi - cx * kCheckerCell) + 0.5;
        double delay = ((cx + cy) & 1) ? 0.5 : 0.0;
        double q = std::clamp((g.p - delay) * 2, 0.0, 1.0);
        return local < q * double(kCheckerCell) ? 256u : 0u;
    }
    default: return Weight256(g.p);
    }
}

// Rows [rowBegin, rowEnd) of a mix.
void MixBand(int32_t kind, int32_t value, double p, const uint32_t* from, const uint32_t* to,
             uint32_t* out, int32_t width, int32_t height, const KivRect& area, int32_t rowBegin,
             int32_t rowEnd) {
    const size_t w = size_t(width);
    switch (kind) {
    case KIV_EFFECT_CROSSFADE: {
        const size_t at = size_t(rowBegin) * w, n = size_t(rowEnd - rowBegin) * w;
        Kernels().mix(from + at, to + at, out + at, n, Weight256(p), false, false, 0);
        return;
    }
    case KIV_EFFECT_FADE_BLACK:
    case KIV_EFFECT_FADE_WHITE: {
        uint32_t colour = kind == KIV_EFFECT_FADE_BLACK ? 0xFF000000u : 0xFFFFFFFFu;
        bool first = p < 0.5;
        uint32_t k = Weight256(first ? 2 * p : 2 * p - 1);
        const size_t at = size_t(rowBegin) * w, n = size_t(rowEnd - rowBegin) * w;
        Kernels().mix(from + at, to + at, out + at, n, k, !first, first, colour);
        return;
    }
    case KIV_EFFECT_MOSAIC: {
        int32_t largest = value > 1 ? value : 32;
        int32_t cell = 1 + int32_t(double(largest - 1) * (1 - std::fabs(2 * p - 1)) + 0.5);
        uint32_t k = Weight256(p);
        for (int32_t y = rowBegin; y < rowEnd; ++y) {
            int32_t sy = std::min(height - 1, y / cell * cell + cell / 2);
            for (int32_t x = 0; x < width; ++x) {
                int32_t sx = std::min(width - 1, x / cell * cell + cell / 2);
                size_t at = size_t(sy) * w + size_t(sx);
                out[size_t(y) * w + size_t(x)] = Mix(from[at], to[at], k);
            }
        }
        return;
    }
    default: break;
    }
    EdgeGeometry g = {kind,
                      p,
                      double(std::max(value, 0)),
                      std::max(1.0, double(int64_t(area.right) - area.left)),
                      std::max(1.0, double(int64_t(area.bottom) - area.top)),
                      area.left,
                      area.top,
                      std::sin(p * 2 * 3.14159265358979323846),
                      -std::cos(p * 2 * 3.14159265358979323846)};
    for (int32_t y = rowBegin; y < rowEnd; ++y)
        for (int32_t x = 0; x < width; ++x) {
            size_t i = size_t(y) * w + size_t(x);
            out[i] = Mix(from[i], to[i], EdgeWeight(g, x, y));
        }
}

// Scratch buffers of the compositor's thread, kept between frames.
thread_local std::vector<uint32_t> t_scratchA, t_scratchB, t_scratchOut;

void CopyRegion(const uint32_t* frame, int32_t width, int64_t x0, int64_t y0, int64_t rw,
                int64_t rh, uint32_t* region) {
    for (int64_t y = 0; y < rh; ++y)
        std::copy_n(frame + (y0 + y) * width + x0, rw, region + y * rw);
}

// A sprite transition: both pictures drawn over copies of what lies behind them, then mixed.
void DrawTransition(const KivDrawOp& op, uint32_t* frame, int32_t width, int32_t height) {
    int64_t ux0 = INT64_MAX, uy0 = INT64_MAX, ux1 = INT64_MIN, uy1 = INT64_MIN;
    for (int i = 0; i < 2; ++i) {
        const KivDrawItem& item = i ? op.to : op.from;
        int64_t x0, y0, x1, y1;
        if (!(i ? op.bTo : op.bFrom) || !ItemBounds(item, &x0, &y0, &x1, &y1)) continue;
        ux0 = std::min(ux0, x0), uy0 = std::min(uy0, y0);
        ux1 = std::max(ux1, x1), uy1 = std::max(uy1, y1);
    }
    if (ux0 >= ux1 || uy0 >= uy1) return;
    int64_t x0 = std::max<int64_t>(ux0, 0), y0 = std::max<int64_t>(uy0, 0);
    int64_t x1 = std::min<int64_t>(ux1, width), y1 = std::min<int64_t>(uy1, height);
    if (x0 >= x1 || y0 >= y1) return;
    const int64_t rw = x1 - x0, rh = y1 - y0;
    const size_t n = size_t(rw * rh);
    t_scratchA.resize(n);
    t_scratchB.resize(n);
    t_scratchOut.resize(n);
    auto shifted = [&](KivDrawItem item) {
        item.fX = float(double(item.fX) - double(x0));
        item.fY = float(double(item.fY) - double(y0));
        return item;
    };
    CopyRegion(frame, width, x0, y0, rw, rh, t_scratchA.data());
    if (op.bFrom) {
        KivDrawItem item = shifted(op.from);
        KivComposeItems(&item, 1, t_scratchA.data(), int32_t(rw), int32_t(rh));
    }
    if (op.bOverlay)
        t_scratchB = t_scratchA;
    else
        CopyRegion(frame, width, x0, y0, rw, rh, t_scratchB.data());
    if (op.bTo) {
        KivDrawItem item = shifted(op.to);
        KivComposeItems(&item, 1, t_scratchB.data(), int32_t(rw), int32_t(rh));
    }
    KivRect area = {int32_t(std::clamp<int64_t>(ux0 - x0, INT32_MIN, INT32_MAX)),
                    int32_t(std::clamp<int64_t>(uy0 - y0, INT32_MIN, INT32_MAX)),
                    int32_t(std::clamp<int64_t>(ux1 - x0, INT32_MIN, INT32_MAX)),
                    int32_t(std::clamp<int64_t>(uy1 - y0, INT32_MIN, INT32_MAX))};
    KivTransitionMix(op.nKind, 0, op.fProgress, t_scratchA.data(), t_scratchB.data(),
                     t_scratchOut.data(), int32_t(rw), int32_t(rh), area);
    for (int64_t y = 0; y < rh; ++y)
        std::copy_n(t_scratchOut.data() + y * rw, rw, frame + (y0 + y) * width + x0);
}

// Whether the item hides the whole frame behind it: drawn pixel for pixel over all of it, every
// pixel opaque, in normal mode, unwaved.
bool Covers(const KivDrawItem& item, int32_t width, int32_t height) {
    if (!item.bOpaque || item.nRenderMode == KIV_RENDER_ADD || (item.dwColor >> 24) != 255 ||
        item.fWaveAmplitude != 0.0f || !DrawsPlain(item))
        return false;
    int64_t x0, y0, x1, y1;
    return ItemBounds(item, &x0, &y0, &x1, &y1) && x0 <= 0 && y0 <= 0 && x1 >= width &&
           y1 >= height;
}

// The first item that shows: the frontmost one that hides the whole frame, or the first.
size_t FirstShown(const KivDrawItem* items, size_t count, int32_t width, int32_t height) {
    if (!g_options.bSkipCovered) return 0;
    for (size_t i = count; i-- > 0;)
        if (Covers(items[i], width, height)) return i;
    return 0;
}

// What drawing the items costs, in plain blends of a pixel: a copy costs less, a scaled or turned
// picture more, a filtered one as much more as it takes samples.
uint64_t ItemsWork(const KivDrawItem* items, size_t count, int32_t width, int32_t height) {
    uint64_t work = 0;
    for (size_t i = 0; i < count; ++i) {
        const KivDrawItem& item = items[i];
        int64_t x0, y0, x1, y1;
        if (!ItemBounds(item, &x0, &y0, &x1, &y1)) continue;
        x0 = std::max<int64_t>(x0, 0), y0 = std::max<int64_t>(y0, 0);
        x1 = std::min<int64_t>(x1, width), y1 = std::min<int64_t>(y1, height);
        if (x0 >= x1 || y0 >= y1) continue;
        const uint64_t area = uint64_t(x1 - x0) * uint64_t(y1 - y0);
        if (!DrawsPlain(item))
            work += area * (item.nFilter >= KIV_FILTER_BILINEAR ? 64 : 4);
        else if (item.bOpaque && item.dwColor == 0xFFFFFFFFu && item.nRenderMode != KIV_RENDER_ADD)
            work += area / 4;
        else
            work += area;
    }
    return work;
}

// Bands of rows for `work` blends of a frame `height` rows high: one per worker, where the work
// is worth more than one. Blending is bound by memory, and a worker that the system runs late
// holds the frame up, so a worker takes at least a million blends (a full screen or more).
uint32_t Bands(uint64_t work, int32_t height) {
    constexpr uint64_t kBandWork = uint64_t(1) << 20;  // blends worth a thread
    const uint32_t threads = g_options.nThreads > 0 ? uint32_t(g_options.nThreads)
                                                    : kiv::BandWorkers();
    return uint32_t(std::min<uint64_t>({threads, work / kBandWork + 1, uint64_t(height)}));
}

inline int32_t BandRow(int32_t height, uint32_t band, uint32_t bands) {
    return int32_t(int64_t(height) * band / bands);
}

struct ItemsJob {
    const KivDrawItem* items;
    size_t count;
    uint32_t* frame;
    int32_t width, height;
    uint32_t bands;
};

void ComposeItemsBand(void* context, uint32_t band) {
    const ItemsJob& j = *static_cast<const ItemsJob*>(context);
    ComposeBand(j.items, j.count, j.frame, j.width, BandRow(j.height, band, j.bands),
                BandRow(j.height, band + 1, j.bands));
}

struct MixJob {
    int32_t kind, value;
    double progress;
    const uint32_t *from, *to;
    uint32_t* out;
    int32_t width, height;
    const KivRect& area;
    uint32_t bands;
};

void MixJobBand(void* context, uint32_t band) {
    const MixJob& j = *static_cast<const MixJob*>(context);
    MixBand(j.kind, j.value, j.progress, j.from, j.to, j.out, j.width, j.height, j.area,
            BandRow(j.height, band, j.bands), BandRow(j.height, band + 1, j.bands));
}

// A whole-screen effect over plain pictures, a few rows at a time: each band of rows is drawn
// into `out` and mixed with the effect's old screen there while it is in the cache (each mix but
// the mosaic takes a pixel from the same place of both screens, so it can work in place).
struct EffectBandsJob {
    const KivScreenPlan* plan;
    const KivDrawItem* items;
    size_t count;
    uint32_t* out;
    bool fill;
    int32_t kind;
    uint32_t rows;  // per band
};

void EffectBand(void* context, uint32_t band) {
    const EffectBandsJob& j = *static_cast<const EffectBandsJob*>(context);
    const int32_t width = j.plan->nWidth, height = j.plan->nHeight;
    const int32_t r0 = int32_t(band * j.rows), r1 = std::min<int32_t>(height, r0 + int32_t(j.rows));
    if (j.fill) std::fill_n(j.out + size_t(r0) * width, size_t(r1 - r0) * width, 0xFF000000u);
    ComposeBand(j.items, j.count, j.out, width, r0, r1);
    MixBand(j.kind, j.plan->nEffectValue, j.plan->fEffectProgress, j.plan->effectFrom->data(), j.out,
            j.out, width, height, KivRect{0, 0, width, height}, r0, r1);
}

// Draws the plan so when it can be (its ops from `start` on plain pictures, no screen wave, a
// mix part way); false leaves it to the whole-frame path.
bool EffectInBands(const KivScreenPlan& plan, size_t start, bool fill, std::vector<KivDrawItem>* run,
                   uint32_t* out) {
    int32_t kind = plan.nEffectKind;
    if (kind < 0 || kind >= KIV_EFFECT_KINDS) kind = KIV_EFFECT_CROSSFADE;
    const float progress = plan.fEffectProgress;
    if (kind == KIV_EFFECT_MOSAIC || !(progress > 0) || progress >= 1 ||
        (plan.bRaster && plan.fRasterAmplitude != 0.0f))
        return false;
    for (size_t i = start; i < plan.ops.size(); ++i) {
        const KivDrawOp& op = plan.ops[i];
        if (op.bTransition) return false;
        if (op.bTo) run->push_back(op.to);
    }
    const int32_t width = plan.nWidth, height = plan.nHeight;
    const size_t n = size_t(width) * size_t(height);
    const bool fade = kind == KIV_EFFECT_CROSSFADE || kind == KIV_EFFECT_FADE_BLACK ||
                      kind == KIV_EFFECT_FADE_WHITE;
    const uint64_t work = ItemsWork(run->data(), run->size(), width, height) + (fade ? n / 4 : n * 4);
    EffectBandsJob job = {&plan, run->data(), run->size(), out, fill, kind, 8};
    const uint32_t bands = uint32_t((height + 7) / 8);
    if (Bands(work, height) <= 1)
        for (uint32_t b = 0; b < bands; ++b) EffectBand(&job, b);
    else
        kiv::BandsRun(bands, EffectBand, &job);
    return true;
}

struct ScreenshotRequest {
    uint32_t dwFrame;
    std::string path;
};

std::mutex g_screenshotLock;
std::vector<ScreenshotRequest> g_screenshots;

}  // namespace

void KivComposeItems(const KivDrawItem* items, size_t count, uint32_t* frame, int32_t width,
                     int32_t height) {
    if (width <= 0 || height <= 0 || count == 0) return;
    // What lies under a picture that hides the whole frame is not drawn.
    const size_t first = FirstShown(items, count, width, height);
    items += first, count -= first;
    ItemsJob job = {items, count, frame, width, height, 1};
    // A large frame is drawn in bands of rows on several threads. Bands share no pixel, and
    // each pixel sees the items in the same order, so the picture is the same either way.
    job.bands = Bands(ItemsWork(items, count, width, height), height);
    kiv::BandsRun(job.bands, ComposeItemsBand, &job);
}

void KivBlendRowNormal(uint32_t* dst, const uint32_t* src, int32_t count) {
    Kernels().blend[0][0](dst, src, count, 0xFFFFFFFFu);
}

void KivTransitionMix(int32_t kind, int32_t value, float progress, const uint32_t* from,
                      const uint32_t* to, uint32_t* out, int32_t width, int32_t height,
                      const KivRect& area) {
    if (width <= 0 || height <= 0) return;
    const size_t n = size_t(width) * size_t(height);
    if (!(progress > 0)) {  // NaN too
        std::copy_n(from, n, out);
        return;
    }
    if (progress >= 1) {
        std::copy_n(to, n, out);
        return;
    }
    if (kind < 0 || kind >= KIV_EFFECT_KINDS) kind = KIV_EFFECT_CROSSFADE;
    // Whole screens are mixed in bands of rows on several threads, like the drawing.
    MixJob job = {kind, value, progress, from, to, out, width, height, area, 1};
    // The fades are a few instructions a pixel, the edge kinds work out each pixel's weight.
    const bool fade = kind == KIV_EFFECT_CROSSFADE || kind == KIV_EFFECT_FADE_BLACK ||
                      kind == KIV_EFFECT_FADE_WHITE;
    job.bands = Bands(fade ? n / 4 : kind == KIV_EFFECT_MOSAIC ? n : n * 4, height);
    kiv::BandsRun(job.bands, MixJobBand, &job);
}

void KivComposePlan(const KivScreenPlan& plan, uint32_t* out) {
    const int32_t width = plan.nWidth, height = plan.nHeight;
    if (width <= 0 || height <= 0) return;
    const size_t n = size_t(width) * size_t(height);
    // Under a whole-screen effect the live scene is drawn apart, then mixed into `out`.
    const bool effect = plan.bEffect && plan.effectFrom && plan.effectFrom->size() == n;
    static thread_local std::vector<uint32_t> live;
    if (effect) live.resize(n);
    uint32_t* const frame = effect ? live.data() : out;
    // What lies under a picture that hides the whole frame is not drawn, the black below it
    // neither.
    size_t start = 0;
    bool covered = false;
    if (g_options.bSkipCovered)
        for (size_t i = plan.ops.size(); i-- > 0 && !covered;) {
            const KivDrawOp& op = plan.ops[i];
            if (!op.bTransition && op.bTo && Covers(op.to, width, height)) start = i, covered = true;
        }
    static thread_local std::vector<KivDrawItem> run;
    run.clear();
    if (effect && g_options.bBandEffect && EffectInBands(plan, start, !covered, &run, out)) return;
    if (!covered) std::fill_n(frame, n, 0xFF000000u);
    // Runs of plain pictures go to the drawing together, so that they share its threads.
    run.clear();
    auto flush = [&] {
        KivComposeItems(run.data(), run.size(), frame, width, height);
        run.clear();
    };
    bool waved = !plan.bRaster || plan.fRasterAmplitude == 0.0f;
    auto wave = [&] {
        flush();
        WaveFrame(frame, width, height, plan.fRasterAmplitude, plan.fRasterCount, plan.fRasterPhase);
        waved = true;
    };
    for (size_t i = 0; i < plan.ops.size(); ++i) {
        const KivDrawOp& op = plan.ops[i];
        const int32_t priority = op.bTo ? op.to.nPriority : op.from.nPriority;
        if (!waved && priority < plan.nRasterPriority) {
            if (!covered || i > start) wave();
            waved = true;  // a wave before the covering picture moves nothing that shows
        }
        if (i < start) continue;
        if (!op.bTransition) {
            if (op.bTo) run.push_back(op.to);
            continue;
        }
        flush();
        DrawTransition(op, frame, width, height);
    }
    if (!waved) wave();
    flush();
    if (effect)
        KivTransitionMix(plan.nEffectKind, plan.nEffectValue, plan.fEffectProgress,
                         plan.effectFrom->data(), live.data(), out, width, height,
                         KivRect{0, 0, width, height});
}

namespace {

inline bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Whether two items draw the same pixels: the same picture at the same version, placed alike.
bool SameItem(const KivDrawItem& a, const KivDrawItem& b) {
    return a.lpPixels == b.lpPixels && a.qwPixels != 0 && a.qwPixels == b.qwPixels &&
           a.nWidth == b.nWidth && a.nHeight == b.nHeight && a.rcSource.left == b.rcSource.left &&
           a.rcSource.top == b.rcSource.top && a.rcSource.right == b.rcSource.right &&
           a.rcSource.bottom == b.rcSource.bottom && SameBits(a.fX, b.fX) &&
           SameBits(a.fY, b.fY) && SameBits(a.fRotateX, b.fRotateX) &&
           SameBits(a.fRotateY, b.fRotateY) && SameBits(a.fRotateZ, b.fRotateZ) &&
           SameBits(a.fScale, b.fScale) && a.dwColor == b.dwColor &&
           a.nRenderMode == b.nRenderMode && a.nCenterX == b.nCenterX &&
           a.nCenterY == b.nCenterY && a.nFilter == b.nFilter && a.nPriority == b.nPriority &&
           SameBits(a.fWaveAmplitude, b.fWaveAmplitude) && SameBits(a.fWaveCount, b.fWaveCount) &&
           SameBits(a.fWavePhase, b.fWavePhase) && a.bOpaque == b.bOpaque;
}

bool SamePlan(const KivScreenPlan& a, const KivScreenPlan& b) {
    if (a.nWidth != b.nWidth || a.nHeight != b.nHeight || a.ops.size() != b.ops.size() ||
        a.bEffect != b.bEffect || a.bRaster != b.bRaster)
        return false;
    for (size_t i = 0; i < a.ops.size(); ++i) {
        const KivDrawOp &x = a.ops[i], &y = b.ops[i];
        if (x.bFrom != y.bFrom || x.bTo != y.bTo || x.bTransition != y.bTransition ||
            x.bOverlay != y.bOverlay || x.nKind != y.nKind || !SameBits(x.fProgress, y.fProgress) ||
            (x.bFrom && !SameItem(x.from, y.from)) || (x.bTo && !SameItem(x.to, y.to)))
            return false;
    }
    if (a.bEffect &&
        (a.effectFrom != b.effectFrom || a.nEffectKind != b.nEffectKind ||
         a.nEffectValue != b.nEffectValue || !SameBits(a.fEffectProgress, b.fEffectProgress)))
        return false;
    return !a.bRaster ||
           (a.nRasterPriority == b.nRasterPriority &&
            SameBits(a.fRasterAmplitude, b.fRasterAmplitude) &&
            SameBits(a.fRasterCount, b.fRasterCount) && SameBits(a.fRasterPhase, b.fRasterPhase));
}

// The presented frame and the plan it was drawn from, kept between frames.
struct PresentedFrame {
    KivScreenPlan plan;  // the screen of this frame
    KivScreenPlan drawn;  // the plan `pixels` hold
    bool bDrawn = false;
    std::vector<uint32_t> pixels;
    int32_t nWidth = 0, nHeight = 0;
    bool bCompose = false;
};

}  // namespace

const uint32_t* KivComposePresent(bool compose, int32_t* width, int32_t* height) {
    static PresentedFrame f;
    f.bCompose = compose;
    f.nWidth = f.nHeight = 0;
    // Nothing captured: the visitor is held without an allocation.
    KivSpriteVisitScreen(true, [](int32_t w, int32_t h, const std::vector<KivShownSprite>& shown) {
        KivEffectPlan(w, h, shown, true, &f.plan);
        if (!f.bCompose) return;
        f.nWidth = w, f.nHeight = h;
        if (g_options.bReuseFrame && f.bDrawn && SamePlan(f.plan, f.drawn)) return;
        f.pixels.resize(size_t(w) * size_t(h));
        KivComposePlan(f.plan, f.pixels.data());
        f.drawn = f.plan;
        f.bDrawn = true;
    });
    *width = f.nWidth, *height = f.nHeight;
    return f.nWidth > 0 && f.nHeight > 0 ? f.pixels.data() : nullptr;
}

void KivComposeSetOptions(const KivComposeOptions& options) { g_options = options; }

KivComposeOptions KivComposeGetOptions(void) { return g_options; }

int32_t KivComposeSimdLevel(void) { return kiv::simd::CpuLevel(); }

// ---------------------------------------------------------------------------------------------
// Screenshots

void KivScreenshotRequest(uint32_t frame, const std::string& posixPath) {
    std::lock_guard<std::mutex> guard(g_screenshotLock);
    g_screenshots.push_back({frame, posixPath});
}

void KivScreenshotClear(void) {
    std::lock_guard<std::mutex> guard(g_screenshotLock);
    g_screenshots.clear();
}

size_t KivScreenshotPending(void) {
    std::lock_guard<std::mutex> guard(g_screenshotLock);
    return g_screenshots.size();
}

std::vector<std::pair<uint32_t, std::string>> KivScreenshotUnmet(void) {
    std::lock_guard<std::mutex> guard(g_screenshotLock);
    std::vector<std::pair<uint32_t, std::string>> unmet;
    for (const ScreenshotRequest& r : g_screenshots) unmet.push_back({r.dwFrame, r.path});
    return unmet;
}

bool KivDeviceFrameDone(uint32_t frame) {
    std::vector<std::string> paths;
    {
        std::lock_guard<std::mutex> guard(g_screenshotLock);
        for (auto it = g_screenshots.begin(); it != g_screenshots.end();) {
            if (it->dwFrame == frame) {
                paths.push_back(it->path);
                it = g_screenshots.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Transitions that have run their time end now; then this frame is the player's screen,
    // which a whole-screen effect started later begins from.
    KivUpdateTime();
    // A window shows every frame.
    kiv::Device& device = kiv::CurrentDevice();
    const bool show = device.WantsFrames();
    int32_t width = 0, height = 0;
    const uint32_t* pixels = KivComposePresent(show || !paths.empty(), &width, &height);
    if (show && pixels) device.Present(pixels, width, height);
    if (paths.empty()) return true;
    bool ok = true;
    for (const std::string& path : paths) {
        std::string error;
        if (!KivImageWritePng(path, pixels, width, height, &error)) {
            // The error log line reaches the console too; the run ends with status 1.
            KivErrorLogPrintf("screenshot write error [%s] %s", path.c_str(), error.c_str());
            KivExitStatusSet(1);
            ok = false;
        }
    }
    return ok;
}
