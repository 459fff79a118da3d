/*
 * Plots the clipper's output against its input in a reserved rectangle. show reserves the space
 * and paints only when it is visible; paint then draws the background, a straight unity-gain line
 * and the curve sampled from clip_sample.
 */
#include "editor/transfer_curve.h"

#include "clip_curve.h"
#include "editor/theme.h"

#include <imgui_internal.h>

#include <algorithm>

namespace veltrane {
namespace {

constexpr float axis_range_per_threshold = 1.6f;
constexpr int curve_points = 65;
// 65 points enclose 64 steps, so the first falls on -range and the last exactly on +range.
constexpr float curve_step = 0.015625f; // 1/64 of the input span per point
constexpr float corner_radius = 4.0f;
constexpr float reference_stroke = 1.0f;
constexpr float curve_stroke = 1.5f;

float clamp_unit(float v) { return std::clamp(v, -1.0f, 1.0f); }

// Drawing half. Lines go through the path API rather than AddLine, which
// shifts its ends by half a point.
void paint(ImDrawList& draw_list, const ImRect& rect, float threshold, float softness) {
    const ImVec2 centre = rect.GetCenter();
    const float half_width = rect.GetWidth() * 0.5f;
    const float half_height = rect.GetHeight() * 0.5f;
    // The axes scale with the threshold: 0.5 gives a range of 0.8. It is a divisor below, so the
    // threshold must be above zero.
    const float range = axis_range_per_threshold * threshold;
    const auto to_screen = [&](float x, float y) {
        // Screen y grows downwards, so y is subtracted to put positive output at the top.
        return ImVec2(centre.x + clamp_unit(x / range) * half_width, centre.y - clamp_unit(y / range) * half_height);
    };

    draw_list.PushClipRect(rect.Min, rect.Max, true);
    draw_list.AddRectFilled(rect.Min, rect.Max, theme::darkest_background, corner_radius);

    draw_list.PathClear();
    draw_list.PathLineTo(to_screen(-range, -range));
    draw_list.PathLineTo(to_screen(range, range));
    draw_list.PathStroke(theme::noninteractive_fill, ImDrawFlags_None, reference_stroke);

    draw_list.PathClear();
    for (int i = 0; i < curve_points; ++i) {
        // With a range of 0.8, point 0 is -0.8, point 32 is 0 and point 64 is 0.8.
        const float x = static_cast<float>(i) * curve_step * (2.0f * range) - range;
        draw_list.PathLineTo(to_screen(x, clip_sample(x, threshold, softness)));
    }
    draw_list.PathStroke(theme::selection_background, ImDrawFlags_None, curve_stroke);
    draw_list.PopClipRect();
}

} // namespace

WidgetResponse show(const TransferCurve& curve) {
    const WidgetResponse response = reserve_view("##transfer_curve", curve.size);
    if (response.visible) {
        paint(*ImGui::GetCurrentWindow()->DrawList, response.rect, curve.threshold, curve.softness);
    }
    return response;
}

} // namespace veltrane
