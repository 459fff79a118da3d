#pragma once

#include <cstdint>

namespace veltrane {

// Whether `frames` samples from `a` and `frames` samples from `b` share memory. Branch-free:
// |a - b| < bytes is one subtraction and one unsigned comparison, which matters on the audio
// path, where hosts' buffers are tested on every call.
// [audio-thread] real-time safe.
[[gnu::always_inline]] inline bool buffers_overlap(const float* a, const float* b, std::uint32_t frames) noexcept {
    const std::uintptr_t bytes = std::uintptr_t{frames} * sizeof(float);
    const std::uintptr_t gap = reinterpret_cast<std::uintptr_t>(a) - reinterpret_cast<std::uintptr_t>(b);
    return gap + (bytes - 1) < 2 * bytes - 1;
}

} // namespace veltrane
