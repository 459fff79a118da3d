/*
 * Wraps the header's always-inlined curve in ordinary functions that callers can link to.
 */
#include "clip_curve.h"

namespace veltrane {

float decibels_to_gain(float decibels) noexcept { return clip_curve_detail::decibels_to_gain(decibels); }

float clip_sample(float x, float threshold, float softness) noexcept {
    // Without the namespace qualifier this would call itself.
    return clip_curve_detail::clip_sample(x, threshold, softness);
}

} // namespace veltrane
