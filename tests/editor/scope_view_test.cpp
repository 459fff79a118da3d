/*
 * Checks the mesh that the scope view leaves in ImGui's draw list. Frames from sine_frames go
 * through draw, which shows one Scope in a harness frame, and the vertices that come back are
 * split into runs of one colour in painting order. The tests compare those runs with positions
 * worked out separately by y_of. Small histories are checked vertex by vertex, a full one through
 * the draw commands, because its indices no longer fit one 16-bit range. The last test scrolls the
 * view out of sight and checks only the layout.
 */
#include "editor/scope_view.h"

#include "editor/imgui_harness.h"
#include "editor/theme.h"
#include "scope/frame_history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace veltrane {
namespace {

// The harness window puts the scope's rectangle at (0, 0) to (240, 100).
constexpr float width = 240.0f;
constexpr float height = 100.0f;
constexpr float centre_y = 50.0f;
const ImU32 band_colour = IM_COL32(0, 92, 128, 60);

float y_of(float v) { return centre_y - std::clamp(v / 1.1f, -1.0f, 1.0f) * 50.0f; }

const ImDrawList& draw(test::ImGuiHarness& imgui, const std::vector<ScopeFrame>& frames, float threshold) {
    return imgui.frame([&] { show(Scope{frames, ImVec2(width, height), threshold}); });
}

// The sine peaks at 1.5, past both the 0.8 clip level and the 1.1 edge of the view, provided n is
// large enough. At 0.01 radians per frame, index 99 already gives about 1.25. While the sine is
// within ±0.8 both values are equal and the band there has no height.
std::vector<ScopeFrame> sine_frames(std::size_t n) {
    std::vector<ScopeFrame> frames(n);
    for (std::size_t i = 0; i < n; ++i) {
        const float pre = 1.5f * std::sin(static_cast<float>(i) * 0.01f);
        frames[i] = {pre, std::clamp(pre, -0.8f, 0.8f)};
    }
    return frames;
}

TEST(ScopeViewTest, BelowTwoFramesOnlyBackgroundCentreAndThresholdLines) {
    struct Case {
        std::size_t frames;
        float threshold;
        float upper_y;
        float lower_y;
    };
    // A threshold of 1.1 lands exactly on the edges and 2.0 must be held there rather than drawn
    // outside. The tiny threshold moves the lines by less than 0.0001 pixel, so they are expected
    // on the centre line.
    const Case cases[] = {
        {0, 0.5f, y_of(0.5f), y_of(-0.5f)},
        {1, 0.5f, y_of(0.5f), y_of(-0.5f)},
        {0, 1.1f, 0.0f, height},
        {0, 2.0f, 0.0f, height},
        {0, 0.000001f, centre_y, centre_y},
    };
    test::ImGuiHarness imgui;
    for (const Case& tc : cases) {
        SCOPED_TRACE(testing::Message() << tc.frames << " frames, threshold " << tc.threshold);
        const auto runs = test::colour_runs(draw(imgui, sine_frames(tc.frames), tc.threshold));
        // Both threshold lines share a colour and follow each other, so they form a single run.
        // The count is asserted, not merely expected, because the code below indexes the runs.
        ASSERT_EQ(runs.size(), 3u);
        EXPECT_EQ(runs[0].colour, theme::darkest_background);
        EXPECT_EQ(test::bounds(runs[0].positions).Min.y, 0.0f);
        EXPECT_EQ(test::bounds(runs[0].positions).Max.x, width);

        EXPECT_EQ(runs[1].colour, theme::noninteractive_fill);
        const auto centre = test::polyline_points(runs[1].positions);
        ASSERT_EQ(centre.size(), 2u);
        EXPECT_NEAR(centre[0].x, 0.0f, 1e-4f);
        EXPECT_NEAR(centre[1].x, width, 1e-4f);
        EXPECT_NEAR(centre[0].y, centre_y, 1e-4f);

        EXPECT_EQ(runs[2].colour, theme::inactive_fill);
        ASSERT_EQ(runs[2].positions.size(), 8u); // two one-segment lines, upper first
        const std::span<const ImVec2> lines(runs[2].positions);
        const auto upper = test::polyline_points(lines.first(4));
        const auto lower = test::polyline_points(lines.last(4));
        EXPECT_NEAR(upper[0].y, tc.upper_y, 1e-4f);
        EXPECT_NEAR(upper[1].y, tc.upper_y, 1e-4f);
        EXPECT_NEAR(lower[0].y, tc.lower_y, 1e-4f);
        EXPECT_NEAR(upper[0].x, 0.0f, 1e-4f);
        EXPECT_NEAR(upper[1].x, width, 1e-4f);
    }
}

TEST(ScopeViewTest, BandAndTracesSpreadEveryFrameOverTheWidth) {
    test::ImGuiHarness imgui;
    for (std::size_t n : {std::size_t{2}, std::size_t{3}, std::size_t{100}}) {
        SCOPED_TRACE(n);
        auto frames = sine_frames(n);
        // The first frame has its pre-clip value held at y = 0 while its post-clip value sits at
        // about 4.5; the last frame puts both at y = 100. With n = 2 these two replace the whole
        // sine.
        frames.front() = {2.0f, 1.0f};  // louder than the edges
        frames.back() = {-2.0f, -2.0f}; // no clipping: a band of zero height
        const ImDrawList& list = draw(imgui, frames, 0.8f);
        const auto runs = test::colour_runs(list);
        ASSERT_EQ(runs.size(), 6u);
        EXPECT_EQ(runs[3].colour, band_colour);
        EXPECT_EQ(runs[4].colour, theme::inactive_fill);
        EXPECT_EQ(runs[5].colour, theme::selection_background);

        // n frames span n - 1 gaps, so the first frame sits on the left edge and the last on the
        // right: three frames are 120 pixels apart.
        const float dx = width / static_cast<float>(n - 1);
        const auto& band = runs[3].positions;
        ASSERT_EQ(band.size(), 4 * (n - 1));
        for (std::size_t i = 1; i < n; ++i) {
            // Neighbouring quads share no vertices, so quad i - 1 starts at vertex 4 (i - 1) of
            // the band. Its corners run along the pre-clip edge from left to right, then back
            // along the post-clip edge.
            const ImVec2* quad = &band[4 * (i - 1)];
            const float left = static_cast<float>(i - 1) * dx;
            const float right = static_cast<float>(i) * dx;
            EXPECT_NEAR(quad[0].x, left, 1e-3f);
            EXPECT_NEAR(quad[0].y, y_of(frames[i - 1].pre_clip), 1e-4f);
            EXPECT_NEAR(quad[1].x, right, 1e-3f);
            EXPECT_NEAR(quad[1].y, y_of(frames[i].pre_clip), 1e-4f);
            EXPECT_NEAR(quad[2].x, right, 1e-3f);
            EXPECT_NEAR(quad[2].y, y_of(frames[i].post_clip), 1e-4f);
            EXPECT_NEAR(quad[3].x, left, 1e-3f);
            EXPECT_NEAR(quad[3].y, y_of(frames[i - 1].post_clip), 1e-4f);
        }

        // the band's indices, (b, b+1, b+2) and (b, b+2, b+3) per quad, come
        // before the two traces' 6 (n - 1) indices each
        const std::size_t first_band_vertex =
            runs[0].positions.size() + runs[1].positions.size() + runs[2].positions.size();
        // Counted from the end of the buffer: for n = 3 the last 36 indices are 12 for the band
        // and 24 for the traces. Comparing raw indices with buffer positions works only while the
        // vertex offset is zero, as it is with so few frames.
        const auto first_band_index = static_cast<std::size_t>(list.IdxBuffer.Size) - 18 * (n - 1);
        for (std::size_t q = 0; q < n - 1; ++q) {
            const auto b = static_cast<ImDrawIdx>(first_band_vertex + 4 * q);
            const ImDrawIdx expected[6] = {b, static_cast<ImDrawIdx>(b + 1), static_cast<ImDrawIdx>(b + 2),
                                           b, static_cast<ImDrawIdx>(b + 2), static_cast<ImDrawIdx>(b + 3)};
            for (std::size_t k = 0; k < 6; ++k) {
                EXPECT_EQ(list.IdxBuffer[static_cast<int>(first_band_index + 6 * q + k)], expected[k]) << q;
            }
        }

        const auto pre = test::polyline_points(runs[4].positions);
        const auto post = test::polyline_points(runs[5].positions);
        ASSERT_EQ(pre.size(), n);
        ASSERT_EQ(post.size(), n);
        for (std::size_t i = 0; i < n; ++i) {
            EXPECT_NEAR(pre[i].x, static_cast<float>(i) * dx, 1e-3f);
            EXPECT_NEAR(pre[i].y, y_of(frames[i].pre_clip), 1e-3f);
            EXPECT_NEAR(post[i].y, y_of(frames[i].post_clip), 1e-3f);
        }
        EXPECT_NEAR(pre.front().y, 0.0f, 1e-3f);
        EXPECT_NEAR(pre.back().y, height, 1e-3f);
        EXPECT_NEAR(post.back().x, width, 1e-3f);
    }
}

// Every triangle of the draw list as ImGui hands it to a renderer: each draw
// command's indices count from its own vertex offset.
std::vector<std::array<ImDrawVert, 3>> triangles_of_colour(const ImDrawList& list, ImU32 colour) {
    std::vector<std::array<ImDrawVert, 3>> triangles;
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
        // Adding to i instead of subtracting from the unsigned ElemCount keeps a command with no
        // elements from wrapping round to a huge limit.
        for (unsigned int i = 0; i + 2 < cmd.ElemCount; i += 3) {
            std::array<ImDrawVert, 3> t;
            for (unsigned int k = 0; k < 3; ++k) {
                t[k] = list.VtxBuffer[static_cast<int>(cmd.VtxOffset + list.IdxBuffer[static_cast<int>(cmd.IdxOffset + i + k)])];
            }
            // One corner is enough to tell the colour, because the shapes looked for here are each
            // painted in a single flat colour.
            if (t[0].col == colour) {
                triangles.push_back(t);
            }
        }
    }
    return triangles;
}

TEST(ScopeViewTest, FullHistoryMeshIsIndexedCorrectlyPastSixteenBitIndices) {
    test::ImGuiHarness imgui;
    const auto frames = sine_frames(scope_history_length);
    const ImDrawList& list = draw(imgui, frames, 0.8f);

    // Guards the test itself: with fewer vertices, 16-bit indices would reach the whole mesh from
    // offset zero and the checks below would prove nothing about moved offsets.
    ASSERT_GT(list.VtxBuffer.Size, 65536);
    bool moved_offset = false;
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
        moved_offset = moved_offset || cmd.VtxOffset > 0;
    }
    EXPECT_TRUE(moved_offset);

    const auto band = triangles_of_colour(list, band_colour);
    const std::size_t quads = scope_history_length - 1;
    ASSERT_EQ(band.size(), 2 * quads);
    const float dx = width / static_cast<float>(quads);
    for (std::size_t q = 0; q < quads; ++q) {
        // The quad's triangles are (0, 1, 2) and (0, 2, 3), so first holds the left pre-clip,
        // right pre-clip and right post-clip corners, and second[2] is the left post-clip corner.
        // A wrong offset would fetch vertices of some other quad. The assertions stop at the first
        // bad quad instead of reporting thousands.
        const auto& first = band[2 * q];
        const auto& second = band[2 * q + 1];
        ASSERT_NEAR(first[0].pos.x, static_cast<float>(q) * dx, 1e-3f) << q;
        ASSERT_NEAR(first[0].pos.y, y_of(frames[q].pre_clip), 1e-4f) << q;
        ASSERT_NEAR(first[1].pos.y, y_of(frames[q + 1].pre_clip), 1e-4f) << q;
        ASSERT_NEAR(first[2].pos.y, y_of(frames[q + 1].post_clip), 1e-4f) << q;
        ASSERT_NEAR(second[2].pos.y, y_of(frames[q].post_clip), 1e-4f) << q;
        ASSERT_NEAR(second[2].pos.x, static_cast<float>(q) * dx, 1e-3f) << q;
    }
    // the post-clip trace, drawn last, still reaches the right edge
    const auto post = triangles_of_colour(list, theme::selection_background);
    ASSERT_FALSE(post.empty());
    // The corner of a line's triangle lies beside the line's centre, not on it, hence the much
    // wider tolerance than for the band.
    EXPECT_NEAR(post.back()[1].pos.x, width, 0.76f);
}

// Here the harness is set up without vertex offsets, so one 16-bit range must hold everything. The
// same full history that exceeds 65536 vertices in the test above therefore has to be drawn with
// fewer.
TEST(ScopeViewTest, WithoutVertexOffsetsAFullHistoryStaysWithinSixteenBitIndices) {
    test::ImGuiHarness imgui(false);
    const ImDrawList& list = draw(imgui, sine_frames(scope_history_length), 0.8f);
    EXPECT_LT(list._VtxCurrentIdx, 65536u);
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
        EXPECT_EQ(cmd.VtxOffset, 0u);
    }
}

TEST(ScopeViewTest, ClippedViewsReserveTheirSizeAndPaintNothing) {
    test::ImGuiHarness imgui;
    const auto frames = sine_frames(10);
    float cursor_after = 0.0f;
    const ImDrawList& list = imgui.frame([&] {
        // At y = 1000 the view falls outside the visible area. It must still advance the cursor as
        // if painted, to 1000 + 100 + a gap of 3 = 1103, or the layout below it would shift with
        // scrolling.
        ImGui::SetCursorPos(ImVec2(0.0f, 1000.0f));
        show(Scope{frames, ImVec2(width, height), 0.5f});
        cursor_after = ImGui::GetCursorPosY();
    });
    EXPECT_EQ(list.VtxBuffer.Size, 0);
    EXPECT_EQ(cursor_after, 1000.0f + height + 3.0f);
}

} // namespace
} // namespace veltrane
