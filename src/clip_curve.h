#pragma once

#include "fast_math.h"

namespace veltrane {

// The clipper's static shaping, shared by the processor, its block kernels and
// the editor's views, so that the curve on screen is the curve that is heard.
// [audio-thread] real-time safe: no allocation, lock or system call.

// 10^(d * 0.05) above -100 dB; exactly 0 at or below it, and for NaN.
float decibels_to_gain(float decibels) noexcept;

// Blend of a hard clipper and a tanh clipper with the same ceiling t, mixed by
// the softness s. A ceiling of 0 gives silence instead of dividing by zero.
float clip_sample(float x, float threshold, float softness) noexcept;

// The single definition of both functions, written without branches so that
// block kernels inline it into loops that vectorise. Only IEEE single-precision
// arithmetic and bit blends: every instruction set gets the same bits. Kernels
// may use the pieces of clip_sample on their own, in the same order.
namespace clip_curve_detail {

[[gnu::always_inline]] inline float decibels_to_gain(float decibels) noexcept {
    return fast_math_detail::select(decibels > -100.0f, exp10_f32(decibels * 0.05f), 0.0f);
}

// The hard clipper: x limited to [-t, t]. A NaN x fails both comparisons and stays NaN. Both
// choices are between plain values, so vectorised loops get maximum and minimum instructions.
[[gnu::always_inline]] inline float hard_clip(float x, float threshold) noexcept {
    const float low = x < -threshold ? -threshold : x;
    return low > threshold ? threshold : low;
}

// The mix of the two clippers, in exactly this order: subtract, multiply, add.
[[gnu::always_inline]] inline float blend(float soft, float hard, float softness) noexcept {
    return (soft - hard) * softness + hard;
}

// The curve once tanh(x / t) is known: scale, hard clip and blend, as clip_sample does them.
[[gnu::always_inline]] inline float clip_from_tanh(float x, float tanh_of_quotient, float threshold,
                                                   float softness) noexcept {
    const float y = blend(tanh_of_quotient * threshold, hard_clip(x, threshold), softness);
    return fast_math_detail::select(threshold == 0.0f, 0.0f, y);
}

[[gnu::always_inline]] inline float clip_sample(float x, float threshold, float softness) noexcept {
    return clip_from_tanh(x, tanh_f32(x / threshold), threshold, softness);
}

// Below this magnitude tanh_f32(u) is u itself: checked for every float up to 2^-12.
inline constexpr float tanh_is_identity_below = 0x1p-20f;

[[gnu::always_inline]] inline bool is_tiny(float u) noexcept {
    using namespace fast_math_detail;
    return from_bits(to_bits(u) & ~sign_mask) < tanh_is_identity_below;
}

// tanh_f32(u), the same bits, for kernels whose quotients may be subnormal: tiny ones skip its
// forty-odd multiplications, which on many processors fall back to microcode when they meet a
// subnormal (flushing subnormals to zero would avoid that only by changing the results). The
// skip costs a few operations per sample, so kernels take this path only where it is needed.
[[gnu::always_inline]] inline float tanh_skipping_tiny(float u) noexcept {
    using fast_math_detail::select;
    const bool tiny = is_tiny(u);
    return select(tiny, u, tanh_f32(select(tiny, 0.0f, u)));
}

} // namespace clip_curve_detail

} // namespace veltrane
