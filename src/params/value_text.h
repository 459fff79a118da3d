#pragma once

#include <string>

namespace veltrane {

// Texts shown for gain and clip amount: two decimals, and "0.00" for
// anything that rounds to zero, so a value a hair below zero never shows
// as "-0.00". Non-finite values give "inf", "-inf" or "nan" (never "-nan":
// the sign of a NaN means nothing to a user).
// [any thread] allocates; not for the audio path.
std::string format_two_decimals(float v);

// Text shown for softness: v × 100 with no decimals, exact ties to the even
// digit. Non-finite values as for format_two_decimals.
// [any thread] allocates; not for the audio path.
std::string format_percentage(float v);

}  // namespace veltrane
