#pragma once

#include "process_loop.h"

#include <cstdint>
#include <span>

namespace veltrane {

using ClipKernel = void (*)(const ClipSmoothers&, const float* const*, float* const*, std::uint32_t, std::uint32_t,
                            ScopeProducer&) noexcept;

namespace clip_kernel_detail {
// The build process_frames runs, chosen when the library loads.
extern const ClipKernel active_run;
} // namespace clip_kernel_detail

// Clips `frames` frames of `channel_count` channels from `inputs` into `outputs`
// and publishes one scope frame (channel 0) per frame, with the same output bits,
// smoother positions and ring contents as process_frames_reference run in place
// on a copy of the input, but a run of frames at a time: vectorised, and with one
// ring publication per run. Each channel's input is its own output (in place,
// where channels may even share one buffer, as in the reference loop) or memory
// that no output overlaps; inputs may share memory with each other. Runs the
// fastest build this processor supports (see clip_kernel_builds), chosen once when the library loads;
// inline, so that a caller reaches it with one call.
// [audio-thread] real-time safe: no allocation, lock or system call.
inline void process_frames(const ClipSmoothers& smoothers, const float* const* inputs, float* const* outputs,
                           std::uint32_t channel_count, std::uint32_t frames, ScopeProducer& scope) noexcept {
    clip_kernel_detail::active_run(smoothers, inputs, outputs, channel_count, frames, scope);
}

// One instruction-set build of the kernel; tests call each one this processor can run.
struct ClipKernelBuild {
    const char* name;
    ClipKernel run;
    bool supported;
};

// Every build, the architecture's baseline first. process_frames runs the last supported one, or
// the supported one that the environment variable VELTRANE_KERNEL names ("sse2", "avx2" or
// "avx512" on x86-64; "neon" is arm64's only build), read when the library loads.
std::span<const ClipKernelBuild> clip_kernel_builds() noexcept;

// The build process_frames runs on this processor.
const ClipKernelBuild& active_clip_kernel_build() noexcept;

} // namespace veltrane
