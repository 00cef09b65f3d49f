// The scalar and SSE2 kernels of the compositor, and the choice of a level by the processor.
#include "platform/kiv/compositor_simd.h"

#include <emmintrin.h>

#include <cmath>

namespace {

using kiv::simd::Kernels;
using kiv::simd::NearestRow;

// ---------------------------------------------------------------------------------------------
// Scalar

template <bool kModulate, bool kAdd>
void BlendRowScalar(uint32_t* dst, const uint32_t* src, int32_t count, uint32_t color) {
    for (int32_t i = 0; i < count; ++i) {
        uint32_t p = kModulate ? Modulate(src[i], color) : src[i];
        dst[i] = kAdd ? BlendAdd(dst[i], p) : BlendNormal(dst[i], p);
    }
}

// The nearest pixel of pixel X, or false when its centre falls outside the picture.
inline bool NearestAt(const NearestRow& r, int64_t X, uint32_t* pixel) {
    double dx = double(X) + 0.5 - r.fx;
    // A row is a straight line through the picture: with rowX = 4, ixx = 0.5, fx = 8 and X = 10,
    // dx is 2.5 and lx is 5.25, column 5 of the shown rectangle. The test below is negated as a
    // whole, so a NaN place fails it too.
    double lx = r.rowX + r.ixx * dx, ly = r.rowY + r.iyx * dx;
    // Inside the shown picture (half-open); truncation is the floor from here on.
    if (!(lx >= 0 && ly >= 0 && lx < r.w && ly < r.h)) return false;
    int64_t srcX = r.left + int64_t(lx), srcY = r.top + int64_t(ly);
    // The shown rectangle may reach past the picture itself, so a place inside [0, w) x [0, h) can
    // still have no pixel.
    if (srcX < 0 || srcY < 0 || srcX >= r.pw || srcY >= r.ph) return false;
    *pixel = r.pixels[srcY * r.pw + srcX];
    return true;
}

// The start is a parameter so that the SSE2 form can hand over what its groups of four leave. out
// is indexed by the frame's X, not from x0.
void NearestScalarFrom(const NearestRow& r, int64_t from) {
    for (int64_t X = from; X < r.x1; ++X) {
        uint32_t p;
        if (!NearestAt(r, X, &p)) continue;
        if (r.modulate) p = Modulate(p, r.color);
        r.out[X] = r.add ? BlendAdd(r.out[X], p) : BlendNormal(r.out[X], p);
    }
}

void NearestScalar(const NearestRow& r) { NearestScalarFrom(r, r.x0); }

void FilteredScalar(const kiv::simd::FilteredRow& r) {
    for (int64_t X = r.x0; X < r.x1; ++X) {
        double sum[4] = {0, 0, 0, 0};
        for (int32_t j = 0; j < r.ny; ++j) {
            const double dy = double(r.Y) + (j + 0.5) / r.ny - r.fy;
            for (int32_t i = 0; i < r.nx; ++i) {
                const double dx = double(X) + (i + 0.5) / r.nx - r.fx;
                const double lx = r.px + r.ixx * dx + r.ixy * dy, ly = r.py + r.iyx * dx + r.iyy * dy;
                // A place outside adds nothing, but FilteredPut still divides alpha by places, so
                // edges fade: with places = 4 and two places on opaque pixels, alpha is 510 / 4 =
                // 127.5, drawn as 128. Colour is divided by the alpha sum and does not darken.
                if (!(lx >= 0 && ly >= 0 && lx < r.w && ly < r.h)) continue;
                // Pixel centres lie at halves, so after taking off 0.5 a whole number means a
                // centre: with rcLeft = 0, lx = 2.5 gives u = 2 and weighs column 2 alone.
                const double u = r.rcLeft + lx - 0.5, v = r.rcTop + ly - 0.5;
                // Floor, not truncation: lx = 0 with rcLeft = 0 gives u = -0.5, which must split
                // into -1 and 0.5 to keep the weights between 0 and 1.
                const double fu = std::floor(u), fv = std::floor(v);
                const double wu = u - fu, wv = v - fv;
                for (int k = 0; k < 4; ++k) {
                    int64_t sx = int64_t(fu) + (k & 1), sy = int64_t(fv) + (k >> 1);
                    // Neighbours past the bounds repeat the edge pixel. right and bottom are
                    // inclusive, and the bounds must lie in the picture: the index is not checked
                    // again.
                    sx = sx < r.left ? r.left : sx > r.right ? r.right : sx;
                    sy = sy < r.top ? r.top : sy > r.bottom ? r.bottom : sy;
                    const double weight = ((k & 1) ? wu : 1 - wu) * ((k >> 1) ? wv : 1 - wv);
                    const uint32_t p = r.pixels[sy * r.pw + sx];
                    // Colours are weighted by alpha as well, so that a clear neighbour's colour
                    // does not bleed into an edge.
                    const double a = weight * double(p >> 24);
                    sum[0] += a;
                    sum[1] += a * double((p >> 16) & 0xFF);
                    sum[2] += a * double((p >> 8) & 0xFF);
                    sum[3] += a * double(p & 0xFF);
                }
            }
        }
        kiv::simd::FilteredPut(r, sum, r.out + X);
    }
}

void MixScalar(const uint32_t* a, const uint32_t* b, uint32_t* out, size_t count, uint32_t w,
               bool aConst, bool bConst, uint32_t c) {
    for (size_t i = 0; i < count; ++i) out[i] = Mix(aConst ? c : a[i], bConst ? c : b[i], w);
}

// ---------------------------------------------------------------------------------------------
// SSE2: four pixels at a time, each channel widened to 16 bits, so that x * a + y * (255 - a)
// and the rounding division by 255 stay exact and give the same bytes as the scalar forms.

// (y + (y >> 8)) >> 8 with y = x + 128 is (y * 257) >> 16 for every y below 65536: one multiply.
inline __m128i Div255x8(__m128i x) {
    // Rounds at the half: x = 127 gives 255 * 257 >> 16 = 0, x = 128 gives 256 * 257 >> 16 = 1.
    // The largest x used, 255 * 255, becomes 65153 with the 128 added, so the lane does not wrap,
    // but the high multiply must be unsigned.
    return _mm_mulhi_epu16(_mm_add_epi16(x, _mm_set1_epi16(128)), _mm_set1_epi16(257));
}

// Alpha of each pixel spread over its four 16-bit channel lanes: low two pixels, high two.
inline void AlphaLanes(__m128i px, __m128i* lo, __m128i* hi) {
    // An alpha of 0x80 becomes 0x00800080, and unpacking that with itself doubles it to four
    // lanes.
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
    // Taken after the modulation, so that the colour's alpha counts.
    __m128i alo, ahi;
    AlphaLanes(s, &alo, &ahi);
    if (kAdd) {
        // The source weighted by its alpha, alpha channel cleared, added with saturation.
        __m128i w = _mm_and_si128(s, _mm_set1_epi32(0x00FFFFFF));
        __m128i lo = Div255x8(_mm_mullo_epi16(_mm_unpacklo_epi8(w, zero), alo));
        __m128i hi = Div255x8(_mm_mullo_epi16(_mm_unpackhi_epi8(w, zero), ahi));
        // Saturation does the work of Min255, and the cleared alpha byte leaves the frame's alpha
        // as it was.
        return _mm_adds_epu8(d, _mm_packus_epi16(lo, hi));
    }
    // The shortcuts need all four pixels alike. A mixed group takes the full sum, which gives the
    // same bytes: s * 255 / 255 for alpha 255, d * 255 / 255 for alpha 0.
    int opaque = _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi32(s, 24), _mm_set1_epi32(255)));
    if (opaque == 0xFFFF) return s;
    int clear = _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi32(s, 24), zero));
    if (clear == 0xFFFF) return d;
    // The source's alpha channel taken as 255 gives the frame's alpha a + d_a * (255 - a) / 255.
    s = _mm_or_si128(s, _mm_set1_epi32(int32_t(0xFF000000u)));
    const __m128i full = _mm_set1_epi16(255);
    // The two weights add up to 255, so a lane stays within 65025. With alpha 128, source 200 and
    // frame 100: 25600 + 12700 = 38300, which divided by 255 rounds to 150.
    __m128i lo =
        _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), alo),
                      _mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), _mm_sub_epi16(full, alo)));
    __m128i hi =
        _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), ahi),
                      _mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), _mm_sub_epi16(full, ahi)));
    return _mm_packus_epi16(Div255x8(lo), Div255x8(hi));
}

// Blue lands in the lowest lane and alpha in the highest, as in an unpacked pixel. The colour is
// there twice, so one register serves both pairs of pixels.
inline __m128i ColorLanes(uint32_t color) {
    return _mm_unpacklo_epi8(_mm_set1_epi32(int32_t(color)), _mm_setzero_si128());
}

template <bool kModulate, bool kAdd>
void BlendRowSse2(uint32_t* dst, const uint32_t* src, int32_t count, uint32_t color) {
    int32_t i = 0;
    const __m128i colorLanes = ColorLanes(color);
    for (; i + 4 <= count; i += 4) {
        __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                         Blend4<kModulate, kAdd>(d, s, colorLanes));
    }
    BlendRowScalar<kModulate, kAdd>(dst + i, src + i, count - i, color);
}

template <bool kModulate, bool kAdd>
void NearestSse2Mode(const NearestRow& r) {
    // The places are worked out two at a time in the scalar form's own double steps; pixels that
    // fall outside take a clear pixel, which leaves the frame as it was in either mode.
    const __m128d half = _mm_set1_pd(0.5), fx = _mm_set1_pd(r.fx), ixx = _mm_set1_pd(r.ixx),
                  iyx = _mm_set1_pd(r.iyx), rowX = _mm_set1_pd(r.rowX),
                  rowY = _mm_set1_pd(r.rowY), zero = _mm_setzero_pd(), w = _mm_set1_pd(r.w),
                  h = _mm_set1_pd(r.h);
    const __m128i colorLanes = ColorLanes(r.color);
    int64_t X = r.x0;
    for (; X + 4 <= r.x1; X += 4) {
        alignas(16) double lxs[4], lys[4];
        int inside[2];
        for (int k = 0; k < 2; ++k) {
            // _mm_set_pd takes the high lane first, so the lower X ends up in lane 0 and in lxs[2
            // * k].
            __m128d xs = _mm_set_pd(double(X + 2 * k + 1), double(X + 2 * k));
            __m128d dx = _mm_sub_pd(_mm_add_pd(xs, half), fx);
            __m128d lx = _mm_add_pd(rowX, _mm_mul_pd(ixx, dx));
            __m128d ly = _mm_add_pd(rowY, _mm_mul_pd(iyx, dx));
            __m128d in = _mm_and_pd(_mm_and_pd(_mm_cmpge_pd(lx, zero), _mm_cmpge_pd(ly, zero)),
                                    _mm_and_pd(_mm_cmplt_pd(lx, w), _mm_cmplt_pd(ly, h)));
            inside[k] = _mm_movemask_pd(in);
            _mm_store_pd(lxs + 2 * k, lx);
            _mm_store_pd(lys + 2 * k, ly);
        }
        const int mask = inside[0] | inside[1] << 2;
        if (mask == 0) continue;
        alignas(16) uint32_t px[4];
        for (int k = 0; k < 4; ++k) {
            // Stays clear under modulation too, as 0 times any colour is 0.
            px[k] = 0;
            if (!(mask >> k & 1)) continue;
            int64_t srcX = r.left + int64_t(lxs[k]), srcY = r.top + int64_t(lys[k]);
            if (srcX < 0 || srcY < 0 || srcX >= r.pw || srcY >= r.ph) continue;
            px[k] = r.pixels[srcY * r.pw + srcX];
        }
        __m128i s = _mm_load_si128(reinterpret_cast<const __m128i*>(px));
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r.out + X));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(r.out + X),
                         Blend4<kModulate, kAdd>(d, s, colorLanes));
    }
    NearestScalarFrom(r, X);
}

// Picks the mode once a row, where the scalar form tests it for each pixel.
void NearestSse2(const NearestRow& r) {
    if (r.modulate)
        r.add ? NearestSse2Mode<true, true>(r) : NearestSse2Mode<true, false>(r);
    else
        r.add ? NearestSse2Mode<false, true>(r) : NearestSse2Mode<false, false>(r);
}

// Four pixels of a and b mixed by w / 256 in 16-bit lanes: a * (256 - w) + b * w + 128 stays
// below 65536, as in the scalar form's 16-bit fields.
inline __m128i Mix4(__m128i a, __m128i b, __m128i iw, __m128i w) {
    const __m128i zero = _mm_setzero_si128(), round = _mm_set1_epi16(128);
    // With a = 100, b = 200 and w = 64: 19200 + 12800 + 128 = 32128, and >> 8 gives 125.
    __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), iw),
                                             _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), w)),
                               round);
    __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), iw),
                                             _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), w)),
                               round);
    // The shift must be the logical one: an arithmetic shift would take sums above 32767 as
    // negative.
    return _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8));
}

void MixSse2(const uint32_t* a, const uint32_t* b, uint32_t* out, size_t count, uint32_t w,
             bool aConst, bool bConst, uint32_t c) {
    // At these ends Mix hands back one side unchanged, and above 256 the weight 256 - w would be
    // negative.
    if (w == 0 || w >= 256) return MixScalar(a, b, out, count, w, aConst, bConst, c);
    const __m128i wv = _mm_set1_epi16(int16_t(w)), iwv = _mm_set1_epi16(int16_t(256 - w));
    const __m128i cv = _mm_set1_epi32(int32_t(c));
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128i av = aConst ? cv : _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        __m128i bv = bConst ? cv : _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), Mix4(av, bv, iwv, wv));
    }
    // Only a side that is read moves on. A constant side's pointer is never read and is passed as
    // it came.
    MixScalar(aConst ? a : a + i, bConst ? b : b + i, out + i, count - i, w, aConst, bConst, c);
}

// The first index of blend is modulate, the second add; the braces must keep that order.
const Kernels kScalarTable = {{{BlendRowScalar<false, false>, BlendRowScalar<false, true>},
                          {BlendRowScalar<true, false>, BlendRowScalar<true, true>}},
                         NearestScalar,
                         FilteredScalar,
                         MixScalar};

// Filtered rows have no SSE2 form: this level uses the scalar one.
const Kernels kSse2Table = {{{BlendRowSse2<false, false>, BlendRowSse2<false, true>},
                        {BlendRowSse2<true, false>, BlendRowSse2<true, true>}},
                       NearestSse2,
                       FilteredScalar,
                       MixSse2};

}  // namespace

namespace kiv::simd {

const Kernels& ScalarKernels() { return kScalarTable; }
const Kernels& Sse2Kernels() { return kSse2Table; }

// Worked out on the first call and kept; a static local is initialised once even when several
// threads arrive together.
Level CpuLevel() {
    static const Level level = [] {
        // Needed before __builtin_cpu_supports when the first call comes during static
        // initialisation.
        __builtin_cpu_init();
        // SSE2 needs no test on x86-64. kNone is never returned: a caller has to ask for it.
        return __builtin_cpu_supports("avx2") ? kAvx2 : kSse2;
    }();
    return level;
}

const Kernels& KernelsOf(Level level) {
    if (level > CpuLevel()) level = CpuLevel();
    switch (level) {
    case kNone: return kScalarTable;
    case kSse2: return kSse2Table;
    // kAvx2 arrives here only when the clamp above let it through.
    default: return Avx2Kernels();
    }
}

}  // namespace kiv::simd
