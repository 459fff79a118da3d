#pragma once

namespace veltrane {

// The clipper's static shaping, shared by the processor and the editor's views
// so that the curve on screen is the curve that is heard. Real-time safe.

// 10^(d * 0.05) above -100 dB; exactly 0 at or below it, and for NaN.
float decibels_to_gain(float decibels) noexcept;

// Blend of a hard clipper and a tanh clipper with the same ceiling t, mixed by
// the softness s. A ceiling of 0 gives silence instead of dividing by zero.
float clip_sample(float x, float threshold, float softness) noexcept;

} // namespace veltrane
