#pragma once

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace veltrane::bench {

// What the process-call benchmarks feed every plug-in, ours and the peers: a second of a 110 Hz
// sine at +6 dBFS plus a little noise in each of two channels, read a block at a time and looped,
// with the output in buffers of its own, so the input never needs restoring.
class HostSignal {
public:
    static constexpr double sample_rate = 48000.0;
    static constexpr std::uint32_t frames = 48000;
    static constexpr std::uint32_t largest_block = 4096;

    HostSignal() {
        std::uint32_t seed = 1;
        for (std::vector<float>& channel : channels_) {
            channel.resize(frames + largest_block);
            for (std::size_t i = 0; i < channel.size(); ++i) {
                seed = seed * 1664525u + 1013904223u;
                const float noise = 0.01f * (static_cast<float>(seed >> 8) * 0x1p-23f - 1.0f);
                channel[i] = 2.0f * std::sin(static_cast<float>(i % frames) * (6.2831853f * 110.0f / 48000.0f)) +
                             noise;
            }
        }
    }

    float* at(int channel, std::uint32_t position) { return channels_[channel].data() + position; }

    // The start of the block after one of `block` frames that starts at `position`.
    static std::uint32_t next(std::uint32_t position, std::uint32_t block) {
        return position + block < frames ? position + block : 0;
    }

private:
    std::vector<float> channels_[2];
};

// Hosts run their audio threads with subnormals flushed and read as zero; a benchmark that
// compares plug-ins runs each of them so. Scoped: the kernel benchmarks that measure subnormal
// input need them as they are.
class HostFloatMode {
public:
    HostFloatMode() {
#if defined(__x86_64__) || defined(__i386__)
        saved_ = _mm_getcsr();
        _mm_setcsr(saved_ | flush_to_zero | denormals_are_zero);
#endif
    }
    ~HostFloatMode() {
#if defined(__x86_64__) || defined(__i386__)
        _mm_setcsr(saved_);
#endif
    }
    HostFloatMode(const HostFloatMode&) = delete;
    HostFloatMode& operator=(const HostFloatMode&) = delete;

private:
    static constexpr unsigned flush_to_zero = 0x8000;
    static constexpr unsigned denormals_are_zero = 0x0040;
    [[maybe_unused]] unsigned saved_ = 0;
};

inline void set_frames(benchmark::State& state, std::uint32_t frames) {
    state.counters["items"] = static_cast<double>(frames);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * frames));
}

} // namespace veltrane::bench
