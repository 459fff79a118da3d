#pragma once

#include <optional>
#include <string_view>

namespace veltrane {

// Removes code points with the Unicode White_Space property from both ends
// of UTF-8 text. Bytes that are not valid UTF-8 are kept as they are.
std::string_view trim_unicode_whitespace(std::string_view utf8);

// A decimal number and nothing else: optional sign, digits with an optional
// point (".5" and "5." but not "."), optional exponent with at least one
// digit, or inf / infinity / nan in any letter case. No white space, no hex.
// Magnitudes beyond the float range give ±inf, below it ±0, as any
// decimal-to-float conversion does; that keeps "1e999" consistent with
// "inf", which is accepted too.
std::optional<float> parse_strict_number(std::string_view s);

// Gain-style text such as "3", "+3" or " -6 dB ": the plain number, not yet
// limited to any range. Every trailing copy of `unit` is removed
// (case-sensitive). NaN is rejected so that it can never reach a parameter.
std::optional<float> parse_plain_text(std::string_view text, std::string_view unit);

// Percentage text such as "50", "50%" or " 50 % ": the number divided by
// 100, not yet limited. NaN is rejected.
std::optional<float> parse_percentage_text(std::string_view text);

}  // namespace veltrane
