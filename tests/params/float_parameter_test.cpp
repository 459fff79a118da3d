/*
 * Checks the parameters of VeltraneParams in three forms of one value: the normalized position
 * from 0 to 1, the plain value such as decibels, and the text that is shown or typed. Each test
 * builds its own VeltraneParams, so a value applied in one test cannot reach another. The apply
 * calls report whether the value changed, and base and current are read separately because
 * modulation moves the current value and leaves the base alone.
 */
#include "veltrane_params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace veltrane {
namespace {

TEST(FloatParameter, DefaultsAndTexts) {
    VeltraneParams p;
    struct Case {
        FloatParameter* param;
        const char* name;
        float normalized;
        const char* with_unit;
        const char* without_unit;
    };
    const Case cases[] = {
        {&p.gain, "Gain", 0.5f, "0.00 dB", "0.00"},
        {&p.clip_amount, "Clip Amount", 1.0f, "0.00 dB", "0.00"},
        {&p.softness, "Softness", 0.5f, "50%", "50"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.param->name(), c.name);
        // With nothing applied yet, default, current and base must agree, so one expected number
        // serves all three.
        EXPECT_EQ(c.param->default_normalized(), c.normalized);
        EXPECT_EQ(c.param->current_normalized(), c.normalized);
        EXPECT_EQ(c.param->base_normalized(), c.normalized);
        EXPECT_EQ(c.param->display_text(), c.with_unit);
        EXPECT_EQ(c.param->value_text(c.normalized, true), c.with_unit);
        EXPECT_EQ(c.param->value_text(c.normalized, false), c.without_unit);
    }
    const auto list = p.param_list();
    EXPECT_EQ(list[0].id, "gain");
    EXPECT_EQ(list[1].id, "clip_amount");
    EXPECT_EQ(list[2].id, "softness");
    EXPECT_EQ(list[0].param, &p.gain);
    EXPECT_EQ(p.editor_state->size(), (EditorState::Size{260.0f, 360.0f}));
}

TEST(FloatParameter, ValueTextsAcrossTheRange) {
    VeltraneParams p;
    // value_text takes a normalized position, so the plain value is converted first: -24 dB
    // becomes 0.0 and 24 dB becomes 1.0.
    const auto gain_text = [&](float plain) { return p.gain.value_text(p.gain.range().to_normalized(plain), true); };
    EXPECT_EQ(gain_text(-24.0f), "-24.00 dB");
    EXPECT_EQ(gain_text(24.0f), "24.00 dB");
    EXPECT_EQ(gain_text(0.004f), "0.00 dB");
    EXPECT_EQ(gain_text(-0.004f), "0.00 dB");
    EXPECT_EQ(gain_text(0.125f), "0.12 dB");
    EXPECT_EQ(gain_text(0.375f), "0.38 dB");
    EXPECT_EQ(p.softness.value_text(0.0f, true), "0%");
    EXPECT_EQ(p.softness.value_text(1.0f, true), "100%");
    EXPECT_EQ(p.softness.value_text(0.125f, true), "12%");
}

// A parsed number is mapped to the range and then limited. For gain, "3" gives (3 + 24) / 48 =
// 0.5625, while "30" stops at 1.0 and "-inf" at 0.0. Softness reads a bare number as a percentage,
// so "0.5" is 0.005. NaN is refused because no limit could bring it into the range.
TEST(FloatParameter, ParsesTextsToNormalizedValues) {
    VeltraneParams p;
    struct Case {
        FloatParameter* param;
        const char* text;
        std::optional<float> normalized;
    };
    const Case cases[] = {
        {&p.gain, "3", 0.5625f},
        {&p.gain, "3 dB", 0.5625f},
        {&p.gain, "+3", 0.5625f},
        {&p.gain, " 3 dB ", 0.5625f},
        {&p.gain, "3dB", std::nullopt},
        {&p.gain, "3  dB", std::nullopt},
        {&p.gain, "30", 1.0f},
        {&p.gain, "-inf", 0.0f},
        {&p.gain, "abc", std::nullopt},
        {&p.gain, "", std::nullopt},
        {&p.gain, "nan", std::nullopt},
        {&p.clip_amount, "-6", 0.75f},
        {&p.clip_amount, "3", 1.0f},
        {&p.softness, "50", 0.5f},
        {&p.softness, "50%", 0.5f},
        {&p.softness, " 50 % ", 0.5f},
        {&p.softness, "50%%", 0.5f},
        {&p.softness, "0.5", 0.005f},
        {&p.softness, "150", 1.0f},
        {&p.softness, "%50", std::nullopt},
        {&p.softness, "NaN%", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<float> got = c.param->parse_text(c.text);
        // The assertion ends the test when the two disagree, so both optionals hold a value inside
        // the branch below.
        ASSERT_EQ(got.has_value(), c.normalized.has_value()) << c.text;
        if (got) {
            EXPECT_FLOAT_EQ(*got, *c.normalized) << c.text;
        }
    }
}

TEST(FloatParameter, ApplyLimitsNormalizedButKeepsPlainOutOfRange) {
    VeltraneParams p;
    EXPECT_TRUE(p.gain.apply_normalized(1.5f));
    EXPECT_EQ(p.gain.current_value(), 24.0f);
    EXPECT_TRUE(p.gain.apply_normalized(-1.0f));
    EXPECT_EQ(p.gain.current_value(), -24.0f);

    // A plain value is stored as given, and just its normalized form is limited: 30 dB stays 30
    // but reads as position 1.0.
    EXPECT_TRUE(p.gain.apply_plain(30.0f));
    EXPECT_EQ(p.gain.current_value(), 30.0f);
    EXPECT_EQ(p.gain.current_normalized(), 1.0f);
    EXPECT_EQ(p.gain.base_value(), 30.0f);
    EXPECT_FALSE(p.gain.apply_plain(30.0f)) << "an unchanged value reports no change";
}

TEST(FloatParameter, NaNAlwaysCountsAsAChange) {
    VeltraneParams p;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(p.gain.apply_plain(nan));
    // NaN compares unequal even to itself, so applying it twice counts as a change both times.
    EXPECT_TRUE(p.gain.apply_plain(nan));
    EXPECT_TRUE(std::isnan(p.gain.current_value()));
}

TEST(FloatParameter, ModulationOffsetsTheNormalizedValue) {
    VeltraneParams p;
    EXPECT_FALSE(p.gain.apply_plain(0.0f)) << "0 dB is the default";
    EXPECT_TRUE(p.gain.apply_modulation(0.25f));
    EXPECT_EQ(p.gain.current_normalized(), 0.75f);
    // The offset is added in normalized space: 0.5 + 0.25 = 0.75, and -24 + 0.75 * 48 = 12 dB.
    EXPECT_EQ(p.gain.current_value(), 12.0f);
    EXPECT_EQ(p.gain.base_value(), 0.0f);
    EXPECT_EQ(p.gain.base_normalized(), 0.5f);
    EXPECT_EQ(p.gain.display_text(), "12.00 dB");

    EXPECT_TRUE(p.gain.apply_modulation(1.0f)); // limited to the top of the range
    EXPECT_EQ(p.gain.current_value(), 24.0f);
    // Each offset replaces the previous one and starts from the base, so zero brings back exactly
    // 0 dB even after the limited step above.
    EXPECT_TRUE(p.gain.apply_modulation(0.0f));
    EXPECT_EQ(p.gain.current_value(), 0.0f);
}

} // namespace
} // namespace veltrane
