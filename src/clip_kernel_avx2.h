#pragma once

// The AVX2 build's channel loop for runs whose values hold still: the operations of tanh_f32 and
// of the curve, in the same order on eight lanes at a time, so the same bits as every other
// build. Written with intrinsics rather than left to the vectoriser for three reasons that the
// generic loop cannot meet with sixteen 256-bit registers:
//  - each vector of eight frames chooses tanh's half on its own, from one comparison and a mask
//    test, where the generic loop folds a group of sixteen frames down to one value twice; with
//    half the frames per choice, half as many frames sit in a group that needs both halves;
//  - one value is one register, so the constants and the two halves' temporaries fit in
//    registers and memory operands instead of being spilled and reloaded every group;
//  - the division's long latency overlaps the next vector's work, which no branch separates from it.
// Only x86-64 builds include this header; it needs no more than the compiler's <immintrin.h>,
// which MinGW provides too, and each function carries its own target, so that the file compiles
// without -mavx2.

#include "fast_math.h"

#include <immintrin.h>

#include <cstdint>

namespace veltrane::clip_kernel_avx2 {

// How the vectors of a run take tanh: each its own half (grouped), or the half that the whole
// run is known to need.
enum class Half { each, below, from };

// What a fixed run's curve needs, for a ceiling above 0.
struct FixedCurve {
    float gain;
    float threshold;
    float softness;
    std::uint32_t soft_limit_bits;
    std::uint32_t far_limit_bits;
};

#define VELTRANE_AVX2_INLINE [[gnu::target("avx2")]] inline

VELTRANE_AVX2_INLINE __m256 splat(float v) { return _mm256_set1_ps(v); }

// fast_math_detail::tanh_below_three_quarters.
VELTRANE_AVX2_INLINE __m256 tanh_below(__m256 a) {
    using namespace fast_math_detail;
    const __m256 z = _mm256_mul_ps(a, a);
    const __m256 z2 = _mm256_mul_ps(z, z);
    const __m256 p3 = _mm256_add_ps(splat(tanh_t3), _mm256_mul_ps(z, splat(tanh_t5)));
    const __m256 p7 = _mm256_add_ps(splat(tanh_t7), _mm256_mul_ps(z, splat(tanh_t9)));
    const __m256 p11 = _mm256_add_ps(splat(tanh_t11), _mm256_mul_ps(z, splat(tanh_t13)));
    const __m256 upper = _mm256_add_ps(p7, _mm256_mul_ps(z2, p11));
    const __m256 correction = _mm256_mul_ps(z, _mm256_add_ps(p3, _mm256_mul_ps(z2, upper)));
    return _mm256_add_ps(a, _mm256_mul_ps(a, correction));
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
    return _mm256_add_ps(_mm256_add_ps(f.twice_scale, splat(2.0f)), _mm256_mul_ps(f.twice_scale, s));
}

VELTRANE_AVX2_INLINE __m256 far_finish(__m256 sum) { return _mm256_sub_ps(splat(1.0f), _mm256_div_ps(splat(4.0f), sum)); }

template <bool unit_gain>
VELTRANE_AVX2_INLINE __m256 drive(const float* in, const FixedCurve& c) {
    const __m256 x = _mm256_loadu_ps(in);
    return unit_gain ? x : _mm256_mul_ps(x, splat(c.gain));
}

// Lanes whose magnitude bits (sign cleared) lie below `limit`, as all ones.
VELTRANE_AVX2_INLINE __m256i below(__m256i magnitudes, std::uint32_t limit) {
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(limit)), magnitudes);
}

// Which halves of tanh a vector of eight frames takes.
enum class Needs : std::uint8_t { below, from, both };

// For Half::each the raw samples choose, as group_level does for a group: the polynomial when
// every magnitude is below the soft limit, the exponential half when every one is at or above the
// far limit and finite, both otherwise.
template <Half half>
VELTRANE_AVX2_INLINE Needs needs_of(const float* in, const FixedCurve& c) {
    if constexpr (half == Half::below) {
        return Needs::below;
    } else if constexpr (half == Half::from) {
        return Needs::from;
    } else {
        const __m256i m = _mm256_and_si256(_mm256_castps_si256(_mm256_loadu_ps(in)), _mm256_set1_epi32(0x7fffffff));
        if (_mm256_movemask_ps(_mm256_castsi256_ps(below(m, c.soft_limit_bits))) == 0xff) {
            return Needs::below;
        }
        const __m256i far = _mm256_andnot_si256(below(m, c.far_limit_bits), below(m, 0x7f800000u));
        return _mm256_movemask_ps(_mm256_castsi256_ps(far)) == 0xff ? Needs::from : Needs::both;
    }
}

// One channel of a fixed run of at most `most` frames, eight at a time, in three passes whose
// intermediate values go through buffers on the stack: the quotients, the polynomial half of tanh
// and the start of its exponential half; the rest of that half up to its denominator; the
// division and the curve. The operations are those of tanh_f32 and clip_sample in their order, so
// the bits are too. Done in one pass, each vector is a chain of some seventy cycles of dependent
// operations, and the processor's schedulers fill up with waiting operations long before they
// overlap enough vectors to keep its pipes busy; in three, each pass's chains are short. A last
// partial vector goes through the same code on a padded copy.
template <Half half, bool unit_gain, bool unit_threshold, std::uint32_t most>
VELTRANE_AVX2_INLINE void clip_channel(const float* in, float* out, std::uint32_t count, float* driven,
                                       const FixedCurve& c) {
    constexpr std::uint32_t lanes = 8;
    constexpr std::uint32_t capacity = (most + lanes - 1) / lanes * lanes;
    alignas(32) float quotients[capacity];
    alignas(32) float polynomial[capacity];
    alignas(32) float r_hi[capacity];
    alignas(32) float r[capacity];
    alignas(32) float n_lo[capacity];
    alignas(32) float twice_scale[capacity];
    alignas(32) float sums[capacity];
    Needs needs[capacity / lanes];
    alignas(32) float padded[lanes] = {};
    const std::uint32_t whole = count / lanes * lanes;
    const std::uint32_t rest = count - whole;
    for (std::uint32_t j = 0; j < rest; ++j) {
        padded[j] = in[whole + j];
    }
    const auto source = [&](std::uint32_t i) { return i < whole ? in + i : padded; };
    const __m256 sign_mask = splat(-0.0f);

    for (std::uint32_t i = 0; i < count; i += lanes) {
        const float* x = source(i);
        const __m256 pre = drive<unit_gain>(x, c);
        if (driven != nullptr) {
            _mm256_storeu_ps(driven + i, pre);
        }
        const __m256 u = unit_threshold ? pre : _mm256_div_ps(pre, splat(c.threshold));
        _mm256_store_ps(quotients + i, u);
        const __m256 a = _mm256_andnot_ps(sign_mask, u);
        const Needs n = needs_of<half>(x, c);
        needs[i / lanes] = n;
        if (n != Needs::from) {
            _mm256_store_ps(polynomial + i, tanh_below(a));
        }
        if (n != Needs::below) {
            const FarStart f = far_start(a);
            _mm256_store_ps(r_hi + i, f.r_hi);
            _mm256_store_ps(r + i, f.r);
            _mm256_store_ps(n_lo + i, f.n_lo);
            _mm256_store_ps(twice_scale + i, f.twice_scale);
        }
    }
    if constexpr (half != Half::below) {
        for (std::uint32_t i = 0; i < count; i += lanes) {
            if (needs[i / lanes] != Needs::below) {
                const FarStart f{_mm256_load_ps(r_hi + i), _mm256_load_ps(r + i), _mm256_load_ps(n_lo + i),
                                 _mm256_load_ps(twice_scale + i)};
                _mm256_store_ps(sums + i, far_sum(f));
            }
        }
    }
    for (std::uint32_t i = 0; i < count; i += lanes) {
        const __m256 u = _mm256_load_ps(quotients + i);
        const Needs n = needs[i / lanes];
        __m256 magnitude;
        if (n == Needs::below) {
            magnitude = _mm256_load_ps(polynomial + i);
        } else {
            magnitude = far_finish(_mm256_load_ps(sums + i));
            if (n == Needs::both) {
                // A NaN fails the comparison and takes the polynomial half, as in tanh_f32.
                const __m256 a = _mm256_andnot_ps(sign_mask, u);
                const __m256 far = _mm256_cmp_ps(a, splat(fast_math_detail::tanh_polynomial_below), _CMP_GE_OQ);
                magnitude = _mm256_blendv_ps(_mm256_load_ps(polynomial + i), magnitude, far);
            }
        }
        const __m256 tanh_u = _mm256_or_ps(magnitude, _mm256_and_ps(u, sign_mask));
        const __m256 pre = drive<unit_gain>(source(i), c);
        const __m256 soft = unit_threshold ? tanh_u : _mm256_mul_ps(tanh_u, splat(c.threshold));
        // hard_clip: max and min return their second operand for a NaN, which so stays.
        const __m256 low = _mm256_max_ps(splat(-c.threshold), pre);
        const __m256 hard = _mm256_min_ps(splat(c.threshold), low);
        const __m256 y = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(soft, hard), splat(c.softness)), hard);
        _mm256_storeu_ps(i < whole ? out + i : padded, y);
    }
    for (std::uint32_t j = 0; j < rest; ++j) {
        out[whole + j] = padded[j];
    }
}

#undef VELTRANE_AVX2_INLINE

} // namespace veltrane::clip_kernel_avx2
