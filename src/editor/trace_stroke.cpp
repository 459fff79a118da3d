/*
 * Draws anti-aliased polylines from a small cross-section of the stroke stored in the font atlas,
 * so that a line needs just two vertices a point. The calls have an order: add_trace_profile
 * reserves the row before the atlas is built, render_trace_profile fills it afterwards, and
 * trace_profile_uvs yields its coordinates once it is filled. stroke_with_profile then stretches
 * that row across the line's width.
 */
#include "editor/trace_stroke.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace veltrane {
namespace {

// Distance from the centre line at which full coverage ends; a width of 3 would give 1. The fringe
// lies outside it.
constexpr float profile_core = (trace_stroke_width - 1.0f) * 0.5f; // ImGui's half inner thickness
constexpr float profile_fringe = 1.0f;                             // ImGui's AA size
constexpr float max_bend_scale = 100.0f;                           // ImGui's IM_FIXNORMAL2F_MAX_INVLEN2

// Found by its size: nothing else in the editor's atlas is a single row this wide.
const ImFontAtlasCustomRect* profile_rect(const ImFontAtlas& atlas) {
    for (const ImFontAtlasCustomRect& r : atlas.CustomRects) {
        if (r.Width == trace_profile_texels && r.Height == 1 && r.Font == nullptr) {
            return &r;
        }
    }
    return nullptr;
}

// Coverage is 1 up to the core and falls to 0 across the fringe, measured at the texel's centre. A
// texel 0.25 beyond the core has coverage 0.75, and 0.75 * 255 rounds to 191.
unsigned char profile_alpha(int texel) {
    const float distance = std::fabs((static_cast<float>(texel) + 0.5f) * trace_profile_texel_points -
                                     trace_profile_half_width);
    const float coverage = std::clamp((profile_core + profile_fringe - distance) / profile_fringe, 0.0f, 1.0f);
    return static_cast<unsigned char>(std::lround(coverage * 255.0f));
}

} // namespace

void add_trace_profile(ImFontAtlas& atlas) { (void)atlas.AddCustomRectRegular(trace_profile_texels, 1); }

void render_trace_profile(ImFontAtlas& atlas) {
    const ImFontAtlasCustomRect* r = profile_rect(atlas);
    // Before the atlas is built the rectangle has no position, so there is nowhere to write.
    if (r == nullptr || !r->IsPacked()) {
        return;
    }
    unsigned char* alpha = nullptr;
    int width = 0;
    int height = 0;
    atlas.GetTexDataAsAlpha8(&alpha, &width, &height);
    for (int i = 0; i < trace_profile_texels; ++i) {
        // Rows lie one after another: with width 512, a rectangle at X 3, Y 10 starts at 10 * 512
        // + 3 = 5123.
        const std::size_t at = static_cast<std::size_t>(r->Y) * static_cast<std::size_t>(width) + r->X + i;
        alpha[at] = profile_alpha(i);
        // ImGui makes the RGBA copy from the alpha pixels on demand. If it already exists it would
        // miss this row, so both are written.
        if (atlas.TexPixelsRGBA32 != nullptr) {
            atlas.TexPixelsRGBA32[at] = IM_COL32(255, 255, 255, profile_alpha(i));
        }
    }
}

std::optional<ImVec4> trace_profile_uvs(const ImFontAtlas& atlas) {
    const ImFontAtlasCustomRect* r = profile_rect(atlas);
    if (r == nullptr || !r->IsPacked() || atlas.TexWidth <= 0) {
        return std::nullopt;
    }
    // What a renderer uploads: the RGBA copy when one was made, else the alpha one. An atlas
    // rebuilt without render_trace_profile has an empty row, and then the caller strokes as ImGui does.
    const std::size_t centre = static_cast<std::size_t>(r->Y) * static_cast<std::size_t>(atlas.TexWidth) + r->X +
                               trace_profile_texels / 2;
    // The centre texel lies in the core, so 255 there shows that the row was filled. With neither
    // pixel copy present this cannot be told, and the result is empty.
    const bool rendered = atlas.TexPixelsRGBA32 != nullptr ? (atlas.TexPixelsRGBA32[centre] >> IM_COL32_A_SHIFT) == 255
                          : atlas.TexPixelsAlpha8 != nullptr ? atlas.TexPixelsAlpha8[centre] == 255
                                                             : false;
    if (!rendered) {
        return std::nullopt;
    }
    // Sampling at the row's middle keeps linear filtering from mixing in the rows above and below.
    const float v = (static_cast<float>(r->Y) + 0.5f) * atlas.TexUvScale.y;
    return ImVec4(static_cast<float>(r->X) * atlas.TexUvScale.x, v,
                  static_cast<float>(r->X + trace_profile_texels) * atlas.TexUvScale.x, v);
}

void stroke_with_profile(ImDrawList& draw_list, const ImVec2* points, int count, ImU32 colour, const ImVec4& uvs) {
    if (count < 2) {
        return;
    }
    // Each segment's normal, then at each point the average of its segments' normals,
    // lengthened at a bend as ImGui's IM_FIXNORMAL2F does so that the stroke keeps its width.
    std::vector<ImVec2> normals(static_cast<std::size_t>(count));
    for (int i = 0; i + 1 < count; ++i) {
        float dx = points[i + 1].x - points[i].x;
        float dy = points[i + 1].y - points[i].y;
        const float length_squared = dx * dx + dy * dy;
        // A repeated point has no direction; the test avoids dividing by zero and leaves that
        // segment's normal at zero.
        if (length_squared > 0.0f) {
            const float inverse = 1.0f / std::sqrt(length_squared);
            dx *= inverse;
            dy *= inverse;
        }
        normals[static_cast<std::size_t>(i)] = ImVec2(dy, -dx);
    }
    // The last point starts no segment, so it takes the normal of the one before. At least two
    // points are needed for that.
    normals.back() = normals[normals.size() - 2];

    // Two triangles a segment and two vertices a point: 5 points take 24 indices and 10 vertices.
    draw_list.PrimReserve(6 * (count - 1), 2 * count);
    // Read after PrimReserve, which may restart the numbering for 16-bit indices, and before
    // PrimWriteVtx, which advances it.
    const auto first = static_cast<unsigned int>(draw_list._VtxCurrentIdx);
    const ImVec2 uv_left(uvs.x, uvs.y);
    const ImVec2 uv_right(uvs.z, uvs.w);
    for (int i = 0; i < count; ++i) {
        ImVec2 n = normals[static_cast<std::size_t>(i)];
        if (i > 0 && i + 1 < count) {
            const ImVec2 before = normals[static_cast<std::size_t>(i - 1)];
            // At a right angle, normals (0, -1) and (1, 0) average to (0.5, -0.5) with squared
            // length 0.5. Scaling by 2 gives (1, -1), the mitre corner.
            n = ImVec2((before.x + n.x) * 0.5f, (before.y + n.y) * 0.5f);
            const float length_squared = n.x * n.x + n.y * n.y;
            // When a line turns straight back the normals nearly cancel. The average is then left
            // tiny, and for sharp bends the cap limits how far the corner is lengthened.
            if (length_squared > 0.000001f) {
                const float scale = std::min(1.0f / length_squared, max_bend_scale);
                n = ImVec2(n.x * scale, n.y * scale);
            }
        }
        const ImVec2 offset(n.x * trace_profile_half_width, n.y * trace_profile_half_width);
        draw_list.PrimWriteVtx(ImVec2(points[i].x + offset.x, points[i].y + offset.y), uv_left, colour);
        draw_list.PrimWriteVtx(ImVec2(points[i].x - offset.x, points[i].y - offset.y), uv_right, colour);
    }
    for (int i = 0; i + 1 < count; ++i) {
        // Point i owns vertices a and a + 1, one on each side, and the next point b and b + 1. The
        // two triangles share the diagonal from a + 1 to b.
        const auto a = static_cast<ImDrawIdx>(first + 2 * static_cast<unsigned int>(i));
        const auto b = static_cast<ImDrawIdx>(a + 2);
        draw_list.PrimWriteIdx(b);
        draw_list.PrimWriteIdx(a);
        draw_list.PrimWriteIdx(static_cast<ImDrawIdx>(a + 1));
        draw_list.PrimWriteIdx(static_cast<ImDrawIdx>(b + 1));
        draw_list.PrimWriteIdx(static_cast<ImDrawIdx>(a + 1));
        draw_list.PrimWriteIdx(b);
    }
}

} // namespace veltrane
