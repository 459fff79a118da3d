/*
 * Checks a CLAP plugin's parameter extension through its C function table: the listing, the
 * current values, and conversion between normalized values and text. Each test gets a fresh host
 * from the fixture, which looks up the table and plugin pointer that the calls go through.
 */
#include "host/clap/clap_test_host.h"

#include <gtest/gtest.h>

#include <cstring>

namespace veltrane::test {
namespace {

constexpr std::uint32_t gain_id = 3165055;
constexpr std::uint32_t clip_id = 858542119;
constexpr std::uint32_t softness_id = 1319065985;

class ClapParams : public ::testing::Test {
protected:
    // Must stay declared first: members initialize in declaration order, and both pointers below
    // are obtained from host.
    ClapTestHost host;
    const clap_plugin_params_t* params = host.extension<clap_plugin_params_t>("clap.params");
    const clap_plugin_t* p = host.plugin();
};

TEST_F(ClapParams, InfoListsTheThreeParametersByHash) {
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(params->count(p), 3u);
    struct Expected {
        std::uint32_t id;
        const char* name;
        double default_value;
    };
    const Expected expected[] = {{gain_id, "Gain", 0.5}, {clip_id, "Clip Amount", 1.0}, {softness_id, "Softness", 0.5}};
    for (std::uint32_t i = 0; i < 3; ++i) {
        clap_param_info_t info;
        // The non-zero fill makes a field the plugin leaves unwritten show up, such as a null
        // cookie or an empty module.
        std::memset(&info, 0xAB, sizeof info);
        ASSERT_TRUE(params->get_info(p, i, &info));
        EXPECT_EQ(info.id, expected[i].id);
        EXPECT_EQ(info.flags, 0x420u);
        EXPECT_EQ(info.cookie, nullptr);
        EXPECT_STREQ(info.name, expected[i].name);
        EXPECT_STREQ(info.module, "");
        EXPECT_EQ(info.min_value, 0.0);
        EXPECT_EQ(info.max_value, 1.0);
        EXPECT_EQ(info.default_value, expected[i].default_value);
    }
    clap_param_info_t untouched;
    std::memset(&untouched, 0x5A, sizeof untouched);
    // Index 3 is one past the last parameter; the call must fail and leave the first byte as
    // filled.
    EXPECT_FALSE(params->get_info(p, 3, &untouched));
    EXPECT_EQ(reinterpret_cast<unsigned char*>(&untouched)[0], 0x5A);
    EXPECT_FALSE(params->get_info(p, 0, nullptr));
}

TEST_F(ClapParams, ValuesAndTextsBothWays) {
    double v = -1;
    EXPECT_TRUE(params->get_value(p, clip_id, &v));
    EXPECT_EQ(v, 1.0);
    EXPECT_FALSE(params->get_value(p, 12345, &v));

    char text[64];
    ASSERT_TRUE(params->value_to_text(p, gain_id, 0.5, text, sizeof text));
    EXPECT_STREQ(text, "0.00 dB");
    ASSERT_TRUE(params->value_to_text(p, softness_id, 0.25, text, sizeof text));
    EXPECT_STREQ(text, "25%");
    std::memset(text, 'x', sizeof text);
    // Capacity counts the terminator, so 4 bytes hold three characters of "0.00 dB", and
    // truncation still reports success.
    ASSERT_TRUE(params->value_to_text(p, gain_id, 0.5, text, 4));
    EXPECT_STREQ(text, "0.0");
    std::memset(text, 'x', sizeof text);
    // Zero capacity also succeeds but must write nothing, not even a terminator.
    ASSERT_TRUE(params->value_to_text(p, gain_id, 0.5, text, 0));
    EXPECT_EQ(text[0], 'x');
    EXPECT_FALSE(params->value_to_text(p, gain_id, 0.5, nullptr, 8));
    EXPECT_FALSE(params->value_to_text(p, 12345, 0.5, text, sizeof text));

    struct Case {
        std::uint32_t id;
        const char* text;
        bool ok;
        double value;
    };
    // Gain spans 48 dB from -24, so "3 dB" gives (3 + 24) / 48 = 0.5625. The "\xff" literal is
    // split because the hex escape would otherwise absorb the 3.
    const Case cases[] = {
        {softness_id, "50%", true, 0.5},  {softness_id, "abc", false, 0},   {gain_id, "3 dB", true, 0.5625},
        {gain_id, "nan", false, 0},       {gain_id, "\xff" "3", false, 0}, {clip_id, "-6", true, 0.75},
        {12345, "3", false, 0},
    };
    for (const Case& c : cases) {
        double out = -1;
        EXPECT_EQ(params->text_to_value(p, c.id, c.text, &out), c.ok) << c.text;
        if (c.ok) {
            EXPECT_FLOAT_EQ(out, c.value) << c.text;
        }
    }
}

} // namespace
} // namespace veltrane::test
