#include "params/value_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace veltrane {
namespace {

struct FormatCase {
    float value;
    const char* text;
};

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

TEST(FormatTwoDecimals, Table) {
    const FormatCase cases[] = {
        {0.0f, "0.00"},
        {-0.0f, "0.00"},
        {0.004f, "0.00"},
        {-0.004f, "0.00"},
        {3.0f, "3.00"},
        {24.0f, "24.00"},
        {-24.0f, "-24.00"},
        {1e6f, "1000000.00"},
        // Exact ties between two hundredths go to the even digit.
        {0.125f, "0.12"},
        {0.375f, "0.38"},
        {-0.125f, "-0.12"},
        // The nearest float to 2.675 lies below it; its exact value decides.
        {2.675f, "2.67"},
        // v × 100 rounds to -1 here, so the zero rule does not apply and the
        // exact value (just above -0.005) prints with its sign.
        {-0.005f, "-0.00"},
        {inf, "inf"},
        {-inf, "-inf"},
        {nan, "nan"},
        {-nan, "nan"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(format_two_decimals(c.value), c.text);
    }
}

TEST(FormatTwoDecimals, LargestFloatPrintsAllDigits) {
    const std::string text = format_two_decimals(std::numeric_limits<float>::max());
    EXPECT_EQ(text, "340282346638528859811704183484516925440.00");
    EXPECT_EQ(format_two_decimals(-std::numeric_limits<float>::max()), "-" + text);
}

TEST(FormatPercentage, Table) {
    const FormatCase cases[] = {
        {0.0f, "0"},
        {1.0f, "100"},
        {0.5f, "50"},
        {0.125f, "12"},
        {0.375f, "38"},
        {0.015f, "2"},
        {0.025f, "2"},
        {0.994f, "99"},
        {1.5f, "150"},
        {inf, "inf"},
        {nan, "nan"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(format_percentage(c.value), c.text);
    }
}

TEST(FormatPercentage, TieCasesReallyAreTies) {
    EXPECT_EQ(0.125f * 100.0f, 12.5f);
    EXPECT_EQ(0.375f * 100.0f, 37.5f);
    EXPECT_EQ(0.015f * 100.0f, 1.5f);
    EXPECT_EQ(0.025f * 100.0f, 2.5f);
}

}  // namespace
}  // namespace veltrane
