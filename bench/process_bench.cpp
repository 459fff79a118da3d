#include "ratio_reporter.h"

#include "process_loop.h"
#include "veltrane.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <vector>

namespace veltrane {
namespace {

constexpr float sample_rate = 48000.0f;

struct Buffers {
    explicit Buffers(std::size_t frames) : left(frames), right(frames) {
        for (std::size_t i = 0; i < frames; ++i) {
            left[i] = 0.9f * std::sin(static_cast<float>(i) * 0.05f);
            right[i] = 0.9f * std::cos(static_cast<float>(i) * 0.031f);
        }
    }
    std::vector<float> left;
    std::vector<float> right;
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

void set_items(benchmark::State& state, std::size_t frames) {
    state.counters["items"] = static_cast<double>(frames);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * frames));
}

void BM_GainFloor(benchmark::State& state) {
    const auto frames = static_cast<std::size_t>(state.range(0));
    Buffers b(frames);
    float gain = 0.999f;
    for (auto _ : state) {
        for (float* ch : b.channels()) {
            for (std::size_t i = 0; i < frames; ++i) {
                ch[i] *= gain;
            }
        }
        benchmark::ClobberMemory();
        gain = 1.0f / gain;
    }
    set_items(state, frames);
}

void BM_ProcessAtRest(benchmark::State& state) {
    const auto frames = static_cast<std::size_t>(state.range(0));
    Veltrane plugin;
    snap_all(*plugin.params());
    Buffers b(frames);
    auto ch = b.channels();
    for (auto _ : state) {
        plugin.process(ch.data(), 2, static_cast<std::uint32_t>(frames), {});
        benchmark::ClobberMemory();
    }
    set_items(state, frames);
}

void BM_ProcessRamping(benchmark::State& state) {
    const auto frames = static_cast<std::size_t>(state.range(0));
    Veltrane plugin;
    VeltraneParams& p = *plugin.params();
    snap_all(p);
    Buffers b(frames);
    auto ch = b.channels();
    bool up = true;
    for (auto _ : state) {
        state.PauseTiming();
        retarget_all(p, up);
        up = !up;
        state.ResumeTiming();
        plugin.process(ch.data(), 2, static_cast<std::uint32_t>(frames), {});
        benchmark::ClobberMemory();
    }
    set_items(state, frames);
}

void BM_ReferenceAtRest(benchmark::State& state) {
    const auto frames = static_cast<std::size_t>(state.range(0));
    Veltrane plugin;
    VeltraneParams& p = *plugin.params();
    snap_all(p);
    auto [producer, consumer] = channel(Veltrane::scope_capacity);
    Buffers b(frames);
    auto ch = b.channels();
    for (auto _ : state) {
        process_frames_reference({p.gain.smoother(), p.clip_amount.smoother(), p.softness.smoother()}, ch.data(), 2,
                                 static_cast<std::uint32_t>(frames), producer);
        benchmark::ClobberMemory();
    }
    set_items(state, frames);
}

void BM_ProcessTinyInput(benchmark::State& state) {
    const auto frames = static_cast<std::size_t>(state.range(0));
    Veltrane plugin;
    snap_all(*plugin.params());
    Buffers b(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        b.left[i] = 1e-40f; // subnormal input must not slow the loop down
        b.right[i] = -1e-39f;
    }
    auto ch = b.channels();
    for (auto _ : state) {
        plugin.process(ch.data(), 2, static_cast<std::uint32_t>(frames), {});
        benchmark::ClobberMemory();
    }
    set_items(state, frames);
}

BENCHMARK(BM_GainFloor)->Arg(512);
BENCHMARK(BM_ReferenceAtRest)->Arg(512);
BENCHMARK(BM_ProcessAtRest)->Arg(1)->Arg(32)->Arg(512)->Arg(4096);
BENCHMARK(BM_ProcessRamping)->Arg(512);
BENCHMARK(BM_ProcessTinyInput)->Arg(512);

} // namespace
} // namespace veltrane

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    veltrane::bench::RatioReporter reporter({
        {"BM_ReferenceAtRest/512", "BM_GainFloor/512"},
        {"BM_ProcessAtRest/512", "BM_GainFloor/512"},
        {"BM_ProcessRamping/512", "BM_GainFloor/512"},
        {"BM_ProcessTinyInput/512", "BM_GainFloor/512"},
        {"BM_ProcessAtRest/512", "BM_ReferenceAtRest/512"},
        {"BM_ProcessRamping/512", "BM_ReferenceAtRest/512"},
        {"BM_ProcessTinyInput/512", "BM_ProcessAtRest/512"},
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
