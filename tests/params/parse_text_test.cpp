/*
 * Checks how typed text becomes a number, in layers. trim_unicode_whitespace cleans the ends,
 * parse_strict_number accepts a complete decimal number and nothing around it, and
 * parse_plain_text and parse_percentage_text combine trimming, unit removal and strict parsing.
 * The strict layer lets NaN through and the two upper ones refuse it. None of them limits the
 * number to a parameter range.
 */
#include "params/parse_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane {
namespace {

constexpr float inf = std::numeric_limits<float>::infinity();

struct NumberCase {
    std::string_view text;
    float value;
};

// Same float, including the sign of a zero.
void expect_number(std::optional<float> parsed, float expected) {
    // A failed assertion returns from this helper before the dereference, but the calling test
    // goes on with its next case.
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, expected);
    // -0.0f == 0.0f is true, so the equality above cannot tell them apart. NaN would fail that
    // equality, which is why NaN cases use std::isnan.
    EXPECT_EQ(std::signbit(*parsed), std::signbit(expected));
}

// Encodes one code point as UTF-8 in one, two or three bytes, so cp must lie below 0x10000. For
// example 0xA0 gives C2 A0, and 0x3000 gives E3 80 80.
std::string utf8(char32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

TEST(TrimUnicodeWhitespace, RemovesEveryWhiteSpaceCodePointAtBothEnds) {
    const char32_t white_space[] = {
        0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680, 0x2000,
        0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A,
        0x2028, 0x2029, 0x202F, 0x205F, 0x3000,
    };
    for (char32_t cp : white_space) {
        SCOPED_TRACE(static_cast<unsigned>(cp));
        const std::string ws = utf8(cp);
        // The doubled whitespace shows that trimming repeats at each end, and the copy between "a
        // " and "b" shows that the inside is left alone.
        EXPECT_EQ(trim_unicode_whitespace(ws + ws + "a " + ws + "b" + ws + ws), "a " + ws + "b");
    }
}

TEST(TrimUnicodeWhitespace, Table) {
    const struct {
        std::string_view text;
        std::string_view trimmed;
    } cases[] = {
        {"", ""},
        {" \t\n\r\v\f ", ""},
        {"\t\n3 dB\r\n", "3 dB"},
        {"\u00A0\u3000-6\u2028\u00A0", "-6"},
        // Near neighbours that are not White_Space: zero-width space, per mille
        // sign, a letter with a two-byte encoding.
        {"\u200B7\u200B", "\u200B7\u200B"},
        {"\u20307\u2030", "\u20307\u2030"},
        {" \u00E9 ", "\u00E9"},
        // Broken UTF-8 stays, and nothing beyond the end is read.
        {"5 \xE2\x80", "5 \xE2\x80"},
        {"5\xE2", "5\xE2"},
        {"\xC2", "\xC2"},
        {"\x80\xA0 5", "\x80\xA0 5"},
        {" \xE3\x80", "\xE3\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(trim_unicode_whitespace(c.text), c.trimmed);
    }
}

TEST(TrimUnicodeWhitespace, TruncatedSequenceAtTheEndOfABuffer) {
    // The view ends inside the three-byte U+3000; the byte after it must not count.
    const char buffer[] = "7\xE3\x80\x80";
    // Three bytes hold '7' and an unfinished sequence, which stays. With the fourth byte U+3000 is
    // complete and is removed.
    EXPECT_EQ(trim_unicode_whitespace(std::string_view(buffer, 3)), std::string_view(buffer, 3));
    EXPECT_EQ(trim_unicode_whitespace(std::string_view(buffer, 4)), "7");
}

TEST(ParseStrictNumber, Accepted) {
    // Rounding happens once, on the exact decimal value. 16777217 is 2^24 + 1 and falls back to
    // the even neighbour, and 3.40282357e38 lies just past the midpoint above the largest float,
    // so it becomes infinity. 7e-46 is less than half the smallest subnormal and becomes zero.
    // Digits and exponent must be weighed together: a long run of zeros can cancel a large
    // exponent.
    const NumberCase cases[] = {
        {"0", 0.0f},
        {"-0", -0.0f},
        {"3", 3.0f},
        {"+3", 3.0f},
        {"-3", -3.0f},
        {".5", 0.5f},
        {"5.", 5.0f},
        {"-.5e1", -5.0f},
        {"1e3", 1000.0f},
        {"1E-2", 0.01f},
        {"1e+2", 100.0f},
        {"0.1", 0.1f},
        // Correct rounding: halfway between two floats, ties to even.
        {"16777217", 16777216.0f},
        {"1e-45", 0x1p-149f},
        {"INF", inf},
        {"Infinity", inf},
        {"+iNfInItY", inf},
        {"-inf", -inf},
        // Beyond the float range: what decimal-to-float conversion gives.
        {"1e999", inf},
        {"-1e999", -inf},
        {"3.40282357e38", inf},
        {"1e99999999999999999999999", inf},
        {"1e-999", 0.0f},
        {"-1e-999", -0.0f},
        {"7e-46", 0.0f},
        {"1000000000000000000000000000000000000000000000000e-100", 0.0f},
        {"0.00000000000000000000000000000000000000001e80", inf},
        {"0e999", 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        expect_number(parse_strict_number(c.text), c.value);
    }
}

TEST(ParseStrictNumber, Rejected) {
    // The whole text must be one number: at most one sign, a digit in the mantissa, and digits
    // after any 'e'. Surrounding whitespace is refused here because trimming belongs to the
    // callers. Hex and "nan(1)" forms, which strtof would take, are refused too.
    const std::string_view cases[] = {
        "",     ".",     "+",      "-",       "e5",    "1e",      "1e+",  "1e-",   "0x10",
        "0X1p3", "nan(1)", "1 2",  "++1",     "+-1",   "--1",     " 1",   "1 ",    "\t1",
        "infinit", "inff", "in",   "-nan(x)", "1.2.3", "1e5.0",   "1e2e3", "1,5",  "abc",
        "3dB",  "1_000", "\u00A01",
    };
    for (std::string_view text : cases) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse_strict_number(text).has_value());
    }
}

TEST(ParseStrictNumber, NanWordsParse) {
    for (std::string_view text : {"nan", "NaN", "-NAN", "+nan"}) {
        SCOPED_TRACE(text);
        const auto value = parse_strict_number(text);
        ASSERT_TRUE(value.has_value());
        EXPECT_TRUE(std::isnan(*value));
    }
}

// The ends are trimmed first, then the unit is removed as often as it occurs at the end: "3 dB dB"
// becomes "3 dB" and then "3".
TEST(ParsePlainText, Accepted) {
    const NumberCase cases[] = {
        {"3", 3.0f},
        {"3 dB", 3.0f},
        {"+3", 3.0f},
        {" 3 dB ", 3.0f},
        {"3 dB dB", 3.0f},
        {"\u00A0-6 dB\u3000", -6.0f},
        {"\t\n.5 dB\r\n", 0.5f},
        // The caller limits the number to the range.
        {"30", 30.0f},
        {"-inf", -inf},
        {"inf dB", inf},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        expect_number(parse_plain_text(c.text, " dB"), c.value);
    }
}

TEST(ParsePlainText, Rejected) {
    // The unit includes its plain space and is matched by case. Nothing is trimmed after its
    // removal, so "3  dB" leaves "3 " and fails the strict parse.
    const std::string_view cases[] = {
        "3dB",  "3  dB", "3 DB", "3 dB x", "3\u00A0dB", "abc", "",   " ",
        " dB",  "dB",    "nan",  "NaN",    "-nan dB",   " nan ", "3 d", "dB 3",
    };
    for (std::string_view text : cases) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse_plain_text(text, " dB").has_value());
    }
}

// An empty unit ends every text, so removal that repeats while the unit matches needs this case to
// stop.
TEST(ParsePlainText, EmptyUnitRemovesNothing) {
    expect_number(parse_plain_text(" 4 ", ""), 4.0f);
    EXPECT_FALSE(parse_plain_text("4 dB", "").has_value());
}

TEST(ParsePercentageText, Accepted) {
    // After trimming, a trailing run of '%' and plain spaces is dropped and the number is divided
    // by 100: "50 % %  " becomes "50" and then 0.5. A tab after the sign is already gone through
    // the first trim.
    const NumberCase cases[] = {
        {"50", 0.5f},
        {"50%", 0.5f},
        {" 50 % ", 0.5f},
        {"50%%", 0.5f},
        {"50 % %  ", 0.5f},
        {"50 %\t", 0.5f},
        {"\u300050%\u00A0", 0.5f},
        {"0.5", 0.005f},
        {"12.5%", 0.125f},
        // The caller limits the value to the range.
        {"150", 1.5f},
        {"-20", -0.2f},
        {"-inf%", -inf},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        expect_number(parse_percentage_text(c.text), c.value);
    }
}

TEST(ParsePercentageText, Rejected) {
    // Only the plain space joins the trailing '%' run, so "50\t%" keeps its tab.
    const std::string_view cases[] = {
        "%50", "%", "", "  % ", "50\t%", "50\u00A0%", "50 x%", "5 0", "nan", "NaN%", "-nan %",
    };
    for (std::string_view text : cases) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse_percentage_text(text).has_value());
    }
}

}  // namespace
}  // namespace veltrane
