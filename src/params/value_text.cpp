#include "params/value_text.h"

#include <charconv>
#include <cmath>

namespace veltrane {

namespace {

// std::to_chars prints the exact decimal value of the float, correctly
// rounded with ties to even, and unlike printf ignores the locale that a
// host may have set for its own process.
std::string to_fixed(float v, int decimals) {
    if (std::isnan(v)) {
        return "nan";
    }
    // The largest float needs 39 integer digits, a sign, a point and two decimals.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v,
                                      std::chars_format::fixed, decimals);
    return std::string(buffer, result.ptr);
}

}  // namespace

std::string format_two_decimals(float v) {
    const float rounded = std::round(v * 100.0f) / 100.0f;
    if (rounded == 0.0f) {
        return "0.00";
    }
    return to_fixed(v, 2);
}

std::string format_percentage(float v) {
    return to_fixed(v * 100.0f, 0);
}

}  // namespace veltrane
