#include "fast_math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <thread>
#include <vector>

namespace veltrane {
namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

std::uint32_t bits_of(float f) { return std::bit_cast<std::uint32_t>(f); }

// Position on the number line counted in floats, so that the difference of two keys is their
// distance in ulps (+0 and -0 share a key).
std::int64_t ordered_key(float f) {
    const std::uint32_t b = bits_of(f);
    return (b & 0x80000000u) ? -static_cast<std::int64_t>(b & 0x7fffffffu) : static_cast<std::int64_t>(b);
}

std::int64_t ulp_distance(float a, float b) { return std::llabs(ordered_key(a) - ordered_key(b)); }

double ulp_at(float f) {
    const float m = std::fabs(f);
    if (m < FLT_MIN) return 0x1p-149;
    int exponent = 0;
    std::frexp(m, &exponent);
    return std::ldexp(1.0, exponent - 24);
}

// The exact value is taken in double; only where that double lies so close to the middle between
// two floats that rounding it could go either way is the long double value consulted.
struct Reference {
    const char* name;
    float (*under_test)(float);
    double (*exact)(double);
    long double (*precise)(long double);
};

const Reference tanh_reference{
    "tanh_f32", tanh_f32, [](double x) { return std::tanh(x); }, [](long double x) { return std::tanh(x); }};
const Reference exp10_reference{"exp10_f32", exp10_f32, [](double x) { return std::pow(10.0, x); },
                                [](long double x) { return std::pow(10.0L, x); }};

struct Tally {
    std::uint64_t checked = 0;
    std::uint64_t correctly_rounded = 0;
    std::uint64_t one_ulp_off = 0;
    double max_error_ulps = 0.0;
    float worst_input = 0.0f;
    std::uint64_t failed = 0;
    std::vector<float> failures;  // the first few

    void fail(float x) {
        ++failed;
        if (failures.size() < 8) failures.push_back(x);
    }

    void merge(const Tally& other) {
        checked += other.checked;
        correctly_rounded += other.correctly_rounded;
        one_ulp_off += other.one_ulp_off;
        failed += other.failed;
        if (other.max_error_ulps > max_error_ulps) {
            max_error_ulps = other.max_error_ulps;
            worst_input = other.worst_input;
        }
        failures.insert(failures.end(), other.failures.begin(), other.failures.end());
    }
};

// Within 1 ulp of the correctly rounded value; NaN for NaN; and never one step away from an
// infinity, so overflow must give inf exactly. Correctly rounded results take the short way out:
// they are off by half an ulp at most, so the largest error is found among the others.
void check(const Reference& ref, float x, Tally& tally) {
    ++tally.checked;
    const float got = ref.under_test(x);
    const double exact = ref.exact(static_cast<double>(x));
    float rounded = static_cast<float>(exact);
    if (got == rounded) {
        ++tally.correctly_rounded;
        return;
    }
    if (std::isnan(rounded) || std::isnan(got)) {
        if (std::isnan(rounded) != std::isnan(got)) tally.fail(x);
        return;
    }
    std::int64_t distance = ulp_distance(got, rounded);
    if (distance > 1) {
        rounded = static_cast<float>(ref.precise(static_cast<long double>(x)));
        distance = ulp_distance(got, rounded);
    }
    if (distance > 1 || std::isinf(got) || std::isinf(rounded)) {
        tally.fail(x);
        return;
    }
    ++(distance == 0 ? tally.correctly_rounded : tally.one_ulp_off);
    const double error = std::fabs(static_cast<double>(got) - exact) / ulp_at(rounded);
    if (error > tally.max_error_ulps) {
        tally.max_error_ulps = error;
        tally.worst_input = x;
    }
}

// All floats whose bit patterns run from `first` to `last` inclusive, every `stride`-th one.
struct Span {
    std::uint32_t first;
    std::uint32_t last;
    std::uint32_t stride;
};

// The floats of magnitude lo..hi with the given sign.
Span magnitudes(float lo, float hi, std::uint32_t stride, bool negative) {
    const std::uint32_t sign = negative ? 0x80000000u : 0u;
    return {bits_of(lo) | sign, bits_of(hi) | sign, stride};
}

Tally sweep(const Reference& ref, const std::vector<Span>& spans) {
    const unsigned workers = std::max(2u, std::thread::hardware_concurrency());
    std::vector<Tally> tallies(workers);
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w) {
        threads.emplace_back([&, w] {
            for (const Span& span : spans) {
                const std::uint64_t count = (std::uint64_t{span.last} - span.first) / span.stride + 1;
                for (std::uint64_t i = w; i < count; i += workers) {
                    const auto b = static_cast<std::uint32_t>(span.first + i * span.stride);
                    check(ref, std::bit_cast<float>(b), tallies[w]);
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    Tally total;
    for (const auto& t : tallies) total.merge(t);
    return total;
}

void expect_within_one_ulp(const Reference& ref, const std::vector<Span>& spans) {
    const Tally tally = sweep(ref, spans);
    std::printf("%s: %llu floats checked, %llu correctly rounded, %llu one ulp off, max error %.3f ulp at %a\n",
                ref.name, static_cast<unsigned long long>(tally.checked),
                static_cast<unsigned long long>(tally.correctly_rounded),
                static_cast<unsigned long long>(tally.one_ulp_off), tally.max_error_ulps,
                static_cast<double>(tally.worst_input));
    EXPECT_EQ(tally.failed, 0u) << ref.name << " is more than 1 ulp off, for example at " << std::hexfloat
                                << tally.failures.front();
}

// Every 257th float of the whole line (all exponents, both signs, NaNs included), plus denser
// coverage where each function changes method or meets a range limit.
TEST(FastMath, TanhWithinOneUlpOnDenseSample) {
    std::vector<Span> spans{{0u, 0xffffffffu, 257}};
    for (bool negative : {false, true}) {
        spans.push_back(magnitudes(0x1p-13f, 0x1p-10f, 17, negative));  // where tanh(x) stops being x
        spans.push_back(magnitudes(0.6f, 0.9f, 5, negative));           // polynomial meets exponential form
        spans.push_back(magnitudes(8.9f, 9.1f, 1, negative));           // saturation to 1
    }
    expect_within_one_ulp(tanh_reference, spans);
}

TEST(FastMath, Exp10WithinOneUlpOnDenseSample) {
    std::vector<Span> spans{{0u, 0xffffffffu, 257}};
    spans.push_back(magnitudes(0x1p-10f, 1.3f, 31, false));  // decibel range of the gain and clip amount
    spans.push_back(magnitudes(0x1p-10f, 5.0f, 31, true));   // down to -100 dB
    spans.push_back(magnitudes(38.4f, 38.6f, 1, false));     // overflow
    spans.push_back(magnitudes(37.8f, 45.3f, 5, true));      // subnormal results and underflow
    expect_within_one_ulp(exp10_reference, spans);
}

// The exhaustive sweeps take a minute or more in a Debug build; the Exhaustive prefix lets slow
// (sanitizer) runs leave them out.
TEST(ExhaustiveFastMath, TanhEveryFloatOfMagnitude2ToMinus30To20) {
    expect_within_one_ulp(tanh_reference,
                          {magnitudes(0x1p-30f, 20.0f, 1, false), magnitudes(0x1p-30f, 20.0f, 1, true)});
}

TEST(ExhaustiveFastMath, Exp10EveryFloatFromMinus50To50) {
    expect_within_one_ulp(exp10_reference,
                          {magnitudes(0.0f, 50.0f, 1, false), magnitudes(0.0f, 50.0f, 1, true)});
}

struct Exact {
    float x;
    float expected;
};

// Results that are exact by contract: bit patterns must match, sign of zero included.
TEST(FastMath, TanhExactValues) {
    const float tiny = 0x1p-149f;
    const Exact cases[] = {
        {0.0f, 0.0f},
        {-0.0f, -0.0f},
        {tiny, tiny},
        {-tiny, -tiny},
        {FLT_MIN, FLT_MIN},
        {0x1p-30f, 0x1p-30f},
        {0x1p-12f, 0x1p-12f},
        {-0x1p-12f, -0x1p-12f},
        {inf, 1.0f},
        {-inf, -1.0f},
        {FLT_MAX, 1.0f},
        {-FLT_MAX, -1.0f},
        {20.0f, 1.0f},
        {9.5f, 1.0f},
        // 9.01091385 is the first float whose correctly rounded tanh is 1.
        {0x1.205968p+3f, 1.0f},
        {-0x1.205968p+3f, -1.0f},
        {0x1.205966p+3f, 0x1.fffffep-1f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bits_of(tanh_f32(c.x)), bits_of(c.expected)) << std::hexfloat << "tanh_f32(" << c.x << ")";
    }
    EXPECT_TRUE(std::isnan(tanh_f32(nan)));
    EXPECT_TRUE(std::isnan(tanh_f32(-nan)));
}

TEST(FastMath, Exp10ExactValues) {
    const Exact cases[] = {
        {0.0f, 1.0f},
        {-0.0f, 1.0f},
        {inf, inf},
        {-inf, 0.0f},
        {FLT_MAX, inf},
        {-FLT_MAX, 0.0f},
        {50.0f, inf},
        {-50.0f, 0.0f},
        // 38.5318413 is the first float whose 10^x rounds to infinity; the one before stays finite.
        {0x1.344136p+5f, inf},
        {0x1.344134p+5f, 0x1.ffff66p+127f},
        // -45.1545029 is the first float whose 10^x rounds to 0; the one before gives the smallest subnormal.
        {-0x1.693c6cp+5f, 0.0f},
        {-0x1.693c6ap+5f, 0x1p-149f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bits_of(exp10_f32(c.x)), bits_of(c.expected)) << std::hexfloat << "exp10_f32(" << c.x << ")";
    }
    EXPECT_TRUE(std::isnan(exp10_f32(nan)));
    EXPECT_TRUE(std::isnan(exp10_f32(-nan)));
}

// Values the clipping curve and the decibel conversion are documented with.
TEST(FastMath, ValuesOfTheClippingCurve) {
    const struct {
        const char* what;
        float got;
        float expected;
    } cases[] = {
        {"tanh(0.5)", tanh_f32(0.5f), 0.46211716f},
        {"tanh(1)", tanh_f32(1.0f), 0.7615942f},
        {"tanh(2)", tanh_f32(2.0f), 0.9640276f},
        {"tanh(-2)", tanh_f32(-2.0f), -0.9640276f},
        {"soft clip of 0.5 at softness 0.5", (tanh_f32(0.5f) - 0.5f) * 0.5f + 0.5f, 0.4810586f},
        {"-24 dB", exp10_f32(-24.0f * 0.05f), 0.0630957f},
        {"+24 dB", exp10_f32(24.0f * 0.05f), 15.848933f},
        {"-99.9 dB", exp10_f32(-99.9f * 0.05f), 1.01157857e-05f},
        {"10^-1.2", exp10_f32(-1.2f), 0.0630957f},
        {"10^1", exp10_f32(1.0f), 10.0f},
        {"10^-1", exp10_f32(-1.0f), 0.1f},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(c.got, c.expected, 1e-6f * std::fabs(c.expected)) << c.what;
    }
}

// Every subnormal, of either sign, becomes a zero of its sign; the smallest normals on either
// side, zeros, infinities and NaNs keep their bits.
TEST(FastMath, FlushSubnormalTouchesOnlySubnormals) {
    struct Case {
        std::uint32_t in;
        std::uint32_t out;
    };
    const Case cases[] = {
        {0x00000001u, 0x00000000u}, {0x80000001u, 0x80000000u}, // the smallest subnormals
        {0x007fffffu, 0x00000000u}, {0x807fffffu, 0x80000000u}, // the largest
        {0x00400000u, 0x00000000u}, {0x80012345u, 0x80000000u},
        {0x00800000u, 0x00800000u}, {0x80800000u, 0x80800000u}, // the smallest normals
        {0x00000000u, 0x00000000u}, {0x80000000u, 0x80000000u},
        {0x3f000000u, 0x3f000000u}, {0xbf800000u, 0xbf800000u},
        {0x7f800000u, 0x7f800000u}, {0xff800000u, 0xff800000u}, // infinities
        {0x7fc12345u, 0x7fc12345u}, {0xff812345u, 0xff812345u}, // NaNs keep their payload
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bits_of(flush_subnormal(std::bit_cast<float>(c.in))), c.out) << std::hex << c.in;
    }
}

// Processor, block kernels and editor must compute the same curve bit for bit on every instruction
// set. This pins the exact results: a build that lets the compiler fuse a multiply and an add (no
// -ffp-contract=off on an FMA-capable target) or any change to the arithmetic shows up here.
TEST(FastMath, ResultsArePinnedBitForBit) {
    std::uint64_t tanh_hash = 14695981039346656037ull;
    std::uint64_t exp10_hash = 14695981039346656037ull;
    for (std::uint64_t b = 0; b <= 0xffffffffu; b += 4099) {
        const float x = std::bit_cast<float>(static_cast<std::uint32_t>(b));
        tanh_hash = (tanh_hash ^ bits_of(tanh_f32(x))) * 1099511628211ull;
        exp10_hash = (exp10_hash ^ bits_of(exp10_f32(x))) * 1099511628211ull;
    }
    EXPECT_EQ(tanh_hash, 5887458138320974230u);
    EXPECT_EQ(exp10_hash, 1235448101993573429u);
}

} // namespace
} // namespace veltrane
