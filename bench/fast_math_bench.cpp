#include "fast_math.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <vector>

// Throughput of tanh_f32 and exp10_f32 in vectorised loops against the standard library's scalar
// calls, per instruction set. The AVX2 and AVX-512 loops are compiled for those targets here through
// function attributes and run only where the processor has them. The AVX2 target has no FMA, so its
// arithmetic matches the baseline build bit for bit; the AVX-512 one needs contraction switched off
// explicitly, as any block kernel built for it must.

namespace veltrane {
namespace {

constexpr std::size_t block_size = 1024;

#if !defined(__x86_64__)
// Elsewhere these loops are baseline code, and their benchmarks skip.
#define VELTRANE_AVX512_KERNEL
#define VELTRANE_AVX2_KERNEL
#else
#if defined(__GNUC__) && !defined(__clang__)
#define VELTRANE_AVX512_KERNEL __attribute__((target("avx512f,avx512vl,avx512bw,avx512dq"), optimize("fp-contract=off")))
#else
#define VELTRANE_AVX512_KERNEL __attribute__((target("avx512f,avx512vl,avx512bw,avx512dq")))
#endif
#define VELTRANE_AVX2_KERNEL __attribute__((target("avx2")))
#endif

using Kernel = void (*)(float* __restrict, const float* __restrict, std::size_t);

void std_tanh(float* __restrict out, const float* __restrict in, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = std::tanh(in[i]);
}
void fast_tanh(float* __restrict out, const float* __restrict in, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = tanh_f32(in[i]);
}
VELTRANE_AVX2_KERNEL void fast_tanh_avx2(float* __restrict out, const float* __restrict in, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = tanh_f32(in[i]);
}
VELTRANE_AVX512_KERNEL void fast_tanh_avx512(float* __restrict out, const float* __restrict in, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = tanh_f32(in[i]);
}

void std_pow10(float* __restrict out, const float* __restrict in, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = std::pow(10.0f, in[i]);
}
void fast_exp10(float* __restrict out, const float* __restrict in, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = exp10_f32(in[i]);
}
VELTRANE_AVX2_KERNEL void fast_exp10_avx2(float* __restrict out, const float* __restrict in, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = exp10_f32(in[i]);
}
VELTRANE_AVX512_KERNEL void fast_exp10_avx512(float* __restrict out, const float* __restrict in, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = exp10_f32(in[i]);
}

// The transcendental work of one stereo frame: two decibel conversions, then one divide, tanh and
// multiply per channel.
struct Frames {
    std::vector<float> gain_db, clip_db, left, right;
};

template <class Exp10, class Tanh>
inline void frame_math(Frames& f, Exp10 exp10, Tanh tanh) {
    const std::size_t n = f.left.size();
    float* __restrict left = f.left.data();
    float* __restrict right = f.right.data();
    const float* __restrict gain_db = f.gain_db.data();
    const float* __restrict clip_db = f.clip_db.data();
    for (std::size_t i = 0; i < n; ++i) {
        const float g = exp10(gain_db[i] * 0.05f);
        const float t = exp10(clip_db[i] * 0.05f);
        left[i] = tanh(left[i] * g / t) * t;
        right[i] = tanh(right[i] * g / t) * t;
    }
}

void frame_std(Frames& f) {
    frame_math(f, [](float x) { return std::pow(10.0f, x); }, [](float x) { return std::tanh(x); });
}
void frame_fast(Frames& f) { frame_math(f, exp10_f32, tanh_f32); }
VELTRANE_AVX2_KERNEL void frame_fast_avx2(Frames& f) {
    frame_math(f, [](float x) { return exp10_f32(x); }, [](float x) { return tanh_f32(x); });
}

enum class Isa { baseline, avx2, avx512 };

bool supported(Isa isa) {
#if defined(__x86_64__)
    switch (isa) {
    case Isa::avx2: return __builtin_cpu_supports("avx2");
    case Isa::avx512:
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
               __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq");
    default: return true;
    }
#else
    return isa == Isa::baseline;
#endif
}

// Inputs spread over [lo, hi] in a scrambled order, so that neither function sees a smooth ramp.
std::vector<float> spread(float lo, float hi) {
    std::vector<float> v(block_size);
    for (std::size_t i = 0; i < block_size; ++i) {
        const std::size_t k = (i * 389) % block_size;
        v[i] = lo + (hi - lo) * static_cast<float>(k) / static_cast<float>(block_size - 1);
    }
    return v;
}

void run(benchmark::State& state, Kernel kernel, Isa isa, float lo, float hi) {
    if (!supported(isa)) {
        state.SkipWithError("instruction set not available on this processor");
        return;
    }
    const std::vector<float> in = spread(lo, hi);
    std::vector<float> out(block_size);
    for (auto _ : state) {
        kernel(out.data(), in.data(), block_size);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["items"] = static_cast<double>(block_size);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * block_size));
}

void run_frames(benchmark::State& state, void (*kernel)(Frames&), Isa isa) {
    if (!supported(isa)) {
        state.SkipWithError("instruction set not available on this processor");
        return;
    }
    Frames f{std::vector<float>(block_size, 0.0f), std::vector<float>(block_size, -6.0f), spread(-1.0f, 1.0f),
             spread(-0.7f, 0.9f)};
    for (auto _ : state) {
        kernel(f);
        benchmark::ClobberMemory();
    }
    state.counters["items"] = static_cast<double>(block_size);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * block_size));
}

// Arguments of the clipping curve's tanh (x / t up to a few times the threshold) and of the decibel
// conversion (-100 dB to +24 dB, times 0.05).
constexpr float tanh_lo = -8.0f, tanh_hi = 8.0f;
constexpr float exp10_lo = -5.0f, exp10_hi = 1.2f;

void BM_StdTanh(benchmark::State& s) { run(s, std_tanh, Isa::baseline, tanh_lo, tanh_hi); }
void BM_TanhF32(benchmark::State& s) { run(s, fast_tanh, Isa::baseline, tanh_lo, tanh_hi); }
void BM_TanhF32Avx2(benchmark::State& s) { run(s, fast_tanh_avx2, Isa::avx2, tanh_lo, tanh_hi); }
void BM_TanhF32Avx512(benchmark::State& s) { run(s, fast_tanh_avx512, Isa::avx512, tanh_lo, tanh_hi); }
void BM_StdPow10(benchmark::State& s) { run(s, std_pow10, Isa::baseline, exp10_lo, exp10_hi); }
void BM_Exp10F32(benchmark::State& s) { run(s, fast_exp10, Isa::baseline, exp10_lo, exp10_hi); }
void BM_Exp10F32Avx2(benchmark::State& s) { run(s, fast_exp10_avx2, Isa::avx2, exp10_lo, exp10_hi); }
void BM_Exp10F32Avx512(benchmark::State& s) { run(s, fast_exp10_avx512, Isa::avx512, exp10_lo, exp10_hi); }

void BM_StereoFrameStd(benchmark::State& s) { run_frames(s, frame_std, Isa::baseline); }
void BM_StereoFrameF32(benchmark::State& s) { run_frames(s, frame_fast, Isa::baseline); }
void BM_StereoFrameF32Avx2(benchmark::State& s) { run_frames(s, frame_fast_avx2, Isa::avx2); }

BENCHMARK(BM_StdTanh);
BENCHMARK(BM_TanhF32);
BENCHMARK(BM_TanhF32Avx2);
BENCHMARK(BM_TanhF32Avx512);
BENCHMARK(BM_StdPow10);
BENCHMARK(BM_Exp10F32);
BENCHMARK(BM_Exp10F32Avx2);
BENCHMARK(BM_Exp10F32Avx512);
BENCHMARK(BM_StereoFrameStd);
BENCHMARK(BM_StereoFrameF32);
BENCHMARK(BM_StereoFrameF32Avx2);

} // namespace
} // namespace veltrane
