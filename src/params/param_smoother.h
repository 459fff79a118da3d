#pragma once

#include <atomic>
#include <cstdint>

namespace veltrane {

// Linear ramp of a parameter's plain value, read once per sample frame by the
// processor. Every field is a relaxed 32-bit atomic because the host binding
// retargets and snaps from the main thread while the audio thread may be reading.
class ParamSmoother {
public:
    static constexpr float ramp_ms = 10.0f;

    // [any thread] Jumps to v: no ramp follows.
    void snap(float v) noexcept;
    // [any thread] Starts a 10 ms ramp from the value held now to v.
    void retarget(float sample_rate, float v) noexcept;
    // [audio-thread] real-time safe: no allocation, lock or system call.
    float next_value() noexcept;
    // [audio-thread] What `count` calls of next_value would return, into values[0, count), with
    // the same additions, clamp and landing step, leaving the same state behind: block kernels
    // pay one atomic update per run instead of one per frame.
    // Real-time safe: no allocation, lock or system call.
    void next_values(float* values, std::uint32_t count) noexcept;

    // Number of steps a 10 ms ramp takes at this rate, saturated to 0..UINT32_MAX.
    static std::uint32_t ramp_steps(float sample_rate) noexcept;

    float current() const noexcept { return current_.load(std::memory_order_relaxed); }
    float target() const noexcept { return target_.load(std::memory_order_relaxed); }
    float step_size() const noexcept { return step_size_.load(std::memory_order_relaxed); }
    std::int32_t remaining_steps() const noexcept { return steps_.load(std::memory_order_relaxed); }

private:
    std::atomic<std::int32_t> steps_{0};
    std::atomic<float> step_size_{0.0f};
    std::atomic<float> current_{0.0f};
    std::atomic<float> target_{0.0f};
};

} // namespace veltrane
