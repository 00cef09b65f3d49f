// The software compositor: sprites into a BGRA frame, back to front, and the screenshots that
// the device takes after a frame.
#include "platform/kiv/compositor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/kiv/kiv.h"
#include "platform/kiv/kiv_device.h"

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

inline uint32_t BlendAdd(uint32_t dst, uint32_t src) {
    uint32_t a = src >> 24;
    if (a == 0) return dst;
    uint32_t r = std::min(255u, ((dst >> 16) & 0xFF) + Div255(((src >> 16) & 0xFF) * a));
    uint32_t g = std::min(255u, ((dst >> 8) & 0xFF) + Div255(((src >> 8) & 0xFF) * a));
    uint32_t b = std::min(255u, (dst & 0xFF) + Div255((src & 0xFF) * a));
    return (dst & 0xFF000000u) | r << 16 | g << 8 | b;
}

inline uint32_t Modulate(uint32_t p, uint32_t c) {
    return Div255((p >> 24) * (c >> 24)) << 24 |
           Div255(((p >> 16) & 0xFF) * ((c >> 16) & 0xFF)) << 16 |
           Div255(((p >> 8) & 0xFF) * ((c >> 8) & 0xFF)) << 8 | Div255((p & 0xFF) * (c & 0xFF));
}

#if defined(__SSE2__)
// Four pixels at a time: each channel widened to 16 bits, so that x * a + y * (255 - a) and the
// rounding division by 255 stay exact and give the same bytes as the scalar forms above.
inline __m128i Div255x8(__m128i x) {
    x = _mm_add_epi16(x, _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
}

// Alpha of each pixel spread over its four 16-bit channel lanes: low two pixels, high two.
inline void AlphaLanes(__m128i px, __m128i* lo, __m128i* hi) {
    __m128i a = _mm_srli_epi32(px, 24);
    a = _mm_or_si128(a, _mm_slli_epi32(a, 16));
    *lo = _mm_unpacklo_epi32(a, a);
    *hi = _mm_unpackhi_epi32(a, a);
}

template <bool kModulate, bool kAdd>
inline __m128i Blend4(__m128i d, __m128i s, __m128i colorLanes) {
    const __m128i zero = _mm_setzero_si128();
    if (kModulate) {
        __m128i lo = Div255x8(_mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), colorLanes));
        __m128i hi = Div255x8(_mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), colorLanes));
        s = _mm_packus_epi16(lo, hi);
    }
    __m128i alo, ahi;
    AlphaLanes(s, &alo, &ahi);
    if (kAdd) {
        // The source weighted by its alpha, alpha channel cleared, added with saturation.
        __m128i w = _mm_and_si128(s, _mm_set1_epi32(0x00FFFFFF));
        __m128i lo = Div255x8(_mm_mullo_epi16(_mm_unpacklo_epi8(w, zero), alo));
        __m128i hi = Div255x8(_mm_mullo_epi16(_mm_unpackhi_epi8(w, zero), ahi));
        return _mm_adds_epu8(d, _mm_packus_epi16(lo, hi));
    }
    int opaque = _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi32(s, 24), _mm_set1_epi32(255)));
    if (opaque == 0xFFFF) return s;
    int clear = _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi32(s, 24), zero));
    if (clear == 0xFFFF) return d;
    // The source's alpha channel taken as 255 gives the frame's alpha a + d_a * (255 - a) / 255.
    s = _mm_or_si128(s, _mm_set1_epi32(int32_t(0xFF000000u)));
    const __m128i full = _mm_set1_epi16(255);
    __m128i lo =
        _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), alo),
                      _mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), _mm_sub_epi16(full, alo)));
    __m128i hi =
        _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), ahi),
                      _mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), _mm_sub_epi16(full, ahi)));
    return _mm_packus_epi16(Div255x8(lo), Div255x8(hi));
}
#endif

// One row of source pixels onto one row of the frame, with the item's colour and mode.
template <bool kModulate, bool kAdd>
void BlendRow(uint32_t* dst, const uint32_t* src, int32_t count, uint32_t color) {
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128i colorLanes =
        _mm_unpacklo_epi8(_mm_set1_epi32(int32_t(color)), _mm_setzero_si128());
    for (; i + 4 <= count; i += 4) {
        __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                         Blend4<kModulate, kAdd>(d, s, colorLanes));
    }
#endif
    for (; i < count; ++i) {
        uint32_t p = kModulate ? Modulate(src[i], color) : src[i];
        dst[i] = kAdd ? BlendAdd(dst[i], p) : BlendNormal(dst[i], p);
    }
}

using RowProc = void (*)(uint32_t*, const uint32_t*, int32_t, uint32_t);

RowProc ChooseRow(const KivDrawItem& item) {
    bool modulate = item.dwColor != 0xFFFFFFFFu;
    if (item.nRenderMode == KIV_RENDER_ADD)
        return modulate ? BlendRow<true, true> : BlendRow<false, true>;
    return modulate ? BlendRow<true, false> : BlendRow<false, false>;
}

// A frame coordinate as an integer; far-away values stay far away without overflowing.
inline int64_t ToPixel(double v) { return int64_t(std::clamp(v, -1e12, 1e12)); }

bool Finite(const KivDrawItem& item) {
    return std::isfinite(item.fX) && std::isfinite(item.fY) && std::isfinite(item.fScale) &&
           std::isfinite(item.fRotateX) && std::isfinite(item.fRotateY) &&
           std::isfinite(item.fRotateZ);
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
    RowProc row = ChooseRow(item);
    for (int64_t y = y0; y < y1; ++y) {
        const uint32_t* src = item.lpPixels + (y - oy + rc.top) * item.nWidth + (x0 - ox + rc.left);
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

// Scaled and turned: each frame pixel centre is mapped back into the shown picture and takes
// the nearest source pixel.
void DrawTransformed(const KivDrawItem& item, uint32_t* frame, int32_t width, int32_t rowBegin,
                     int32_t rowEnd) {
    const KivRect& rc = item.rcSource;
    double w = double(rc.right) - rc.left, h = double(rc.bottom) - rc.top;
    double c, s, cx, cy, unused;
    CosSin(item.fRotateY, &cx, &unused);
    CosSin(item.fRotateX, &cy, &unused);
    double sx = double(item.fScale) * cx, sy = double(item.fScale) * cy;
    if (std::fabs(sx) < 1e-9 || std::fabs(sy) < 1e-9) return;
    CosSin(item.fRotateZ, &c, &s);
    // Pivot in picture coordinates and on the frame.
    double px = w / 2 + item.nCenterX, py = h / 2 + item.nCenterY;
    double fx = double(item.fX) + px, fy = double(item.fY) + py;
    // Forward: frame = pivot + R * S * (p - pivot). Bounding box of the four corners.
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    const double cornerX[4] = {0, w, 0, w}, cornerY[4] = {0, 0, h, h};
    for (int i = 0; i < 4; ++i) {
        double lx = (cornerX[i] - px) * sx, ly = (cornerY[i] - py) * sy;
        double X = fx + c * lx - s * ly, Y = fy + s * lx + c * ly;
        minX = std::min(minX, X), maxX = std::max(maxX, X);
        minY = std::min(minY, Y), maxY = std::max(maxY, Y);
    }
    int64_t x0 = int64_t(std::clamp(std::floor(minX), 0.0, double(width)));
    int64_t y0 = int64_t(std::clamp(std::floor(minY), double(rowBegin), double(rowEnd)));
    int64_t x1 = int64_t(std::clamp(std::ceil(maxX), 0.0, double(width)));
    int64_t y1 = int64_t(std::clamp(std::ceil(maxY), double(rowBegin), double(rowEnd)));
    if (x0 >= x1 || y0 >= y1) return;
    // Inverse: p = pivot + S^-1 * R^-1 * (frame - pivot).
    double ixx = c / sx, ixy = s / sx, iyx = -s / sy, iyy = c / sy;
    const uint32_t* pixels = item.lpPixels;
    const int64_t pw = item.nWidth, ph = item.nHeight;
    const uint32_t color = item.dwColor;
    const bool modulate = color != 0xFFFFFFFFu;
    const bool add = item.nRenderMode == KIV_RENDER_ADD;
    for (int64_t Y = y0; Y < y1; ++Y) {
        double dy = double(Y) + 0.5 - fy;
        double rowX = px + ixy * dy, rowY = py + iyy * dy;
        uint32_t* out = frame + Y * width;
        for (int64_t X = x0; X < x1; ++X) {
            double dx = double(X) + 0.5 - fx;
            double lx = rowX + ixx * dx, ly = rowY + iyx * dx;
            // Inside the shown picture (half-open); truncation is the floor from here on.
            if (!(lx >= 0 && ly >= 0 && lx < w && ly < h)) continue;
            int64_t srcX = rc.left + int64_t(lx), srcY = rc.top + int64_t(ly);
            if (srcX < 0 || srcY < 0 || srcX >= pw || srcY >= ph) continue;
            uint32_t p = pixels[srcY * pw + srcX];
            if (modulate) p = Modulate(p, color);
            out[X] = add ? BlendAdd(out[X], p) : BlendNormal(out[X], p);
        }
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
        if (item.fScale == 1.0f && item.fRotateX == 0.0f && item.fRotateY == 0.0f &&
            item.fRotateZ == 0.0f)
            DrawPlain(item, frame, width, rowBegin, rowEnd);
        else
            DrawTransformed(item, frame, width, rowBegin, rowEnd);
    }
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
    // A large frame is drawn in bands of rows on several threads. Bands share no pixel, and
    // each pixel sees the items in the same order, so the picture is the same either way.
    constexpr uint64_t kBandWork = uint64_t(1) << 17;  // pixel-layers worth a thread
    uint64_t work = uint64_t(width) * uint64_t(height) * count;
    uint32_t bands = std::min<uint32_t>(std::max(1u, std::thread::hardware_concurrency()), 8);
    bands = uint32_t(std::min<uint64_t>({bands, work / kBandWork + 1, uint64_t(height)}));
    if (bands <= 1) {
        ComposeBand(items, count, frame, width, 0, height);
        return;
    }
    std::vector<std::thread> threads;
    threads.reserve(bands - 1);
    auto rowOf = [&](uint32_t band) { return int32_t(int64_t(height) * band / bands); };
    for (uint32_t b = 1; b < bands; ++b)
        threads.emplace_back(ComposeBand, items, count, frame, width, rowOf(b), rowOf(b + 1));
    ComposeBand(items, count, frame, width, 0, rowOf(1));
    for (std::thread& t : threads) t.join();
}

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
    if (paths.empty()) return true;
    std::vector<uint32_t> pixels;
    int32_t width = 0, height = 0;
    KivComposeScreen(&pixels, &width, &height);
    bool ok = true;
    for (const std::string& path : paths) {
        std::string error;
        if (!KivImageWritePng(path, pixels.data(), width, height, &error)) {
            KivErrorLogPrintf("screenshot write error [%s] %s", path.c_str(), error.c_str());
            std::fprintf(stderr, "screenshot write error: %s\n", error.c_str());
            ok = false;
        }
    }
    return ok;
}
