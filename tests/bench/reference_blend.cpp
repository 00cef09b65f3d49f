// The reference for the compositor's blending: the plain loop a compiler makes of the normal
// blend on its own, built with -O3 -march=native (see CMakeLists.txt), so that advbench can tell
// how the compositor's hand-written kernels stand against it on this machine.
#include "bench/reference_blend.h"

void ReferenceBlendRow(uint32_t* dst, const uint32_t* src, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t s = src[i], d = dst[i], a = s >> 24, na = 255 - a;
        uint32_t out = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            const uint32_t x = ((s >> shift) & 0xFF) * a + ((d >> shift) & 0xFF) * na + 128;
            out |= ((x + (x >> 8)) >> 8) << shift;
        }
        const uint32_t x = 255 * a + (d >> 24) * na + 128;
        dst[i] = out | ((x + (x >> 8)) >> 8) << 24;
    }
}
