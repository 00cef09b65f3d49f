// A plain normal-blend loop, compiled apart with the machine's own instruction set.
#pragma once

#include <cstdint>

// dst = src over dst, straight alpha, each channel (x * a + y * (255 - a)) / 255 rounded.
void ReferenceBlendRow(uint32_t* dst, const uint32_t* src, int32_t count);
