/*
 * Applies gain and clipping in place, one frame at a time, and feeds the scope from the first
 * channel. The three smoothers advance once per frame, so all channels of a frame share the same
 * gain, threshold and softness.
 */
#include "process_loop.h"

#include "clip_curve.h"
#include "params/param_smoother.h"
#include "scope/channel.h"

namespace veltrane {

void process_frames_reference(ClipSmoothers smoothers, float* const* channels, std::uint32_t channel_count,
                              std::uint32_t frames, ScopeProducer& scope) noexcept {
    for (std::uint32_t i = 0; i < frames; ++i) {
        const float gain_db = smoothers.gain.next_value();
        const float clip_db = smoothers.clip_amount.next_value();
        const float softness = smoothers.softness.next_value();
        const float gain = decibels_to_gain(gain_db);
        const float threshold = decibels_to_gain(clip_db);
        // Checked after the smoothers have advanced, so ramps keep their timing even without
        // channels.
        if (channel_count == 0) {
            continue;
        }
        // Taken before the sample is overwritten, since the scope needs both levels.
        const float pre = channels[0][i] * gain;
        const float post = flush_subnormal(clip_sample(pre, threshold, softness));
        channels[0][i] = post;
        for (std::uint32_t c = 1; c < channel_count; ++c) {
            channels[c][i] = flush_subnormal(clip_sample(channels[c][i] * gain, threshold, softness));
        }
        // A full ring drops the frame; the audio is unaffected.
        (void)scope.push({pre, post});
    }
}

} // namespace veltrane
