/*
 * Drives a single knob with scripted pointer input and checks two results: the vertices it draws
 * and the begin, set and end calls it sends to the recording handle. Each step sets the pointer
 * and then runs one frame, so time and movement are counted in frames. The handle's applies flag
 * decides whether sent values reach the parameter at once, which separates the value a drag
 * carries from the one the parameter holds. Tests first rest the pointer on the knob where
 * hovering or an earlier click could affect the outcome.
 */
#include "editor/knob.h"

#include "editor/imgui_harness.h"
#include "editor/recording_edit_handle.h"
#include "editor/theme.h"
#include "veltrane_params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace veltrane {
namespace {

using test::RecordingEditHandle;
using Kind = RecordingEditHandle::Kind;

constexpr float diameter = 48.0f;
constexpr float radius = 24.0f;
const ImVec2 centre_of_knob{24.0f, 24.0f}; // the harness window starts the cursor at (0, 0)
// The start is 135 degrees and the sweep 270. As y grows downwards, the track runs clockwise from
// the lower left over the top to the lower right, ending at 405 degrees, which is the same
// direction as 45.
constexpr float start_angle = 2.3561945f;
constexpr float sweep = 4.712389f;

class KnobTest : public ::testing::Test {
protected:
    const ImDrawList& frame(FloatParameter& param) {
        return imgui.frame([&] { show(Knob<ParamKnobValue>{ParamKnobValue(param, handle), diameter}); });
    }
    const ImDrawList& frame_at(FloatParameter& param, ImVec2 pointer, bool down = false, int button = 0) {
        imgui.pointer(pointer, down, button);
        return frame(param);
    }
    // Settles hovering (ImGui decides the hovered window from the previous
    // frame) and lets any earlier click's double-click time run out.
    void rest_on_knob(FloatParameter& param) {
        for (int i = 0; i < 25; ++i) {
            frame_at(param, centre_of_knob);
        }
    }

    test::ImGuiHarness imgui;
    VeltraneParams params;
    RecordingEditHandle handle{params};
};

TEST_F(KnobTest, TrackAndValueArcHaveFortyNinePointsOnTheRadius) {
    struct Case {
        float value;
        ImVec2 arc_end;
    };
    const ImVec2 c = centre_of_knob;
    // At 0 the arc's points gather at the start angle. At 0.5 it ends at 135 + 135 = 270 degrees,
    // straight above the centre, and at 1 it ends where the track does.
    const Case cases[] = {
        {0.0f, {c.x + radius * std::cos(start_angle), c.y + radius * std::sin(start_angle)}},
        {0.5f, {c.x, c.y - radius}},
        {1.0f, {c.x + radius * 0.70710677f, c.y + radius * 0.70710677f}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.value);
        params.gain.apply_normalized(tc.value);
        // Outside the display, so the arc keeps its inactive colour.
        imgui.pointer(ImVec2(-100.0f, -100.0f));
        const auto runs = test::colour_runs(frame(params.gain));

        // body disc and track share the inactive fill; the value arc follows in the foreground colour
        ASSERT_EQ(runs.size(), 2u);
        EXPECT_EQ(runs[0].colour, theme::inactive_fill);
        EXPECT_EQ(runs[1].colour, theme::inactive_foreground);
        // More than the track's 192 vertices, because the body disc is drawn first and falls into
        // the same run.
        ASSERT_GT(runs[0].positions.size(), 48u * 4u);
        const std::span<const ImVec2> track_quads(runs[0].positions.end() - 48 * 4, runs[0].positions.end());
        const auto track = test::polyline_points(track_quads);
        const auto arc = test::polyline_points(runs[1].positions);
        ASSERT_EQ(track.size(), 49u);
        ASSERT_EQ(arc.size(), 49u);

        // Adding and then subtracting the start angle looks needless but keeps the float rounding
        // of an arc that is given by its start and end angles.
        const float value_sweep = (tc.value * sweep + start_angle) - start_angle;
        // The loop leaves out point 48, whose position is checked separately below, for the track
        // with a tighter tolerance.
        for (int i = 0; i < 48; ++i) {
            const float track_angle = start_angle + static_cast<float>(i) / 48.0f * sweep;
            EXPECT_NEAR(track[i].x, c.x + radius * std::cos(track_angle), 1e-3f) << i;
            EXPECT_NEAR(track[i].y, c.y + radius * std::sin(track_angle), 1e-3f) << i;
            const float arc_angle = start_angle + static_cast<float>(i) / 48.0f * value_sweep;
            EXPECT_NEAR(arc[i].x, c.x + radius * std::cos(arc_angle), 1e-3f) << i;
            EXPECT_NEAR(arc[i].y, c.y + radius * std::sin(arc_angle), 1e-3f) << i;
        }
        EXPECT_NEAR(track[48].x, c.x + radius * 0.70710677f, 1e-4f);
        EXPECT_NEAR(track[48].y, c.y + radius * 0.70710677f, 1e-4f);
        EXPECT_NEAR(arc[48].x, tc.arc_end.x, 1e-3f);
        EXPECT_NEAR(arc[48].y, tc.arc_end.y, 1e-3f);
    }
}

TEST_F(KnobTest, ArcColourAndTooltipFollowThePointer) {
    struct Case {
        const char* what;
        ImVec2 pointer;
        bool down;
        ImU32 arc_colour;
        bool tooltip;
    };
    const Case cases[] = {
        {"away", {200.0f, 200.0f}, false, theme::inactive_foreground, false},
        {"hovered", centre_of_knob, false, theme::hovered_foreground, true},
        {"pressed", centre_of_knob, true, theme::active_foreground, true},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.what);
        // Two frames with the button up settle the hovering, so that in the pressed case the
        // button goes down on a knob that is already hovered.
        frame_at(params.gain, tc.pointer);
        frame_at(params.gain, tc.pointer);
        const auto runs = test::colour_runs(frame_at(params.gain, tc.pointer, tc.down));
        EXPECT_EQ(runs.back().colour, tc.arc_colour);
        // ImGui keeps a tooltip window once it has been created, so finding it is not enough:
        // Active tells whether it was used in this frame.
        const ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
        EXPECT_EQ(tooltip != nullptr && tooltip->Active, tc.tooltip);
        // Lets go of the knob so that a press does not reach past its case.
        frame_at(params.gain, tc.pointer, false);
    }
}

TEST_F(KnobTest, DragSendsOneGestureWithAValueOnEveryFrame) {
    struct Move {
        float dy; // points, down is positive
        bool shift = false;
    };
    struct Case {
        const char* what;
        float start;
        std::vector<Move> moves; // one per frame
        int button;
        std::vector<float> sent;
    };
    // A full range takes 200 points of travel, so 40 up adds 0.2, and Shift cuts that to 0.06.
    // Shift acts on each frame's movement and not on the whole drag: 0.5 goes to 0.7, then 0.76
    // with Shift, then 0.66 after 20 down without it. Overshoot is dropped at the ends, so after
    // resting at 0 for a frame, 50 up gives 0.25 at once. In the slow start the first two moves
    // send nothing, and the third sends the 6 points so far as 0.53.
    const Case cases[] = {
        {"40 up", 0.5f, {{-40.0f}}, 0, {0.7f}},
        {"40 up fine", 0.5f, {{-40.0f, true}}, 0, {0.56f}},
        {"Shift pressed mid-drag", 0.5f, {{-40.0f}, {-40.0f, true}, {20.0f}}, 0, {0.7f, 0.76f, 0.66f}},
        {"resting mid-drag repeats", 0.5f, {{-40.0f}, {0.0f}, {0.0f}}, 0, {0.7f, 0.7f, 0.7f}},
        {"right button", 0.5f, {{-40.0f}}, 1, {0.7f}},
        {"past the bottom and back", 1.0f, {{50.0f}, {50.0f}, {50.0f}, {50.0f}, {50.0f}, {-50.0f}}, 0,
         {0.75f, 0.5f, 0.25f, 0.0f, 0.0f, 0.25f}},
        {"past the top", 0.9f, {{-40.0f}, {-40.0f}}, 0, {1.0f, 1.0f}},
        // Nothing is sent until ImGui's 6-point drag threshold is passed; then all of it counts.
        {"slow start", 0.5f, {{-2.0f}, {-2.0f}, {-2.0f}, {-2.0f}}, 0, {0.53f, 0.54f}},
    };
    // The drag carries its own value, so a host that takes the values late
    // receives the same ones as a host that takes them at once.
    for (const bool host_applies : {true, false}) {
        for (const Case& tc : cases) {
            SCOPED_TRACE(std::string(tc.what) + (host_applies ? "" : ", host applies late"));
            handle.applies = true;
            params.gain.apply_normalized(tc.start);
            rest_on_knob(params.gain);
            // Cleared after the resting frames, so the counts below cover the drag alone.
            handle.calls.clear();
            handle.applies = host_applies;

            ImVec2 at = centre_of_knob;
            // The press gets a frame of its own at the centre, so that the first move is measured
            // from there. It must not send a value.
            frame_at(params.gain, at, true, tc.button);
            for (const Move& move : tc.moves) {
                at.y += move.dy;
                imgui.io().KeyShift = move.shift;
                frame_at(params.gain, at, true, tc.button);
            }
            // Shift is held in the shared ImGui state and would otherwise carry over into the
            // release and the next case.
            imgui.io().KeyShift = false;
            frame_at(params.gain, at, false, tc.button);

            // The two extra calls are the begin and the end of the gesture. A second gesture or a
            // value sent on press or release would break the count.
            ASSERT_EQ(handle.calls.size(), tc.sent.size() + 2);
            EXPECT_EQ(handle.calls.front().kind, Kind::begin);
            EXPECT_EQ(handle.calls.back().kind, Kind::end);
            for (std::size_t i = 0; i < tc.sent.size(); ++i) {
                EXPECT_EQ(handle.calls[i + 1].kind, Kind::set);
                EXPECT_EQ(handle.calls[i + 1].param, "Gain");
                EXPECT_NEAR(handle.calls[i + 1].normalized, tc.sent[i], 1e-5f) << i;
            }
        }
    }
}

// While the host has not taken the drag's values the knob draws, and its
// tooltip names, the drag's value; after release it shows the parameter again.
TEST_F(KnobTest, DragDrawsItsOwnValueUntilRelease) {
    // A parameter's knob value that keeps the tooltip's text.
    struct TextKeepingValue : ParamKnobValue {
        // The knob is instantiated with this type, so its calls reach the two methods below, which
        // note the text and pass it on unchanged. The pointer leads to a string in the test that
        // outlives each frame.
        std::string* tooltip;
        std::string display_text() const { return *tooltip = ParamKnobValue::display_text(); }
        std::string value_text(float normalized) const { return *tooltip = ParamKnobValue::value_text(normalized); }
    };
    std::string tooltip;
    const auto frame_with_text = [&](ImVec2 pointer, bool down) {
        imgui.pointer(pointer, down);
        // Cleared so that the text compared later comes from this frame and not from an earlier
        // one.
        tooltip.clear();
        const ImDrawList& list = imgui.frame(
            [&] { show(Knob<TextKeepingValue>{{ParamKnobValue(params.gain, handle), &tooltip}, diameter}); });
        // The value arc is the last run in the harness window, and its last point shows the drawn
        // value. The tooltip has a window and a draw list of its own, so it does not get in the
        // way.
        return test::polyline_points(test::colour_runs(list).back().positions).back();
    };
    const auto at_value = [&](float v) {
        const float angle = v * sweep + start_angle;
        return ImVec2(centre_of_knob.x + radius * std::cos(angle), centre_of_knob.y + radius * std::sin(angle));
    };
    params.gain.apply_normalized(0.5f);
    rest_on_knob(params.gain);
    // From here on the parameter stays at 0.5 whatever the knob sends.
    handle.applies = false;

    const ImVec2 up_20(centre_of_knob.x, centre_of_knob.y - 20.0f); // still over the knob
    frame_with_text(centre_of_knob, true);
    // The pointer moves on the first pass and rests on the other two. The value must hold at 0.5 +
    // 20 / 200 = 0.6, neither falling back to the parameter nor adding the movement again.
    for (int i = 0; i < 3; ++i) {
        const ImVec2 drawn = frame_with_text(up_20, true);
        EXPECT_NEAR(drawn.x, at_value(0.6f).x, 1e-3f) << i;
        EXPECT_NEAR(drawn.y, at_value(0.6f).y, 1e-3f) << i;
        // Gain's middle is 0 dB, and 0.1 of its range above that is worth 4.8 dB.
        EXPECT_EQ(tooltip, "4.80 dB") << i;
    }
    const ImVec2 released = frame_with_text(up_20, false);
    EXPECT_NEAR(released.x, at_value(0.5f).x, 1e-3f) << "the parameter's own value";
    EXPECT_NEAR(released.y, at_value(0.5f).y, 1e-3f);
    EXPECT_EQ(tooltip, "0.00 dB");
}

TEST_F(KnobTest, ClicksSendNothingAndADoubleClickResetsToTheDefault) {
    struct Case {
        FloatParameter VeltraneParams::*param;
        float reset_to;
    };
    const Case cases[] = {
        {&VeltraneParams::gain, 0.5f},
        {&VeltraneParams::clip_amount, 1.0f},
        {&VeltraneParams::softness, 0.5f},
    };
    for (const Case& tc : cases) {
        // The cases name members and not objects, so the same table works on this fixture's own
        // params.
        FloatParameter& param = params.*tc.param;
        SCOPED_TRACE(param.name());
        // 0.2 differs from the three defaults, so a reset cannot be mistaken for the old value.
        param.apply_normalized(0.2f);
        rest_on_knob(param);
        handle.calls.clear();

        frame_at(param, centre_of_knob, true);
        frame_at(param, centre_of_knob, false);
        EXPECT_TRUE(handle.calls.empty()) << "a single click";

        // The second press follows within the double-click time and at the same place. The reset
        // is a whole gesture sent in this one frame, on the press.
        frame_at(param, centre_of_knob, true);
        ASSERT_EQ(handle.calls.size(), 3u);
        EXPECT_EQ(handle.calls[0].kind, Kind::begin);
        EXPECT_EQ(handle.calls[1].kind, Kind::set);
        EXPECT_EQ(handle.calls[1].param, param.name());
        EXPECT_FLOAT_EQ(handle.calls[1].normalized, tc.reset_to);
        EXPECT_EQ(handle.calls[2].kind, Kind::end);
        frame_at(param, centre_of_knob, false);
        // Letting go after the reset must not send a second end or another value.
        EXPECT_EQ(handle.calls.size(), 3u);
    }
}

} // namespace
} // namespace veltrane
