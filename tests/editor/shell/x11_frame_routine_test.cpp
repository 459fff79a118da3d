// The X11 shell's frame routine in a real window on the test display: what reaches OpenGL, and
// how often, as a host's 15 ms timer drives it.

#include "editor/editor.h"
#include "editor/recording_edit_handle.h"
#include "editor/shell/frame_pacing.h"
#include "editor/shell/window_shell.h"
#include "scope/channel.h"
#include "scope/frame_history.h"
#include "support/embedded_editor.h"
#include "support/editor_layout.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace veltrane::test {
namespace {

using namespace std::chrono_literals;

// Hands the shell's edits on to a handle the test keeps.
class ForwardingEditHandle : public ParamEditHandle {
public:
    explicit ForwardingEditHandle(ParamEditHandle& target) : target_(target) {}
    void begin_edit(const FloatParameter& p) override { target_.begin_edit(p); }
    void set_normalized(const FloatParameter& p, float v) override { target_.set_normalized(p, v); }
    void end_edit(const FloatParameter& p) override { target_.end_edit(p); }

private:
    ParamEditHandle& target_;
};

class DrawDelay {
public:
    explicit DrawDelay(std::chrono::microseconds delay) { set_draw_delay_for_testing(delay); }
    ~DrawDelay() { set_draw_delay_for_testing(0us); }
    DrawDelay(const DrawDelay&) = delete;
    DrawDelay& operator=(const DrawDelay&) = delete;
};

class X11FrameRoutine : public EmbeddedEditorTest {
protected:
    void SetUp() override {
        EmbeddedEditorTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        auto [p, c] = channel(32768);
        producer = std::make_unique<ScopeProducer>(std::move(p));
        editor = Editor::create(params, c, params->editor_state);
        std::string error;
        shell = open_window_shell({ParentWindow::Kind::x11, x->id()}, editor->size(), 1.0f, editor,
                                  std::make_unique<ForwardingEditHandle>(handle), error);
        ASSERT_NE(shell, nullptr) << error;
    }
    void TearDown() override { shell.reset(); }

    // One turn of a host's loop: the X events that arrived, then the timer, then the rest of the period.
    void turn(int times = 1) {
        for (int i = 0; i < times; ++i) {
            x->sync();
            shell->process_events();
            shell->tick();
            std::this_thread::sleep_for(15ms);
        }
    }

    // A tick's worth of a 110 Hz sine at 48 kHz, driven into clipping.
    void push_audio(std::size_t frames = 720) {
        for (std::size_t i = 0; i < frames; ++i, ++phase) {
            const float pre = 1.4f * std::sin(static_cast<float>(phase) * 0.0144f);
            (void)producer->push({pre, std::tanh(pre)});
        }
    }
    void push_silence(std::size_t frames) {
        for (std::size_t i = 0; i < frames; ++i) {
            (void)producer->push({0.0f, 0.0f});
        }
    }

    std::shared_ptr<VeltraneParams> params = std::make_shared<VeltraneParams>();
    std::unique_ptr<ScopeProducer> producer;
    std::shared_ptr<Editor> editor;
    RecordingEditHandle handle{*params};
    std::unique_ptr<WindowShell> shell;
    std::size_t phase = 0;
};

TEST_F(X11FrameRoutine, AStillPictureIsDrawnOnceAndAgainOnlyWhenItChanges) {
    struct Step {
        const char* what;
        std::function<void()> action;
        bool draws; // whether the step's turns draw at all
        bool passes; // whether they run ImGui passes at all
    };
    const Step steps[] = {
        {"still after opening", [] {}, false, false},
        {"audio arrives", [&] { push_audio(); }, true, true},
        {"the host stops", [] {}, false, false},
        {"silence fills the history", [&] { push_silence(scope_history_length); }, true, true},
        {"more silence: the same picture", [&] { push_silence(720); }, false, false},
        {"a value changes (automation)", [&] { params->gain.apply_normalized(0.7f); }, true, true},
        {"the pointer moves over an empty spot", [&] { x->move_pointer(editor_window(), 255, 355); }, false, true},
    };
    turn(10); // opening: mapped, exposed, drawn
    ASSERT_GE(shell->frame_counts().draws, 1);
    ASSERT_TRUE(drawn_after([&] { turn(); }, shows_layout));
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const FrameCounts before = shell->frame_counts();
        step.action();
        // On a loaded machine the budget may hold the pass back for a while after an expensive
        // tick: wait for what the step expects, then turn a few times more.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        const auto waiting = [&] {
            const FrameCounts now = shell->frame_counts();
            return ((step.passes && now.passes == before.passes) || (step.draws && now.draws == before.draws)) &&
                   std::chrono::steady_clock::now() < deadline;
        };
        while (waiting()) {
            turn();
        }
        turn(8);
        const FrameCounts after = shell->frame_counts();
        if (step.draws) {
            EXPECT_EQ(after.draws - before.draws, 1) << "the new picture, drawn once";
        } else {
            EXPECT_EQ(after.draws, before.draws);
        }
        EXPECT_EQ(after.passes > before.passes, step.passes);
    }
}

TEST_F(X11FrameRoutine, ExpensiveDrawsComeLessOftenWhileADragStillReachesTheHost) {
    const DrawDelay slow(30ms);
    const double start = params->gain.base_normalized();
    const FrameCounts before = shell->frame_counts();
    int turns = 0;
    const auto streaming_turn = [&] {
        push_audio(); // every pass has a new picture
        turn();
        ++turns;
    };
    drag_gain_knob(*x, editor_window(), 60, false, streaming_turn);
    // At least 60 turns, and on a loaded machine (slower draws, longer rests) as many as two draws take.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (turns < 60 ||
           (shell->frame_counts().draws - before.draws < 2 && std::chrono::steady_clock::now() < deadline)) {
        streaming_turn();
    }
    const FrameCounts after = shell->frame_counts();

    // Each 30 ms draw is followed by at least 90 ms of rest, so at most one turn in six draws;
    // without the budget every turn would.
    EXPECT_GE(after.draws - before.draws, 2);
    EXPECT_LE((after.draws - before.draws) * 6, turns + 6) << (after.draws - before.draws) << " draws in " << turns
                                                            << " turns";
    // The drag's every move was taken at once: the value travelled the whole way, in one gesture.
    EXPECT_NEAR(params->gain.base_normalized(), dragged_gain(start, 60, false), 1e-4);
    ASSERT_FALSE(handle.calls.empty());
    EXPECT_EQ(handle.calls.front().kind, RecordingEditHandle::Kind::begin);
    EXPECT_EQ(handle.calls.back().kind, RecordingEditHandle::Kind::end);
}

} // namespace
} // namespace veltrane::test
