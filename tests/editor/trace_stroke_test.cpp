#include "editor/trace_stroke.h"

#include "editor/editor.h"
#include "editor/fonts.h"
#include "editor/imgui_harness.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace veltrane {
namespace {

// The editor's atlas row, texel by texel: a quarter point apart, full within 0.25 of the centre
// and falling by a quarter per texel to nothing at 1.25, as ImGui's fringes shade a 1.5-point line.
TEST(TraceStrokeTest, TheAtlasRowHoldsTheProfileOfAOneAndAHalfPointLine) {
    test::ImGuiHarness imgui;
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    const std::optional<ImVec4> uvs = trace_profile_uvs(atlas);
    ASSERT_TRUE(uvs);
    unsigned char* alpha = nullptr;
    int width = 0;
    int height = 0;
    atlas.GetTexDataAsAlpha8(&alpha, &width, &height);
    const int left = static_cast<int>(uvs->x * static_cast<float>(width) + 0.5f);
    const int row = static_cast<int>(uvs->y * static_cast<float>(height));
    EXPECT_EQ(static_cast<int>(uvs->z * static_cast<float>(width) + 0.5f) - left, trace_profile_texels);
    const std::array<int, trace_profile_texels> expected = {0, 0, 0, 64, 128, 191, 255, 255, 255, 191, 128, 64, 0, 0, 0};
    int sum = 0;
    for (int i = 0; i < trace_profile_texels; ++i) {
        const int texel = alpha[row * width + left + i];
        EXPECT_EQ(texel, expected[static_cast<std::size_t>(i)]) << i;
        sum += texel;
    }
    EXPECT_NEAR(sum / 255.0 * trace_profile_texel_points, trace_stroke_width, 0.01) << "the line's weight";

    rescale_editor_context(imgui.context(), 2.0f); // fonts rasterised anew, the row with them
    EXPECT_TRUE(trace_profile_uvs(atlas));
}

// Without the rendered row (an atlas built by someone else, or rebuilt), there is no profile to
// draw with, and the scope strokes as ImGui does.
TEST(TraceStrokeTest, AnAtlasWithoutTheRenderedRowOffersNoProfile) {
    ImFontAtlas bare;
    add_editor_fonts(bare);
    bare.Build();
    EXPECT_FALSE(trace_profile_uvs(bare));

    ImFontAtlas reserved_only;
    add_editor_fonts(reserved_only);
    add_trace_profile(reserved_only);
    reserved_only.Build();
    EXPECT_FALSE(trace_profile_uvs(reserved_only));
    render_trace_profile(reserved_only);
    EXPECT_TRUE(trace_profile_uvs(reserved_only));
}

// The quads are laid out as ImGui lays out its own textured lines (for 2 points, whose quads
// reach 2 points either side): the same vertices, scaled to the profile's half width, the same
// triangles, the profile's edges as the texture coordinates.
TEST(TraceStrokeTest, QuadsFollowImGuisTexturedLineLayout) {
    test::ImGuiHarness imgui;
    ImGui::GetStyle().AntiAliasedLines = true;
    ImGui::GetStyle().AntiAliasedLinesUseTex = true;
    const std::vector<ImVec2> points = {{10, 50}, {10.03f, 20}, {10.06f, 80}, {40, 81}, {41, 81.5f}, {90, 10}};
    const int n = static_cast<int>(points.size());
    const ImVec4 uvs = *trace_profile_uvs(*ImGui::GetIO().Fonts);
    const ImU32 colour = IM_COL32(0, 92, 128, 255);
    std::vector<ImDrawVert> ours;
    std::vector<ImDrawIdx> our_indices;
    std::vector<ImDrawVert> imgui_line;
    std::vector<ImDrawIdx> imgui_indices;
    imgui.frame([&] {
        ImDrawList& list = *ImGui::GetWindowDrawList();
        ASSERT_TRUE(list.Flags & ImDrawListFlags_AntiAliasedLinesUseTex);
        const int first_vertex = list.VtxBuffer.Size;
        const int first_index = list.IdxBuffer.Size;
        stroke_with_profile(list, points.data(), n, colour, uvs);
        const int middle_vertex = list.VtxBuffer.Size;
        const int middle_index = list.IdxBuffer.Size;
        list.AddPolyline(points.data(), n, colour, ImDrawFlags_None, 2.0f);
        ours.assign(list.VtxBuffer.begin() + first_vertex, list.VtxBuffer.begin() + middle_vertex);
        imgui_line.assign(list.VtxBuffer.begin() + middle_vertex, list.VtxBuffer.end());
        for (int i = first_index; i < middle_index; ++i) {
            our_indices.push_back(static_cast<ImDrawIdx>(list.IdxBuffer[i] - first_vertex));
        }
        for (int i = middle_index; i < list.IdxBuffer.Size; ++i) {
            imgui_indices.push_back(static_cast<ImDrawIdx>(list.IdxBuffer[i] - middle_vertex));
        }
    });
    ASSERT_EQ(ours.size(), 2u * points.size());
    ASSERT_EQ(imgui_line.size(), ours.size());
    EXPECT_EQ(our_indices, imgui_indices);
    const float scale = trace_profile_half_width / 2.0f;
    for (std::size_t v = 0; v < ours.size(); ++v) {
        SCOPED_TRACE(v);
        const ImVec2 p = points[v / 2];
        EXPECT_NEAR(ours[v].pos.x - p.x, (imgui_line[v].pos.x - p.x) * scale, 1e-3f);
        EXPECT_NEAR(ours[v].pos.y - p.y, (imgui_line[v].pos.y - p.y) * scale, 1e-3f);
        EXPECT_EQ(ours[v].col, colour);
        EXPECT_EQ(ours[v].uv.x, v % 2 == 0 ? uvs.x : uvs.z);
        EXPECT_EQ(ours[v].uv.y, uvs.y);
    }
}

} // namespace
} // namespace veltrane
