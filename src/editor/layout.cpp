/*
 * Places the heading and scope, then supplies the pieces that build_ui puts together into rows of
 * knob columns with the transfer curve at the end. Position is passed along through the current
 * ImGui window's cursor, so the order of calls is the layout. A column's items go between
 * begin_column and end_column, which must be paired.
 */
#include "editor/layout.h"

#include "editor/fonts.h"
#include "editor/scope_view.h"
#include "editor/theme.h"
#include "editor/transfer_curve.h"

#include <imgui_internal.h>

namespace veltrane::layout_detail {
namespace {

constexpr std::string_view heading_text = "veltrane";
// Gaps come on top of the vertical item spacing that follows every item.
constexpr float gap_above_heading = 8.0f;
constexpr float gap_after_heading = 12.0f;
constexpr float gap_after_scope = 12.0f;
constexpr float gap_after_first_row = 12.0f;
constexpr float scope_width = 240.0f;
constexpr float scope_height = 100.0f;
constexpr float column_width = 100.0f;
constexpr float gap_before_transfer_curve = 8.0f;
constexpr float transfer_curve_side = 80.0f;

void add_vertical_gap(float gap) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + gap); }

} // namespace

void heading_and_scope(std::span<const ScopeFrame> frames, float view_threshold) {
    add_vertical_gap(gap_above_heading);
    ImGui::PushFont(heading_font());
    ImGui::TextUnformatted(heading_text.data(), heading_text.data() + heading_text.size());
    ImGui::PopFont();
    add_vertical_gap(gap_after_heading);
    show(Scope{frames, ImVec2(scope_width, scope_height), view_threshold});
    add_vertical_gap(gap_after_scope);
}

void gap_between_rows() { add_vertical_gap(gap_after_first_row); }

Column begin_column() {
    ImGui::BeginGroup();
    return Column{ImGui::GetCursorScreenPos().x};
}

void column_label(const Column& column, std::string_view label) {
    const char* begin = label.data();
    const char* end = label.data() + label.size();
    centre_next_item(column, ImGui::CalcTextSize(begin, end).x);
    ImGui::TextUnformatted(begin, end);
}

// Moves only x, so the item keeps the line the previous one left. A 60-point item starts 20 points
// right of column.left; one wider than 100 starts at column.left and extends past the column's
// width.
void centre_next_item(const Column& column, float width) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    window->DC.CursorPos.x = column.left + std::max(0.0f, (column_width - width) * 0.5f);
}

void end_column() { ImGui::EndGroup(); }

void transfer_curve_beside_column(float view_threshold, float softness) {
    // An explicit spacing replaces ImGui's own, so the usual item spacing is added in here. The
    // column's group must already be closed for the curve to sit beside all of it.
    ImGui::SameLine(0.0f, theme::item_spacing_x + gap_before_transfer_curve);
    show(TransferCurve{ImVec2(transfer_curve_side, transfer_curve_side), view_threshold, softness});
}

} // namespace veltrane::layout_detail
