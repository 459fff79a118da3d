/*
 * Defines the ranges, defaults and display units of the three parameters and lists them under
 * their ids.
 */
#include "veltrane_params.h"

namespace veltrane {

VeltraneParams::VeltraneParams()
    : gain("Gain", {-24.0f, 24.0f}, 0.0f, " dB", TextStyle::two_decimals),
      clip_amount("Clip Amount", {-24.0f, 0.0f}, 0.0f, " dB", TextStyle::two_decimals),
      softness("Softness", {0.0f, 1.0f}, 0.5f, "%", TextStyle::percentage),
      editor_state(std::make_shared<EditorState>()) {}

std::array<ParamListEntry, 3> VeltraneParams::param_list() noexcept {
    // The entries point into this object, so they must not be used after it is gone.
    return {{
        {"gain", "", &gain},
        {"clip_amount", "", &clip_amount},
        {"softness", "", &softness},
    }};
}

} // namespace veltrane
