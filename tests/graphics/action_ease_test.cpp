// The easing curves, the sine table and the float-to-integer cut that timed changes share.
#include "graphics/action_ease.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Pins down the numeric helpers behind the timed changes. ActionEase turns elapsed time and
// duration into a share from 0 to 1, AdvSineTable gives the sine of a turn cut into 512 steps, and
// AdvTruncInt cuts a float to an integer. The expected values include the edges where the plain
// formulas would give infinity or overflow.
TEST(ActionEase, CurvesAtTheirStartMiddleAndEnd) {
    struct Case {
        uint32_t mode, t, duration;
        float expected;
    };
    // The middle values follow from logarithms: 0.55 x -log10(0.5) = 0.165567 and 1 + 0.8 x
    // log10(0.5) = 0.759176. At 990 the first gives 0.55 x 2 = 1.1, which is held at 1.
    const Case cases[] = {
        {ADV_EASE_LINEAR, 0, 1000, 0.0f},
        {ADV_EASE_LINEAR, 250, 1000, 0.25f},
        {ADV_EASE_LINEAR, 1000, 1000, 1.0f},
        {7, 500, 1000, 0.5f},  // an unknown mode is linear
        {ADV_EASE_ACCELERATE, 0, 1000, 0.0f},
        {ADV_EASE_ACCELERATE, 500, 1000, 0.165567f},
        {ADV_EASE_ACCELERATE, 990, 1000, 1.0f},   // the curve passes 1 before the end
        {ADV_EASE_ACCELERATE, 1000, 1000, 1.0f},  // log10(0): minus infinity
        {ADV_EASE_DECELERATE, 0, 1000, 0.0f},     // log10(0) again
        {ADV_EASE_DECELERATE, 500, 1000, 0.759176f},
        {ADV_EASE_DECELERATE, 1000, 1000, 1.0f},
        {ADV_EASE_SINE, 0, 1000, 0.0f},
        {ADV_EASE_SINE, 500, 1000, 0.707107f},
        {ADV_EASE_SINE, 1000, 1000, 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(ActionEase(c.mode, c.t, c.duration), c.expected, 1e-6)
            << "mode " << c.mode << " at " << c.t << " of " << c.duration;
}

// The answer is 1 in each mode, as a division by the duration would be 0 / 0.
TEST(ActionEase, ZeroDurationIsDone) {
    for (uint32_t mode : {0u, 1u, 2u, 3u}) EXPECT_EQ(ActionEase(mode, 0, 0), 1.0f) << mode;
}

TEST(AdvSineTable, HoldsTheRoundedSinesOfItsAngles) {
    for (int i = 0; i < 512; ++i) {
        // Uses the same shortened pi as the table values suggest: entry 256 is sin(3.141592),
        // about 0.00000065, rounded to 0.000001 rather than 0.
        const float angle = 2.0f * 3.141592f * float(i) / 512.0f;
        EXPECT_NEAR(AdvSineTable[i], std::sin(double(angle)), 1.5e-6) << i;
    }
    EXPECT_EQ(AdvSineTable[0], 0.0f);
    EXPECT_EQ(AdvSineTable[128], 1.0f);
    EXPECT_EQ(AdvSineTable[256], 0.000001f);
    EXPECT_EQ(AdvSineTable[384], -1.0f);
    // The cosine a quarter turn on.
    EXPECT_EQ(AdvSineTable[(0 + 128) & 511], 1.0f);
    // 384 + 128 is 512, which the mask wraps to entry 0.
    EXPECT_EQ(AdvSineTable[(384 + 128) & 511], 0.0f);
}

TEST(AdvTruncInt, CutsTowardsZeroAndMarksWhatDoesNotFit) {
    EXPECT_EQ(AdvTruncInt(2.9f), 2);
    EXPECT_EQ(AdvTruncInt(-2.9f), -2);
    EXPECT_EQ(AdvTruncInt(-2147483648.0f), INT32_MIN);
    // The largest float below 2^31; the next one up no longer fits and gives INT32_MIN.
    EXPECT_EQ(AdvTruncInt(2147483520.0f), 2147483520);
    EXPECT_EQ(AdvTruncInt(2147483648.0f), INT32_MIN);
    EXPECT_EQ(AdvTruncInt(-3e9f), INT32_MIN);
    EXPECT_EQ(AdvTruncInt(std::numeric_limits<float>::infinity()), INT32_MIN);
    EXPECT_EQ(AdvTruncInt(std::numeric_limits<float>::quiet_NaN()), INT32_MIN);
}

}  // namespace
