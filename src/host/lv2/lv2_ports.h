#pragma once

#include "params/float_parameter.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace veltrane::lv2 {

// The port layout that the bundle's Turtle declares and the binding serves:
// stereo audio in, stereo audio out, then one control input per parameter in
// host order (gain, clip_amount, softness), named by the parameter's id.
struct AudioPort {
    std::uint32_t index;
    std::string_view symbol;
    std::string_view name;
    bool input;
};

inline constexpr std::array<AudioPort, 4> audio_ports = {{
    {0, "in_l", "Input L", true},
    {1, "in_r", "Input R", true},
    {2, "out_l", "Output L", false},
    {3, "out_r", "Output R", false},
}};
inline constexpr std::uint32_t first_control_port = 4;
inline constexpr std::uint32_t control_port_count = 3;
inline constexpr std::uint32_t port_count = first_control_port + control_port_count;

// A control port carries the parameter in the unit it is shown in: dB as they
// are, a fraction shown as a percentage as 0 to 100.
inline float port_scale(const FloatParameter& param) noexcept {
    return param.text_style() == TextStyle::percentage ? 100.0f : 1.0f;
}

} // namespace veltrane::lv2
