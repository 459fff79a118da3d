#include "host_block.h"
#include "ratio_reporter.h"

#include "clip_kernel.h"
#include "process_loop.h"
#include "veltrane.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

namespace veltrane {
namespace {

// A 10 ms ramp at this rate takes 960 steps, longer than the largest measured ramping block.
constexpr float sample_rate = 96000.0f;

// Two sines at `level`, in channel buffers that start on a cache line (`misalign` floats after
// one), as hosts' buffers usually do: where the heap happens to put a vector would otherwise
// decide whether every vector load splits across two lines, and the figures would change with
// the command line. Clipping in place shrinks the signal block after block, until a loop would
// measure near-silence; restore() puts it back before every block, at a cost that is charged to
// the loop measured (BM_RestoreInput shows how much).
struct Buffers {
    explicit Buffers(std::size_t frames, float level = 0.9f, std::size_t misalign = 0)
        : storage(2 * frames + 64) {
        constexpr std::uintptr_t line = 64;
        const auto address = reinterpret_cast<std::uintptr_t>(storage.data());
        float* start = storage.data() + ((line - address % line) % line) / sizeof(float) + misalign;
        // The right channel starts one cache line past a whole number of lines after the left.
        left = std::span<float>(start, frames);
        right = std::span<float>(start + (frames + 15) / 16 * 16 + 16, frames);
        for (std::size_t i = 0; i < frames; ++i) {
            left[i] = level * std::sin(static_cast<float>(i) * 0.05f);
            right[i] = level * std::cos(static_cast<float>(i) * 0.031f);
        }
        keep();
    }
    void keep() {
        source_left.assign(left.begin(), left.end());
        source_right.assign(right.begin(), right.end());
    }
    void restore() {
        std::copy(source_left.begin(), source_left.end(), left.begin());
        std::copy(source_right.begin(), source_right.end(), right.begin());
    }
    std::vector<float> storage;
    std::span<float> left;
    std::span<float> right;
    std::vector<float> source_left;
    std::vector<float> source_right;
    std::array<float*, 2> channels() { return {left.data(), right.data()}; }
};

void snap_all(VeltraneParams& p) {
    for (const ParamListEntry& e : p.param_list()) {
        e.param->smoother().snap(e.param->current_value());
    }
}

// Keeps all three smoothers ramping for the whole measured block.
void retarget_all(VeltraneParams& p, bool up) {
    p.gain.smoother().retarget(sample_rate, up ? 6.0f : -6.0f);
    p.clip_amount.smoother().retarget(sample_rate, up ? -3.0f : -12.0f);
    p.softness.smoother().retarget(sample_rate, up ? 0.8f : 0.2f);
}

ClipSmoothers smoothers_of(VeltraneParams& p) {
    return {p.gain.smoother(), p.clip_amount.smoother(), p.softness.smoother()};
}

// The per-frame loop as it ran before the block kernel, with the standard library's pow and tanh
// called out of line, as they were from their own translation unit.
[[gnu::noinline]] float std_decibels_to_gain(float decibels) {
    return decibels > -100.0f ? std::pow(10.0f, decibels * 0.05f) : 0.0f;
}

[[gnu::noinline]] float std_clip_sample(float x, float threshold, float softness) {
    if (threshold == 0.0f) {
        return 0.0f;
    }
    const float hard = x < -threshold ? -threshold : (x > threshold ? threshold : x);
    const float soft = std::tanh(x / threshold) * threshold;
    return (soft - hard) * softness + hard;
}

void process_frames_std(ClipSmoothers smoothers, float* const* channels, std::uint32_t channel_count,
                        std::uint32_t frames, ScopeProducer& scope) {
    for (std::uint32_t i = 0; i < frames; ++i) {
        const float gain = std_decibels_to_gain(smoothers.gain.next_value());
        const float threshold = std_decibels_to_gain(smoothers.clip_amount.next_value());
        const float softness = smoothers.softness.next_value();
        if (channel_count == 0) {
            continue;
        }
        const float pre = channels[0][i] * gain;
        const float post = std_clip_sample(pre, threshold, softness);
        channels[0][i] = post;
        for (std::uint32_t c = 1; c < channel_count; ++c) {
            channels[c][i] = std_clip_sample(channels[c][i] * gain, threshold, softness);
        }
        (void)scope.push({pre, post});
    }
}

void set_items(benchmark::State& state, std::size_t frames) {
    state.counters["items"] = static_cast<double>(frames);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * frames));
}

// The memory floor: a plain in-place gain, built for the baseline instruction set. Run with
// subnormals flushed, as the process calls it is set against.
[[gnu::noinline]] void apply_gain(float* __restrict samples, std::size_t frames, float gain) {
    for (std::size_t i = 0; i < frames; ++i) {
        samples[i] *= gain;
    }
}

void BM_GainFloor(benchmark::State& state) {
    const auto frames = static_cast<std::size_t>(state.range(0));
    Buffers b(frames);
    float gain = 0.999f;
    const bench::HostFloatMode float_mode;
    for (auto _ : state) {
        for (float* ch : b.channels()) {
            apply_gain(ch, frames, gain);
        }
        benchmark::ClobberMemory();
        gain = 1.0f / gain;
    }
    set_items(state, frames);
}

// What restoring the input adds to every block of the loops below.
void BM_RestoreInput(benchmark::State& state) {
    const auto frames = static_cast<std::size_t>(state.range(0));
    Buffers b(frames);
    for (auto _ : state) {
        b.restore();
        benchmark::ClobberMemory();
    }
    set_items(state, frames);
}

// Times one stereo block of b per iteration, with the input restored before each and, when
// ramping, all three parameters retargeted so that they move throughout.
template <class Block>
void measure_blocks(benchmark::State& state, VeltraneParams& p, Buffers& b, bool ramping, Block block) {
    auto ch = b.channels();
    bool up = true;
    for (auto _ : state) {
        if (ramping) {
            retarget_all(p, up);
            up = !up;
        }
        b.restore();
        block(ch.data(), static_cast<std::uint32_t>(b.left.size()));
        benchmark::ClobberMemory();
    }
    set_items(state, b.left.size());
}

// The per-frame loops with the parameters at rest (defaults) or all three ramping; the ring is
// never drained, so after the first blocks every push finds it full, as with a closed editor.
template <class Loop>
void run_loop(benchmark::State& state, Loop loop, bool ramping) {
    const auto frames = static_cast<std::size_t>(state.range(0));
    Veltrane plugin;
    VeltraneParams& p = *plugin.params();
    snap_all(p);
    auto [producer, consumer] = channel(Veltrane::scope_capacity);
    Buffers b(frames);
    measure_blocks(state, p, b, ramping, [&](float* const* channels, std::uint32_t count) {
        loop(smoothers_of(p), channels, 2, count, producer);
    });
}

void BM_ReferenceAtRest(benchmark::State& state) { run_loop(state, process_frames_reference, false); }
void BM_ReferenceRamping(benchmark::State& state) { run_loop(state, process_frames_reference, true); }
void BM_ReferenceStdAtRest(benchmark::State& state) { run_loop(state, process_frames_std, false); }
void BM_ReferenceStdRamping(benchmark::State& state) { run_loop(state, process_frames_std, true); }

// Through the plug-in, which runs the block kernel build chosen for this processor.
enum class Extra { none, tiny, subnormals, unaligned, scattered_peaks };

void run_plugin(benchmark::State& state, bool ramping, float gain_db, float clip_db, float level,
                Extra extra = Extra::none) {
    const auto frames = static_cast<std::size_t>(state.range(0));
    Veltrane plugin;
    VeltraneParams& p = *plugin.params();
    p.gain.apply_plain(gain_db);
    p.clip_amount.apply_plain(clip_db);
    snap_all(p);
    Buffers b(frames, level, extra == Extra::unaligned ? 1 : 0);
    if (extra == Extra::tiny) {
        for (std::size_t i = 0; i < frames; ++i) {
            b.left[i] = 1e-40f; // subnormal input must not slow the loop down
            b.right[i] = -1e-39f;
        }
        b.keep();
    }
    if (extra == Extra::scattered_peaks) {
        // Noise at 0.5 of the ceiling, with a peak of 0.9 in about one group of 16 frames in three,
        // at random: a path picked group by group cannot be predicted.
        std::uint32_t seed = 12345;
        const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
        const auto noise = [&next] { return 0.5f * (static_cast<float>(next() >> 8) * 0x1p-23f - 1.0f); };
        for (std::size_t i = 0; i < frames; ++i) {
            b.left[i] = noise();
            b.right[i] = noise();
            if (i % 16 == 5 && next() % 3 == 0) {
                b.left[i] = 0.9f;
            }
            if (i % 16 == 9 && next() % 3 == 0) {
                b.right[i] = -0.9f;
            }
        }
        b.keep();
    }
    if (extra == Extra::subnormals) {
        for (std::size_t i = 0; i < frames; i += 8) {
            b.left[i] = 1e-40f; // every run mixes loud and subnormal samples
            b.right[i + 3 < frames ? i + 3 : i] = -3e-39f;
        }
        b.keep();
    }
    measure_blocks(state, p, b, ramping, [&](float* const* channels, std::uint32_t count) {
        plugin.process(channels, 2, count, {});
    });
    state.SetLabel(active_clip_kernel_build().name);
}

// Peaks at 0.9 of the ceiling: every run meets both formulas of tanh.
void BM_ProcessAtRest(benchmark::State& state) { run_plugin(state, false, 0.0f, 0.0f, 0.9f); }
// Peaks at 0.5 of the ceiling: runs stay below 0.75 and skip the exponential half of tanh.
void BM_ProcessAtRestSoft(benchmark::State& state) { run_plugin(state, false, 0.0f, 0.0f, 0.5f); }
void BM_ProcessAtRestDriven(benchmark::State& state) { run_plugin(state, false, 6.0f, -6.0f, 0.9f); }
void BM_ProcessRamping(benchmark::State& state) { run_plugin(state, true, 0.0f, 0.0f, 0.9f); }
void BM_ProcessTinyInput(benchmark::State& state) { run_plugin(state, false, 0.0f, 0.0f, 0.9f, Extra::tiny); }
void BM_ProcessTinyInputDriven(benchmark::State& state) {
    run_plugin(state, false, 6.0f, -6.0f, 0.9f, Extra::tiny);
}
// Channel buffers one float past a cache line: most vector loads and stores split.
void BM_ProcessAtRestUnaligned(benchmark::State& state) { run_plugin(state, false, 0.0f, 0.0f, 0.9f, Extra::unaligned); }
void BM_ProcessScatteredPeaks(benchmark::State& state) {
    run_plugin(state, false, 0.0f, 0.0f, 0.9f, Extra::scattered_peaks);
}
void BM_ProcessSubnormalsInLoud(benchmark::State& state) {
    run_plugin(state, false, 0.0f, 0.0f, 0.9f, Extra::subnormals);
}

BENCHMARK(BM_GainFloor)->Arg(32)->Arg(64)->Arg(512);
BENCHMARK(BM_RestoreInput)->Arg(512);
BENCHMARK(BM_ReferenceStdAtRest)->Arg(512);
BENCHMARK(BM_ReferenceStdRamping)->Arg(512);
BENCHMARK(BM_ReferenceAtRest)->Arg(1)->Arg(32)->Arg(512);
BENCHMARK(BM_ReferenceRamping)->Arg(512);
BENCHMARK(BM_ProcessAtRest)->Arg(1)->Arg(32)->Arg(512)->Arg(4096);
BENCHMARK(BM_ProcessAtRestSoft)->Arg(512);
BENCHMARK(BM_ProcessAtRestUnaligned)->Arg(512);
BENCHMARK(BM_ProcessAtRestDriven)->Arg(512);
BENCHMARK(BM_ProcessRamping)->Arg(512);
BENCHMARK(BM_ProcessTinyInput)->Arg(512);
BENCHMARK(BM_ProcessTinyInputDriven)->Arg(512);
BENCHMARK(BM_ProcessSubnormalsInLoud)->Arg(512);
BENCHMARK(BM_ProcessScatteredPeaks)->Arg(512);

} // namespace
} // namespace veltrane

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The in-process benchmarks and the module loaded through CLAP choose alike (VELTRANE_KERNEL).
    benchmark::AddCustomContext("clip kernel", veltrane::active_clip_kernel_build().name);
    veltrane::bench::RatioReporter reporter({
        {"BM_ProcessAtRest/512", "BM_GainFloor/512"},
        {"BM_ProcessAtRestSoft/512", "BM_GainFloor/512"},
        {"BM_ProcessAtRestDriven/512", "BM_GainFloor/512"},
        {"BM_ProcessRamping/512", "BM_GainFloor/512"},
        {"BM_ProcessTinyInput/512", "BM_GainFloor/512"},
        {"BM_ProcessAtRest/512", "BM_ReferenceAtRest/512"},
        {"BM_ProcessAtRest/512", "BM_ReferenceStdAtRest/512"},
        {"BM_ProcessAtRestDriven/512", "BM_ReferenceAtRest/512"},
        {"BM_ProcessRamping/512", "BM_ReferenceRamping/512"},
        {"BM_ProcessRamping/512", "BM_ReferenceStdRamping/512"},
        {"BM_ProcessAtRest/1", "BM_ReferenceAtRest/1"},
        {"BM_ProcessAtRest/32", "BM_ReferenceAtRest/32"},
        {"BM_ProcessAtRest/4096", "BM_ReferenceAtRest/512"},
        {"BM_ProcessAtRestSoft/512", "BM_ProcessAtRest/512"},
        {"BM_ProcessAtRestUnaligned/512", "BM_ProcessAtRest/512"},
        {"BM_ProcessTinyInput/512", "BM_ProcessAtRest/512"},
        {"BM_ProcessTinyInputDriven/512", "BM_ProcessAtRestDriven/512"},
        {"BM_ProcessSubnormalsInLoud/512", "BM_ProcessAtRest/512"},
        {"BM_ProcessScatteredPeaks/512", "BM_ProcessAtRest/512"},
        {"BM_ClapProcessNoEvents/512", "BM_ProcessAtRest/512"},
        {"BM_ClapProcessNoEvents/64", "BM_ClapProcessNoEvents/512"},
        {"BM_ClapProcessNoEvents/32", "BM_ClapProcessNoEvents/512"},
        {"BM_ClapBaselineNoEvents/64", "BM_ClapBaselineNoEvents/512"},
        {"BM_ClapBaselineNoEvents/32", "BM_ClapBaselineNoEvents/512"},
        {"BM_ClapProcessNoEvents/512", "BM_ClapBaselineNoEvents/512"},
        {"BM_ClapProcessNoEvents/64", "BM_ClapBaselineNoEvents/64"},
        {"BM_ClapProcessNoEvents/32", "BM_ClapBaselineNoEvents/32"},
        {"BM_ClapProcessSmallEventList/512", "BM_ClapProcessNoEvents/512"},
        {"BM_ClapProcessSmallEventList/64", "BM_ClapProcessNoEvents/512"},
        {"BM_ClapProcessSmallEventList/32", "BM_ClapProcessNoEvents/512"},
        {"BM_ClapProcessNoEvents/512", "BM_PeerFastOverdrive/512"},
        {"BM_ClapProcessNoEvents/64", "BM_PeerFastOverdrive/64"},
        {"BM_ClapProcessNoEvents/32", "BM_PeerFastOverdrive/32"},
        {"BM_ClapProcessNoEvents/512", "BM_GainFloor/512"},
        {"BM_ClapProcessNoEvents/64", "BM_GainFloor/64"},
        {"BM_ClapProcessNoEvents/32", "BM_GainFloor/32"},
        {"BM_PeerFastOverdrive/512", "BM_GainFloor/512"},
        {"BM_PeerFastOverdrive/64", "BM_GainFloor/64"},
        {"BM_PeerFastOverdrive/32", "BM_GainFloor/32"},
        {"BM_Render/4/min_time:1.000/real_time", "BM_Render/1/min_time:1.000/real_time"},
        {"BM_Render/16/min_time:1.000/real_time", "BM_Render/1/min_time:1.000/real_time"},
        {"BM_Render/1/min_time:1.000/real_time", "BM_RenderBaseline/1/min_time:1.000/real_time"},
        {"BM_Render/4/min_time:1.000/real_time", "BM_RenderBaseline/4/min_time:1.000/real_time"},
        {"BM_Render/16/min_time:1.000/real_time", "BM_RenderBaseline/16/min_time:1.000/real_time"},
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
