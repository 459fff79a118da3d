#include "editor/shell/frame_pacing.h"

#include "editor/editor.h"
#include "editor/imgui_harness.h"
#include "editor/recording_edit_handle.h"
#include "scope/channel.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <string>
#include <vector>

namespace veltrane {
namespace {

using namespace std::chrono_literals;
using Clock = FramePacing::Clock;

// One timer tick as a shell runs it, at `at` from the start, with the picture
// its pass would produce (told apart by the display width) and what the tick costs.
struct Tick {
    int at_ms;
    FrameReasons reasons;
    float picture;
    int cost_ms;
    bool pass;
    bool draw;
};

void run_ticks(const std::vector<Tick>& ticks) {
    FramePacing pacing;
    const Clock::time_point start{};
    for (const Tick& t : ticks) {
        SCOPED_TRACE("tick at " + std::to_string(t.at_ms) + " ms");
        const Clock::time_point now = start + std::chrono::milliseconds(t.at_ms);
        const bool pass = pacing.pass_due(now, t.reasons);
        EXPECT_EQ(pass, t.pass);
        bool drawn = false;
        if (pass) {
            ImDrawData data;
            data.Valid = true;
            data.DisplaySize = ImVec2(t.picture, 360.0f);
            drawn = pacing.draw_due(now, data, t.reasons.exposed);
        }
        EXPECT_EQ(drawn, t.draw);
        pacing.spent(now, now + std::chrono::milliseconds(t.cost_ms));
    }
}

constexpr FrameReasons nothing{};
constexpr FrameReasons input{true, false, false};
constexpr FrameReasons content{false, true, false};
constexpr FrameReasons exposed{false, false, true};

TEST(FramePacingTest, CheapFramesRunWhenSomethingMayHaveChangedAndDrawOnlyNewPictures) {
    run_ticks({
        {0, exposed, 1, 1, true, true},
        {15, nothing, 1, 0, false, false},   // a still window runs no pass
        {30, content, 1, 1, true, false},    // new frames, same picture: nothing reaches OpenGL
        {45, content, 2, 1, true, true},
        {60, exposed, 2, 1, true, true},     // exposed: the same picture again
        {75, input, 2, 1, true, false},      // input that changes nothing draws nothing
        // ImGui's follow-up frames after input (a tooltip shows one frame late)
        {90, nothing, 3, 1, true, true},
        {105, nothing, 3, 1, true, false},
        {120, nothing, 3, 1, true, false},
        {135, nothing, 3, 1, false, false},
    });
}

TEST(FramePacingTest, ExpensiveFramesRestThreeTimesTheirCostButInputIsTakenAtOnce) {
    run_ticks({
        {0, content, 1, 20, true, true},     // 20 ms: the next budgeted frame from 20 + 60 ms
        {30, content, 2, 0, false, false},
        {45, input, 3, 1, true, false},      // the pass runs, its picture waits
        {60, content, 3, 0, false, false},
        {75, nothing, 3, 0, false, false},
        {90, nothing, 3, 10, true, true},    // the picture held back, drawn without new content
        {105, content, 4, 0, false, false},  // 10 ms more: rest until 100 + 30
        {135, content, 4, 1, true, true},
    });
}

// A pass of a real editor twice over the same state: equal draw data; a value
// that moved the Gain arc: different.
TEST(FramePacingTest, DrawDataOfAnUnchangedEditorComparesEqual) {
    auto params = std::make_shared<VeltraneParams>();
    auto [producer, consumer] = channel(32768);
    const std::shared_ptr<Editor> editor = Editor::create(params, consumer, params->editor_state);
    test::ImGuiHarness imgui;
    test::RecordingEditHandle handle(*params);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(producer.push({0.8f * static_cast<float>(i % 50) / 50.0f, 0.5f}));
    }
    editor->open_window();
    DrawnPicture picture;
    const auto frame_differs = [&] {
        editor->run_frame(imgui.context(), handle, 260.0f, 360.0f);
        return picture.differs(*ImGui::GetDrawData());
    };
    EXPECT_TRUE(frame_differs()) << "nothing drawn yet";
    for (int warm_up = 0; warm_up < 3; ++warm_up) { // a new ImGui window settles its size first
        (void)frame_differs();
    }
    picture.commit();
    EXPECT_FALSE(frame_differs());
    EXPECT_FALSE(frame_differs()) << "compared but not committed: still the same as the drawn one";
    params->gain.apply_normalized(0.75f);
    EXPECT_TRUE(frame_differs());
    EXPECT_TRUE(frame_differs()) << "not committed: still differs from the drawn one";
    picture.commit();
    EXPECT_FALSE(frame_differs());
    picture.forget();
    EXPECT_TRUE(frame_differs());
    editor->close_window();
}

} // namespace
} // namespace veltrane
