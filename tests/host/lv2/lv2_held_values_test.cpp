// What the LV2 UI holds for a control port against the instance's parameter, which only run moves.

#include "host/lv2/lv2_held_values.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>

namespace veltrane {
namespace {

constexpr std::uint32_t gain = 0;
constexpr std::uint32_t softness = 2;

TEST(Lv2HeldValues, HoldsUntilTheParameterTakesThisValueOrAnother) {
    struct Case {
        const char* name;
        float held;                        // port value, in the port's unit
        std::optional<float> parameter;    // the plain value the instance then takes, if it runs
        std::optional<float> still_held;   // normalized, after catching up
    };
    const Case cases[] = {
        {"not run", 14.4f, std::nullopt, 0.8f},
        {"run, took it", 14.4f, 14.4f, std::nullopt},
        {"run, took another (automation)", 14.4f, -12.0f, std::nullopt},
        {"the instance holds it already", 0.0f, std::nullopt, std::nullopt},
        {"past the top, as the parameter limits it", 30.0f, std::nullopt, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto params = std::make_shared<VeltraneParams>();
        Lv2HeldValues held(params);
        held.hold(gain, c.held);
        ASSERT_TRUE(held.held_normalized(gain));
        if (c.parameter) {
            params->gain.apply_plain(*c.parameter);
        }
        held.catch_up();
        if (c.still_held) {
            ASSERT_TRUE(held.held_normalized(gain));
            EXPECT_NEAR(*held.held_normalized(gain), *c.still_held, 1e-6f);
        } else {
            EXPECT_FALSE(held.held_normalized(gain));
        }
        EXPECT_FALSE(held.held_normalized(softness)) << "only the port held";
    }
}

TEST(Lv2HeldValues, TakesThePortsUnitAndIgnoresWhatTheInstanceIgnores) {
    auto params = std::make_shared<VeltraneParams>();
    Lv2HeldValues held(params);
    held.hold(softness, 35.0f);
    ASSERT_TRUE(held.held_normalized(softness));
    EXPECT_NEAR(*held.held_normalized(softness), 0.35f, 1e-6f) << "a percentage port";

    held.hold(gain, std::numeric_limits<float>::quiet_NaN());
    held.hold(lv2::control_port_count, 1.0f);
    EXPECT_FALSE(held.held_normalized(gain));
    EXPECT_FALSE(held.held_normalized(lv2::control_port_count));

    // A later value replaces the earlier; the parameter taking the earlier one lets go of it too,
    // as the host has run the instance since.
    held.hold(gain, 12.0f);
    held.hold(gain, 6.0f);
    EXPECT_NEAR(*held.held_normalized(gain), 0.625f, 1e-6f);
    params->gain.apply_plain(12.0f);
    held.catch_up();
    EXPECT_FALSE(held.held_normalized(gain));
}

} // namespace
} // namespace veltrane
