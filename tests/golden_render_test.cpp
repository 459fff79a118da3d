// A fixed set of renders whose output bits are checked in as digests: every kernel build on this
// processor, the per-frame reference loop and the plug-in's own processing must reproduce them,
// on x86-64 and on arm64 alike.
//
// When the output is meant to change, regenerate the digests (the reference loop defines them;
// every build must still agree with it) and commit the file:
//     VELTRANE_UPDATE_GOLDEN=1 build/debug/tests/veltrane_tests --gtest_filter='*GoldenRender*'

#include "clip_kernel.h"
#include "process_loop.h"
#include "scope/channel.h"
#include "veltrane.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace veltrane {

void PrintTo(const ClipKernelBuild& build, std::ostream* os);

namespace {

enum class Param { gain, clip_amount, softness };

// A host's parameter change, at a sample position counted from the start of the render.
struct Change {
    std::uint32_t frame;
    Param param;
    float plain;
};

// Every input sample is made with integer and exact float arithmetic only (no libm, no
// distribution of the standard library), so both architectures render the same input.
enum class Signal {
    ramp,     // -4 to 4 in 509 steps: every part of the curve, both signs
    noise,    // uniform in [-2, 2)
    specials, // noise with NaNs, infinities, extremes, subnormals and zeros mixed in
    faint,    // subnormals, zeros and magnitudes around 2^-30: the kernel's tiny and quiet runs
    soft,     // below 0.4 with a peak of 1.5 every 37 frames: its soft and peaky runs
};

struct Scenario {
    std::string name;
    float sample_rate;
    float gain;
    float clip_amount;
    float softness;
    Signal signal;
    std::vector<std::uint32_t> blocks; // the host's block sizes, in order
    std::vector<Change> changes;       // in time order
};

// Gain and clip amount out of their ranges stand for values restored from a saved state, which
// are applied unlimited. None of them meets an input that makes a new NaN (infinity times a gain
// of 0, say): the NaN that an operation creates has its sign bit set on x86-64 and clear on arm64.
std::vector<Scenario> scenarios() {
    return {
        {"defaults at rest", 48000.0f, 0.0f, 0.0f, 0.5f, Signal::ramp, {512, 512, 1}, {}},
        {"driven at rest through special values", 48000.0f, 9.0f, -7.0f, 0.3f, Signal::specials, {256, 300, 7}, {}},
        {"limits of the ranges", 44100.0f, 24.0f, -24.0f, 0.0f, Signal::noise, {128, 128, 128},
         {{100, Param::softness, 1.0f}, {250, Param::gain, -24.0f}, {251, Param::clip_amount, 0.0f}}},
        {"sample-accurate automation", 48000.0f, 0.0f, 0.0f, 0.5f, Signal::noise, {512, 512, 64, 1, 1, 33},
         {{100, Param::gain, 6.0f},
          {301, Param::clip_amount, -3.0f},
          {517, Param::softness, 0.9f},
          {700, Param::gain, -12.0f},
          {700, Param::clip_amount, -18.0f},
          {1024, Param::softness, 0.0f},
          {1089, Param::gain, 3.0f}}},
        {"ramps through special values", 44100.0f, -6.0f, -3.0f, 1.0f, Signal::specials, {64, 200, 300, 5},
         {{0, Param::gain, 12.0f}, {90, Param::softness, 0.25f}, {333, Param::clip_amount, -20.0f}}},
        {"faint input", 96000.0f, -24.0f, 0.0f, 0.5f, Signal::faint, {256, 256, 100},
         {{200, Param::gain, 24.0f}, {400, Param::clip_amount, -24.0f}}},
        {"soft passage with peaks", 48000.0f, 0.0f, -6.0f, 1.0f, Signal::soft, {1024, 300},
         {{1100, Param::clip_amount, -1.0f}}},
        {"restored out of range", 96000.0f, 30.0f, -120.0f, 0.5f, Signal::specials, {400, 400},
         {{300, Param::clip_amount, -60.0f}, {650, Param::gain, -40.0f}}},
    };
}

float from_bits(std::uint32_t b) { return std::bit_cast<float>(b); }

struct Xorshift {
    std::uint32_t state;
    std::uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    // Uniform in [-0.5, 0.5): a float in [1, 2) from 23 random mantissa bits, less 1.5, exactly.
    float centred() { return from_bits(0x3f800000u | (next() >> 9)) - 1.5f; }
};

float special(std::uint32_t k) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float values[] = {
        std::numeric_limits<float>::quiet_NaN(),
        -std::numeric_limits<float>::quiet_NaN(),
        from_bits(0x7fc12345u), // quiet NaN with a payload
        from_bits(0x7f812345u), // signalling NaN
        from_bits(0xff800001u), // negative signalling NaN
        inf,
        -inf,
        std::numeric_limits<float>::max(),
        -std::numeric_limits<float>::max(),
        std::numeric_limits<float>::min(),
        -std::numeric_limits<float>::min(),
        from_bits(1u),           // smallest subnormal
        from_bits(0x807fffffu),  // largest negative subnormal
        0.0f,
        -0.0f,
        1.0f,
        -1.0f,
        0.0630957f,
        1e-30f,
    };
    return values[k % std::size(values)];
}

std::vector<float> make_signal(Signal signal, std::uint32_t frames, std::uint32_t seed) {
    Xorshift rng{seed};
    std::vector<float> out(frames);
    for (std::uint32_t i = 0; i < frames; ++i) {
        switch (signal) {
        case Signal::ramp: out[i] = static_cast<float>((i * 7 + seed) % 509) * (8.0f / 508.0f) - 4.0f; break;
        case Signal::noise: out[i] = 4.0f * rng.centred(); break;
        case Signal::specials: {
            const float v = 4.0f * rng.centred();
            out[i] = rng.next() % 5 == 0 ? special(rng.next()) : v;
            break;
        }
        case Signal::faint: {
            const std::uint32_t r = rng.next();
            const std::uint32_t sign = (r & 1u) << 31;
            if (r % 7 == 0) {
                out[i] = from_bits(sign | (r >> 9)); // a subnormal, or 0 now and then
            } else if (r % 11 == 0) {
                out[i] = from_bits(sign);
            } else {
                out[i] = 0x1p-30f * rng.centred();
            }
            break;
        }
        case Signal::soft: out[i] = i % 37 == 5 ? (i % 2 ? -1.5f : 1.5f) : 0.8f * rng.centred(); break;
        }
    }
    return out;
}

// FNV-1a over bytes.
struct Digest {
    std::uint64_t value = 14695981039346656037ull;
    void add(float f) {
        std::uint32_t b = std::bit_cast<std::uint32_t>(f);
        for (int k = 0; k < 4; ++k, b >>= 8) {
            value = (value ^ (b & 0xffu)) * 1099511628211ull;
        }
    }
};

// What renders a stretch of frames: a kernel build, the reference loop or the plug-in.
struct Renderer {
    VeltraneParams& params;
    std::function<void(float* const* channels, std::uint32_t frames)> process;
    ScopeConsumer consumer;
};

FloatParameter& param_of(VeltraneParams& p, Param which) {
    switch (which) {
    case Param::gain: return p.gain;
    case Param::clip_amount: return p.clip_amount;
    case Param::softness: return p.softness;
    }
    return p.gain;
}

// The render as a host binding drives it: activation snaps the smoothers to the starting values,
// and a change splits its block at its sample position and retargets the parameter's smoother.
// The digest covers both output channels and every scope frame, drained after each block.
std::uint64_t render(const Scenario& s, Renderer r) {
    VeltraneParams& p = r.params;
    p.gain.apply_plain(s.gain);
    p.clip_amount.apply_plain(s.clip_amount);
    p.softness.apply_plain(s.softness);
    for (const ParamListEntry& e : p.param_list()) {
        e.param->smoother().snap(e.param->current_value());
    }
    std::uint32_t total = 0;
    for (const std::uint32_t b : s.blocks) {
        total += b;
    }
    std::vector<float> left = make_signal(s.signal, total, 0x9e3779b9u);
    std::vector<float> right = make_signal(s.signal, total, 0x85ebca6bu);
    std::vector<ScopeFrame> frames;

    std::uint32_t start = 0;
    auto change = s.changes.begin();
    for (const std::uint32_t block : s.blocks) {
        const std::uint32_t end = start + block;
        std::uint32_t at = start;
        while (at < end) {
            for (; change != s.changes.end() && change->frame <= at; ++change) {
                FloatParameter& param = param_of(p, change->param);
                if (param.apply_plain(change->plain)) {
                    param.smoother().retarget(s.sample_rate, param.current_value());
                }
            }
            const std::uint32_t next = change != s.changes.end() && change->frame < end ? change->frame : end;
            std::array<float*, 2> channels = {left.data() + at, right.data() + at};
            r.process(channels.data(), next - at);
            at = next;
        }
        r.consumer.drain_into(frames);
        start = end;
    }

    Digest d;
    for (const float v : left) {
        d.add(v);
    }
    for (const float v : right) {
        d.add(v);
    }
    for (const ScopeFrame& f : frames) {
        d.add(f.pre_clip);
        d.add(f.post_clip);
    }
    EXPECT_EQ(frames.size(), total) << s.name;
    return d.value;
}

// The per-frame reference in a kernel's form; render_with works in place, so the input is the output.
void reference_in_place(const ClipSmoothers& smoothers, const float* const*, float* const* channels,
                        std::uint32_t channel_count, std::uint32_t frames, ScopeProducer& scope) noexcept {
    process_frames_reference(smoothers, channels, channel_count, frames, scope);
}

std::uint64_t render_with(const Scenario& s, ClipKernel kernel) {
    VeltraneParams params;
    auto [producer, consumer] = channel(Veltrane::scope_capacity);
    const auto process = [&](float* const* channels, std::uint32_t frames) {
        kernel({params.gain.smoother(), params.clip_amount.smoother(), params.softness.smoother()}, channels,
               channels, 2, frames, producer);
    };
    return render(s, {params, process, consumer});
}

std::uint64_t render_with_plugin(const Scenario& s) {
    Veltrane plugin;
    EXPECT_TRUE(plugin.initialize({}, {s.sample_rate, std::nullopt, 4096, ProcessMode::offline}));
    const auto process = [&](float* const* channels, std::uint32_t frames) {
        plugin.process(channels, 2, frames, {});
    };
    return render(s, {*plugin.params(), process, plugin.scope_consumer()});
}

bool updating() {
    const char* v = std::getenv("VELTRANE_UPDATE_GOLDEN");
    return v != nullptr && *v != '\0' && std::string(v) != "0";
}

// One line per render: its digest in hexadecimal, two spaces, its name.
std::map<std::string, std::uint64_t> read_digests() {
    std::map<std::string, std::uint64_t> digests;
    std::ifstream in(VELTRANE_GOLDEN_DIGESTS);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line.front() == '#' || line.size() < 19) {
            continue;
        }
        digests[line.substr(18)] = std::strtoull(line.substr(0, 16).c_str(), nullptr, 16);
    }
    return digests;
}

std::string hex(std::uint64_t digest) {
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, digest);
    return text;
}

std::string format_digests(const std::vector<std::pair<std::string, std::uint64_t>>& digests) {
    std::ostringstream out;
    out << "# Output digests of tests/golden_render_test.cpp; regenerate as its first lines say.\n";
    for (const auto& [name, digest] : digests) {
        out << hex(digest) << "  " << name << '\n';
    }
    return out.str();
}

// What the reference loop renders now: the expected digests while updating.
std::vector<std::pair<std::string, std::uint64_t>> reference_digests() {
    std::vector<std::pair<std::string, std::uint64_t>> digests;
    for (const Scenario& s : scenarios()) {
        digests.emplace_back(s.name, render_with(s, reference_in_place));
    }
    return digests;
}

std::map<std::string, std::uint64_t> expected_digests() {
    if (!updating()) {
        return read_digests();
    }
    const auto now = reference_digests();
    return {now.begin(), now.end()};
}

void expect_checked_in_digests(const std::function<std::uint64_t(const Scenario&)>& render_one) {
    const std::map<std::string, std::uint64_t> expected = expected_digests();
    ASSERT_FALSE(expected.empty()) << "no digests in " << VELTRANE_GOLDEN_DIGESTS;
    std::vector<std::pair<std::string, std::uint64_t>> got;
    for (const Scenario& s : scenarios()) {
        got.emplace_back(s.name, render_one(s));
        const auto it = expected.find(s.name);
        ASSERT_NE(it, expected.end()) << "no digest for \"" << s.name << "\"";
        EXPECT_EQ(hex(got.back().second), hex(it->second)) << "\"" << s.name << "\"";
    }
    if (testing::Test::HasFailure()) {
        ADD_FAILURE() << "This render gives:\n" << format_digests(got);
    }
}

TEST(GoldenRender, ReferenceLoopReproducesTheCheckedInDigests) {
    if (updating()) {
        std::ofstream(VELTRANE_GOLDEN_DIGESTS) << format_digests(reference_digests());
        std::printf("wrote %s\n", VELTRANE_GOLDEN_DIGESTS);
    }
    expect_checked_in_digests([](const Scenario& s) { return render_with(s, reference_in_place); });
}

TEST(GoldenRender, PluginReproducesTheCheckedInDigests) {
    expect_checked_in_digests(render_with_plugin);
}

class GoldenRenderBuild : public testing::TestWithParam<ClipKernelBuild> {};

TEST_P(GoldenRenderBuild, ReproducesTheCheckedInDigests) {
    if (!GetParam().supported) {
        GTEST_SKIP() << "this processor cannot run the " << GetParam().name << " build";
    }
    expect_checked_in_digests([](const Scenario& s) { return render_with(s, GetParam().run); });
}

INSTANTIATE_TEST_SUITE_P(Builds, GoldenRenderBuild,
                         testing::ValuesIn(clip_kernel_builds().begin(), clip_kernel_builds().end()),
                         [](const testing::TestParamInfo<ClipKernelBuild>& build) {
                             return std::string(build.param.name);
                         });

} // namespace
} // namespace veltrane
