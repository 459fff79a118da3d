#pragma once

// Single-precision tanh and 10^x that give the same bits on every x86-64 instruction set and on
// arm64, so the audio processor, its vectorised block kernels and the editor's curve views agree
// exactly, and a render gives the same bits on every machine.
//
// Build requirement: every translation unit that includes this header is compiled with
// -ffp-contract=off (and never with -ffast-math). Where the target has FMA (x86-64-v3 and up,
// AVX-512, a target("fma") function, every arm64 processor) GCC otherwise fuses a * b + c into one instruction that
// rounds once instead of twice, and the results change. A
// `#pragma GCC optimize("fp-contract=off")` around these functions cannot replace the flag: GCC
// then refuses to inline them into callers built without it, which stops vectorisation, and
// contraction follows the caller's setting after inlining anyway. (For the same reason a single
// dispatch kernel can be rescued with __attribute__((optimize("fp-contract=off"))) on the kernel
// itself; a target("avx2") kernel without FMA needs nothing.)
//
// Only IEEE single-precision add, subtract, multiply and divide, comparisons and integer bit
// operations: no libm, no tables, no branches, so loops over either function vectorise. Both are
// within 1 ulp of the correctly rounded result for every float input.

#include <cstdint>

namespace veltrane {

// tanh(x) within 1 ulp. tanh(±inf) = ±1, NaN stays NaN, the sign of zero is kept, tiny x returns
// x, and from |x| = 9.0109 on, where the correctly rounded value is 1, the result is exactly ±1.
// [audio-thread] real-time safe: no allocation, lock or system call
inline float tanh_f32(float x);

// tanh_f32(x), the same bits, for |x| < 0.75 or NaN only: half the work, for runs of samples
// known to stay below that. Other x give wrong results.
// [audio-thread] real-time safe: no allocation, lock or system call
inline float tanh_f32_below_three_quarters(float x);

// tanh_f32(x), the same bits, for 0.75 <= |x| (infinity included) and for ±0 only: the other
// half, for samples known to stay above that. Other x, NaN among them, give wrong results.
// [audio-thread] real-time safe: no allocation, lock or system call
inline float tanh_f32_from_three_quarters(float x);

// 10^x within 1 ulp, subnormal results included. exp10_f32(0) == 1 exactly, overflow gives +inf,
// underflow gives 0, 10^(-inf) = 0 and NaN stays NaN.
// [audio-thread] real-time safe: no allocation, lock or system call
inline float exp10_f32(float x);

// x, except that a subnormal becomes a zero of its sign. Every other value, NaN and infinity
// included, keeps its bits. Hosts test plug-ins for subnormal output, and pay for it in their own
// mixing; flushing the results themselves, rather than switching the processor to flush-to-zero,
// leaves every normal result exactly as it was and needs no instruction-set specific code.
// [audio-thread] real-time safe: no allocation, lock or system call
inline float flush_subnormal(float x);

namespace fast_math_detail {

// Always inlined, and __builtin_bit_cast rather than std::bit_cast (an out-of-line call at -O0), so
// that unoptimised builds do not pay a call per bit operation.
[[gnu::always_inline]] inline std::uint32_t to_bits(float f) { return __builtin_bit_cast(std::uint32_t, f); }
[[gnu::always_inline]] inline float from_bits(std::uint32_t b) { return __builtin_bit_cast(float, b); }

// 2^n for n in [-126, 127], written straight into the exponent field.
[[gnu::always_inline]] inline float exp2_int(std::int32_t n) {
    return from_bits(static_cast<std::uint32_t>(n + 127) << 23);
}

// Adding 1.5 * 2^23 to a float of magnitude below 2^22 rounds it to the nearest integer (ties to
// even) and leaves that integer in the low mantissa bits; subtracting it again gives the integer
// as a float. SSE2 has no rounding instruction (nearbyint would be a libm call), and a
// float-to-int conversion would be undefined for NaN.
inline constexpr float round_shifter = 0x1.8p23f;

[[gnu::always_inline]] inline std::int32_t shifted_integer(float shifted) {
    return static_cast<std::int32_t>(to_bits(shifted) - to_bits(round_shifter));
}

inline constexpr std::uint32_t sign_mask = 0x80000000u;

// condition ? if_true : if_false, as a bit blend. With a float ?: GCC moves each arm's arithmetic
// under a branch and, since that arithmetic may trap, will not turn the branch back into a blend:
// the loop would then vectorise only with AVX-512 masking.
[[gnu::always_inline]] inline float select(bool condition, float if_true, float if_false) {
    const std::uint32_t mask = 0u - static_cast<std::uint32_t>(condition);
    return from_bits((to_bits(if_true) & mask) | (to_bits(if_false) & ~mask));
}

} // namespace fast_math_detail

inline float exp10_f32(float x) {
    using namespace fast_math_detail;

    // Beyond ±50 the result is already +inf or 0; clamping keeps the exponent arithmetic in range.
    // Written so that a NaN fails both comparisons and passes through.
    float v = select(x > 50.0f, 50.0f, x);
    v = select(v < -50.0f, -50.0f, v);

    // 10^v = 2^n * 10^r with n = round(v log2(10)) and |r| <= log10(2)/2.
    const float shifted = v * 0x1.a934fp+1f + round_shifter;
    const float n = shifted - round_shifter;
    const std::int32_t n_int = shifted_integer(shifted);

    // log10(2) split so that n * hi and v - n * hi are exact.
    constexpr float log10_2_hi = 0x1.344p-2f;
    constexpr float log10_2_lo = 0x1.3509f8p-18f;
    const float r = (v - n * log10_2_hi) - n * log10_2_lo;

    // Minimax fit of 10^r with float coefficients, relative error 2.7e-9. The constant term is 1 so
    // that r = 0 gives exactly 1.
    constexpr float c1 = 0x1.26bb1cp+1f;
    constexpr float c2 = 0x1.53524ap+1f;
    constexpr float c3 = 0x1.046f98p+1f;
    constexpr float c4 = 0x1.2bd9b6p+0f;
    constexpr float c5 = 0x1.156d54p-1f;
    constexpr float c6 = 0x1.a6ac6ap-3f;
    const float p = 1.0f + r * (c1 + r * (c2 + r * (c3 + r * (c4 + r * (c5 + r * c6)))));

    // 2^n is applied as two factors that each stay normal for |n| <= 167: the first product is
    // exact, and the second rounds once, into the subnormals or to infinity where it must.
    const std::int32_t n_half = n_int >> 1;
    return p * exp2_int(n_half) * exp2_int(n_int - n_half);
}

namespace fast_math_detail {

// Where tanh_f32 switches from its odd polynomial to its exponential form.
inline constexpr float tanh_polynomial_below = 0.75f;

// The constants of both halves live at namespace scope, where a vector kernel that performs the
// same operations in the same order (and so gives the same bits) can share them.
inline constexpr float tanh_t3 = -0x1.55554ap-2f;
inline constexpr float tanh_t5 = 0x1.110ddap-3f;
inline constexpr float tanh_t7 = -0x1.b98108p-5f;
inline constexpr float tanh_t9 = 0x1.5f9082p-6f;
inline constexpr float tanh_t11 = -0x1.f662fep-8f;
inline constexpr float tanh_t13 = 0x1.c8975p-10f;

// tanh(a) for 0 <= a < 0.75 (and NaN, which it keeps): a + a * z * P(z) with z = a^2, a minimax
// fit (relative error 1.7e-9) whose correction term stays small next to a, so its rounding errors
// barely reach the result. It returns a exactly for tiny a and keeps the sign of zero.
[[gnu::always_inline]] inline float tanh_below_three_quarters(float a) {
    constexpr float t3 = tanh_t3;
    constexpr float t5 = tanh_t5;
    constexpr float t7 = tanh_t7;
    constexpr float t9 = tanh_t9;
    constexpr float t11 = tanh_t11;
    constexpr float t13 = tanh_t13;
    // Evaluated in pairs (Estrin's scheme) rather than by Horner's rule: the same operations, but
    // each vector waits for half as many results in a row, and the block kernels run faster.
    const float z = a * a;
    const float z2 = z * z;
    const float correction = z * ((t3 + z * t5) + z2 * ((t7 + z * t9) + z2 * (t11 + z * t13)));
    return a + a * correction;
}

inline constexpr std::uint32_t tanh_clamp_bits = 0x41180000u; // 9.5
inline constexpr float tanh_biased_shifter = round_shifter + 128.0f;
inline constexpr float tanh_twice_log2e = 0x1.715476p+1f;
inline constexpr float tanh_ln2_hi = 0x1.62e3p-1f;
inline constexpr float tanh_ln2_lo = 0x1.2fefa4p-17f;
inline constexpr float tanh_q2 = 0x1.fffffcp-2f;
inline constexpr float tanh_q3 = 0x1.55548cp-3f;
inline constexpr float tanh_q4 = 0x1.555858p-5f;
inline constexpr float tanh_q5 = 0x1.123ddap-7f;
inline constexpr float tanh_q6 = 0x1.6ac6b4p-10f;

// tanh(a) for a >= 0.75 (infinity included).
[[gnu::always_inline]] inline float tanh_from_three_quarters(float a) {
    // From 0.75 on: tanh(a) = 1 - 2 / (e^(2a) + 1), where 2/(e^(2a) + 1) <= 0.37 is small enough
    // that its relative error costs less than half an ulp of the result. Above 9.5 the result is
    // 1 whatever a is, so clamping there keeps 2^n finite. The clamp is an integer minimum of the
    // bit patterns, which order like the values for a >= 0: one instruction, where a float choice
    // against a constant becomes masked code that costs vectorised loops a tenth of their speed. A
    // NaN, whose pattern lies above every number's, is clamped too; the polynomial half keeps it.
    constexpr std::uint32_t clamp_bits = tanh_clamp_bits;
    static_assert(clamp_bits == __builtin_bit_cast(std::uint32_t, 9.5f));
    const float clamped = from_bits(to_bits(a) < clamp_bits ? to_bits(a) : clamp_bits);
    const float y = clamped + clamped;

    // e^y = 2^n * (1 + s), n = round(y / ln 2), |r| <= ln(2)/2, s = expm1(r). This shifter is 128
    // larger (even, so ties still go to even n): the low bits of `shifted` hold n + 128, which one
    // shift into the exponent field turns into 2^(n + 1).
    constexpr float biased_shifter = tanh_biased_shifter;
    // clamped * (2 / ln 2) is y / ln 2 rounded once, as y is exactly 2 clamped; taking it from
    // clamped lets the rounding start without waiting for y.
    const float shifted = clamped * tanh_twice_log2e + biased_shifter;
    const float n = shifted - biased_shifter;
    const float twice_scale = from_bits(to_bits(shifted) << 23);
    constexpr float ln2_hi = tanh_ln2_hi;
    constexpr float ln2_lo = tanh_ln2_lo;
    const float r_hi = y - n * ln2_hi;
    const float r = r_hi - n * ln2_lo;

    // expm1(r) = r + r^2 Q(r), minimax with float coefficients, relative error 3.2e-9. The exact
    // r_hi carries the linear term so that the rounding of r only touches the small r^2 part.
    constexpr float q2 = tanh_q2;
    constexpr float q3 = tanh_q3;
    constexpr float q4 = tanh_q4;
    constexpr float q5 = tanh_q5;
    constexpr float q6 = tanh_q6;
    const float rr = r * r;
    const float s = r_hi + (rr * ((q2 + r * q3) + rr * ((q4 + r * q5) + rr * q6)) - n * ln2_lo);

    // 2 / (e^y + 1) = 4 / ((2^(n+1) + 2) + 2^(n+1) s): 2^(n+1) s is exact, and so is 2^(n+1) + 2
    // while it matters (n <= 23), so the sum rounds only once. Doubling every term changes no bit.
    const float tail = 4.0f / ((twice_scale + 2.0f) + twice_scale * s);
    return 1.0f - tail;
}

} // namespace fast_math_detail

inline float tanh_f32(float x) {
    using namespace fast_math_detail;

    const std::uint32_t sign = to_bits(x) & sign_mask;
    const float a = from_bits(to_bits(x) & ~sign_mask);
    const float near_zero = tanh_below_three_quarters(a);
    const float far = tanh_from_three_quarters(a);

    // Written so that a NaN fails the comparison and takes the polynomial half.
    const float magnitude = select(!(a >= tanh_polynomial_below), near_zero, far);
    return from_bits(to_bits(magnitude) | sign);
}

inline float flush_subnormal(float x) {
    using namespace fast_math_detail;
    // Integer operations on the bits: a comparison of floats would meet the subnormal itself, which
    // is slow on many processors and reads as zero where the host has set denormals-are-zero.
    // A mask rather than a choice, which GCC does not always turn into a blend.
    constexpr std::int32_t smallest_normal = 0x00800000;
    const std::uint32_t bits = to_bits(x);
    const auto magnitude = static_cast<std::int32_t>(bits & ~sign_mask);
    const std::uint32_t keep = 0u - static_cast<std::uint32_t>(magnitude >= smallest_normal);
    return from_bits(bits & (keep | sign_mask));
}

inline float tanh_f32_below_three_quarters(float x) {
    using namespace fast_math_detail;
    const std::uint32_t sign = to_bits(x) & sign_mask;
    const float a = from_bits(to_bits(x) & ~sign_mask);
    return from_bits(to_bits(tanh_below_three_quarters(a)) | sign);
}

inline float tanh_f32_from_three_quarters(float x) {
    using namespace fast_math_detail;
    const std::uint32_t sign = to_bits(x) & sign_mask;
    const float a = from_bits(to_bits(x) & ~sign_mask);
    return from_bits(to_bits(tanh_from_three_quarters(a)) | sign);
}

} // namespace veltrane
