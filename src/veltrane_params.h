#pragma once

#include "editor_state.h"
#include "params/float_parameter.h"

#include <array>
#include <memory>
#include <string_view>

namespace veltrane {

// One entry of the parameter list that hosts enumerate.
struct ParamListEntry {
    std::string_view id;
    std::string_view group; // every parameter sits at the root
    FloatParameter* param;
};

// The plug-in's parameter set: gain, clip amount, softness, and the editor state
// persisted under "editor-state". Built once per instance, never rebuilt.
class VeltraneParams {
public:
    static constexpr std::string_view editor_state_key = "editor-state";

    VeltraneParams();

    FloatParameter gain;
    FloatParameter clip_amount;
    FloatParameter softness;
    std::shared_ptr<EditorState> editor_state;

    // In host order: gain, clip_amount, softness.
    std::array<ParamListEntry, 3> param_list() noexcept;
};

} // namespace veltrane
