#include "clip_kernel.h"

#include "clip_curve.h"
#include "params/param_smoother.h"
#include "process_loop.h"
#include "scope/channel.h"
#include "support/alloc_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace veltrane {

void PrintTo(const ClipKernelBuild& build, std::ostream* os) { *os << build.name; }

namespace {

constexpr std::uint32_t block_sizes[] = {1, 2, 7, 31, 32, 33, 255, 256, 257, 512, 4096};

// How one smoother is set up before the block: snapped to `from`, then (for a rate above 0)
// retargeted to `to`, then advanced by `advanced` frames.
struct Ramp {
    float from;
    float to = 0.0f;
    float rate = 0.0f;
    std::uint32_t advanced = 0;
};

struct Motion {
    std::string name;
    Ramp gain;
    Ramp clip_amount;
    Ramp softness;
};

// At 100 Hz per step a 10 ms ramp takes exactly `steps` frames.
float rate_for_steps(std::uint32_t steps) { return 100.0f * static_cast<float>(steps); }

std::vector<Motion> motions(std::uint32_t block) {
    return {
        {"defaults at rest", {0.0f}, {0.0f}, {0.5f}},
        {"negative zero decibels at rest", {-0.0f}, {-0.0f}, {0.5f}},
        {"driven at rest", {9.0f}, {-7.0f}, {0.3f}},
        {"unit gain, lowered ceiling", {0.0f}, {-6.0f}, {1.0f}},
        {"lowered gain, full ceiling", {-6.0f}, {0.0f}, {0.0f}},
        {"ceiling of 0 at rest", {3.0f}, {-120.0f}, {0.5f}},
        {"all three ramping", {0.0f, 6.0f, 48000.0f}, {0.0f, -12.0f, 48000.0f}, {0.5f, 0.9f, 48000.0f}},
        {"ramps ending mid-block",
         {0.0f, 6.0f, rate_for_steps(block / 2 + 1)},
         {-3.0f, -9.0f, rate_for_steps(block / 3 + 1)},
         {0.2f, 0.8f, rate_for_steps(block + 5)}},
        {"ramps of 0 steps", {0.0f, 6.0f, 40.0f}, {0.0f, -12.0f, 40.0f}, {0.5f, 1.0f, 40.0f}},
        {"ramp into a ceiling of 0", {0.0f}, {-90.0f, -150.0f, rate_for_steps(block + 1), block / 4}, {0.5f}},
        // These ramps accumulate enough rounding to run into the clamp at their target from
        // step 99902 on; the block starts just before it.
        {"clamped ramps",
         {0.0f, 6.0f, 1e7f, 99890},
         {0.0f, -24.0f, 1e7f, 99890},
         {0.0f, 1.0f, 1e7f, 99890}},
    };
}

void prepare(ParamSmoother& s, const Ramp& r) {
    s.snap(r.from);
    if (r.rate > 0.0f) {
        s.retarget(r.rate, r.to);
    }
    for (std::uint32_t i = 0; i < r.advanced; ++i) {
        (void)s.next_value();
    }
}

struct Smoothers {
    explicit Smoothers(const Motion& m) {
        prepare(gain, m.gain);
        prepare(clip_amount, m.clip_amount);
        prepare(softness, m.softness);
    }
    ClipSmoothers view() { return {gain, clip_amount, softness}; }
    ParamSmoother gain;
    ParamSmoother clip_amount;
    ParamSmoother softness;
};

// faint: magnitudes from 2^-30 to 2^-22, where whether a run may skip tanh depends on the gain
// and the ceiling; moderate: up to 2^-1.5, where whether a run may skip the exponential half of
// tanh depends on them.
// `soft` stays out of `mixed`: just below the polynomial limit of tanh at the driven motions, so
// that whole runs are soft there, while a second pass over the clipped samples is not.
enum class Input { random, large, subnormal, zeros, non_finite, faint, moderate, mixed, soft };

float from_bits(std::uint32_t b) { return std::bit_cast<float>(b); }

float sample(Input kind, std::mt19937& rng) {
    std::uniform_real_distribution<float> level(-3.0f, 3.0f);
    switch (kind) {
    case Input::random: return level(rng);
    case Input::large: {
        constexpr float large[] = {1e30f, -1e30f, 3.4e38f, -3.4e38f, 50.0f, -1e6f};
        return large[rng() % 6];
    }
    case Input::subnormal: {
        const std::uint32_t sign = (rng() & 1u) << 31;
        return rng() % 8 == 0 ? from_bits(sign | 0x00800000u | (rng() & 0x7fffffu)) // smallest normals
                              : from_bits(sign | (1u + rng() % 0x7fffffu));
    }
    case Input::zeros: return rng() & 1u ? 0.0f : -0.0f;
    case Input::non_finite: {
        const float specials[] = {
            std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
            std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
            from_bits(0x7fc12345u),                  // quiet NaN with a payload
            from_bits(0x7f812345u),                  // signalling NaN
            level(rng),
        };
        return specials[rng() % 7];
    }
    case Input::faint: {
        std::uniform_real_distribution<float> exponent(-30.0f, -22.0f);
        return (rng() & 1u ? 1.0f : -1.0f) * std::exp2(exponent(rng));
    }
    case Input::moderate: {
        std::uniform_real_distribution<float> exponent(-12.0f, -1.5f);
        return (rng() & 1u ? 1.0f : -1.0f) * std::exp2(exponent(rng));
    }
    case Input::mixed: return sample(static_cast<Input>(rng() % 7), rng);
    case Input::soft: {
        std::uniform_real_distribution<float> magnitude(0.08f, 0.11f);
        return (rng() & 1u ? 1.0f : -1.0f) * magnitude(rng);
    }
    }
    return 0.0f;
}

struct Audio {
    Audio(std::uint32_t channel_count, std::uint32_t frames, Input kind, unsigned seed) {
        std::mt19937 rng(seed);
        samples.resize(channel_count);
        for (std::vector<float>& ch : samples) {
            ch.resize(frames);
            for (float& v : ch) {
                v = sample(kind, rng);
            }
        }
    }
    std::vector<float*> pointers() {
        std::vector<float*> p;
        for (std::vector<float>& ch : samples) {
            p.push_back(ch.data());
        }
        return p;
    }
    std::vector<std::vector<float>> samples;
};

std::vector<ScopeFrame> drain(const ScopeConsumer& consumer) {
    std::vector<ScopeFrame> frames;
    consumer.drain_into(frames);
    return frames;
}

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// The first sample whose bits differ, or -1.
long first_difference(const std::vector<float>& a, const std::vector<float>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (bits(a[i]) != bits(b[i])) {
            return static_cast<long>(i);
        }
    }
    return a.size() == b.size() ? -1 : static_cast<long>(std::min(a.size(), b.size()));
}

std::vector<float> flatten(const std::vector<ScopeFrame>& frames) {
    std::vector<float> out;
    for (const ScopeFrame& f : frames) {
        out.push_back(f.pre_clip);
        out.push_back(f.post_clip);
    }
    return out;
}

// One block through the per-frame reference and through `kernel`, from the same smoother
// states, samples and ring filling; every output bit, smoother field and stored scope frame
// must agree. In place, the kernel works on the same buffers as the reference; apart, it reads
// input buffers that must stay as they were and writes output buffers of its own, and the
// reference works in place on a copy of each input channel, as a binding copying the input
// into the output would.
enum class Buffers { in_place, apart };

struct Comparison {
    std::uint32_t channel_count;
    std::uint32_t frames;
    Input input = Input::mixed;
    std::size_t ring_capacity = 32768;
    std::size_t prefilled = 0;
    bool shared_buffer = false;
    Buffers buffers = Buffers::in_place;
};

void expect_same_as_reference(ClipKernel kernel, const Motion& motion, const Comparison& c) {
    SCOPED_TRACE(testing::Message() << motion.name << ", " << c.channel_count << " channel(s), " << c.frames
                                    << " frames, input " << static_cast<int>(c.input)
                                    << (c.buffers == Buffers::apart ? ", apart" : ", in place"));
    Smoothers ref_smoothers(motion);
    Smoothers kernel_smoothers(motion);
    Audio ref_audio(c.channel_count, c.frames, c.input, c.frames * 7 + c.channel_count);
    Audio kernel_audio = ref_audio;
    auto [ref_producer, ref_consumer] = channel(c.ring_capacity);
    auto [kernel_producer, kernel_consumer] = channel(c.ring_capacity);
    for (std::size_t i = 0; i < c.prefilled; ++i) {
        const ScopeFrame filler{static_cast<float>(i), -1.0f};
        ASSERT_TRUE(ref_producer.push(filler));
        ASSERT_TRUE(kernel_producer.push(filler));
    }
    const bool apart = c.buffers == Buffers::apart;
    if (c.shared_buffer && apart) {
        ref_audio.samples[1] = ref_audio.samples[0];
    }
    std::vector<float*> ref_channels = ref_audio.pointers();
    std::vector<float*> kernel_channels = kernel_audio.pointers();
    if (c.shared_buffer) {
        kernel_channels[1] = kernel_channels[0];
        if (!apart) {
            ref_channels[1] = ref_channels[0];
        }
    }
    const std::vector<const float*> kernel_inputs(kernel_channels.begin(), kernel_channels.end());
    // Poisoned, so that a sample the kernel fails to write shows.
    Audio kernel_output(c.channel_count, c.frames, Input::zeros, 0);
    for (std::vector<float>& ch : kernel_output.samples) {
        std::fill(ch.begin(), ch.end(), std::numeric_limits<float>::quiet_NaN());
    }
    std::vector<float*> kernel_outputs = apart ? kernel_output.pointers() : kernel_channels;
    const Audio kernel_input_before = kernel_audio;

    process_frames_reference(ref_smoothers.view(), ref_channels.data(), c.channel_count, c.frames, ref_producer);
    kernel(kernel_smoothers.view(), kernel_inputs.data(), kernel_outputs.data(), c.channel_count, c.frames,
           kernel_producer);

    const Audio& result = apart ? kernel_output : kernel_audio;
    for (std::uint32_t ch = 0; ch < c.channel_count; ++ch) {
        const long at = first_difference(ref_audio.samples[ch], result.samples[ch]);
        EXPECT_EQ(at, -1) << "channel " << ch << " frame " << at << ": reference " << std::hexfloat
                          << ref_audio.samples[ch][static_cast<std::size_t>(at < 0 ? 0 : at)] << ", kernel "
                          << result.samples[ch][static_cast<std::size_t>(at < 0 ? 0 : at)];
        if (apart) {
            EXPECT_EQ(first_difference(kernel_input_before.samples[ch], kernel_audio.samples[ch]), -1)
                << "input channel " << ch << " changed";
        }
    }
    const auto same_state = [](ParamSmoother& a, ParamSmoother& b) {
        return bits(a.current()) == bits(b.current()) && bits(a.target()) == bits(b.target()) &&
               bits(a.step_size()) == bits(b.step_size()) && a.remaining_steps() == b.remaining_steps();
    };
    EXPECT_TRUE(same_state(ref_smoothers.gain, kernel_smoothers.gain));
    EXPECT_TRUE(same_state(ref_smoothers.clip_amount, kernel_smoothers.clip_amount));
    EXPECT_TRUE(same_state(ref_smoothers.softness, kernel_smoothers.softness));
    const std::vector<ScopeFrame> ref_frames = drain(ref_consumer);
    const std::vector<ScopeFrame> kernel_frames = drain(kernel_consumer);
    EXPECT_EQ(ref_frames.size(), kernel_frames.size());
    EXPECT_EQ(first_difference(flatten(ref_frames), flatten(kernel_frames)), -1);
}

class ClipKernelBuildTest : public testing::TestWithParam<ClipKernelBuild> {
protected:
    void SetUp() override {
        if (!GetParam().supported) {
            GTEST_SKIP() << "this processor cannot run the " << GetParam().name << " build";
        }
    }
    ClipKernel kernel() const { return GetParam().run; }
};

TEST_P(ClipKernelBuildTest, MatchesTheReferenceForEveryBlockSizeMotionAndChannelCount) {
    for (const std::uint32_t frames : block_sizes) {
        for (const Motion& motion : motions(frames)) {
            for (const std::uint32_t channel_count : {0u, 1u, 2u}) {
                expect_same_as_reference(kernel(), motion, {channel_count, frames});
            }
            Comparison apart{2, frames};
            apart.buffers = Buffers::apart;
            expect_same_as_reference(kernel(), motion, apart);
        }
    }
}

TEST_P(ClipKernelBuildTest, MatchesTheReferenceForEveryKindOfInput) {
    const Input inputs[] = {Input::random,     Input::large, Input::subnormal, Input::zeros,
                            Input::non_finite, Input::faint, Input::moderate};
    for (const Input input : inputs) {
        for (const std::uint32_t frames : {32u, 33u, 512u}) {
            for (const Motion& motion : motions(frames)) {
                Comparison c{2, frames, input};
                c.buffers = frames == 33 ? Buffers::apart : Buffers::in_place;
                expect_same_as_reference(kernel(), motion, c);
            }
        }
    }
}

TEST_P(ClipKernelBuildTest, FullAndNearlyFullRingsKeepTheSameFrames) {
    struct Case {
        std::size_t capacity;
        std::size_t prefilled;
        std::uint32_t frames;
    };
    const Case cases[] = {
        {64, 64, 257},    // full: every frame dropped
        {64, 50, 257},    // nearly full: the first 14 stored
        {64, 0, 257},     // fills up inside the first run
        {64, 50, 40},     // nearly full, in a short block: the first 14 stored
        {300, 10, 600},   // fills up in the second run
        {4096, 0, 4096},  // exactly fills
        {1000, 999, 1},   // the last free slot
    };
    for (const Case& c : cases) {
        for (const Motion& motion : motions(c.frames)) {
            expect_same_as_reference(kernel(), motion, {2, c.frames, Input::mixed, c.capacity, c.prefilled});
        }
    }
}

// In place, both channels are the same samples, clipped twice; apart, one input feeds two
// outputs (a mono source on a stereo bus), each clipped once. Clipped twice, samples that were
// soft before the first pass need not be soft before the second, with gain.
TEST_P(ClipKernelBuildTest, TwoChannelsSharingOneBufferComeOutAsInTheReference) {
    for (const std::uint32_t frames : {7u, 32u, 257u}) {
        for (const Motion& motion : motions(frames)) {
            for (const Buffers buffers : {Buffers::in_place, Buffers::apart}) {
                for (const Input input : {Input::mixed, Input::soft}) {
                    Comparison c{2, frames, input};
                    c.shared_buffer = true;
                    c.buffers = buffers;
                    expect_same_as_reference(kernel(), motion, c);
                }
            }
        }
    }
}

// Runs whose loudest quotient x g / t sits just below, at and just above the point where tanh
// changes formula: a run, or a group of frames, may skip the exponential half only when every
// quotient in it stays below that point. Most of these runs' frames are moderate, so their groups
// without the loudest samples skip it on their own. Turned over (every sample at least as loud as
// the edge, the quietest next to it), a group may skip the polynomial half only when every
// quotient in it reaches that point. In short blocks too, which a build may take another way.
TEST_P(ClipKernelBuildTest, RunsAroundTheEdgeOfTanhsPolynomialMatchTheReference) {
    const float edges[] = {0.7f, 0.7399f, 0.74f, 0.745f, 0.7499f, 0.75f, 0.7501f, 0.755f, 0.76f, 0.7601f, 1.0f};
    std::vector<std::pair<float, bool>> edge_cases;
    for (const float edge : edges) {
        edge_cases.emplace_back(edge, false);
        edge_cases.emplace_back(edge, true);
    }
    for (const Motion& motion : motions(512)) {
        if (motion.gain.rate > 0.0f || motion.clip_amount.rate > 0.0f || motion.softness.rate > 0.0f) {
            continue;
        }
        const float gain = decibels_to_gain(motion.gain.from);
        const float threshold = decibels_to_gain(motion.clip_amount.from);
        for (const auto& [edge, turned_over] : edge_cases) {
            SCOPED_TRACE(testing::Message()
                         << motion.name << (turned_over ? ", quietest quotient " : ", loudest quotient ") << edge);
            Smoothers ref_smoothers(motion);
            Smoothers kernel_smoothers(motion);
            Audio ref_audio(2, 512, Input::moderate, 3);
            const float loudest = edge * threshold / gain;
            for (std::vector<float>& ch : ref_audio.samples) {
                for (float& v : ch) {
                    // Moderate samples stay below 0.36: below the edge, or from it up to 1.36 times it.
                    v = turned_over ? std::copysign(loudest + std::fabs(v) * loudest, v) : v * loudest;
                }
                // In both runs, the 64 floats up to the loudest (turned over: from the quietest
                // on): where the two formulas of tanh differ, about one in five of them comes out
                // differently.
                for (std::uint32_t k = 0; k < 64; ++k) {
                    const float v = from_bits(turned_over ? bits(loudest) + k : bits(loudest) - k);
                    ch[20 + k] = k % 2 ? -v : v;
                    ch[280 + k] = k % 2 ? v : -v;
                }
                // Zeros do not keep a loud run or group from skipping the polynomial half.
                if (turned_over) {
                    ch[100] = 0.0f;
                    ch[300] = -0.0f;
                }
            }
            const Audio kernel_input = ref_audio;
            auto [ref_producer, ref_consumer] = channel(1024);
            process_frames_reference(ref_smoothers.view(), ref_audio.pointers().data(), 2, 512, ref_producer);
            // Whole, and in blocks short enough for kernels that take short runs another way.
            for (const std::uint32_t block : {512u, 61u, 24u}) {
                SCOPED_TRACE(testing::Message() << "blocks of " << block);
                Audio kernel_audio = kernel_input;
                auto [kernel_producer, kernel_consumer] = channel(1024);
                for (std::uint32_t start = 0; start < 512; start += block) {
                    const std::uint32_t frames = std::min(block, 512 - start);
                    float* channels[2] = {kernel_audio.samples[0].data() + start,
                                          kernel_audio.samples[1].data() + start};
                    kernel()(kernel_smoothers.view(), channels, channels, 2, frames, kernel_producer);
                }
                for (std::size_t ch = 0; ch < 2; ++ch) {
                    EXPECT_EQ(first_difference(ref_audio.samples[ch], kernel_audio.samples[ch]), -1)
                        << "channel " << ch;
                }
            }
        }
    }
}

TEST_P(ClipKernelBuildTest, AllocatesNothing) {
    auto [producer, consumer] = channel(64);
    Audio audio(2, 4096, Input::mixed, 1);
    std::vector<float*> channels = audio.pointers();
    std::vector<Motion> all = motions(4096);
    std::vector<std::unique_ptr<Smoothers>> smoothers;
    for (const Motion& m : all) {
        smoothers.push_back(std::make_unique<Smoothers>(m));
    }
    test::AllocationScope scope;
    for (const std::uint32_t frames : block_sizes) {
        for (auto& s : smoothers) {
            kernel()(s->view(), channels.data(), channels.data(), 2, frames, producer);
        }
    }
    EXPECT_EQ(scope.allocations(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Builds, ClipKernelBuildTest, testing::ValuesIn(clip_kernel_builds().begin(), clip_kernel_builds().end()),
                         [](const testing::TestParamInfo<ClipKernelBuild>& build) { return std::string(build.param.name); });

// Quiet runs take tanh_skipping_tiny, which returns tiny quotients unchanged; that gives the
// same bits only because tanh_f32 itself returns them unchanged.
TEST(ClipKernel, TanhOfATinyQuotientIsTheQuotientItself) {
    const std::uint32_t limit = bits(clip_curve_detail::tanh_is_identity_below);
    const auto check = [](std::uint32_t magnitude) {
        for (const std::uint32_t sign : {0u, 0x80000000u}) {
            const float u = from_bits(sign | magnitude);
            ASSERT_EQ(bits(tanh_f32(u)), bits(u)) << std::hexfloat << u;
            ASSERT_EQ(bits(clip_curve_detail::tanh_skipping_tiny(u)), bits(u)) << std::hexfloat << u;
        }
    };
    for (std::uint32_t b = 0; b < limit - 65536; b += 4093) {
        check(b);
    }
    for (std::uint32_t b = limit - 65536; b < limit; ++b) {
        check(b);
    }
    const float others[] = {0x1p-20f, 0.1f, -0.75f, 3.0f, -9.5f, std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN()};
    for (const float u : others) {
        EXPECT_EQ(bits(clip_curve_detail::tanh_skipping_tiny(u)), bits(tanh_f32(u))) << u;
    }
}

// Groups and runs whose nonzero quotients all reach 0.75 take tanh_f32_from_three_quarters instead
// of tanh_f32, zeros included.
TEST(ClipKernel, TanhFromThreeQuartersIsTanhThere) {
    const std::uint32_t edge = bits(0.75f);
    const std::uint32_t infinity = bits(std::numeric_limits<float>::infinity());
    const auto check = [](std::uint32_t magnitude) {
        for (const std::uint32_t sign : {0u, 0x80000000u}) {
            const float u = from_bits(sign | magnitude);
            ASSERT_EQ(bits(tanh_f32_from_three_quarters(u)), bits(tanh_f32(u))) << std::hexfloat << u;
        }
    };
    for (std::uint32_t b = edge; b < edge + 65536; ++b) {
        check(b);
    }
    for (std::uint32_t b = edge + 65536; b < infinity; b += 4093) {
        check(b);
    }
    check(infinity);
    check(0);
}

// Runs whose quotients all stay below 0.75 take tanh_f32_below_three_quarters instead of tanh_f32.
TEST(ClipKernel, TanhBelowThreeQuartersIsTanhThere) {
    const std::uint32_t edge = bits(0.75f);
    const auto check = [](std::uint32_t magnitude) {
        for (const std::uint32_t sign : {0u, 0x80000000u}) {
            const float u = from_bits(sign | magnitude);
            ASSERT_EQ(bits(tanh_f32_below_three_quarters(u)), bits(tanh_f32(u))) << std::hexfloat << u;
        }
    };
    for (std::uint32_t b = 0; b < edge - 65536; b += 1021) {
        check(b);
    }
    for (std::uint32_t b = edge - 65536; b < edge; ++b) {
        check(b);
    }
    for (const float nan : {std::numeric_limits<float>::quiet_NaN(), from_bits(0x7fc12345u), from_bits(0x7f812345u)}) {
        EXPECT_TRUE(std::isnan(tanh_f32_below_three_quarters(nan)));
        EXPECT_TRUE(std::isnan(tanh_f32_below_three_quarters(-nan)));
    }
}

// The fastest supported build, unless VELTRANE_KERNEL names another supported one.
TEST(ClipKernel, DispatchRunsTheFastestSupportedBuildOrTheOneNamed) {
    const auto builds = clip_kernel_builds();
    ASSERT_FALSE(builds.empty());
    EXPECT_TRUE(builds.front().supported);
    const char* wanted = std::getenv("VELTRANE_KERNEL");
    const ClipKernelBuild* expected = &builds.front();
    for (const ClipKernelBuild& build : builds) {
        expected = build.supported ? &build : expected;
    }
    for (const ClipKernelBuild& build : builds) {
        if (build.supported && wanted != nullptr && std::string(wanted) == build.name) {
            expected = &build;
        }
    }
    EXPECT_EQ(&active_clip_kernel_build(), expected) << active_clip_kernel_build().name;
    for (const Motion& motion : motions(300)) {
        expect_same_as_reference(process_frames, motion, {2, 300});
    }
}

} // namespace
} // namespace veltrane
