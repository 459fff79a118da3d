#pragma once

#include <cstdint>

namespace veltrane {

class ParamSmoother;
class ScopeProducer;

// The three smoothers the loop advances, once each per sample frame, in this order.
struct ClipSmoothers {
    ParamSmoother& gain;
    ParamSmoother& clip_amount;
    ParamSmoother& softness;
};

// Clips `frames` frames of `channel_count` channels in place and publishes one
// scope frame (channel 0) per frame. No subnormal output: one becomes a zero of
// its sign (flush_subnormal), in the samples and in the frames' post_clip alike.
// The per-frame reference loop.
// [audio-thread] real-time safe: no allocation, lock or system call.
void process_frames_reference(ClipSmoothers smoothers, float* const* channels, std::uint32_t channel_count,
                              std::uint32_t frames, ScopeProducer& scope) noexcept;

} // namespace veltrane
