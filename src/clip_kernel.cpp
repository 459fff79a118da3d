#include "clip_kernel.h"

#include "buffer_overlap.h"
#include "clip_curve.h"
#if defined(__x86_64__)
#include "clip_kernel_avx2.h"
#endif
#include "params/param_smoother.h"
#include "scope/channel.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace veltrane {
namespace {

// Frames per run: the stack buffers' size, and at most this many scope frames per ring publication.
constexpr std::uint32_t run_frames = 256;

// Every inner loop runs exactly this many lanes, a fixed trip count that GCC vectorises at -O2 as
// well as -O3 (four SSE, two AVX2 or one AVX-512 vector). A run's last partial group goes through
// the same code on a padded copy, so no frame takes a scalar path.
constexpr std::uint32_t group = 16;

constexpr std::uint32_t padded_length(std::uint32_t count) { return (count + group - 1) / group * group; }

// A gain of exactly 1 (0 dB, the default) leaves the input as it is: multiplying by 1 changes no
// number, not even a subnormal one, and only quietens a signalling NaN, which every path of the
// curve quietens anyway (tanh and the blend return it quietened). The scope's frames, which show
// the driven samples themselves, add -0 instead, which also changes nothing but a signalling NaN.
// The -0 comes from memory the compiler cannot see through, or it would fold the addition away.
[[gnu::always_inline]] inline float opaque(float v) {
    asm("" : "+m"(v));
    return v;
}

enum class Factor { one, any };

// The instruction set a build is compiled for, where its code differs from the others'.
enum class Isa { other, avx2 };

// How tanh is taken for a run (loud, grouped, soft, far, quiet, tiny: see level_of) or for a group
// of frames in a grouped run (soft, far or loud: see group_level).
enum class Level { loud, grouped, soft, far, quiet, tiny };

// Each kind of values drives a sample, forms its quotient x / t and finishes the curve from
// tanh of the quotient, in clip_sample's order.

// The values of a run in which no smoother moves, for a ceiling above 0.
template <Factor gain_kind, Factor threshold_kind>
struct FixedValues {
    static constexpr bool silent = false;
    static constexpr bool has_limits = true; // tiny_limit, soft_limit_bits and far_limit_bits, below
    static constexpr bool unit_gain = gain_kind == Factor::one;
    static constexpr bool unit_threshold = threshold_kind == Factor::one;
    float gain_factor;
    float threshold_factor;
    float softness_value;
    // The sample magnitude at which the quotient |x g / t| is 1; one division for all three limits.
    // At 0 dB of both (the defaults) a constant, and so are the limits below.
    float limit_scale = gain_kind == Factor::one ? (threshold_kind == Factor::one ? 1.0f : threshold_factor)
                                                 : threshold_factor / gain_factor;
    // Below this sample magnitude every quotient is below tanh's polynomial limit; 0.74 rather
    // than 0.75 covers the roundings of the drive, the division and the limit itself.
    std::uint32_t soft_limit_bits = fast_math_detail::to_bits(0.74f * limit_scale);
    // From this sample magnitude on every quotient is at or above that limit; 0.76 covers the same.
    std::uint32_t far_limit_bits = fast_math_detail::to_bits(0.76f * limit_scale);

    [[gnu::always_inline]] float drive(float x, std::size_t) const {
        if constexpr (gain_kind == Factor::one) {
            return x;
        } else {
            return x * gain_factor;
        }
    }
    // Division and multiplication by 1 only quieten a signalling NaN, which tanh quietens anyway.
    [[gnu::always_inline]] float quotient(float x, std::size_t) const {
        if constexpr (threshold_kind == Factor::one) {
            return x;
        } else {
            return x / threshold_factor;
        }
    }
    // Below this sample magnitude every quotient is below 2^-21, where tanh_f32 is the identity;
    // the factor of 2 covers the roundings.
    float tiny_limit() const { return 0x1p-21f * limit_scale; }
    [[gnu::always_inline]] float finish(float x, float tanh_u, std::size_t) const {
        using namespace clip_curve_detail;
        const float soft = threshold_kind == Factor::one ? tanh_u : tanh_u * threshold_factor;
        // t is not 0 here, so clip_sample's final choice always takes the blend.
        return blend(soft, hard_clip(x, threshold_factor), softness_value);
    }
};

// A run at rest with a ceiling of 0 (a clip amount of -100 dB or less): silence.
struct SilentValues {
    static constexpr bool silent = true;
    static constexpr bool has_limits = false;
    float gain_factor;

    [[gnu::always_inline]] float drive(float x, std::size_t) const { return x * gain_factor; }
    [[gnu::always_inline]] float quotient(float, std::size_t) const { return 0.0f; }
    [[gnu::always_inline]] float finish(float, float, std::size_t) const { return 0.0f; }
};

// One value per frame of a run, readable up to its padded length.
struct RampValues {
    static constexpr bool silent = false;
    // Values that change from frame to frame set no limit for a whole run: a ramp's runs are
    // quiet or loud.
    static constexpr bool has_limits = false;
    const float* gain_factors;
    const float* threshold_factors;
    const float* softness_values;

    [[gnu::always_inline]] float drive(float x, std::size_t i) const { return x * gain_factors[i]; }
    [[gnu::always_inline]] float quotient(float x, std::size_t i) const { return x / threshold_factors[i]; }
    [[gnu::always_inline]] float finish(float x, float tanh_u, std::size_t i) const {
        return clip_curve_detail::clip_from_tanh(x, tanh_u, threshold_factors[i], softness_values[i]);
    }
};

// The curve for driven samples `pre`, into `out`. Apart from the driving, so that `out` may be
// restrict: the input it may share memory with has been read in full before.
template <std::uint32_t lanes, Level level, class Values>
[[gnu::always_inline]] inline void finish_group(const float* pre, float* __restrict out, std::size_t first,
                                                Values v) {
    // Kept whole for the vectoriser: fully unrolled, a short group would stay scalar.
#pragma GCC unroll 1
    for (std::uint32_t j = 0; j < lanes; ++j) {
        if constexpr (Values::silent) {
            out[j] = 0.0f;
        } else {
            const float u = v.quotient(pre[j], first + j);
            float tanh_u;
            if constexpr (level == Level::tiny) {
                tanh_u = u;
            } else if constexpr (level == Level::soft) {
                tanh_u = tanh_f32_below_three_quarters(u);
            } else if constexpr (level == Level::far) {
                tanh_u = tanh_f32_from_three_quarters(u);
            } else if constexpr (level == Level::quiet) {
                tanh_u = clip_curve_detail::tanh_skipping_tiny(u);
            } else {
                tanh_u = tanh_f32(u);
            }
            const float y = v.finish(pre[j], tanh_u, first + j);
            if constexpr (level == Level::tiny || level == Level::quiet) {
                out[j] = flush_subnormal(y);
            } else {
                out[j] = y; // never subnormal: see quiet_below
            }
        }
    }
}

// Frames [first, first + lanes) of one channel, from `in` to `out`, which are either the same
// samples (in place) or apart. Channel 0's driven samples also go to `driven`, from which they
// become the run's scope frames; the other channels pass no buffer. A branch around the stores
// rather than a body of code per channel kind keeps the code small.
template <std::uint32_t lanes, Level level, class Values>
[[gnu::always_inline]] inline void clip_group(const float* in, float* out, float* __restrict driven,
                                              std::size_t first, Values v) {
    float pre[lanes];
    for (std::uint32_t j = 0; j < lanes; ++j) {
        pre[j] = v.drive(in[j], first + j);
    }
    if (driven != nullptr) {
        for (std::uint32_t j = 0; j < lanes; ++j) {
            driven[first + j] = pre[j];
        }
    }
    finish_group<lanes, level>(pre, out, first, v);
}

// How a group of a grouped run takes tanh: soft when every quotient stays below tanh's
// polynomial limit, far when every one is at or above it (and no sample is NaN or infinite, whose
// quotients may be NaN), loud otherwise.
template <class Values>
[[gnu::always_inline]] inline Level group_level(const float* samples, const Values& v) {
    using namespace fast_math_detail;
    constexpr std::uint32_t infinity_bits = 0x7f800000u;
    std::uint32_t largest = 0;
    std::uint32_t smallest = ~0u;
    for (std::uint32_t j = 0; j < group; ++j) {
        const std::uint32_t m = to_bits(samples[j]) & ~sign_mask;
        largest = std::max(largest, m);
        smallest = std::min(smallest, m);
    }
    if (largest < v.soft_limit_bits) {
        return Level::soft;
    }
    return smallest >= v.far_limit_bits && largest < infinity_bits ? Level::far : Level::loud;
}

#if defined(__x86_64__)
// The runs that the AVX2 build clips with its own loops (clip_kernel_avx2.h) when they are long
// enough: those whose values hold still, except where every sample is tiny or some are quiet.
template <Isa isa, Level level, class Values>
inline constexpr bool avx2_fixed = isa == Isa::avx2 && Values::has_limits &&
                                   (level == Level::grouped || level == Level::soft || level == Level::far);

template <Level level>
inline constexpr clip_kernel_avx2::Half avx2_half = level == Level::soft  ? clip_kernel_avx2::Half::below
                                                    : level == Level::far ? clip_kernel_avx2::Half::from
                                                                          : clip_kernel_avx2::Half::each;

template <class Values>
[[gnu::always_inline]] inline clip_kernel_avx2::FixedCurve avx2_curve(const Values& v) {
    return {v.gain_factor, v.threshold_factor, v.softness_value};
}
#endif

// A channel's frames of one run, a group at a time. The last, partial group goes through the same
// code on a padded copy, so that the group's body is compiled once per channel loop; a run of at
// most four frames (a block of one frame, say) takes one short vector instead of a whole group.
// In a grouped run each group whose quotients all stay below 0.75 skips the exponential half of
// tanh on its own, and each whose quotients all reach it skips the polynomial half: audio's level
// mostly changes slowly next to a group's length, so the branches are mostly predicted.
template <Isa isa, Level level, class Values>
[[gnu::always_inline]] inline void clip_channel(const float* in, float* out, std::uint32_t count, float* driven,
                                                Values v) {
#if defined(__x86_64__)
    if constexpr (avx2_fixed<isa, level, Values>) {
        if (count > clip_kernel_avx2::generic_up_to) {
            clip_kernel_avx2::clip_channel<avx2_half<level>, Values::unit_gain, Values::unit_threshold, run_frames>(
                in, out, count, driven, avx2_curve(v));
            return;
        }
    }
#endif
    constexpr Level whole_run = level == Level::grouped ? Level::loud : level;
    constexpr std::uint32_t short_group = 4;
    if (count <= short_group) {
        float padded[short_group];
        for (std::uint32_t j = 0; j < short_group; ++j) {
            padded[j] = j < count ? in[j] : 0.0f;
        }
        clip_group<short_group, whole_run>(padded, padded, driven, 0, v);
        std::copy(padded, padded + count, out);
        return;
    }
    const std::uint32_t whole = count / group * group;
    for (std::uint32_t i = 0; i < whole; i += group) {
        if constexpr (level == Level::grouped) {
            const Level spread = group_level(in + i, v);
            if (spread == Level::soft) {
                clip_group<group, Level::soft>(in + i, out + i, driven, i, v);
                continue;
            }
            if (spread == Level::far) {
                clip_group<group, Level::far>(in + i, out + i, driven, i, v);
                continue;
            }
        }
        clip_group<group, whole_run>(in + i, out + i, driven, i, v);
    }
    if (whole < count) {
        alignas(64) float padded[group];
        const std::uint32_t rest = count - whole;
        std::copy(in + whole, in + count, padded);
        std::fill(padded + rest, padded + group, 0.0f);
        clip_group<group, whole_run>(padded, padded, driven, whole, v);
        std::copy(padded, padded + rest, out + whole);
    }
}

// A run's loudest and softest samples decide how tanh is taken. Only the speed depends on this:
// every level gives the same bits.
//  - tiny: every quotient is so small that tanh_f32 would return it unchanged (reverb tails,
//    fades and denormal noise), so tanh is skipped;
//  - soft: no sample is quiet (below) and every quotient stays below 0.75, where tanh_f32 takes
//    only its polynomial (soft passages, tracks with headroom), so its exponential half is skipped;
//  - quiet: a nonzero sample is so small that, at the gains and ceilings the parameters allow (a
//    quotient as small as x / 16 at -24 dB of gain), a product inside tanh_f32 could turn
//    subnormal (u^3 / 3 does below 2^-41), which costs many processors a microcode assist per
//    operation; tanh_skipping_tiny avoids that, a few operations per sample dearer;
//  - far: every nonzero quotient is at or above 0.75 (a loud passage held into the ceiling, in a
//    small block), so the polynomial half is skipped;
//  - grouped: the rest of the runs whose values hold still, so each group of frames is checked on
//    its own (group_level): a clipper's usual work is a signal whose peaks reach the ceiling and
//    whose level moves slowly next to a group, so most groups take only one half of tanh. The
//    check costs a little per group, and where a signal crosses 0.75 from group to group its
//    branch is mispredicted;
//  - loud: runs in which a smoother moves, whose quotients have no limit for the whole run. Zero
//    is not quiet: it makes no subnormals, and digital silence is common.
// Only tiny and quiet runs can have a subnormal result to flush. Elsewhere every nonzero sample is
// at least 2^-36 and every gain and ceiling is 0 or at least 10^-5 (decibels_to_gain gives 0 from
// -100 dB down), so a result is 0 or the blend of two values of magnitude min(|x g|, t) or a
// little less, far above the smallest normal (2^-126): the other levels skip the flush.
inline constexpr float quiet_below = 0x1p-36f;

template <class Values>
[[gnu::always_inline]] inline Level level_of(const float* const* inputs, std::uint32_t channel_count,
                                             std::uint32_t offset, std::uint32_t count, const Values& v) {
    using namespace fast_math_detail;
    std::uint32_t smallest = ~0u;
    std::uint32_t largest = 0;
    // Zero wraps to the largest of the smallest, and NaN is larger than any number.
    std::uint32_t c = 0;
    // Channels in pairs, both in one loop: half the loops, and half the folds of vector lanes
    // into one value, each a chain of shuffles that the clipping waits for.
    for (; c + 2 <= channel_count; c += 2) {
        const float* first = inputs[c] + offset;
        const float* second = inputs[c + 1] + offset;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t m = to_bits(first[i]) & ~sign_mask;
            const std::uint32_t k = to_bits(second[i]) & ~sign_mask;
            smallest = std::min(smallest, std::min(m - 1u, k - 1u));
            largest = std::max(largest, std::max(m, k));
        }
    }
    if (c < channel_count) {
        const float* samples = inputs[c] + offset;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t m = to_bits(samples[i]) & ~sign_mask;
            smallest = std::min(smallest, m - 1u);
            largest = std::max(largest, m);
        }
    }
    if constexpr (Values::has_limits) {
        if (largest < to_bits(v.tiny_limit())) {
            return Level::tiny;
        }
    }
    if (smallest < to_bits(quiet_below) - 1u) {
        return Level::quiet;
    }
    if constexpr (Values::has_limits) {
        if (largest < v.soft_limit_bits) {
            return Level::soft;
        }
        // Zero, ignored here, is exact in tanh's far half too.
        constexpr std::uint32_t infinity_bits = 0x7f800000u;
        if (smallest >= v.far_limit_bits - 1u && largest < infinity_bits) {
            return Level::far;
        }
        return Level::grouped;
    }
    return Level::loud;
}

// Channel 0's scope frames of a run, written straight into the ring's free slots. Adding -0
// quietens a signalling NaN that a gain of 1 left in the driven samples, as the multiplication
// would have.
[[gnu::always_inline]] inline void write_frames(ScopeFrame* __restrict out, std::uint32_t count,
                                                const float* __restrict pre, const float* __restrict post) {
    const float minus_zero = opaque(-0.0f);
    for (std::uint32_t i = 0; i < count; ++i) {
        out[i] = ScopeFrame{pre[i] + minus_zero, post[i]};
    }
}

// Channel 0's scope frames of a run, from its driven samples and its output. A full ring keeps the
// leading frames that fit and drops the rest, as frame-by-frame pushes would, and frames that
// would be dropped are never built; the audio is unaffected. A full ring, as with the editor
// closed, has no first piece and so no second.
[[gnu::always_inline]] inline void publish_frames(ScopeProducer& scope, std::uint32_t count, const float* driven,
                                                  const float* post) {
    const ScopeRing::Reservation slots = scope.reserve(count);
    if (slots.first_count != 0) {
        write_frames(slots.first, static_cast<std::uint32_t>(slots.first_count), driven, post);
        write_frames(slots.second, static_cast<std::uint32_t>(slots.second_count), driven + slots.first_count,
                     post + slots.first_count);
        scope.publish(slots.size());
    }
}

template <Isa isa, Level level, class Values>
[[gnu::always_inline]] inline void clip_channels(const float* const* inputs, float* const* outputs,
                                                 std::uint32_t channel_count, std::uint32_t offset,
                                                 std::uint32_t count, float* driven, ScopeProducer& scope,
                                                 Values v) {
    float* const first = outputs[0] + offset;
    clip_channel<isa, level>(inputs[0] + offset, first, count, driven, v);
    publish_frames(scope, count, driven, first);
    for (std::uint32_t c = 1; c < channel_count; ++c) {
        clip_channel<isa, level>(inputs[c] + offset, outputs[c] + offset, count, nullptr, v);
    }
}

// Whether a channel's input overlaps the output of a channel before it: only when channels
// share memory in place, since an input is its own output or apart from every output.
[[gnu::always_inline]] inline bool reads_an_earlier_output(const float* const* inputs, float* const* outputs,
                                                           std::uint32_t channel_count, std::uint32_t offset,
                                                           std::uint32_t count) {
    if (channel_count == 2) {
        return buffers_overlap(inputs[1] + offset, outputs[0] + offset, count); // the usual stereo call
    }
    for (std::uint32_t c = 1; c < channel_count; ++c) {
        for (std::uint32_t d = 0; d < c; ++d) {
            if (buffers_overlap(inputs[c] + offset, outputs[d] + offset, count)) {
                return true;
            }
        }
    }
    return false;
}

// Every channel of one run (channel_count >= 1), with its scope frames published once. A channel
// is finished before the next starts; each sample still sees channel 0 before channel 1, as in
// the per-frame loop, so even two channels sharing one buffer in place come out the same.
template <Isa isa, class Values>
[[gnu::always_inline]] inline void clip_run(const float* const* inputs, float* const* outputs,
                                            std::uint32_t channel_count,
                                            std::uint32_t offset, std::uint32_t count, Values v,
                                            ScopeProducer& scope) {
    alignas(64) float driven[run_frames];
    if constexpr (Values::silent) {
        clip_channels<isa, Level::loud>(inputs, outputs, channel_count, offset, count, driven, scope, v);
        return;
    }
    // A later channel that reads what an earlier one wrote (in place in one buffer) cannot have
    // its level judged from the samples before that: it takes the quiet path, right for any.
    const bool shared = channel_count > 1 && reads_an_earlier_output(inputs, outputs, channel_count, offset, count);
    const std::uint32_t judged = shared ? 1 : channel_count;
    // Only the levels a kind of values can reach are compiled for it.
    switch (level_of(inputs, judged, offset, count, v)) {
    case Level::tiny:
        if constexpr (Values::has_limits) {
            clip_channels<isa, Level::tiny>(inputs, outputs, judged, offset, count, driven, scope, v);
        }
        break;
    case Level::soft:
        if constexpr (Values::has_limits) {
            clip_channels<isa, Level::soft>(inputs, outputs, judged, offset, count, driven, scope, v);
        }
        break;
    case Level::quiet:
        clip_channels<isa, Level::quiet>(inputs, outputs, judged, offset, count, driven, scope, v);
        break;
    case Level::loud:
        if constexpr (!Values::has_limits) {
            clip_channels<isa, Level::loud>(inputs, outputs, judged, offset, count, driven, scope, v);
        }
        break;
    case Level::grouped:
        if constexpr (Values::has_limits) {
            clip_channels<isa, Level::grouped>(inputs, outputs, judged, offset, count, driven, scope, v);
        }
        break;
    case Level::far:
        if constexpr (Values::has_limits) {
            clip_channels<isa, Level::far>(inputs, outputs, judged, offset, count, driven, scope, v);
        }
        break;
    }
    for (std::uint32_t c = judged; c < channel_count; ++c) {
        clip_channel<isa, Level::quiet>(inputs[c] + offset, outputs[c] + offset, count, nullptr, v);
    }
}

// A run in which at least one smoother moves: every frame has its own values, and each frame's
// two decibel conversions happen as in the per-frame loop.
template <Isa isa>
[[gnu::always_inline]] inline void ramping_run(ClipSmoothers smoothers, const float* const* inputs,
                                               float* const* outputs, std::uint32_t channel_count, std::uint32_t offset,
                                               std::uint32_t count, ScopeProducer& scope) {
    alignas(64) float gain_db[run_frames];
    alignas(64) float clip_db[run_frames];
    alignas(64) float softness[run_frames];
    smoothers.gain.next_values(gain_db, count);
    smoothers.clip_amount.next_values(clip_db, count);
    smoothers.softness.next_values(softness, count);
    if (channel_count == 0) {
        return;
    }
    // The padding lanes repeat the last frame's values; their results are never stored.
    const std::uint32_t padded = padded_length(count);
    std::fill(gain_db + count, gain_db + padded, gain_db[count - 1]);
    std::fill(clip_db + count, clip_db + padded, clip_db[count - 1]);
    std::fill(softness + count, softness + padded, softness[count - 1]);

    alignas(64) float gain[run_frames];
    alignas(64) float threshold[run_frames];
    for (std::uint32_t i = 0; i < padded; i += group) {
        for (std::uint32_t j = 0; j < group; ++j) {
            gain[i + j] = clip_curve_detail::decibels_to_gain(gain_db[i + j]);
            threshold[i + j] = clip_curve_detail::decibels_to_gain(clip_db[i + j]);
        }
    }
    clip_run<isa>(inputs, outputs, channel_count, offset, count, RampValues{gain, threshold, softness}, scope);
}

// The values while no smoother moves: next_value would return each target and change nothing,
// so the values and both conversions hold for a whole run.
struct RestingValues {
    float gain;
    float threshold;
    float softness;
};

[[gnu::always_inline]] inline RestingValues resting_values(const ClipSmoothers& smoothers) {
    const float gain_db = smoothers.gain.target();
    const float clip_db = smoothers.clip_amount.target();
    const float softness = smoothers.softness.target();
    // At 0 dB, the default of both, no conversion: decibels_to_gain(±0) is exactly 1. One test of
    // both: a value is ±0 exactly when its bits are, the sign apart.
    if (((fast_math_detail::to_bits(gain_db) | fast_math_detail::to_bits(clip_db)) << 1) == 0) {
        return {1.0f, 1.0f, softness};
    }
    // Both conversions in one short vector, so that a block of one frame waits for one exponential.
    const float decibels[4] = {gain_db, clip_db, 0.0f, 0.0f};
    float factors[4];
    for (std::uint32_t j = 0; j < 4; ++j) {
        factors[j] = clip_curve_detail::decibels_to_gain(decibels[j]);
    }
    return {factors[0], factors[1], softness};
}

// A run in which no smoother moves.
template <Isa isa>
[[gnu::always_inline]] inline void fixed_run(ClipSmoothers smoothers, const float* const* inputs,
                                             float* const* outputs, std::uint32_t channel_count, std::uint32_t offset,
                                             std::uint32_t count, ScopeProducer& scope) {
    const auto [gain, threshold, softness] = resting_values(smoothers);
    if (threshold == 0.0f) {
        clip_run<isa>(inputs, outputs, channel_count, offset, count, SilentValues{gain}, scope);
    } else if (gain == 1.0f && threshold == 1.0f) {
        const FixedValues<Factor::one, Factor::one> v{gain, threshold, softness};
        clip_run<isa>(inputs, outputs, channel_count, offset, count, v, scope);
    } else if (gain == 1.0f) {
        const FixedValues<Factor::one, Factor::any> v{gain, threshold, softness};
        clip_run<isa>(inputs, outputs, channel_count, offset, count, v, scope);
    } else if (threshold == 1.0f) {
        const FixedValues<Factor::any, Factor::one> v{gain, threshold, softness};
        clip_run<isa>(inputs, outputs, channel_count, offset, count, v, scope);
    } else {
        const FixedValues<Factor::any, Factor::any> v{gain, threshold, softness};
        clip_run<isa>(inputs, outputs, channel_count, offset, count, v, scope);
    }
}

// The whole block, in runs of at most run_frames frames. A run ends where the longest ramp lands,
// so that the frames after it take the fixed-value path.
template <Isa isa>
[[gnu::always_inline]] inline void process_block(ClipSmoothers smoothers, const float* const* inputs,
                                                 float* const* outputs, std::uint32_t channel_count, std::uint32_t frames,
                                                 ScopeProducer& scope) {
    std::uint32_t done = 0;
    while (done < frames) {
        const std::int32_t ramp = std::max({smoothers.gain.remaining_steps(), smoothers.clip_amount.remaining_steps(),
                                            smoothers.softness.remaining_steps()});
        std::uint32_t count = std::min(frames - done, run_frames);
        if (ramp > 0) {
            count = std::min(count, static_cast<std::uint32_t>(ramp));
            ramping_run<isa>(smoothers, inputs, outputs, channel_count, done, count, scope);
        } else if (channel_count == 0) {
            return; // nothing moves, nothing is written, nothing is published
        } else {
            fixed_run<isa>(smoothers, inputs, outputs, channel_count, done, count, scope);
        }
        done += count;
    }
}

// The instruction-set builds. Floating-point contraction is off for the whole project, so builds
// whose targets have FMA (AVX2 and AVX-512 here, every arm64 processor) round every product and
// sum separately as the x86-64 baseline does. flatten pulls the curve into each build, compiled
// for that build's target. On arm64 the baseline is the only build: Advanced SIMD (NEON) belongs
// to every arm64 processor, so its loops are vectorised with it.

[[gnu::flatten]] void process_baseline(const ClipSmoothers& smoothers, const float* const* inputs,
                                       float* const* outputs, std::uint32_t channel_count, std::uint32_t frames,
                                       ScopeProducer& scope) noexcept {
    process_block<Isa::other>(smoothers, inputs, outputs, channel_count, frames, scope);
}

#if defined(__x86_64__)

[[gnu::target("avx2,fma"), gnu::flatten, gnu::noinline]] void process_avx2_block(
    const ClipSmoothers& smoothers, const float* const* inputs, float* const* outputs, std::uint32_t channel_count,
    std::uint32_t frames, ScopeProducer& scope) {
    process_block<Isa::avx2>(smoothers, inputs, outputs, channel_count, frames, scope);
}

// A short stereo block at rest, the usual call of a host that runs small buffers, with a ceiling
// above 0 and channel 1 not reading channel 0's output: both channels in one pass (clip_pair).
// Kept apart from the flattened kernel: taken inside it, after its stack frame and set-up, a
// 32-frame call took a sixth longer. False, with nothing done, for any other block.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline bool process_avx2_pair(const ClipSmoothers& smoothers,
                                                                              const float* const* inputs,
                                                                              float* const* outputs,
                                                                              std::uint32_t frames,
                                                                              ScopeProducer& scope) {
    using namespace clip_kernel_avx2;
    if (frames < 8 || frames > pair_up_to ||
        (smoothers.gain.remaining_steps() | smoothers.clip_amount.remaining_steps() |
         smoothers.softness.remaining_steps()) > 0 ||
        reads_an_earlier_output(inputs, outputs, 2, 0, frames)) {
        return false;
    }
    const auto [gain, threshold, softness] = resting_values(smoothers);
    if (threshold == 0.0f) {
        return false;
    }
    alignas(32) float driven[pair_up_to];
    const FixedCurve curve{gain, threshold, softness};
    if (gain == 1.0f && threshold == 1.0f) {
        clip_pair<true, true>(inputs[0], inputs[1], outputs[0], outputs[1], frames, driven, curve);
    } else if (gain == 1.0f) {
        clip_pair<true, false>(inputs[0], inputs[1], outputs[0], outputs[1], frames, driven, curve);
    } else if (threshold == 1.0f) {
        clip_pair<false, true>(inputs[0], inputs[1], outputs[0], outputs[1], frames, driven, curve);
    } else {
        clip_pair<false, false>(inputs[0], inputs[1], outputs[0], outputs[1], frames, driven, curve);
    }
    publish_frames(scope, frames, driven, outputs[0]);
    return true;
}

[[gnu::target("avx2,fma")]] void process_avx2(const ClipSmoothers& smoothers, const float* const* inputs,
                                              float* const* outputs, std::uint32_t channel_count,
                                              std::uint32_t frames, ScopeProducer& scope) noexcept {
    if (channel_count == 2 && process_avx2_pair(smoothers, inputs, outputs, frames, scope)) {
        return;
    }
    process_avx2_block(smoothers, inputs, outputs, channel_count, frames, scope);
}

[[gnu::target("avx2,fma,avx512f,avx512vl,avx512bw,avx512dq,avx512cd"), gnu::flatten]] void process_avx512(
    const ClipSmoothers& smoothers, const float* const* inputs, float* const* outputs, std::uint32_t channel_count,
    std::uint32_t frames, ScopeProducer& scope) noexcept {
    process_block<Isa::other>(smoothers, inputs, outputs, channel_count, frames, scope);
}

bool has_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

bool has_avx512() {
    return has_avx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512cd");
}

// Filled in when the library loads, before any processing call can arrive. Each build is named
// after the instruction set it needs.
const std::array<ClipKernelBuild, 3> builds = {{
    {"sse2", process_baseline, true},
    {"avx2", process_avx2, has_avx2()},
    {"avx512", process_avx512, has_avx512()},
}};

#else

const std::array<ClipKernelBuild, 1> builds = {{
    {"neon", process_baseline, true},
}};

#endif

// The fastest supported build, or the one VELTRANE_KERNEL names where this processor supports it,
// so that benchmarks and tests can measure a smaller instruction set's build on a larger
// processor. Read once, when the library loads; any other value is ignored.
const ClipKernelBuild& chosen_build() {
    const ClipKernelBuild* chosen = &builds.front();
    for (const ClipKernelBuild& build : builds) {
        if (build.supported) {
            chosen = &build;
        }
    }
    if (const char* wanted = std::getenv("VELTRANE_KERNEL")) {
        for (const ClipKernelBuild& build : builds) {
            if (build.supported && std::strcmp(build.name, wanted) == 0) {
                chosen = &build;
            }
        }
    }
    return *chosen;
}

const ClipKernelBuild& active = chosen_build();

} // namespace

namespace clip_kernel_detail {
const ClipKernel active_run = active.run;
} // namespace clip_kernel_detail

std::span<const ClipKernelBuild> clip_kernel_builds() noexcept { return builds; }

const ClipKernelBuild& active_clip_kernel_build() noexcept { return active; }

} // namespace veltrane
