/*
 * Gives an ImGui style the editor's look by loading the stock dark style and then overwriting
 * chosen spacing, borders and colours.
 */
#include "editor/theme.h"

namespace veltrane {

void apply_theme(ImGuiStyle& style) {
    // Must come first, since it writes the whole colour table and would undo the colours set
    // below. Roles not set here keep their dark values.
    ImGui::StyleColorsDark(&style);

    style.WindowPadding = ImVec2(0.0f, 0.0f);
    style.WindowBorderSize = 0.0f;
    style.ChildBorderSize = 0.0f;
    style.WindowRounding = 0.0f;
    style.ItemSpacing = ImVec2(theme::item_spacing_x, theme::item_spacing_y);

    ImVec4* colours = style.Colors;
    // Theme colours are packed bytes while the style holds floats from 0 to 1, so a channel of 60
    // becomes 60 / 255, about 0.235.
    const auto set = [colours](ImGuiCol role, ImU32 colour) {
        colours[role] = ImGui::ColorConvertU32ToFloat4(colour);
    };
    set(ImGuiCol_Text, theme::text);
    set(ImGuiCol_WindowBg, theme::window_background);
    // Fully transparent, so a child shows the window background behind it.
    colours[ImGuiCol_ChildBg] = ImVec4(0.0f, 0.0f, 0.0f, 0.0f);
    set(ImGuiCol_PopupBg, theme::darkest_background);
    set(ImGuiCol_Border, theme::noninteractive_fill);
    set(ImGuiCol_Separator, theme::noninteractive_fill);
    set(ImGuiCol_FrameBg, theme::darkest_background);
    set(ImGuiCol_FrameBgHovered, theme::noninteractive_fill);
    set(ImGuiCol_FrameBgActive, theme::inactive_fill);
    set(ImGuiCol_Button, theme::inactive_fill);
    set(ImGuiCol_ButtonHovered, theme::inactive_fill);
    set(ImGuiCol_ButtonActive, theme::inactive_fill);
    set(ImGuiCol_SliderGrab, theme::inactive_foreground);
    set(ImGuiCol_SliderGrabActive, theme::active_foreground);
    set(ImGuiCol_CheckMark, theme::active_foreground);
    set(ImGuiCol_TextSelectedBg, theme::selection_background);
    set(ImGuiCol_NavHighlight, theme::active_foreground);
}

} // namespace veltrane
