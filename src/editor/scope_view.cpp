#include "editor/scope_view.h"

#include "editor/theme.h"
#include "editor/trace_stroke.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cstddef>
#include <optional>

namespace veltrane {
namespace {

constexpr float full_scale_margin = 1.1f; // +-1.1 reaches the edges
constexpr float corner_radius = 4.0f;
constexpr float centre_stroke = 1.0f;
constexpr float threshold_stroke = 1.0f;
constexpr float pre_clip_stroke = 1.0f;
constexpr float post_clip_stroke = trace_stroke_width;

// ImGui blends with straight alpha (the OpenGL3 backend: src * a + dst * (1 - a)),
// so the band is written unmultiplied. On screen that gives
// (0, 92, 128) * 60/255 + dst * 195/255 = (0, 21.6, 30.1) + dst * 195/255,
// which is the premultiplied (0, 22, 30, 60) blended as (src + dst * (1 - a)),
// apart from the rounding of the premultiplied form's stored bytes.
constexpr ImU32 band_colour = (theme::selection_background & ~IM_COL32_A_MASK) | IM_COL32(0, 0, 0, 60);

// An anti-aliased thick polyline takes four vertices per point; nothing the
// scope draws takes more.
constexpr int vertices_per_point_bound = 4;
// Room left for what the window draws after the scope when 16-bit indices
// cannot move on to a new vertex offset.
constexpr unsigned int headroom_vertices = 4096;

bool fits(const ImDrawList& draw_list, std::size_t vertices) {
    if (sizeof(ImDrawIdx) > 2 || (draw_list.Flags & ImDrawListFlags_AllowVtxOffset) != 0) {
        return true;
    }
    return draw_list._VtxCurrentIdx + vertices + headroom_vertices <= 0xFFFF;
}

struct Mapping {
    float x0;
    float dx;
    float centre_y;
    float half_height;

    float x(std::size_t i) const { return x0 + static_cast<float>(i) * dx; }
    float y(float v) const { return centre_y - std::clamp(v / full_scale_margin, -1.0f, 1.0f) * half_height; }
};

void horizontal_line(ImDrawList& draw_list, const ImRect& rect, float y, ImU32 colour, float stroke) {
    draw_list.PathClear();
    draw_list.PathLineTo(ImVec2(rect.Min.x, y));
    draw_list.PathLineTo(ImVec2(rect.Max.x, y));
    draw_list.PathStroke(colour, ImDrawFlags_None, stroke);
}

void band(ImDrawList& draw_list, std::span<const ScopeFrame> frames, const Mapping& map) {
    const std::size_t quads = frames.size() - 1;
    if (!fits(draw_list, 4 * quads)) {
        return;
    }
    // PrimReserve moves to a fresh vertex offset when the mesh would pass index
    // 65535, so the indices are taken from _VtxCurrentIdx after reserving.
    draw_list.PrimReserve(static_cast<int>(6 * quads), static_cast<int>(4 * quads));
    const ImVec2 uv = draw_list._Data->TexUvWhitePixel;
    float left_x = map.x(0);
    float left_pre = map.y(frames[0].pre_clip);
    float left_post = map.y(frames[0].post_clip);
    for (std::size_t i = 1; i < frames.size(); ++i) {
        const float right_x = map.x(i);
        const float right_pre = map.y(frames[i].pre_clip);
        const float right_post = map.y(frames[i].post_clip);
        const auto b = static_cast<ImDrawIdx>(draw_list._VtxCurrentIdx);
        draw_list.PrimWriteIdx(b);
        draw_list.PrimWriteIdx(static_cast<ImDrawIdx>(b + 1));
        draw_list.PrimWriteIdx(static_cast<ImDrawIdx>(b + 2));
        draw_list.PrimWriteIdx(b);
        draw_list.PrimWriteIdx(static_cast<ImDrawIdx>(b + 2));
        draw_list.PrimWriteIdx(static_cast<ImDrawIdx>(b + 3));
        draw_list.PrimWriteVtx(ImVec2(left_x, left_pre), uv, band_colour);
        draw_list.PrimWriteVtx(ImVec2(right_x, right_pre), uv, band_colour);
        draw_list.PrimWriteVtx(ImVec2(right_x, right_post), uv, band_colour);
        draw_list.PrimWriteVtx(ImVec2(left_x, left_post), uv, band_colour);
        left_x = right_x;
        left_pre = right_pre;
        left_post = right_post;
    }
}

template <class Sample>
void trace(ImDrawList& draw_list, std::span<const ScopeFrame> frames, const Mapping& map, Sample sample, ImU32 colour,
           float stroke) {
    if (!fits(draw_list, vertices_per_point_bound * frames.size())) {
        return;
    }
    draw_list.PathClear();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        draw_list.PathLineTo(ImVec2(map.x(i), map.y(sample(frames[i]))));
    }
    // Where ImGui would take its textured path for a whole-number width, the 1.5-point trace
    // takes the atlas's profile for its own width.
    constexpr ImDrawListFlags textured = ImDrawListFlags_AntiAliasedLines | ImDrawListFlags_AntiAliasedLinesUseTex;
    const std::optional<ImVec4> profile = stroke == trace_stroke_width && (draw_list.Flags & textured) == textured &&
                                                  draw_list._FringeScale == 1.0f
                                              ? trace_profile_uvs(*draw_list._Data->Font->ContainerAtlas)
                                              : std::nullopt;
    if (profile) {
        stroke_with_profile(draw_list, draw_list._Path.Data, draw_list._Path.Size, colour, *profile);
        draw_list.PathClear();
    } else {
        draw_list.PathStroke(colour, ImDrawFlags_None, stroke);
    }
}

// Drawing half.
void paint(ImDrawList& draw_list, const ImRect& rect, std::span<const ScopeFrame> frames, float threshold) {
    const std::size_t n = frames.size();
    Mapping map{rect.Min.x, 0.0f, rect.GetCenter().y, rect.GetHeight() * 0.5f};

    draw_list.PushClipRect(rect.Min, rect.Max, true);
    draw_list.AddRectFilled(rect.Min, rect.Max, theme::darkest_background, corner_radius);
    horizontal_line(draw_list, rect, map.y(0.0f), theme::noninteractive_fill, centre_stroke);
    horizontal_line(draw_list, rect, map.y(threshold), theme::inactive_fill, threshold_stroke);
    horizontal_line(draw_list, rect, map.y(-threshold), theme::inactive_fill, threshold_stroke);
    if (n >= 2) {
        map.dx = (rect.Max.x - rect.Min.x) / static_cast<float>(n - 1);
        band(draw_list, frames, map);
        trace(draw_list, frames, map, [](const ScopeFrame& f) { return f.pre_clip; }, theme::inactive_fill,
              pre_clip_stroke);
        trace(draw_list, frames, map, [](const ScopeFrame& f) { return f.post_clip; }, theme::selection_background,
              post_clip_stroke);
    }
    draw_list.PopClipRect();
}

} // namespace

WidgetResponse show(const Scope& scope) {
    const WidgetResponse response = reserve_view("##scope", scope.size);
    if (response.visible) {
        paint(*ImGui::GetCurrentWindow()->DrawList, response.rect, scope.frames, scope.threshold);
    }
    return response;
}

} // namespace veltrane
