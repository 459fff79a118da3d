/*
 * Checks a linear smoother that moves a value to its target over a hundredth of a second, counted
 * in samples. snap sets the value at once, retarget plans a ramp from wherever the value stands,
 * and each next_value call advances by one step. Rates that give no usable step count make the
 * value jump instead.
 */
#include "params/param_smoother.h"

#include <gtest/gtest.h>

#include <limits>

namespace veltrane {
namespace {

TEST(ParamSmoother, StartsAtZeroAndSnapJumps) {
    ParamSmoother s;
    EXPECT_EQ(s.next_value(), 0.0f);
    s.snap(3.0f);
    EXPECT_EQ(s.current(), 3.0f);
    EXPECT_EQ(s.remaining_steps(), 0);
    EXPECT_EQ(s.next_value(), 3.0f);
}

TEST(ParamSmoother, RampAt48kLandsExactlyOnTheTarget) {
    ParamSmoother s;
    s.snap(0.0f);
    s.retarget(48000.0f, 6.0f);
    EXPECT_EQ(s.remaining_steps(), 480);
    EXPECT_FLOAT_EQ(s.step_size(), 0.0125f);
    EXPECT_EQ(s.next_value(), 0.0125f); // the first call already moves one step
    float last = 0.0f;
    // Adding 0.0125 repeatedly gathers rounding error, so the last step has to set the target
    // itself for the exact comparison after the loop to hold.
    for (int i = 2; i <= 480; ++i) {
        last = s.next_value();
        if (i < 480) {
            EXPECT_LT(last, 6.0f) << i;
        }
    }
    EXPECT_EQ(last, 6.0f);
    EXPECT_EQ(s.next_value(), 6.0f);
    EXPECT_EQ(s.remaining_steps(), 0);
}

TEST(ParamSmoother, RetargetMidRampStartsFromTheValueReached) {
    ParamSmoother s;
    s.snap(0.0f);
    s.retarget(48000.0f, 6.0f);
    float reached = 0.0f;
    for (int i = 0; i < 100; ++i) {
        reached = s.next_value();
    }
    EXPECT_NEAR(reached, 1.25f, 1e-4f);
    s.retarget(48000.0f, 0.0f);
    EXPECT_EQ(s.remaining_steps(), 480);
    // The new step spans the distance from the value reached, about 1.25, and not from the old
    // target 6, which avoids a jump.
    EXPECT_EQ(s.step_size(), (0.0f - reached) / 480.0f);
    float v = 0.0f;
    for (int i = 0; i < 480; ++i) {
        v = s.next_value();
    }
    EXPECT_EQ(v, 0.0f);
}

TEST(ParamSmoother, StepCountFollowsTheSampleRate) {
    struct Case {
        float rate;
        std::uint32_t steps;
    };
    // The count is rate / 100, rounded: 49 Hz gives 0.49 and so 0. Negative and NaN rates give 0,
    // and 1e12 would need 1e10 steps, so it stops at the largest 32-bit count.
    const Case cases[] = {
        {44100.0f, 441},
        {48000.0f, 480},
        {96000.0f, 960},
        {22050.0f, 221}, // 220.5 rounds away from zero
        {49.0f, 0},
        {0.0f, 0},
        {-48000.0f, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {1e12f, std::numeric_limits<std::uint32_t>::max()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParamSmoother::ramp_steps(c.rate), c.steps) << c.rate;
    }
}

TEST(ParamSmoother, BelowFiftyHertzTheValueJumps) {
    ParamSmoother s;
    s.snap(0.0f);
    // 40 / 100 = 0.4 rounds to no steps, so there is no division by the count and the next call
    // returns the target.
    s.retarget(40.0f, 5.0f);
    EXPECT_EQ(s.step_size(), 0.0f);
    EXPECT_EQ(s.next_value(), 5.0f);
}

TEST(ParamSmoother, HugeStepCountReadAsNegativeMeansNoSteps) {
    ParamSmoother s;
    s.snap(1.0f);
    s.retarget(1e12f, 2.0f); // UINT32_MAX steps, negative as a signed count
    EXPECT_EQ(s.step_size(), 0.0f);
    EXPECT_EQ(s.next_value(), 2.0f);
}

} // namespace
} // namespace veltrane
