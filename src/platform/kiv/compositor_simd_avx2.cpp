// The AVX2 kernels of the compositor: eight pixels at a time, in the same 16-bit steps as the SSE2
// ones. The whole file is compiled for AVX2 and runs only where the processor has it
// (kiv::simd::CpuLevel); it uses no function that another file could share, so that no AVX2 code
// reaches a path the processor check does not guard.
#pragma GCC push_options
#pragma GCC target("avx2")

#include <immintrin.h>

#include "platform/kiv/compositor_simd.h"

namespace {

using kiv::simd::FilteredRow;
using kiv::simd::Kernels;
using kiv::simd::NearestRow;

// (y + (y >> 8)) >> 8 with y = x + 128 is (y * 257) >> 16 for every y below 65536: one multiply.
inline __m256i Div255x16(__m256i x) {
    // x + 128 must stay below 65536 in each of the sixteen lanes, which holds for the largest x of
    // the blends, 255 * 255.
    return _mm256_mulhi_epu16(_mm256_add_epi16(x, _mm256_set1_epi16(128)), _mm256_set1_epi16(257));
}

// Unpacking and packing stay within each 128-bit half, so the halves work as two SSE2 blocks.
inline void AlphaLanes(__m256i px, __m256i* lo, __m256i* hi) {
    // lo gets the alphas of pixels 0, 1, 4, 5 and hi those of 2, 3, 6, 7, the same split that
    // unpacking the pixels' bytes makes, so colours and alphas meet in the right lanes.
    __m256i a = _mm256_srli_epi32(px, 24);
    a = _mm256_or_si256(a, _mm256_slli_epi32(a, 16));
    *lo = _mm256_unpacklo_epi32(a, a);
    *hi = _mm256_unpackhi_epi32(a, a);
}

// The arithmetic is that of the SSE2 Blend4 and of the scalar helpers; a change of rounding in one
// has to be made in all, or the levels no longer give the same bytes.
template <bool kModulate, bool kAdd>
inline __m256i Blend8(__m256i d, __m256i s, __m256i colorLanes) {
    const __m256i zero = _mm256_setzero_si256();
    if (kModulate) {
        __m256i lo = Div255x16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(s, zero), colorLanes));
        __m256i hi = Div255x16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(s, zero), colorLanes));
        // Undoes the split of the two unpacks half by half, so the pixels are back in order
        // without a permute.
        s = _mm256_packus_epi16(lo, hi);
    }
    __m256i alo, ahi;
    AlphaLanes(s, &alo, &ahi);
    if (kAdd) {
        __m256i w = _mm256_and_si256(s, _mm256_set1_epi32(0x00FFFFFF));
        __m256i lo = Div255x16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(w, zero), alo));
        __m256i hi = Div255x16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(w, zero), ahi));
        return _mm256_adds_epu8(d, _mm256_packus_epi16(lo, hi));
    }
    const __m256i alpha = _mm256_srli_epi32(s, 24);
    // All 32 byte flags set read as -1. A single differing pixel sends the eight through the full
    // sum, which still gives s for alpha 255 and d for alpha 0.
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(alpha, _mm256_set1_epi32(255))) == -1) return s;
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(alpha, zero)) == -1) return d;
    // Alpha is then blended like a channel of 255: source alpha 128 over frame alpha 100 gives
    // (255 * 128 + 100 * 127) / 255, rounded to 178.
    s = _mm256_or_si256(s, _mm256_set1_epi32(int32_t(0xFF000000u)));
    const __m256i full = _mm256_set1_epi16(255);
    __m256i lo = _mm256_add_epi16(
        _mm256_mullo_epi16(_mm256_unpacklo_epi8(s, zero), alo),
        _mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), _mm256_sub_epi16(full, alo)));
    __m256i hi = _mm256_add_epi16(
        _mm256_mullo_epi16(_mm256_unpackhi_epi8(s, zero), ahi),
        _mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), _mm256_sub_epi16(full, ahi)));
    return _mm256_packus_epi16(Div255x16(lo), Div255x16(hi));
}

inline __m256i ColorLanes(uint32_t color) {
    return _mm256_unpacklo_epi8(_mm256_set1_epi32(int32_t(color)), _mm256_setzero_si256());
}

template <bool kModulate, bool kAdd>
void BlendRowAvx2(uint32_t* dst, const uint32_t* src, int32_t count, uint32_t color) {
    int32_t i = 0;
    const __m256i colorLanes = ColorLanes(color);
    for (; i + 8 <= count; i += 8) {
        __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                            Blend8<kModulate, kAdd>(d, s, colorLanes));
    }
    // At most seven pixels are left. They use the header's scalar helpers, of which this file has
    // its own copy, compiled for the same target.
    for (; i < count; ++i) {
        uint32_t p = kModulate ? Modulate(src[i], color) : src[i];
        dst[i] = kAdd ? BlendAdd(dst[i], p) : BlendNormal(dst[i], p);
    }
}

// Four places of a row: the scalar form's double steps, lane by lane.
struct Places {
    __m256d lx, ly;
    __m256d inside;
};

inline Places PlacesAt(const NearestRow& r, int64_t X) {
    // _mm256_set_pd takes the highest lane first, so lane 0 is pixel X.
    const __m256d xs = _mm256_set_pd(double(X + 3), double(X + 2), double(X + 1), double(X));
    const __m256d dx = _mm256_sub_pd(_mm256_add_pd(xs, _mm256_set1_pd(0.5)), _mm256_set1_pd(r.fx));
    Places p;
    // Multiplied and added as two steps, each rounded, like the scalar form. A fused multiply-add
    // rounds once and could move a place over a pixel's edge, to another source pixel.
    p.lx = _mm256_add_pd(_mm256_set1_pd(r.rowX), _mm256_mul_pd(_mm256_set1_pd(r.ixx), dx));
    p.ly = _mm256_add_pd(_mm256_set1_pd(r.rowY), _mm256_mul_pd(_mm256_set1_pd(r.iyx), dx));
    const __m256d zero = _mm256_setzero_pd();
    // Ordered comparisons are false for NaN, so such a place counts as outside, as in the scalar
    // form. Each lane ends as all ones or all zeros and serves as a bit mask.
    p.inside = _mm256_and_pd(
        _mm256_and_pd(_mm256_cmp_pd(p.lx, zero, _CMP_GE_OQ), _mm256_cmp_pd(p.ly, zero, _CMP_GE_OQ)),
        _mm256_and_pd(_mm256_cmp_pd(p.lx, _mm256_set1_pd(r.w), _CMP_LT_OQ),
                      _mm256_cmp_pd(p.ly, _mm256_set1_pd(r.h), _CMP_LT_OQ)));
    return p;
}

// The source index of four places, and which of them are in the picture. Places inside the
// shown rectangle are below 2^30 (NearestAvx2 checks the sizes), so 32-bit sums are exact.
inline __m128i IndexOf(const NearestRow& r, const Places& p, __m128i* valid) {
    // -1 where inside, 0 elsewhere: the mask keeps -1.0 only in the inside lanes.
    const __m128i inside = _mm256_cvtpd_epi32(_mm256_and_pd(p.inside, _mm256_set1_pd(-1.0)));
    // Outside places are masked to 0.0 before the conversion, since a value too large for 32 bits
    // would not convert. The others are not negative, so truncation is their floor.
    __m128i sx = _mm_add_epi32(_mm256_cvttpd_epi32(_mm256_and_pd(p.lx, p.inside)),
                               _mm_set1_epi32(int32_t(r.left)));
    __m128i sy = _mm_add_epi32(_mm256_cvttpd_epi32(_mm256_and_pd(p.ly, p.inside)),
                               _mm_set1_epi32(int32_t(r.top)));
    __m128i ok = _mm_and_si128(
        _mm_and_si128(_mm_cmpgt_epi32(sx, _mm_set1_epi32(-1)), _mm_cmpgt_epi32(sy, _mm_set1_epi32(-1))),
        _mm_and_si128(_mm_cmplt_epi32(sx, _mm_set1_epi32(int32_t(r.pw))),
                      _mm_cmplt_epi32(sy, _mm_set1_epi32(int32_t(r.ph)))));
    *valid = _mm_and_si128(ok, _mm_cmpeq_epi32(inside, _mm_set1_epi32(-1)));
    // Row 3, column 5 of a picture 640 wide is 3 * 640 + 5 = 1925. For a place that is not valid
    // the number means nothing and must be masked before use.
    return _mm_add_epi32(_mm_mullo_epi32(sy, _mm_set1_epi32(int32_t(r.pw))), sx);
}

template <bool kModulate, bool kAdd>
void NearestAvx2Mode(const NearestRow& r) {
    const __m256i colorLanes = ColorLanes(r.color);
    const int* base = reinterpret_cast<const int*>(r.pixels);
    int64_t X = r.x0;
    for (; X + 8 <= r.x1; X += 8) {
        __m128i v0, v1;
        const __m128i i0 = IndexOf(r, PlacesAt(r, X), &v0);
        const __m128i i1 = IndexOf(r, PlacesAt(r, X + 4), &v1);
        const __m256i valid = _mm256_set_m128i(v1, v0);
        if (_mm256_testz_si256(valid, valid)) continue;
        // The gather reads no memory for a lane whose mask is clear and takes the 0 of its first
        // argument there.
        const __m256i index = _mm256_and_si256(_mm256_set_m128i(i1, i0), valid);
        // Places outside take a clear pixel, which leaves the frame as it was in either mode.
        const __m256i s =
            _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), base, index, valid, 4);
        __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r.out + X));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(r.out + X),
                            Blend8<kModulate, kAdd>(d, s, colorLanes));
    }
    // Up to seven pixels, by the steps of the scalar form with 64-bit places. That form has
    // internal linkage in its own file, so the steps are repeated here.
    for (; X < r.x1; ++X) {
        double dx = double(X) + 0.5 - r.fx;
        double lx = r.rowX + r.ixx * dx, ly = r.rowY + r.iyx * dx;
        if (!(lx >= 0 && ly >= 0 && lx < r.w && ly < r.h)) continue;
        int64_t srcX = r.left + int64_t(lx), srcY = r.top + int64_t(ly);
        if (srcX < 0 || srcY < 0 || srcX >= r.pw || srcY >= r.ph) continue;
        uint32_t p = r.pixels[srcY * r.pw + srcX];
        if (kModulate) p = Modulate(p, r.color);
        r.out[X] = kAdd ? BlendAdd(r.out[X], p) : BlendNormal(r.out[X], p);
    }
}

void NearestAvx2(const NearestRow& r) {
    // 32-bit indices: pictures and rectangles of sane sizes; anything else takes the SSE2 path.
    constexpr int64_t kLimit = int64_t(1) << 30;
    // The last index, pw * ph - 1, has to fit a signed 32-bit lane, and so does left plus a place:
    // 2^30 + 2^30 - 1 just does. pw and ph are tested before their product is taken, which keeps
    // the product within 64 bits.
    if (r.w > double(kLimit) || r.h > double(kLimit) || r.left < -kLimit || r.left > kLimit ||
        r.top < -kLimit || r.top > kLimit || r.pw >= kLimit || r.ph >= kLimit ||
        r.pw * r.ph >= (int64_t(1) << 31))
        return kiv::simd::Sse2Kernels().nearest(r);
    if (r.modulate)
        r.add ? NearestAvx2Mode<true, true>(r) : NearestAvx2Mode<true, false>(r);
    else
        r.add ? NearestAvx2Mode<false, true>(r) : NearestAvx2Mode<false, false>(r);
}

// Four pixels of a filtered row at once, lane by lane in the scalar form's double steps; the
// sums end in the scalar FilteredPut.
void FilteredAvx2(const FilteredRow& r) {
    // 32-bit places and indices, a pixel past a place included; anything larger is scalar.
    constexpr int64_t kLimit = int64_t(1) << 29;
    // A place and its corner add up to at most 2^30, and bottom * pw + right stays below that too,
    // so the 32-bit sums and indices below do not wrap.
    if (r.w > double(kLimit) || r.h > double(kLimit) || r.rcLeft < -kLimit || r.rcLeft > kLimit ||
        r.rcTop < -kLimit || r.rcTop > kLimit || r.pw >= kLimit || r.right * r.pw >= kLimit ||
        r.bottom * r.pw >= kLimit)
        return kiv::simd::ScalarKernels().filtered(r);
    const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0), halfv = _mm256_set1_pd(0.5);
    const __m256d w = _mm256_set1_pd(r.w), h = _mm256_set1_pd(r.h);
    const __m256d rcLeft = _mm256_set1_pd(double(r.rcLeft)), rcTop = _mm256_set1_pd(double(r.rcTop));
    const __m128i left = _mm_set1_epi32(int32_t(r.left)), right = _mm_set1_epi32(int32_t(r.right));
    const __m128i top = _mm_set1_epi32(int32_t(r.top)), bottom = _mm_set1_epi32(int32_t(r.bottom));
    const __m128i pw = _mm_set1_epi32(int32_t(r.pw)), byteMask = _mm_set1_epi32(0xFF);
    const int* base = reinterpret_cast<const int*>(r.pixels);
    int64_t X = r.x0;
    for (; X + 4 <= r.x1; X += 4) {
        const __m256d xs = _mm256_set_pd(double(X + 3), double(X + 2), double(X + 1), double(X));
        // One register a channel, alpha first; lane n belongs to frame pixel X + n.
        __m256d s0 = zero, s1 = zero, s2 = zero, s3 = zero;
        for (int32_t j = 0; j < r.ny; ++j) {
            const double dy = double(r.Y) + (j + 0.5) / r.ny - r.fy;
            // dy is the same for all four pixels, so its products are taken once. They are still
            // added last, as in the scalar form, because another order could round differently.
            const __m256d ixyDy = _mm256_set1_pd(r.ixy * dy), iyyDy = _mm256_set1_pd(r.iyy * dy);
            for (int32_t i = 0; i < r.nx; ++i) {
                const __m256d dx = _mm256_sub_pd(_mm256_add_pd(xs, _mm256_set1_pd((i + 0.5) / r.nx)),
                                                 _mm256_set1_pd(r.fx));
                const __m256d lx = _mm256_add_pd(
                    _mm256_add_pd(_mm256_set1_pd(r.px), _mm256_mul_pd(_mm256_set1_pd(r.ixx), dx)), ixyDy);
                const __m256d ly = _mm256_add_pd(
                    _mm256_add_pd(_mm256_set1_pd(r.py), _mm256_mul_pd(_mm256_set1_pd(r.iyx), dx)), iyyDy);
                const __m256d inside = _mm256_and_pd(
                    _mm256_and_pd(_mm256_cmp_pd(lx, zero, _CMP_GE_OQ), _mm256_cmp_pd(ly, zero, _CMP_GE_OQ)),
                    _mm256_and_pd(_mm256_cmp_pd(lx, w, _CMP_LT_OQ), _mm256_cmp_pd(ly, h, _CMP_LT_OQ)));
                if (_mm256_movemask_pd(inside) == 0) continue;
                // Outside lanes take place 0, whose sums are then masked away.
                const __m256d u = _mm256_sub_pd(_mm256_add_pd(rcLeft, _mm256_and_pd(lx, inside)), halfv);
                const __m256d v = _mm256_sub_pd(_mm256_add_pd(rcTop, _mm256_and_pd(ly, inside)), halfv);
                // Floor, since u can be -0.5 at the left edge: that is column -1 with wu = 0.5,
                // where truncation would give a negative weight.
                const __m256d fu = _mm256_floor_pd(u), fv = _mm256_floor_pd(v);
                const __m256d wu = _mm256_sub_pd(u, fu), wv = _mm256_sub_pd(v, fv);
                const __m128i iu = _mm256_cvttpd_epi32(fu), iv = _mm256_cvttpd_epi32(fv);
                for (int k = 0; k < 4; ++k) {
                    // The clamp does two things: neighbours past the bounds repeat the edge pixel,
                    // and outside lanes still get an index that the unmasked gather below can
                    // read. The bounds themselves must therefore lie in the picture.
                    const __m128i sx = _mm_min_epi32(_mm_max_epi32(_mm_add_epi32(iu, _mm_set1_epi32(k & 1)), left), right);
                    const __m128i sy = _mm_min_epi32(_mm_max_epi32(_mm_add_epi32(iv, _mm_set1_epi32(k >> 1)), top), bottom);
                    const __m256d weight = _mm256_mul_pd((k & 1) ? wu : _mm256_sub_pd(one, wu),
                                                         (k >> 1) ? wv : _mm256_sub_pd(one, wv));
                    const __m128i p = _mm_i32gather_epi32(base, _mm_add_epi32(_mm_mullo_epi32(sy, pw), sx), 4);
                    // Masking a is enough to drop an outside lane, as the three colour sums are
                    // built from multiples of it.
                    const __m256d a = _mm256_and_pd(
                        _mm256_mul_pd(weight, _mm256_cvtepi32_pd(_mm_srli_epi32(p, 24))), inside);
                    s0 = _mm256_add_pd(s0, a);
                    s1 = _mm256_add_pd(s1, _mm256_mul_pd(a, _mm256_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(p, 16), byteMask))));
                    s2 = _mm256_add_pd(s2, _mm256_mul_pd(a, _mm256_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(p, 8), byteMask))));
                    s3 = _mm256_add_pd(s3, _mm256_mul_pd(a, _mm256_cvtepi32_pd(_mm_and_si128(p, byteMask))));
                }
            }
        }
        // The sums are held by channel and FilteredPut takes them by pixel, so they are stored and
        // picked out lane by lane.
        alignas(32) double sums[4][4];
        _mm256_store_pd(sums[0], s0);
        _mm256_store_pd(sums[1], s1);
        _mm256_store_pd(sums[2], s2);
        _mm256_store_pd(sums[3], s3);
        for (int lane = 0; lane < 4; ++lane) {
            const double sum[4] = {sums[0][lane], sums[1][lane], sums[2][lane], sums[3][lane]};
            kiv::simd::FilteredPut(r, sum, r.out + X + lane);
        }
    }
    if (X < r.x1) {
        // Only x0 changes in the copy: out is indexed by the frame's X, so it must not move along.
        FilteredRow rest = r;
        rest.x0 = X;
        kiv::simd::ScalarKernels().filtered(rest);
    }
}

inline __m256i Mix8(__m256i a, __m256i b, __m256i iw, __m256i w) {
    const __m256i zero = _mm256_setzero_si256(), round = _mm256_set1_epi16(128);
    // With a = 10, b = 250 and w = 128: 1280 + 32000 + 128 = 33408, and >> 8 gives 130. That sum
    // is above 32767, so the shift at the end has to be the logical one.
    __m256i lo = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(a, zero), iw),
                         _mm256_mullo_epi16(_mm256_unpacklo_epi8(b, zero), w)),
        round);
    __m256i hi = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(a, zero), iw),
                         _mm256_mullo_epi16(_mm256_unpackhi_epi8(b, zero), w)),
        round);
    return _mm256_packus_epi16(_mm256_srli_epi16(lo, 8), _mm256_srli_epi16(hi, 8));
}

void MixAvx2(const uint32_t* a, const uint32_t* b, uint32_t* out, size_t count, uint32_t w,
             bool aConst, bool bConst, uint32_t c) {
    // i outlives the branch: for w = 0 or w >= 256 it is still 0, and the last loop does the whole
    // row, where Mix returns one side as it is.
    size_t i = 0;
    if (w > 0 && w < 256) {
        const __m256i wv = _mm256_set1_epi16(int16_t(w)), iwv = _mm256_set1_epi16(int16_t(256 - w));
        const __m256i cv = _mm256_set1_epi32(int32_t(c));
        for (; i + 8 <= count; i += 8) {
            // A constant side's pointer is not read, here or in the loop at the end.
            __m256i av = aConst ? cv : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
            __m256i bv = bConst ? cv : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), Mix8(av, bv, iwv, wv));
        }
    }
    for (; i < count; ++i) out[i] = Mix(aConst ? c : a[i], bConst ? c : b[i], w);
}

const Kernels kAvx2Table = {{{BlendRowAvx2<false, false>, BlendRowAvx2<false, true>},
                        {BlendRowAvx2<true, false>, BlendRowAvx2<true, true>}},
                       NearestAvx2,
                       FilteredAvx2,
                       MixAvx2};

}  // namespace

// This getter is itself compiled for AVX2, so it may be called only where the processor has it;
// KernelsOf calls it after its clamp to CpuLevel().
const kiv::simd::Kernels& kiv::simd::Avx2Kernels() { return kAvx2Table; }

#pragma GCC pop_options
