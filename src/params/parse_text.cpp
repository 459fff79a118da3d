/*
 * Turns text typed for a parameter into a float, or into nothing when the text is not a number.
 * The two entry points for plain and percentage text trim white space, strip the unit or percent
 * sign, and pass the rest to one strict parser. That parser checks the grammar by hand, keeping
 * the digit runs and the exponent, and only then lets from_chars compute the value. The kept
 * pieces decide between infinity and zero when the number does not fit a float.
 */
#include "params/parse_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

namespace veltrane {

namespace {

// Every White_Space code point above ASCII, UTF-8 encoded. Each starts with a
// lead byte, which can never be the continuation of an earlier sequence, so a
// plain byte match at either end of the text finds whole code points only.
constexpr std::string_view multibyte_whitespace[] = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

// The range from tab to carriage return also covers line feed, vertical tab and form feed.
bool is_ascii_whitespace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Returns the byte length of one white space character at the front, or 0 if there is none, which
// is what ends the trimming loop.
std::size_t leading_whitespace_length(std::string_view s) {
    if (s.empty()) {
        return 0;
    }
    if (is_ascii_whitespace(s.front())) {
        return 1;
    }
    for (std::string_view ws : multibyte_whitespace) {
        if (s.starts_with(ws)) {
            return ws.size();
        }
    }
    return 0;
}

std::size_t trailing_whitespace_length(std::string_view s) {
    if (s.empty()) {
        return 0;
    }
    if (is_ascii_whitespace(s.back())) {
        return 1;
    }
    for (std::string_view ws : multibyte_whitespace) {
        if (s.ends_with(ws)) {
            return ws.size();
        }
    }
    return 0;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Folds only ASCII letters of text, so lower_word must already be in lower case.
bool equals_ignoring_case(std::string_view text, std::string_view lower_word) {
    if (text.size() != lower_word.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != lower_word[i]) {
            return false;
        }
    }
    return true;
}

// Beyond this an exponent's exact size no longer matters: the result is
// infinite or zero either way, and saturating keeps the sum below from
// overflowing.
constexpr std::int64_t exponent_limit = 1'000'000'000;

// The strict parser accepts "nan", so the text entry points pass its result through here to drop
// it; infinities are kept.
std::optional<float> finish(std::optional<float> value) {
    if (value && std::isnan(*value)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::string_view trim_unicode_whitespace(std::string_view utf8) {
    while (std::size_t n = leading_whitespace_length(utf8)) {
        utf8.remove_prefix(n);
    }
    while (std::size_t n = trailing_whitespace_length(utf8)) {
        utf8.remove_suffix(n);
    }
    return utf8;
}

std::optional<float> parse_strict_number(std::string_view s) {
    std::size_t pos = 0;
    bool negative = false;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        negative = s[pos] == '-';
        ++pos;
    }

    const std::string_view unsigned_part = s.substr(pos);
    // The whole remainder must match: "infx" falls through to the digit scan, finds no digits and
    // is refused.
    if (equals_ignoring_case(unsigned_part, "inf") ||
        equals_ignoring_case(unsigned_part, "infinity")) {
        return negative ? -std::numeric_limits<float>::infinity()
                        : std::numeric_limits<float>::infinity();
    }
    if (equals_ignoring_case(unsigned_part, "nan")) {
        return std::numeric_limits<float>::quiet_NaN();
    }

    const std::size_t integer_start = pos;
    while (pos < s.size() && is_digit(s[pos])) {
        ++pos;
    }
    const std::string_view integer_digits = s.substr(integer_start, pos - integer_start);

    std::string_view fraction_digits;
    if (pos < s.size() && s[pos] == '.') {
        const std::size_t fraction_start = ++pos;
        while (pos < s.size() && is_digit(s[pos])) {
            ++pos;
        }
        fraction_digits = s.substr(fraction_start, pos - fraction_start);
    }
    if (integer_digits.empty() && fraction_digits.empty()) {
        return std::nullopt;
    }

    std::int64_t exponent = 0;
    if (pos < s.size() && (s[pos] == 'e' || s[pos] == 'E')) {
        ++pos;
        bool negative_exponent = false;
        if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
            negative_exponent = s[pos] == '-';
            ++pos;
        }
        const std::size_t exponent_start = pos;
        while (pos < s.size() && is_digit(s[pos])) {
            // Digits past the limit are still consumed but no longer added. The last accepted step
            // starts below 1,000,000,000, so the exponent stays under ten billion and fits 64
            // bits.
            if (exponent < exponent_limit) {
                exponent = exponent * 10 + (s[pos] - '0');
            }
            ++pos;
        }
        // An exponent mark needs digits, so "1e" and "1e+" are refused.
        if (pos == exponent_start) {
            return std::nullopt;
        }
        if (negative_exponent) {
            exponent = -exponent;
        }
    }
    // Leftover characters, as in "3x" or "1.2.3", make the whole text invalid.
    if (pos != s.size()) {
        return std::nullopt;
    }

    // from_chars takes no '+'; the grammar above has already been enforced.
    const char* first = s.data() + (s.front() == '+' ? 1 : 0);
    const char* last = s.data() + s.size();
    float value = 0.0f;
    const auto result = std::from_chars(first, last, value);
    if (result.ptr != last) {
        return std::nullopt;
    }
    if (result.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value untouched here, so the direction comes
        // from the decimal exponent of the leading significant digit: an
        // overflow needs one of 38 or more, an underflow one of -46 or less.
        std::int64_t leading_exponent = -1;
        // Leading zeros do not count. "1234e40" has four significant integer digits, so its
        // leading exponent is 3, and 3 + 40 = 43 means infinity.
        const std::size_t first_nonzero = integer_digits.find_first_not_of('0');
        if (first_nonzero != std::string_view::npos) {
            leading_exponent = static_cast<std::int64_t>(integer_digits.size() - first_nonzero) - 1;
        } else {
            const std::size_t fraction_nonzero = fraction_digits.find_first_not_of('0');
            if (fraction_nonzero != std::string_view::npos) {
                // For "0.005e-50" two zeros precede the 5, giving -3, and -3 - 50 = -53 means
                // zero.
                leading_exponent = -static_cast<std::int64_t>(fraction_nonzero) - 1;
            }
        }
        const float magnitude = leading_exponent + exponent >= 0
                                    ? std::numeric_limits<float>::infinity()
                                    : 0.0f;
        // The sign survives underflow too, so "-1e-60" gives negative zero.
        return negative ? -magnitude : magnitude;
    }
    if (result.ec != std::errc()) {
        return std::nullopt;
    }
    return value;
}

std::optional<float> parse_plain_text(std::string_view text, std::string_view unit) {
    std::string_view rest = trim_unicode_whitespace(text);
    // An empty unit must skip the loop: every text ends with an empty string and removing it
    // changes nothing, so the loop would not end.
    if (!unit.empty()) {
        // With the unit " dB", the text "-6 dB dB" is reduced to "-6".
        while (rest.ends_with(unit)) {
            rest.remove_suffix(unit.size());
        }
    }
    return finish(parse_strict_number(rest));
}

std::optional<float> parse_percentage_text(std::string_view text) {
    std::string_view rest = trim_unicode_whitespace(text);
    // Signs and spaces may be mixed in any order, so "50 % %" also leaves "50", which becomes 0.5
    // below.
    while (!rest.empty() && (rest.back() == '%' || rest.back() == ' ')) {
        rest.remove_suffix(1);
    }
    const std::optional<float> number = finish(parse_strict_number(rest));
    if (!number) {
        return std::nullopt;
    }
    return *number / 100.0f;
}

}  // namespace veltrane
