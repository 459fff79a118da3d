// Processing through the bundle loaded by lilv: control ports read at the start
// of each block, with the other formats' smoothing, limits and refusal of NaN;
// in-place, missing and empty buffers; and nothing allocated or locked in run.

#if defined(VELTRANE_LV2_BUNDLE)

#include "clip_curve.h"
#include "host/lv2/lv2_test_host.h"
#include "support/alloc_counter.h"
#include "support/lock_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace veltrane::test {
namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
// The limit cases further down rely on this length: a change is complete at frame 479, so a block
// of 960 frames has surely settled by its last frame.
constexpr std::uint32_t ramp_frames = 480; // 10 ms at 48 kHz

// expected() wants softness as a fraction, but WithoutAUridMapRunsAsWithOne fills this struct with
// percent, because it hands the values straight to set_ports.
struct Settings {
    float gain_db;
    float clip_db;
    float softness; // as a fraction
};

// Uses the curve functions of clip_curve.h directly, and the tests compare with exact equality, so
// processing has to arrive at the same float, not merely a close one.
float expected(float input, Settings s) {
    return clip_sample(input * decibels_to_gain(s.gain_db), decibels_to_gain(s.clip_db), s.softness);
}

// Only writes the port values. The instance takes them up at activation or in the next run, so
// call this before the step under test. Softness is in percent here: 25 means 0.25 in expected().
void set_ports(Lv2TestInstance& lv2, float gain, float clip, float softness_percent) {
    lv2.control(Lv2TestInstance::gain) = gain;
    lv2.control(Lv2TestInstance::clip_amount) = clip;
    lv2.control(Lv2TestInstance::softness) = softness_percent;
}

// Compares exactly and stops at the first mismatch. A NaN output also fails, since NaN differs
// from every value. frames must not exceed the length of the last run, or stale samples are
// compared.
testing::AssertionResult block_is(const Lv2TestInstance& lv2, std::uint32_t frames, float value) {
    for (int c = 0; c < 2; ++c) {
        for (std::uint32_t i = 0; i < frames; ++i) {
            if (lv2.out(c)[i] != value) {
                return testing::AssertionFailure() << "channel " << c << ", frame " << i << ": " << lv2.out(c)[i]
                                                   << " instead of " << value;
            }
        }
    }
    return testing::AssertionSuccess();
}

// Values set before activation hold from the first sample; values beyond a
// port's range are limited to it, as the other formats limit host values.
TEST(Lv2Process, ControlsSetBeforeActivationHoldFromTheFirstSample) {
    struct Case {
        float gain, clip, softness_percent;
        Settings effective;
    };
    // The last two rows go beyond the ranges at both ends: infinite gain counts as 24 dB, -30 dB
    // as -24 dB, a clip of 3 dB as 0 dB, and 150 % or -5 % softness as 1 or 0.
    const Case cases[] = {
        {0.0f, 0.0f, 50.0f, {0.0f, 0.0f, 0.5f}},
        {24.0f, -24.0f, 0.0f, {24.0f, -24.0f, 0.0f}},
        {6.0f, -6.0f, 25.0f, {6.0f, -6.0f, 0.25f}},
        {inf, -1e9f, 150.0f, {24.0f, -24.0f, 1.0f}},
        {-30.0f, 3.0f, -5.0f, {-24.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.gain << " dB, " << c.clip << " dB, " << c.softness_percent << " %");
        Lv2TestInstance lv2;
        set_ports(lv2, c.gain, c.clip, c.softness_percent);
        lv2.activate();
        // Both blocks lie near the start: 256 frames are fewer than the 480 of a ramp, so a ramp
        // from the defaults would show up as wrong samples. The two signs cover both halves of the
        // curve.
        for (const float input : {0.5f, -0.1f}) {
            lv2.run(256, input);
            EXPECT_TRUE(block_is(lv2, 256, expected(input, c.effective)));
        }
    }
}

TEST(Lv2Process, DefaultsGiveTheSpecifiedCurve) {
    Lv2TestInstance lv2;
    lv2.activate();
    lv2.run(64, 0.5f);
    // A literal instead of expected(), so that a change to clip_sample itself is noticed too, not
    // just a change in how it is called.
    EXPECT_TRUE(block_is(lv2, 64, 0.4810586f));
    lv2.run(64, 0.0f);
    EXPECT_TRUE(block_is(lv2, 64, 0.0f));
}

// A change after activation is read at the start of the next block and ramps
// over 10 ms from there, as an automation point at that position would.
TEST(Lv2Process, ChangesRampFromTheStartOfTheNextBlock) {
    Lv2TestInstance lv2;
    lv2.activate();
    // Puts the instance in steady state at 0 dB first, so that the ramp below has a known start.
    lv2.run(64, 0.25f);
    lv2.control(Lv2TestInstance::gain) = 6.0f;
    lv2.run(ramp_frames + 16, 0.25f);
    // The ramp is linear in dB and its first frame already moves: 6 dB / 480 frames = 0.0125 dB.
    // Frame 478 is therefore one step short of 6 dB, and frame 479 is the first to reach it.
    EXPECT_EQ(lv2.out(0)[0], expected(0.25f, {0.0125f, 0.0f, 0.5f}));
    EXPECT_LT(lv2.out(0)[ramp_frames - 2], expected(0.25f, {6.0f, 0.0f, 0.5f}));
    EXPECT_EQ(lv2.out(0)[ramp_frames - 1], expected(0.25f, {6.0f, 0.0f, 0.5f}));
    EXPECT_EQ(lv2.out(1)[ramp_frames + 15], expected(0.25f, {6.0f, 0.0f, 0.5f}));
}

TEST(Lv2Process, BadValuesAfterActivationAreRefusedOrLimited) {
    const Settings base{6.0f, -6.0f, 0.25f};
    struct Case {
        const char* name;
        float gain, clip, softness_percent;
        Settings effective;
    };
    // NaN is refused port by port and leaves the earlier value in force, while infinities and
    // large numbers are limited to the end of the range. In the first row only gain is NaN, and
    // the other two ports repeat their base values.
    const Case cases[] = {
        {"NaN gain", nan, -6.0f, 25.0f, base},
        {"NaN everywhere", nan, nan, nan, base},
        {"infinite gain", inf, -6.0f, 25.0f, {24.0f, -6.0f, 0.25f}},
        {"clip below its range", 6.0f, -inf, 25.0f, {6.0f, -24.0f, 0.25f}},
        {"softness above its range", 6.0f, -6.0f, 1e6f, {6.0f, -6.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lv2TestInstance lv2;
        set_ports(lv2, 6.0f, -6.0f, 25.0f);
        lv2.activate();
        // The base settings are in force before the bad values arrive. They differ from the
        // defaults, so falling back to the defaults would not pass for keeping the last good
        // value.
        lv2.run(16, 0.3f);
        set_ports(lv2, c.gain, c.clip, c.softness_percent);
        lv2.run(2 * ramp_frames, 0.3f);
        EXPECT_EQ(lv2.out(0)[2 * ramp_frames - 1], expected(0.3f, c.effective));
        // Back to the default settings, whose output for 0.5 is the literal below. A NaN that had
        // found its way into the smoothing would still be heard here.
        set_ports(lv2, 0.0f, 0.0f, 50.0f);
        lv2.run(2 * ramp_frames, 0.5f);
        EXPECT_EQ(lv2.out(1)[2 * ramp_frames - 1], 0.4810586f) << "a later good value still applies";
    }
}

// ecasound offers no urid:map: the instance then runs exactly as with one, through
// settings before activation, changes and their ramps, and refused values.
TEST(Lv2Process, WithoutAUridMapRunsAsWithOne) {
    Lv2TestInstance with_map;
    Lv2TestInstance without_map(48000.0, 4096, false);
    const Settings steps[] = {{6.0f, -6.0f, 25.0f}, {-3.0f, -12.0f, 100.0f}, {nan, 0.0f, 0.0f}, {inf, -inf, 50.0f}};
    for (Lv2TestInstance* lv2 : {&with_map, &without_map}) {
        set_ports(*lv2, 12.0f, -3.0f, 10.0f);
        lv2->activate();
    }
    // Grows threefold per step: 0.05, 0.15, 0.45, 1.35, so the last block is above full scale.
    // Each block lasts 160 frames, a third of a ramp, so new values arrive while the previous ramp
    // is still under way.
    float input = 0.05f;
    for (const Settings& s : steps) {
        for (Lv2TestInstance* lv2 : {&with_map, &without_map}) {
            set_ports(*lv2, s.gain_db, s.clip_db, s.softness);
            lv2->run(ramp_frames / 3, input);
        }
        input *= 3.0f;
        for (int c = 0; c < 2; ++c) {
            for (std::uint32_t i = 0; i < ramp_frames / 3; ++i) {
                ASSERT_EQ(without_map.out(c)[i], with_map.out(c)[i]) << "channel " << c << ", frame " << i;
            }
        }
    }
}

TEST(Lv2Process, InPlaceEmptyAndMissingBuffers) {
    Lv2TestInstance lv2;
    lv2.control(Lv2TestInstance::softness) = 0.0f;
    lv2.run(32, 0.5f);
    EXPECT_TRUE(block_is(lv2, 32, 0.0f)) << "before activation run is refused and touches nothing";

    lv2.activate();
    lv2.run(0, 0.5f);
    // The output is now written over the input, so the result is read from in(). With softness 0
    // and the ceiling at 0 dB, an input of 2.0 must come out as exactly 1.0.
    lv2.connect_in_place();
    lv2.run(8, 2.0f);
    for (int c = 0; c < 2; ++c) {
        for (std::uint32_t i = 0; i < 8; ++i) {
            EXPECT_EQ(lv2.in(c)[i], 1.0f) << "hard clipping at 0 dB, in place";
        }
    }

    Lv2TestInstance missing;
    missing.activate();
    // Both channels are expected to be zero, though 0.5 would give about 0.48 with the default
    // settings: one missing buffer keeps the whole block from being processed, not just its own
    // channel.
    missing.disconnect(3);
    missing.run(16, 0.5f);
    EXPECT_TRUE(block_is(missing, 16, 0.0f));
}

TEST(Lv2Process, RunAllocatesAndLocksNothing) {
    Lv2TestInstance lv2(48000.0, 1024);
    lv2.activate();
    lv2.run(1024, 0.1f); // first use outside the measured region
    // v sets the gain and -v / 2 the clip amount, so the loop passes through changes that ramp,
    // values out of range on either port, and refused NaN.
    const float values[] = {-12.0f, 12.0f, nan, inf, 3.5f};
    {
        AllocationScope allocations;
        LockScope locks;
        for (int b = 0; b < 40; ++b) {
            const float v = values[static_cast<std::size_t>(b) % std::size(values)];
            set_ports(lv2, v, -v / 2.0f, static_cast<float>(b));
            // Every seventh block, the first included, is empty. The others shrink from 1023 to
            // 985 frames, within the 1024 the instance was made for.
            lv2.run(b % 7 == 0 ? 0 : 1024 - static_cast<std::uint32_t>(b), 0.7f);
        }
        EXPECT_EQ(allocations.allocations(), 0u);
        if (LockScope::available()) {
            EXPECT_EQ(locks.locks(), 0u);
        }
    }
}

} // namespace
} // namespace veltrane::test

#endif
