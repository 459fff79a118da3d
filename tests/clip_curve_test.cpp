/*
 * Checks the decibel conversion and the clip curve against known values, then the properties that
 * hold across inputs: odd symmetry, a bound at the threshold, and defined results for NaN,
 * infinity and a zero ceiling.
 */
#include "clip_curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace veltrane {
namespace {

TEST(ClipCurve, DecibelsToGain) {
    EXPECT_EQ(decibels_to_gain(0.0f), 1.0f);
    // The floor is exact: at -100 dB the plain formula 10^(dB/20) would give 0.00001, but 0 is
    // expected. NaN lands there too, while -99.9 dB still follows the formula.
    EXPECT_EQ(decibels_to_gain(-100.0f), 0.0f);
    EXPECT_EQ(decibels_to_gain(-1000.0f), 0.0f);
    EXPECT_EQ(decibels_to_gain(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_NEAR(decibels_to_gain(-99.9f), 0.0000101f, 1e-7f);
    EXPECT_NEAR(decibels_to_gain(-24.0f), 0.0630957f, 1e-7f);
    EXPECT_NEAR(decibels_to_gain(24.0f), 15.848933f, 1e-5f);
}

TEST(ClipCurve, KnownPoints) {
    struct Case {
        float x_over_t;
        float softness;
        float y_over_t;
    };
    // Softness 0 is a hard clip, 1 is tanh, and values between blend the two linearly: at x/t = 1
    // and softness 0.5, (1 + 0.7615942) / 2 = 0.8807971.
    const Case cases[] = {
        {0.0f, 0.5f, 0.0f},      {1.0f, 0.0f, 1.0f},        {1.0f, 1.0f, 0.7615942f},
        {1.0f, 0.5f, 0.8807971f}, {2.0f, 0.0f, 1.0f},        {2.0f, 1.0f, 0.9640276f},
        {2.0f, 0.5f, 0.9820138f}, {-2.0f, 0.5f, -0.9820138f}, {0.5f, 0.5f, 0.4810586f},
    };
    // The curve scales with the threshold, so the expected value and the tolerance are both
    // multiplied by t.
    for (const float t : {1.0f, 0.5f, 0.0630957f}) {
        for (const Case& c : cases) {
            EXPECT_NEAR(clip_sample(c.x_over_t * t, t, c.softness), c.y_over_t * t, 2e-7f * t)
                << "x/t=" << c.x_over_t << " s=" << c.softness << " t=" << t;
        }
    }
}

TEST(ClipCurve, IsOddAndBoundedByTheThreshold) {
    for (const float t : {1.0f, 0.25f, 0.0630957f}) {
        for (const float s : {0.0f, 0.3f, 0.5f, 1.0f}) {
            for (float x = -40.0f; x <= 40.0f; x += 0.0137f) {
                const float y = clip_sample(x, t, s);
                // Compared exactly, so rounding must not depend on the sign of the input.
                EXPECT_EQ(clip_sample(-x, t, s), -y);
                EXPECT_LE(std::fabs(y), t);
            }
            EXPECT_EQ(clip_sample(1e30f, t, s), t);
            EXPECT_EQ(clip_sample(-std::numeric_limits<float>::infinity(), t, s), -t);
        }
    }
}

TEST(ClipCurve, NaNInGivesNaNOut) {
    EXPECT_TRUE(std::isnan(clip_sample(std::numeric_limits<float>::quiet_NaN(), 1.0f, 0.5f)));
    // Softness 0 is checked separately because a hard clip made of min and max can swallow a NaN.
    EXPECT_TRUE(std::isnan(clip_sample(std::numeric_limits<float>::quiet_NaN(), 1.0f, 0.0f)));
}

TEST(ClipCurve, ZeroCeilingIsSilence) {
    // With a ceiling of 0, the quotient x/t would be NaN for x = 0 and infinite for the others. A
    // negative zero also passes, since it compares equal to 0.0f.
    for (const float x : {0.0f, 0.5f, -3.0f, std::numeric_limits<float>::infinity()}) {
        EXPECT_EQ(clip_sample(x, 0.0f, 0.5f), 0.0f) << x;
    }
}

} // namespace
} // namespace veltrane
