// No subnormal sample leaves the plug-in through either format, at any setting, and every other
// output sample keeps the bits the clipping curve gives it.

#include "clip_curve.h"
#include "host/clap/clap_test_host.h"
#include "host/vst3/vst3_test_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace veltrane::test {
namespace {

// Normalized host values chosen to give these plain values exactly.
struct Setting {
    const char* name;
    double gain_normalized;
    double clip_normalized;
    double softness;
    float gain_db;
    float clip_db;
};

const Setting settings[] = {
    {"defaults", 0.5, 1.0, 0.5, 0.0f, 0.0f},
    {"most gain, lowest ceiling, hard", 1.0, 0.0, 0.0, 24.0f, -24.0f},
    {"least gain, soft", 0.0, 1.0, 1.0, -24.0f, 0.0f},
    {"least gain, lowest ceiling", 0.0, 0.0, 0.25, -24.0f, -24.0f},
    {"between", 0.75, 0.5, 0.75, 12.0f, -12.0f},
};

enum class Input { subnormal, mixed, tiny_normal };

float random_sign(std::mt19937& rng, float magnitude) { return rng() & 1u ? magnitude : -magnitude; }

// subnormal: the whole range, its ends included; tiny_normal: from the smallest normal to 2^-100,
// which the least gain drives into the subnormals; mixed: both, with zeros and ordinary levels.
float sample(Input kind, std::mt19937& rng) {
    switch (kind) {
    case Input::subnormal: {
        const std::uint32_t ends[] = {1u, 0x007fffffu};
        const std::uint32_t magnitude = rng() % 8 == 0 ? ends[rng() % 2] : 1u + rng() % 0x007fffffu;
        return random_sign(rng, std::bit_cast<float>(magnitude));
    }
    case Input::tiny_normal: {
        std::uniform_real_distribution<float> exponent(-126.0f, -100.0f);
        return random_sign(rng, std::max(std::exp2(exponent(rng)), 0x1p-126f));
    }
    case Input::mixed: {
        switch (rng() % 4) {
        case 0: return random_sign(rng, 0.0f);
        case 1: return random_sign(rng, std::uniform_real_distribution<float>(0.0f, 2.0f)(rng));
        case 2: return sample(Input::tiny_normal, rng);
        default: return sample(Input::subnormal, rng);
        }
    }
    }
    return 0.0f;
}

using Channels = std::vector<std::vector<float>>;

// One block of these samples through a fresh instance whose parameters were set before it was
// activated, so that no smoother ramps.
using Render = std::function<Channels(const Setting&, const Channels&)>;

Channels render_clap(const Setting& s, const Channels& input) {
    constexpr std::uint32_t gain_id = 3165055;
    constexpr std::uint32_t clip_amount_id = 858542119;
    constexpr std::uint32_t softness_id = 1319065985;
    ClapTestHost host;
    const clap_plugin_t* p = host.plugin();
    EventList events;
    events.param_value(0, gain_id, s.gain_normalized);
    events.param_value(0, clip_amount_id, s.clip_normalized);
    events.param_value(0, softness_id, s.softness);
    host.extension<clap_plugin_params_t>("clap.params")->flush(p, events.list(), nullptr);
    EXPECT_TRUE(host.activate());
    StereoProcess block(static_cast<std::uint32_t>(input[0].size()), 0.0f, true);
    block.out(0) = input[0]; // same size: the buffers the process call points at keep their place
    block.out(1) = input[1];
    EXPECT_EQ(p->process(p, &block.process()), CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);
    return {block.out(0), block.out(1)};
}

Channels render_vst3(const Setting& s, const Channels& input) {
    using namespace vst3::test;
    Instance instance;
    instance.controller->setParamNormalized(gain_id, s.gain_normalized);
    instance.controller->setParamNormalized(clip_amount_id, s.clip_normalized);
    instance.controller->setParamNormalized(softness_id, s.softness);
    instance.activate();
    instance.processor->setProcessing(1);
    const auto frames = static_cast<vst3::int32>(input[0].size());
    StereoBlock block(frames, false);
    block.in(0) = input[0]; // same size: the buffers the process call points at keep their place
    block.in(1) = input[1];
    EXPECT_EQ(instance.processor->process(block.data()), vst3::kResultOk);
    return {block.out(0), block.out(1)};
}

void expect_no_subnormal_output(const Render& render) {
    constexpr std::size_t frames = 515; // whole runs and groups, and a partial one
    for (const Setting& s : settings) {
        const float gain = decibels_to_gain(s.gain_db);
        const float threshold = decibels_to_gain(s.clip_db);
        const auto softness = static_cast<float>(s.softness);
        for (const Input kind : {Input::subnormal, Input::mixed, Input::tiny_normal}) {
            SCOPED_TRACE(testing::Message() << s.name << ", input kind " << static_cast<int>(kind));
            std::mt19937 rng(static_cast<unsigned>(kind) * 31 + 7);
            Channels input(2, std::vector<float>(frames));
            for (std::vector<float>& channel : input) {
                for (float& v : channel) {
                    v = sample(kind, rng);
                }
            }
            const Channels output = render(s, input);
            for (std::size_t c = 0; c < 2; ++c) {
                for (std::size_t i = 0; i < frames; ++i) {
                    const float curve = clip_sample(input[c][i] * gain, threshold, softness);
                    const float expected =
                        std::fpclassify(curve) == FP_SUBNORMAL ? std::copysign(0.0f, curve) : curve;
                    ASSERT_NE(std::fpclassify(output[c][i]), FP_SUBNORMAL)
                        << "channel " << c << " frame " << i << ": " << output[c][i];
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(output[c][i]), std::bit_cast<std::uint32_t>(expected))
                        << "channel " << c << " frame " << i << ": input " << std::hexfloat << input[c][i]
                        << ", output " << output[c][i] << ", expected " << expected;
                }
            }
        }
    }
}

TEST(SubnormalOutput, NoneThroughClap) { expect_no_subnormal_output(render_clap); }

TEST(SubnormalOutput, NoneThroughVst3) { expect_no_subnormal_output(render_vst3); }

} // namespace
} // namespace veltrane::test
