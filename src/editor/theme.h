#pragma once

#include <imgui.h>

namespace veltrane {

// The editor's colours and spacing. The widgets draw with these constants and
// apply_theme puts the same values into ImGui's style, so a colour is written once.
namespace theme {

inline constexpr ImU32 window_background = IM_COL32(0, 0, 0, 255);
inline constexpr ImU32 text = IM_COL32(140, 140, 140, 255);
inline constexpr ImU32 darkest_background = IM_COL32(10, 10, 10, 255);
inline constexpr ImU32 noninteractive_fill = IM_COL32(27, 27, 27, 255);
inline constexpr ImU32 inactive_fill = IM_COL32(60, 60, 60, 255);
inline constexpr ImU32 inactive_foreground = IM_COL32(180, 180, 180, 255);
inline constexpr ImU32 hovered_foreground = IM_COL32(240, 240, 240, 255);
inline constexpr ImU32 active_foreground = IM_COL32(255, 255, 255, 255);
inline constexpr ImU32 selection_background = IM_COL32(0, 92, 128, 255);

inline constexpr float item_spacing_x = 8.0f;
inline constexpr float item_spacing_y = 3.0f;

// The root window has no padding, so tooltips bring their own.
inline constexpr float tooltip_padding_x = 6.0f;
inline constexpr float tooltip_padding_y = 4.0f;

} // namespace theme

// Starts from ImGui's dark style and sets the editor's colours and spacing.
void apply_theme(ImGuiStyle& style);

} // namespace veltrane
