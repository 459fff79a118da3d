/*
 * Runs the whole plug-in on short stereo blocks and checks the samples it writes back, the scope
 * frames it publishes and the state of its parameter smoothers. The fixture owns the plug-in: a
 * test calls activate() first, then process(), with set() for changes along the way, and drain()
 * to collect what the scope ring holds. Values applied before activate() hold from the first
 * sample, while those given to set() afterwards ramp in.
 */
#include "veltrane.h"

#include "support/alloc_counter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace veltrane {
namespace {

struct StereoBlock {
    explicit StereoBlock(std::size_t frames, float value = 0.0f) : left(frames, value), right(frames, value) {}
    std::vector<float> left;
    std::vector<float> right;
    std::array<float*, 2> channels() { return {left.data(), right.data()}; }
};

class Processor : public ::testing::Test {
protected:
    // Snapping the smoothers to the current values means that no ramp is running at the first
    // sample, so the tests can expect exact output. A failed ASSERT_TRUE leaves this helper but
    // not the calling test, which carries on.
    void activate(float rate) {
        VeltraneParams& p = *plugin.params();
        for (const ParamListEntry& e : p.param_list()) {
            e.param->smoother().snap(e.param->current_value());
        }
        sample_rate = rate;
        ASSERT_TRUE(plugin.initialize({}, {rate, std::nullopt, 4096, ProcessMode::realtime}));
    }
    // The ramp is timed from sample_rate, which is 0 until activate() has run, so activate() has
    // to come first. Nothing is retargeted when apply_plain() returns false.
    void set(FloatParameter& param, float plain) {
        if (param.apply_plain(plain)) {
            param.smoother().retarget(sample_rate, param.current_value());
        }
    }
    // Works in place on the frames from `from` up to but not including `to`, so a test can change
    // a parameter in the middle of a block. `from` must not exceed `to`, as the difference is
    // unsigned.
    void process(StereoBlock& block, std::uint32_t from, std::uint32_t to) {
        std::array<float*, 2> ch = {block.left.data() + from, block.right.data() + from};
        plugin.process(ch.data(), 2, to - from, {});
    }
    std::vector<ScopeFrame> drain() {
        std::vector<ScopeFrame> frames;
        plugin.scope_consumer().drain_into(frames);
        return frames;
    }

    Veltrane plugin;
    float sample_rate = 0.0f;
};

TEST_F(Processor, DefaultsClipHalfScaleSoftly) {
    activate(48000.0f);
    StereoBlock block(3);
    block.left = {0.5f, -0.5f, 0.0f};
    block.right = {0.5f, -0.5f, 0.0f};
    process(block, 0, 3);
    EXPECT_NEAR(block.left[0], 0.4810586f, 1e-7f);
    EXPECT_NEAR(block.left[1], -0.4810586f, 1e-7f);
    EXPECT_EQ(block.left[2], 0.0f);
    EXPECT_EQ(block.left, block.right);
}

TEST_F(Processor, FullDriveHitsTheCeilingAndPublishesTheDrivenSample) {
    VeltraneParams& p = *plugin.params();
    p.gain.apply_plain(24.0f);
    p.clip_amount.apply_plain(-24.0f);
    p.softness.apply_plain(0.0f);
    activate(48000.0f);
    StereoBlock block(1, 0.1f);
    process(block, 0, 1);
    // The ceiling of -24 dB is 10^(-24/20) = 0.0630957; the driven sample is 0.1 * 10^(24/20) =
    // 1.5848933, far above it.
    EXPECT_NEAR(block.left[0], 0.0630957f, 1e-7f);
    const auto frames = drain();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_NEAR(frames[0].pre_clip, 1.5848933f, 1e-6f);
    EXPECT_EQ(frames[0].post_clip, block.left[0]);
}

TEST_F(Processor, ParameterChangeRampsSampleExactlyAcrossBlocks) {
    VeltraneParams& p = *plugin.params();
    p.softness.apply_plain(0.0f);
    activate(48000.0f);
    // Low input keeps the hard clipper transparent, so output / input is the gain.
    StereoBlock first(512, 0.01f);
    process(first, 0, 100);
    set(p.gain, 6.0f);
    process(first, 100, 512);
    StereoBlock second(512, 0.01f);
    plugin.reset(); // reset leaves a running ramp alone
    process(second, 0, 512);

    const auto gain_at = [](float out) { return 20.0f * std::log10(out / 0.01f); };
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(first.left[i], 0.01f) << i;
    }
    // The ramp takes 480 steps of 6 / 480 = 0.0125 dB, and the first already applies to frame 100.
    // Frame 578 has had 479 steps (5.9875 dB) and frame 579 gets the last.
    EXPECT_NEAR(gain_at(first.left[100]), 0.0125f, 1e-3f);
    EXPECT_LT(gain_at(second.left[578 - 512]), 6.0f - 1e-3f);
    EXPECT_EQ(p.gain.smoother().remaining_steps(), 0);
    const float at_target = 0.01f * std::pow(10.0f, 6.0f * 0.05f);
    EXPECT_NEAR(second.left[579 - 512], at_target, 1e-6f);
    EXPECT_EQ(second.left[579 - 512], second.left[600 - 512]) << "the ramp lands on frame 579 and stays";
    EXPECT_EQ(first.left, first.right);
    EXPECT_EQ(second.left, second.right);
}

TEST_F(Processor, PublishesOneScopeFramePerProcessedFrame) {
    activate(48000.0f);
    StereoBlock block(64);
    for (std::size_t i = 0; i < 64; ++i) {
        block.left[i] = static_cast<float>(i) / 64.0f;
        // A right channel unlike the left shows that the scope frames follow the left one.
        block.right[i] = -1.0f;
    }
    const std::vector<float> input = block.left;
    process(block, 0, 64);
    const auto frames = drain();
    ASSERT_EQ(frames.size(), 64u);
    for (std::size_t i = 0; i < 64; ++i) {
        EXPECT_EQ(frames[i].pre_clip, input[i]);
        EXPECT_EQ(frames[i].post_clip, block.left[i]);
    }
}

TEST_F(Processor, NoChannelsAdvancesSmoothersButPublishesNothing) {
    activate(48000.0f);
    set(plugin.params()->gain, 6.0f);
    plugin.process(nullptr, 0, 100, {});
    // 480 steps less the 100 frames that passed without audio.
    EXPECT_EQ(plugin.params()->gain.smoother().remaining_steps(), 380);
    EXPECT_TRUE(drain().empty());
}

TEST_F(Processor, FullRingDropsFramesWithoutTouchingTheAudio) {
    activate(48000.0f);
    StereoBlock reference(4096, 0.7f);
    Veltrane other;
    for (const ParamListEntry& e : other.params()->param_list()) {
        e.param->smoother().snap(e.param->current_value());
    }
    std::array<float*, 2> ch = reference.channels();
    other.process(ch.data(), 2, 4096, {});

    for (int block = 0; block < 9; ++block) { // 36864 frames: the ring overflows
        StereoBlock b(4096, 0.7f);
        process(b, 0, 4096);
        EXPECT_EQ(b.left, reference.left);
    }
    EXPECT_EQ(drain().size(), Veltrane::scope_capacity);
}

TEST_F(Processor, ProcessingNeverAllocates) {
    VeltraneParams& p = *plugin.params();
    activate(44100.0f);
    StereoBlock block(512, 0.3f);
    test::AllocationScope scope;
    for (int i = 0; i < 200; ++i) { // enough blocks to fill the ring and keep pushing
        if (i % 10 == 0) {
            set(p.gain, static_cast<float>(i % 24));
            set(p.clip_amount, -static_cast<float>(i % 20));
            set(p.softness, static_cast<float>(i % 7) / 7.0f);
        }
        // The block is not refilled, so the output of one pass is the input of the next. Nothing
        // drains the ring during these 200 * 512 = 102400 frames.
        process(block, 0, 512);
    }
    EXPECT_EQ(scope.allocations(), 0u);
}

} // namespace
} // namespace veltrane
