#pragma once

#include "editor/param_edit_handle.h"
#include "editor/widget_response.h"
#include "params/float_parameter.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <concepts>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

// What a knob reads and edits.
template <class V>
concept KnobValue = requires(V& value, const V& read, float normalized) {
    { read.base_normalized() } -> std::convertible_to<float>;
    { read.default_normalized() } -> std::convertible_to<float>;
    { read.display_text() } -> std::convertible_to<std::string>;
    { read.value_text(normalized) } -> std::convertible_to<std::string>;
    { read.label() } -> std::convertible_to<std::string_view>;
    value.begin_edit();
    value.set_normalized(normalized);
    value.end_edit();
};

// A parameter edited through this frame's ParamEditHandle. Lives for one call.
class ParamKnobValue {
public:
    ParamKnobValue(const FloatParameter& param, ParamEditHandle& edit_handle) noexcept
        : param_(&param), edit_handle_(&edit_handle) {}

    float base_normalized() const { return edit_handle_->held_normalized(*param_).value_or(param_->base_normalized()); }
    float default_normalized() const noexcept { return param_->default_normalized(); }
    std::string display_text() const {
        const std::optional<float> held = edit_handle_->held_normalized(*param_);
        return held ? param_->value_text(*held, true) : param_->display_text();
    }
    std::string value_text(float normalized) const { return param_->value_text(normalized, true); }
    std::string_view label() const noexcept { return param_->name(); }

    void begin_edit() { edit_handle_->begin_edit(*param_); }
    void set_normalized(float normalized) { edit_handle_->set_normalized(*param_, normalized); }
    void end_edit() { edit_handle_->end_edit(*param_); }

private:
    const FloatParameter* param_;
    ParamEditHandle* edit_handle_;
};
static_assert(KnobValue<ParamKnobValue>);

// A rotary knob: a disc in a 270-degree track whose lit part shows the value.
// Dragging up raises the value (Shift for fine steps), a double-click with the
// primary button resets it, hovering shows display_text as a tooltip.
// A drag keeps its own value from frame to frame, in ImGui's storage under the
// knob's id: hosts that take an edit later than the next frame (at their next
// process call, or only at the end of a touch) would otherwise have every frame
// restart from the old value, and the knob would lose the hand's movement.
template <KnobValue V>
struct Knob {
    V value;
    float diameter;
};

// Reserves the knob's square at the cursor, handles this frame's interaction,
// paints with the window's draw list (not clipped to the square) and returns
// the response. Must run inside an ImGui window.
template <KnobValue V>
WidgetResponse show(Knob<V> knob);

namespace knob_detail {

// The behaviour half's verdict on this frame.
struct Interaction {
    bool hovered = false;
    bool held = false;
    bool clicked = false;
    bool focused = false;
    bool drag_started = false;
    bool dragging = false;
    bool drag_stopped = false;
    bool double_clicked = false;
    float drag_dy = 0.0f; // points, positive downwards
    bool fine = false;    // Shift held
};

struct Square {
    ImGuiID id = 0;
    ImRect rect;
    bool visible = false;
};

Square reserve(std::string_view label, float diameter);
Interaction interact(const Square& square);
float dragged_value(float from_normalized, float dy, bool fine) noexcept;
// The value of the drag in progress on the knob with this id. [ImGui frame]
float drag_value(ImGuiID id);
void keep_drag_value(ImGuiID id, float normalized);
ImU32 foreground(const Interaction& interaction) noexcept;
void paint(ImDrawList& draw_list, ImVec2 centre, float radius, float value, ImU32 foreground_colour);
void tooltip(const std::string& text);

} // namespace knob_detail

template <KnobValue V>
WidgetResponse show(Knob<V> knob) {
    const std::string_view label = knob.value.label();
    const knob_detail::Square square = knob_detail::reserve(label, knob.diameter);
    WidgetResponse response{square.rect};
    if (!square.visible) {
        return response;
    }

    const knob_detail::Interaction interaction = knob_detail::interact(square);
    float shown = knob.value.base_normalized();
    if (interaction.drag_started) {
        knob.value.begin_edit();
    }
    if (interaction.dragging) {
        // Limited every frame, so a drag past an end stores no excess and
        // reversing moves the value back at once.
        const float from = interaction.drag_started ? shown : knob_detail::drag_value(square.id);
        shown = knob_detail::dragged_value(from, interaction.drag_dy, interaction.fine);
        knob_detail::keep_drag_value(square.id, shown);
        knob.value.set_normalized(shown);
        response.edited = true;
    }
    if (interaction.drag_stopped) {
        knob.value.end_edit();
    }
    if (interaction.double_clicked) {
        knob.value.begin_edit();
        knob.value.set_normalized(knob.value.default_normalized());
        knob.value.end_edit();
        response.edited = true;
    }
    if (!interaction.dragging) {
        shown = knob.value.base_normalized();
    }

    response.visible = true;
    response.hovered = interaction.hovered;
    response.active = interaction.held || interaction.focused || interaction.clicked;
    knob_detail::paint(*ImGui::GetWindowDrawList(), square.rect.GetCenter(), knob.diameter * 0.5f,
                       shown, knob_detail::foreground(interaction));
    if (interaction.hovered) {
        knob_detail::tooltip(interaction.dragging ? knob.value.value_text(shown) : knob.value.display_text());
    }
    return response;
}

} // namespace veltrane
