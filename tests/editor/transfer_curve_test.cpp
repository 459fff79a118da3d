/*
 * Checks the picture of the clipping curve against the clipping function itself. The local draw
 * shows one TransferCurve in a harness frame, checks the three coloured runs and turns the two
 * lines back into points. The tests then compare those points with clip_sample, with known end
 * heights and with the straight reference line, and finally check that a view out of sight only
 * takes up space.
 */
#include "editor/transfer_curve.h"

#include "clip_curve.h"
#include "editor/imgui_harness.h"
#include "editor/theme.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace veltrane {
namespace {

// The harness window puts the curve's rectangle at (0, 0) to (80, 80).
constexpr float side = 80.0f;
constexpr float half = 40.0f;

struct Drawn {
    std::vector<ImVec2> reference;
    std::vector<ImVec2> curve;
};

// Returning a value rules out the ASSERT macros, so a wrong run count does not stop the function;
// at() then throws on a missing run instead of reading past the end. The points are copied out and
// do not depend on the draw list afterwards.
Drawn draw(test::ImGuiHarness& imgui, float threshold, float softness) {
    const auto runs = test::colour_runs(
        imgui.frame([&] { show(TransferCurve{ImVec2(side, side), threshold, softness}); }));
    EXPECT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs.at(0).colour, theme::darkest_background);
    EXPECT_EQ(runs.at(1).colour, theme::noninteractive_fill);
    EXPECT_EQ(runs.at(2).colour, theme::selection_background);
    return {test::polyline_points(runs.at(1).positions), test::polyline_points(runs.at(2).positions)};
}

TEST(TransferCurveTest, SixtyFivePointsLandAtTheirMappedPositions) {
    struct Case {
        float threshold;
        float softness;
        float end_height; // of the last point above the centre, in half-heights
    };
    // The view spans 1.6 thresholds each way. A hard clip ends at 1 / 1.6 = 0.625, a fully soft
    // one at tanh(1.6) / 1.6, about 0.576, and softness 0.5 halfway between. The threshold cancels
    // out, which is why the last row repeats the height of the one before.
    const Case cases[] = {
        {1.0f, 0.0f, 0.625f},
        {1.0f, 0.5f, (0.625f + std::tanh(1.6f) / 1.6f) * 0.5f},
        {1.0f, 1.0f, std::tanh(1.6f) / 1.6f},
        {0.0630957f, 1.0f, std::tanh(1.6f) / 1.6f}, // -24 dB: the same shape on a smaller scale
    };
    test::ImGuiHarness imgui;
    for (const Case& tc : cases) {
        SCOPED_TRACE(testing::Message() << "t " << tc.threshold << " s " << tc.softness);
        const Drawn drawn = draw(imgui, tc.threshold, tc.softness);

        ASSERT_EQ(drawn.reference.size(), 2u);
        EXPECT_NEAR(drawn.reference[0].x, 0.0f, 1e-4f);
        EXPECT_NEAR(drawn.reference[0].y, side, 1e-4f);
        EXPECT_NEAR(drawn.reference[1].x, side, 1e-4f);
        EXPECT_NEAR(drawn.reference[1].y, 0.0f, 1e-4f);

        ASSERT_EQ(drawn.curve.size(), 65u);
        const float range = 1.6f * tc.threshold;
        for (int i = 0; i < 65; ++i) {
            // The step is 1/64, so i = 0, 32 and 64 give -range, 0 and +range. With threshold 1, i
            // = 48 gives x = 0.8, drawn at 40 + 0.5 * 40 = 60.
            const float x = static_cast<float>(i) * 0.015625f * (2.0f * range) - range;
            const float y = clip_sample(x, tc.threshold, tc.softness);
            EXPECT_NEAR(drawn.curve[i].x, half + std::clamp(x / range, -1.0f, 1.0f) * half, 1e-3f) << i;
            EXPECT_NEAR(drawn.curve[i].y, half - std::clamp(y / range, -1.0f, 1.0f) * half, 1e-3f) << i;
        }
        EXPECT_NEAR(drawn.curve.front().x, 0.0f, 1e-4f);
        EXPECT_NEAR(drawn.curve.back().x, side, 1e-4f);
        EXPECT_NEAR(drawn.curve[32].x, half, 1e-4f);
        EXPECT_NEAR(drawn.curve[32].y, half, 1e-4f);
        EXPECT_NEAR(drawn.curve.back().y, half - tc.end_height * half, 1e-3f);
        EXPECT_NEAR(drawn.curve.front().y, half + tc.end_height * half, 1e-3f);
    }
}

TEST(TransferCurveTest, HardCurveFollowsTheReferenceLineUpToTheThreshold) {
    test::ImGuiHarness imgui;
    const Drawn drawn = draw(imgui, 0.5f, 0.0f);
    for (const ImVec2& p : drawn.curve) {
        const float from_centre = p.x - half;
        // The bend is 25 pixels from the centre, as 0.5 / 0.8 = 0.625. Points are 1.25 pixels
        // apart, so one falls right on the bend; both branches expect the same height there, and
        // rounding to either side does no harm.
        if (std::abs(from_centre) <= 0.625f * half) {
            EXPECT_NEAR(p.y, half - from_centre, 1e-3f) << p.x;
        } else {
            EXPECT_NEAR(std::abs(p.y - half), 0.625f * half, 1e-3f) << p.x;
        }
    }
}

TEST(TransferCurveTest, ClippedViewReservesItsSizeAndPaintsNothing) {
    test::ImGuiHarness imgui;
    float cursor_after = 0.0f;
    const ImDrawList& list = imgui.frame([&] {
        ImGui::SetCursorPos(ImVec2(0.0f, 1000.0f));
        show(TransferCurve{ImVec2(side, side), 1.0f, 0.5f});
        cursor_after = ImGui::GetCursorPosY();
    });
    EXPECT_EQ(list.VtxBuffer.Size, 0);
    EXPECT_EQ(cursor_after, 1000.0f + side + 3.0f);
}

} // namespace
} // namespace veltrane
