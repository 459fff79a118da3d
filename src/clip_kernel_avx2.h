#pragma once

// The AVX2 build's loops for runs whose values hold still: the operations of tanh_f32 and of the
// curve in their order, on eight lanes at a time, so the same bits as every other build. Written
// with intrinsics rather than left to the vectoriser, because with sixteen 256-bit registers and
// sixteen frames per group the generic loop spills and reloads its constants every group, folds
// each group down to one value twice to choose tanh's half, and runs each vector as one chain of
// some seventy cycles of dependent operations (division included), far more than the processor's
// schedulers can overlap. Here:
//  - each vector of eight frames chooses its half of tanh from one comparison and a mask test;
//    with half the frames per choice, half as many sit in a group that needs both halves;
//  - the curve's values and tanh's constants stay in registers or memory operands;
//  - runs go through three passes over stack buffers, each pass's chains short; soft runs,
//    whose chains are short anyway, take each vector in one pass. Short runs are left to the
//    generic loop (generic_up_to), except short stereo blocks at rest, the usual call of a host
//    running small buffers, which take both channels at once in two short passes (clip_pair).
// Only x86-64 builds include this header; it needs no more than the compiler's <immintrin.h>,
// which MinGW provides too, and each function carries its own target, so that the file compiles
// without -mavx2. The helpers are inline without always_inline, so that clip_channel, compiled
// for AVX2 itself, takes them in.

#include "clip_curve.h"
#include "fast_math.h"

#include <immintrin.h>

#include <bit>
#include <cstdint>

namespace veltrane::clip_kernel_avx2 {

// How the vectors of a run take tanh: each its own half (a grouped run), or the half that the
// whole run is known to need. A run known to need the exponential half throughout still lets
// every vector choose (see clip_channel); only below changes the loop.
enum class Half { each, below, from };

// What a fixed run's curve needs, for a ceiling above 0.
struct FixedCurve {
    float gain;
    float threshold;
    float softness;
};

#define VELTRANE_AVX2_INLINE [[gnu::target("avx2,fma")]] inline

VELTRANE_AVX2_INLINE __m256 splat(float v) { return _mm256_set1_ps(v); }

// fast_math_detail::tanh_below_three_quarters. The polynomial is odd and rounding to nearest is
// symmetric, so taken on a signed quotient it gives tanh's sign along with the bits of the
// magnitude's result, and a NaN keeps its sign and payload as it would: no sign to restore after.
VELTRANE_AVX2_INLINE __m256 tanh_below(__m256 u) {
    using namespace fast_math_detail;
    const __m256 z = _mm256_mul_ps(u, u);
    const __m256 z2 = _mm256_mul_ps(z, z);
    const __m256 p3 = _mm256_add_ps(splat(tanh_t3), _mm256_mul_ps(z, splat(tanh_t5)));
    const __m256 p7 = _mm256_add_ps(splat(tanh_t7), _mm256_mul_ps(z, splat(tanh_t9)));
    const __m256 p11 = _mm256_add_ps(splat(tanh_t11), _mm256_mul_ps(z, splat(tanh_t13)));
    const __m256 upper = _mm256_add_ps(p7, _mm256_mul_ps(z2, p11));
    const __m256 correction = _mm256_mul_ps(z, _mm256_add_ps(p3, _mm256_mul_ps(z2, upper)));
    return _mm256_add_ps(u, _mm256_mul_ps(u, correction));
}

// fast_math_detail::tanh_from_three_quarters, in three stages whose results pass through memory
// (see clip_channel): FarStart, far_sum and far_finish.
struct FarStart {
    __m256 r_hi;
    __m256 r;
    __m256 n_lo;
    __m256 twice_scale;
};

VELTRANE_AVX2_INLINE FarStart far_start(__m256 a) {
    using namespace fast_math_detail;
    const __m256 clamped = _mm256_castsi256_ps(
        _mm256_min_epu32(_mm256_castps_si256(a), _mm256_set1_epi32(static_cast<int>(tanh_clamp_bits))));
    const __m256 y = _mm256_add_ps(clamped, clamped);
    const __m256 shifter = splat(tanh_biased_shifter);
    const __m256 shifted = _mm256_add_ps(_mm256_mul_ps(clamped, splat(tanh_twice_log2e)), shifter);
    const __m256 n = _mm256_sub_ps(shifted, shifter);
    const __m256 twice_scale = _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_castps_si256(shifted), 23));
    const __m256 r_hi = _mm256_sub_ps(y, _mm256_mul_ps(n, splat(tanh_ln2_hi)));
    const __m256 n_lo = _mm256_mul_ps(n, splat(tanh_ln2_lo));
    return {r_hi, _mm256_sub_ps(r_hi, n_lo), n_lo, twice_scale};
}

// The denominator (2^(n+1) + 2) + 2^(n+1) expm1(r).
VELTRANE_AVX2_INLINE __m256 far_sum(const FarStart& f) {
    using namespace fast_math_detail;
    const __m256 r = f.r;
    const __m256 rr = _mm256_mul_ps(r, r);
    const __m256 q_low = _mm256_add_ps(splat(tanh_q2), _mm256_mul_ps(r, splat(tanh_q3)));
    const __m256 q_high = _mm256_add_ps(_mm256_add_ps(splat(tanh_q4), _mm256_mul_ps(r, splat(tanh_q5))),
                                        _mm256_mul_ps(rr, splat(tanh_q6)));
    const __m256 q = _mm256_add_ps(q_low, _mm256_mul_ps(rr, q_high));
    const __m256 s = _mm256_add_ps(f.r_hi, _mm256_sub_ps(_mm256_mul_ps(rr, q), f.n_lo));
    // 2^(n+1) s is exact (a power of two times s, far from both ends of the range), so one fused
    // step rounds where the product and the sum rounded once between them.
    return _mm256_fmadd_ps(f.twice_scale, s, _mm256_add_ps(f.twice_scale, splat(2.0f)));
}

// 1 - 4 / sum with the quotient's sign: tanh is odd and rounding to nearest is symmetric, so
// ±1 - ±4 / sum gives the bits of ±(1 - 4 / sum), and the sign, known from the start, waits for
// nothing at the end of the chain.
VELTRANE_AVX2_INLINE __m256 far_finish(__m256 sum, __m256 sign) {
    return _mm256_sub_ps(_mm256_or_ps(splat(1.0f), sign), _mm256_div_ps(_mm256_or_ps(splat(4.0f), sign), sum));
}

// Runs of at most this many frames that clip_pair does not take are left to the generic loop:
// measured through CLAP, it took 32-frame blocks a fifth faster than the passes below did
// (64-frame blocks 3 % slower); the passes pay for themselves only over more vectors.
inline constexpr std::uint32_t generic_up_to = 32;

// A FixedCurve's values in registers, loaded once per channel: read through a reference on every
// vector, they would be loaded again after every store, which might have changed them.
struct Curve {
    __m256 gain;
    __m256 threshold;
    __m256 negative_threshold;
    __m256 softness;
};

VELTRANE_AVX2_INLINE Curve curve_of(const FixedCurve& c) {
    return {splat(c.gain), splat(c.threshold), splat(-c.threshold), splat(c.softness)};
}

template <bool unit_gain>
VELTRANE_AVX2_INLINE __m256 drive(__m256 x, const Curve& k) {
    return unit_gain ? x : _mm256_mul_ps(x, k.gain);
}

// Which halves of tanh a vector of eight frames takes.
enum class Needs : std::uint8_t { below, from, both };

// The quotients' magnitudes choose, exactly as tanh_f32 does lane by lane: the polynomial when
// none reaches 0.75 (a NaN does not), the exponential half when all do, both otherwise.
VELTRANE_AVX2_INLINE Needs needs_of(__m256 a) {
    const int far = _mm256_movemask_ps(_mm256_cmp_ps(a, splat(fast_math_detail::tanh_polynomial_below), _CMP_GE_OQ));
    return far == 0 ? Needs::below : far == 0xff ? Needs::from : Needs::both;
}

// A channel's intermediate values between the passes of clip_channel, eight lanes per vector.
template <std::uint32_t capacity>
struct Scratch {
    alignas(32) float quotients[capacity];
    alignas(32) float polynomial[capacity];
    alignas(32) float r_hi[capacity];
    alignas(32) float r[capacity];
    alignas(32) float n_lo[capacity];
    alignas(32) float twice_scale[capacity];
    alignas(32) float sums[capacity];
    Needs needs[capacity / 8];
};

// Pass 1 for the vector at frame i: the quotients, the polynomial half and the start of the
// exponential half, as far as the vector needs them; the driven samples into `driven`.
template <bool unit_gain, bool unit_threshold, class S>
VELTRANE_AVX2_INLINE void start_vector(const float* in, float* __restrict driven, std::uint32_t i, S& s,
                                       const Curve& k) {
    const __m256 x = _mm256_loadu_ps(in);
    const __m256 pre = drive<unit_gain>(x, k);
    if (driven != nullptr) {
        _mm256_storeu_ps(driven + i, pre);
    }
    const __m256 u = unit_threshold ? pre : _mm256_div_ps(pre, k.threshold);
    if constexpr (!unit_threshold) {
        _mm256_store_ps(s.quotients + i, u); // at a ceiling of 1, pass 3 takes the input again instead
    }
    const __m256 a = _mm256_andnot_ps(splat(-0.0f), u);
    const Needs n = needs_of(a);
    s.needs[i / 8] = n;
    if (n != Needs::from) {
        _mm256_store_ps(s.polynomial + i, tanh_below(u));
    }
    if (n != Needs::below) {
        const FarStart f = far_start(a);
        _mm256_store_ps(s.r_hi + i, f.r_hi);
        _mm256_store_ps(s.r + i, f.r);
        _mm256_store_ps(s.n_lo + i, f.n_lo);
        _mm256_store_ps(s.twice_scale + i, f.twice_scale);
    }
}

// Pass 2: the exponential half's denominator.
template <class S>
VELTRANE_AVX2_INLINE void sum_vector(std::uint32_t i, S& s) {
    if (s.needs[i / 8] != Needs::below) {
        const FarStart f{_mm256_load_ps(s.r_hi + i), _mm256_load_ps(s.r + i), _mm256_load_ps(s.n_lo + i),
                         _mm256_load_ps(s.twice_scale + i)};
        _mm256_store_ps(s.sums + i, far_sum(f));
    }
}

// The curve once tanh(u) is known: scale, hard clip and blend, as FixedValues::finish does them.
// `within` says that every quotient is below tanh's polynomial limit or NaN. Then every driven
// sample is within the ceiling (a sample at or beyond it has a quotient of at least 1), and the
// hard clip returns it as it is, NaN included.
template <bool unit_threshold, bool within = false>
VELTRANE_AVX2_INLINE __m256 curve_from_tanh(__m256 pre, __m256 tanh_u, const Curve& k) {
    const __m256 soft = unit_threshold ? tanh_u : _mm256_mul_ps(tanh_u, k.threshold);
    // hard_clip: max and min return their second operand for a NaN, which so stays.
    const __m256 hard = within ? pre : _mm256_min_ps(k.threshold, _mm256_max_ps(k.negative_threshold, pre));
    return _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(soft, hard), k.softness), hard);
}

// Pass 3: the division, tanh's sign, and the curve: scale, hard clip and blend, as
// FixedValues::finish does them.
template <bool unit_gain, bool unit_threshold, class S>
VELTRANE_AVX2_INLINE void finish_vector(const float* in, float* out, std::uint32_t i, const S& s,
                                        const Curve& k) {
    const __m256 sign_mask = splat(-0.0f);
    const __m256 pre = drive<unit_gain>(_mm256_loadu_ps(in), k);
    const __m256 u = unit_threshold ? pre : _mm256_load_ps(s.quotients + i);
    const Needs n = s.needs[i / 8];
    __m256 tanh_u;
    if (n == Needs::below) {
        tanh_u = _mm256_load_ps(s.polynomial + i);
    } else {
        tanh_u = far_finish(_mm256_load_ps(s.sums + i), _mm256_and_ps(u, sign_mask));
        if (n == Needs::both) {
            // A NaN fails the comparison and takes the polynomial half, as in tanh_f32.
            const __m256 a = _mm256_andnot_ps(sign_mask, u);
            const __m256 far = _mm256_cmp_ps(a, splat(fast_math_detail::tanh_polynomial_below), _CMP_GE_OQ);
            tanh_u = _mm256_blendv_ps(_mm256_load_ps(s.polynomial + i), tanh_u, far);
        }
    }
    _mm256_storeu_ps(out, curve_from_tanh<unit_threshold>(pre, tanh_u, k));
}

// A vector of a run whose quotients all stay below tanh's polynomial limit, in one pass and in
// registers: its chains are short enough.
template <bool unit_gain, bool unit_threshold>
VELTRANE_AVX2_INLINE void soft_vector(const float* in, float* out, float* __restrict driven, const Curve& k) {
    const __m256 pre = drive<unit_gain>(_mm256_loadu_ps(in), k);
    if (driven != nullptr) {
        _mm256_storeu_ps(driven, pre);
    }
    const __m256 u = unit_threshold ? pre : _mm256_div_ps(pre, k.threshold);
    const __m256 tanh_u = tanh_below(u);
    _mm256_storeu_ps(out, curve_from_tanh<unit_threshold, true>(pre, tanh_u, k));
}

// One channel of a fixed run of at most `most` frames, eight at a time, in three passes whose
// intermediate values go through a buffer on the stack: the quotients, the polynomial half of tanh
// and the start of its exponential half; the rest of that half up to its denominator; the
// division and the curve. The operations are those of tanh_f32 and clip_sample in their order, so
// the bits are too. Done in one pass, each vector is a chain of some seventy cycles of dependent
// operations, and the processor's schedulers fill up with waiting operations long before they
// overlap enough vectors to keep its pipes busy; in three, each pass's chains are short. A last
// partial vector goes through the same code on a padded copy. The passes let every vector choose
// its half of tanh, even where the run needs only one: measured, that was the faster of the two
// over long runs, which in the three passes mostly hold vectors of both kinds. A soft run takes
// each vector in one pass instead (soft_vector). Out of line: inlined into the build's kernel, it
// made that function's other paths, short blocks' among them, measurably slower.
template <Half half, bool unit_gain, bool unit_threshold, std::uint32_t most>
[[gnu::noinline, gnu::target("avx2,fma")]] void clip_channel(const float* in, float* out, std::uint32_t count,
                                                             float* __restrict driven, const FixedCurve& c) {
    constexpr std::uint32_t lanes = 8;
    Scratch<(most + lanes - 1) / lanes * lanes> s;
    const Curve k = curve_of(c);
    const std::uint32_t whole = count / lanes * lanes;
    const std::uint32_t rest = count - whole;
    alignas(32) float padded[lanes] = {};
    for (std::uint32_t j = 0; j < rest; ++j) {
        padded[j] = in[whole + j];
    }
    if constexpr (half == Half::below) {
        for (std::uint32_t i = 0; i < whole; i += lanes) {
            soft_vector<unit_gain, unit_threshold>(in + i, out + i, driven != nullptr ? driven + i : nullptr, k);
        }
        if (rest != 0) {
            soft_vector<unit_gain, unit_threshold>(padded, padded, driven != nullptr ? driven + whole : nullptr, k);
            for (std::uint32_t j = 0; j < rest; ++j) {
                out[whole + j] = padded[j];
            }
        }
        return;
    }
#pragma GCC unroll 2
    for (std::uint32_t i = 0; i < whole; i += lanes) {
        start_vector<unit_gain, unit_threshold>(in + i, driven, i, s, k);
    }
    if (rest != 0) {
        start_vector<unit_gain, unit_threshold>(padded, driven, whole, s, k);
    }
#pragma GCC unroll 2
    for (std::uint32_t i = 0; i < count; i += lanes) {
        sum_vector(i, s);
    }
#pragma GCC unroll 2
    for (std::uint32_t i = 0; i < whole; i += lanes) {
        finish_vector<unit_gain, unit_threshold>(in + i, out + i, i, s, k);
    }
    if (rest != 0) {
        finish_vector<unit_gain, unit_threshold>(padded, padded, whole, s, k);
        for (std::uint32_t j = 0; j < rest; ++j) {
            out[whole + j] = padded[j];
        }
    }
}

// Blocks of at most this many frames of two channels take clip_pair instead of the passes above
// or the generic loop. Over longer blocks the passes win: at 512 frames clip_pair took a fifth
// longer.
inline constexpr std::uint32_t pair_up_to = 64;

// A vector's driven samples, quotients and their magnitudes.
struct Lanes {
    __m256 pre;
    __m256 u;
    __m256 a;
};

template <bool unit_gain, bool unit_threshold>
VELTRANE_AVX2_INLINE Lanes lanes_of(const float* in, const Curve& k) {
    const __m256 pre = drive<unit_gain>(_mm256_loadu_ps(in), k);
    const __m256 u = unit_threshold ? pre : _mm256_div_ps(pre, k.threshold);
    return {pre, u, _mm256_andnot_ps(splat(-0.0f), u)};
}

// far_start, the same bits sooner, for loops whose time the length of each vector's chain sets
// (clip_pair's; the passes above, whose chains are short, measured 2 % slower with it at 512
// frames): n = shifted - shifter is the product rounded to the nearest integer, ties to even (the shifter
// is even), which one rounding instruction gives in one step; and n ln2_hi is exact (n has at
// most five bits, ln2_hi seventeen), as is y - n ln2_hi (Sterbenz: within a factor of 2 wherever
// the result is used), so one fused operation gives the bits of the two.
VELTRANE_AVX2_INLINE FarStart far_start_fused(__m256 a) {
    using namespace fast_math_detail;
    // tanh_from_three_quarters takes an integer minimum; on a magnitude the float minimum gives
    // the same for every number, and minps returns its second operand, 9.5, for a NaN too. It is
    // a float constant, which GCC loads where it is used rather than keeping it on the stack.
    const __m256 clamped = _mm256_min_ps(a, splat(std::bit_cast<float>(tanh_clamp_bits)));
    const __m256 y = _mm256_add_ps(clamped, clamped);
    const __m256 product = _mm256_mul_ps(clamped, splat(tanh_twice_log2e));
    const __m256 shifted = _mm256_add_ps(product, splat(tanh_biased_shifter));
    const __m256 n = _mm256_round_ps(product, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256 twice_scale = _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_castps_si256(shifted), 23));
    const __m256 r_hi = _mm256_fnmadd_ps(n, splat(tanh_ln2_hi), y);
    const __m256 n_lo = _mm256_mul_ps(n, splat(tanh_ln2_lo));
    return {r_hi, _mm256_sub_ps(r_hi, n_lo), n_lo, twice_scale};
}

VELTRANE_AVX2_INLINE __m256 far_signed(__m256 a, __m256 sign) {
    return far_finish(far_sum(far_start_fused(a)), sign);
}

// flush_subnormal: a subnormal becomes a zero of its sign, and a NaN, which fails the
// comparison, stays as it is. In floating point: GCC built the integer test's constants in
// registers once per call and kept them on the stack, a dozen instructions for a short block, and
// without them a 32-frame call's time varied by 3 % rather than 9 % with where the stack lay.
VELTRANE_AVX2_INLINE __m256 flush(__m256 y) {
    const __m256 sign = _mm256_and_ps(y, splat(-0.0f));
    const __m256 below = _mm256_cmp_ps(_mm256_andnot_ps(splat(-0.0f), y), splat(0x1p-126f), _CMP_LT_OQ);
    return _mm256_blendv_ps(y, sign, below);
}

// Lanes of any kind, as tanh_skipping_tiny and flush_subnormal take them, so that no quiet sample
// meets a subnormal product; the exponential half only where some lane may need it.
template <bool unit_threshold, bool with_far>
VELTRANE_AVX2_INLINE __m256 any_curve(const Lanes& l, const Curve& k) {
    const __m256 tiny = _mm256_cmp_ps(l.a, splat(clip_curve_detail::tanh_is_identity_below), _CMP_LT_OQ);
    __m256 tanh_u = tanh_below(_mm256_andnot_ps(tiny, l.u));
    if constexpr (with_far) {
        // A NaN fails the comparison and takes the polynomial half, as in tanh_f32.
        const __m256 a = _mm256_andnot_ps(tiny, l.a);
        const __m256 far = _mm256_cmp_ps(a, splat(fast_math_detail::tanh_polynomial_below), _CMP_GE_OQ);
        tanh_u = _mm256_blendv_ps(tanh_u, far_signed(a, _mm256_and_ps(l.u, splat(-0.0f))), far);
    }
    tanh_u = _mm256_blendv_ps(tanh_u, l.u, tiny);
    return flush(curve_from_tanh<unit_threshold, !with_far>(l.pre, tanh_u, k));
}

// Where the eight frames of both channels at `i` in a call of clip_pair stand after its first
// pass. Vectors whose quotients all reach tanh's polynomial limit keep their denominators here
// for the second; the others are finished.
template <std::uint32_t capacity>
struct PairScratch {
    alignas(32) float sums0[capacity];
    alignas(32) float sums1[capacity];
    bool waiting[capacity / 8];
};

// The first pass over eight frames of both channels. The two channels of a block mostly hold the
// same kind of samples, so one choice of tanh's halves serves both, and their two chains overlap.
// A far vector stops before its division (see clip_pair); the rest are finished at once.
template <bool unit_gain, bool unit_threshold, class S>
[[gnu::target("avx2,fma"), gnu::always_inline]] inline void start_pair(const float* in0, const float* in1,
                                                                       float* out0, float* out1,
                                                                       float* __restrict driven, std::uint32_t i,
                                                                       S& s, const Curve& k) {
    const Lanes l = lanes_of<unit_gain, unit_threshold>(in0, k);
    const Lanes r = lanes_of<unit_gain, unit_threshold>(in1, k);
    _mm256_storeu_ps(driven, l.pre);
    const __m256 limit = splat(fast_math_detail::tanh_polynomial_below);
    const int far = _mm256_movemask_ps(_mm256_cmp_ps(l.a, limit, _CMP_GE_OQ)) |
                    _mm256_movemask_ps(_mm256_cmp_ps(r.a, limit, _CMP_GE_OQ)) << 8;
    s.waiting[i / 8] = far == 0xffff;
    if (far == 0xffff) {
        _mm256_store_ps(s.sums0 + i, far_sum(far_start_fused(l.a)));
        _mm256_store_ps(s.sums1 + i, far_sum(far_start_fused(r.a)));
    } else if (far == 0) {
        _mm256_storeu_ps(out0, any_curve<unit_threshold, false>(l, k));
        _mm256_storeu_ps(out1, any_curve<unit_threshold, false>(r, k));
    } else {
        _mm256_storeu_ps(out0, any_curve<unit_threshold, true>(l, k));
        _mm256_storeu_ps(out1, any_curve<unit_threshold, true>(r, k));
    }
}

// The second pass over a far vector: the division, tanh's sign and the curve, with no subnormal
// result to flush. Its quotients all reach the limit, so none is NaN and each has the sign of its
// driven sample (the ceiling is above 0), which the input gives again.
template <bool unit_gain, bool unit_threshold, class S>
[[gnu::target("avx2,fma"), gnu::always_inline]] inline void finish_pair(const float* in0, const float* in1,
                                                                        float* out0, float* out1, std::uint32_t i,
                                                                        const S& s, const Curve& k) {
    const __m256 pre0 = drive<unit_gain>(_mm256_loadu_ps(in0), k);
    const __m256 pre1 = drive<unit_gain>(_mm256_loadu_ps(in1), k);
    const __m256 tanh0 = far_finish(_mm256_load_ps(s.sums0 + i), _mm256_and_ps(pre0, splat(-0.0f)));
    const __m256 tanh1 = far_finish(_mm256_load_ps(s.sums1 + i), _mm256_and_ps(pre1, splat(-0.0f)));
    _mm256_storeu_ps(out0, curve_from_tanh<unit_threshold>(pre0, tanh0, k));
    _mm256_storeu_ps(out1, curve_from_tanh<unit_threshold>(pre1, tanh1, k));
}

// Both channels of a fixed run of at most pair_up_to frames, eight frames of each at a time, with
// no look at the run's level first: in a short block the look, its branch and the set-up of
// clip_channel's passes cost more than the vectors they would spare. In two passes: a far vector,
// the usual one in a clipper, is one chain of some sixty cycles, whose last operations (the
// division and the curve) would wait in the schedulers behind the rest of it; the first pass takes
// every vector up to that point, and the second finishes the far ones, whose denominators are
// then mostly known. Measured through CLAP, that took 32-frame blocks 2 % faster than one pass,
// 64-frame blocks 4 %. Each channel's input is its own output or apart from both outputs, and
// channel 1's input does not overlap channel 0's output, so a far vector's input is still there
// for the second pass. Channel 0's driven samples go to `driven`.
template <bool unit_gain, bool unit_threshold>
[[gnu::target("avx2,fma"), gnu::always_inline]] inline void clip_pair(const float* in0, const float* in1, float* out0,
                                                                      float* out1, std::uint32_t count,
                                                                      float* __restrict driven, const FixedCurve& c) {
    constexpr std::uint32_t lanes = 8;
    const Curve k = curve_of(c);
    PairScratch<pair_up_to> s;
    const std::uint32_t whole = count / lanes * lanes;
    for (std::uint32_t i = 0; i < whole; i += lanes) {
        start_pair<unit_gain, unit_threshold>(in0 + i, in1 + i, out0 + i, out1 + i, driven + i, i, s, k);
    }
    for (std::uint32_t i = 0; i < whole; i += lanes) {
        if (s.waiting[i / lanes]) {
            finish_pair<unit_gain, unit_threshold>(in0 + i, in1 + i, out0 + i, out1 + i, i, s, k);
        }
    }
    if (const std::uint32_t rest = count - whole; rest != 0) {
        alignas(32) float padded0[lanes] = {};
        alignas(32) float padded1[lanes] = {};
        alignas(32) float padded_driven[lanes];
        for (std::uint32_t j = 0; j < rest; ++j) {
            padded0[j] = in0[whole + j];
            padded1[j] = in1[whole + j];
        }
        start_pair<unit_gain, unit_threshold>(padded0, padded1, padded0, padded1, padded_driven, 0, s, k);
        if (s.waiting[0]) {
            finish_pair<unit_gain, unit_threshold>(padded0, padded1, padded0, padded1, 0, s, k);
        }
        for (std::uint32_t j = 0; j < rest; ++j) {
            out0[whole + j] = padded0[j];
            out1[whole + j] = padded1[j];
            driven[whole + j] = padded_driven[j];
        }
    }
}

#undef VELTRANE_AVX2_INLINE

} // namespace veltrane::clip_kernel_avx2
