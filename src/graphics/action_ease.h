// What timed changes share: the easing curve that turns the time passed into the part of the
// change done, the sine table of the circular motions, and the float-to-integer cut that both
// apply to their results.
#pragma once

#include <cstdint>

// Easing modes.
enum : uint32_t {
    ADV_EASE_LINEAR = 0,      // any mode other than the three below
    ADV_EASE_ACCELERATE = 1,
    ADV_EASE_DECELERATE = 2,
    ADV_EASE_SINE = 3,
};

// The part of a change done after `t` of `duration` ms (t at most the duration), 0..1 in single
// precision: accelerating (a logarithmic curve that reaches 1 shortly before the end),
// decelerating (its mirror), a quarter sine wave, or linear. A duration of 0 gives 1.
float ActionEase(uint32_t mode, uint32_t t, uint32_t duration);

// 512 single-precision sines, entry i = sin(2 pi i / 512) to six decimals. An angle is an integer
// in 1/512 of a turn: its sine is AdvSineTable[angle & 511], its cosine
// AdvSineTable[(angle + 128) & 511].
extern const float AdvSineTable[512];

// The integer part of v (towards zero); a value outside the 32-bit range, or not a number, gives
// INT32_MIN, as the processor's own conversion does.
int32_t AdvTruncInt(float v);
