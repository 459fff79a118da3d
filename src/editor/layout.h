#pragma once

#include "editor/knob.h"
#include "scope/scope_frame.h"

#include <imgui.h>

#include <algorithm>
#include <span>
#include <string_view>
#include <utility>

namespace veltrane {

// The views never get a threshold below this, so the curve's clamp range and
// both axes stay valid.
inline constexpr float lowest_view_threshold = 0.000001f;

// Lays out and paints the window content from the top-left corner of the
// current window: heading, scope, a row with the Gain and Clip Amount knobs, a
// row with the Softness knob and the transfer curve. `threshold` is the linear
// clip threshold, not yet limited.
template <KnobValue G, KnobValue C, KnobValue S>
void build_ui(std::span<const ScopeFrame> frames, float threshold, float softness, Knob<G> knob_gain,
              Knob<C> knob_clip, Knob<S> knob_softness);

namespace layout_detail {

// A column only fixes the line its items are centred on; the row continues
// after the column's actual content.
struct Column {
    float left;
};

void heading_and_scope(std::span<const ScopeFrame> frames, float view_threshold);
void gap_between_rows();
Column begin_column();
void column_label(const Column& column, std::string_view label);
void centre_next_item(const Column& column, float width);
void end_column();
void transfer_curve_beside_column(float view_threshold, float softness);

template <KnobValue V>
void knob_column(Knob<V> knob) {
    const Column column = begin_column();
    column_label(column, knob.value.label());
    centre_next_item(column, knob.diameter);
    show(std::move(knob));
    end_column();
}

} // namespace layout_detail

template <KnobValue G, KnobValue C, KnobValue S>
void build_ui(std::span<const ScopeFrame> frames, float threshold, float softness, Knob<G> knob_gain,
              Knob<C> knob_clip, Knob<S> knob_softness) {
    const float view_threshold = std::max(threshold, lowest_view_threshold);
    layout_detail::heading_and_scope(frames, view_threshold);

    layout_detail::knob_column(std::move(knob_gain));
    ImGui::SameLine();
    layout_detail::knob_column(std::move(knob_clip));

    layout_detail::gap_between_rows();
    layout_detail::knob_column(std::move(knob_softness));
    layout_detail::transfer_curve_beside_column(view_threshold, softness);
}

} // namespace veltrane
