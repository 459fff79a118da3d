#include "editor/knob.h"

#include "editor/theme.h"

#include <algorithm>
#include <cmath>

namespace veltrane::knob_detail {
namespace {

constexpr float start_angle = 2.3561945f; // 3*pi/4: down-left, angles turn clockwise on screen
constexpr float sweep = 4.712389f;        // 3*pi/2
constexpr float sweep_end_cos = 0.70710677f; // exact direction of 9*pi/4, the track's last point
constexpr float sweep_end_sin = 0.70710677f;
constexpr float body_radius_ratio = 0.72f;
constexpr float arc_stroke = 3.0f;
constexpr int arc_segments = 48;
constexpr float drag_per_point = 0.005f; // 200 points span the range
constexpr float fine_drag_per_point = 0.0015f;

// Any button may drag; a press counts as the click so that the second press of
// a double-click is seen on the frame ImGui reports it.
constexpr ImGuiButtonFlags button_flags =
    static_cast<int>(ImGuiButtonFlags_MouseButtonMask_) | static_cast<int>(ImGuiButtonFlags_PressedOnClick);

// The drag flag lives under the knob's own id; its value beside it.
ImGuiID drag_value_key(ImGuiID id) { return ImHashStr("drag value", 0, id); }

ImVec2 on_circle(ImVec2 centre, float radius, float angle) {
    return ImVec2(centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle));
}

} // namespace

// ImGui 1.86 has no accessibility output to register with; the nearest it has
// is the id, derived from the label, that its debug tools show for the item.
Square reserve(std::string_view label, float diameter) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImGui::PushID(label.data(), label.data() + label.size());
    Square square;
    square.id = window->GetID("##knob");
    ImGui::PopID();
    const ImVec2 corner = window->DC.CursorPos;
    square.rect = ImRect(corner.x, corner.y, corner.x + diameter, corner.y + diameter);
    ImGui::ItemSize(square.rect);
    square.visible = ImGui::ItemAdd(square.rect, square.id);
    return square;
}

Interaction interact(const Square& square) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiStorage* memory = ImGui::GetStateStorage();

    Interaction in;
    bool pointer_over = false;
    in.clicked = ImGui::ButtonBehavior(square.rect, square.id, &pointer_over, &in.held, button_flags);
    in.hovered = ImGui::IsItemHovered();
    // Keyboard focus counts only while ImGui shows it; a mouse click also moves
    // the navigation id here but hides the highlight.
    in.focused = ImGui::IsItemFocused() && !g.NavDisableHighlight;

    // Only a pointer drag past ImGui's drag threshold edits: a click, the
    // keyboard's activation and the wheel leave the value alone.
    const bool held_by_pointer = in.held && g.ActiveId == square.id && g.ActiveIdSource == ImGuiInputSource_Mouse &&
                                 g.ActiveIdMouseButton >= 0;
    const bool was_dragging = memory->GetBool(square.id, false);
    in.dragging = held_by_pointer && (was_dragging || ImGui::IsMouseDragging(g.ActiveIdMouseButton));
    in.drag_started = in.dragging && !was_dragging;
    in.drag_stopped = was_dragging && !in.dragging;
    if (in.dragging != was_dragging) {
        memory->SetBool(square.id, in.dragging);
    }
    // The frame a drag starts on takes the whole movement since the press: what the hand moved
    // before passing the threshold belongs to the drag too, or a slow drag (or a host whose frames
    // come slowly) loses the first points.
    in.drag_dy = in.drag_started ? g.IO.MousePos.y - g.IO.MouseClickedPos[g.ActiveIdMouseButton].y : g.IO.MouseDelta.y;
    in.fine = g.IO.KeyShift;
    in.double_clicked = in.clicked && g.IO.MouseDoubleClicked[ImGuiMouseButton_Left];
    return in;
}

float dragged_value(float from_normalized, float dy, bool fine) noexcept {
    const float per_point = fine ? fine_drag_per_point : drag_per_point;
    return std::clamp(from_normalized - dy * per_point, 0.0f, 1.0f);
}

float drag_value(ImGuiID id) { return ImGui::GetStateStorage()->GetFloat(drag_value_key(id), 0.0f); }

void keep_drag_value(ImGuiID id, float normalized) {
    ImGui::GetStateStorage()->SetFloat(drag_value_key(id), normalized);
}

ImU32 foreground(const Interaction& interaction) noexcept {
    if (interaction.held || interaction.focused || interaction.clicked) {
        return theme::active_foreground;
    }
    return interaction.hovered ? theme::hovered_foreground : theme::inactive_foreground;
}

void paint(ImDrawList& draw_list, ImVec2 centre, float radius, float value, ImU32 foreground_colour) {
    draw_list.AddCircleFilled(centre, body_radius_ratio * radius, theme::inactive_fill);

    draw_list.PathClear();
    for (int i = 0; i < arc_segments; ++i) {
        const float fraction = static_cast<float>(i) / static_cast<float>(arc_segments);
        draw_list.PathLineTo(on_circle(centre, radius, start_angle + fraction * sweep));
    }
    draw_list.PathLineTo(ImVec2(centre.x + radius * sweep_end_cos, centre.y + radius * sweep_end_sin));
    draw_list.PathStroke(theme::inactive_fill, ImDrawFlags_None, arc_stroke);

    const float value_angle = value * sweep + start_angle;
    const float value_sweep = value_angle - start_angle;
    draw_list.PathClear();
    for (int i = 0; i < arc_segments; ++i) {
        const float fraction = static_cast<float>(i) / static_cast<float>(arc_segments);
        draw_list.PathLineTo(on_circle(centre, radius, start_angle + fraction * value_sweep));
    }
    draw_list.PathLineTo(on_circle(centre, radius, value_angle));
    draw_list.PathStroke(foreground_colour, ImDrawFlags_None, arc_stroke);
}

void tooltip(const std::string& text) {
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(theme::tooltip_padding_x, theme::tooltip_padding_y));
    ImGui::SetTooltip("%s", text.c_str());
    ImGui::PopStyleVar();
}

} // namespace veltrane::knob_detail
