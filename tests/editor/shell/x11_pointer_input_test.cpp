// gtest first: Xlib's None macro would break its templates.
#include <gtest/gtest.h>

#include "editor/shell/x11_pointer_input.h"

#include <vector>

namespace veltrane {
namespace {

// Hand-built X events go into X11PointerInput, and the tests check the ImGuiIO fields that come
// out. Each test passes events to take() in arrival order, then calls apply() once per simulated
// frame. Events wait between the two calls, so the expectations settle which of them may share a
// frame and which need one of their own. No NewFrame runs, so apply() has to set the fields
// itself; input queued inside ImGui would not show up here.
XEvent button_event(int type, unsigned int button, int x = 10, int y = 20, unsigned int state = 0) {
    XEvent e{};
    e.type = type;
    e.xbutton.button = button;
    e.xbutton.x = x;
    e.xbutton.y = y;
    e.xbutton.state = state;
    return e;
}

// The state mask carries modifiers and held buttons, so moves within a drag pass Button1Mask as a
// server would.
XEvent motion(int x, int y, unsigned int state = 0) {
    XEvent e{};
    e.type = MotionNotify;
    e.xmotion.x = x;
    e.xmotion.y = y;
    e.xmotion.state = state;
    return e;
}

// Only the type is set: position and state stay 0, so a leave built here says nothing about a held
// button.
XEvent crossing(int type) {
    XEvent e{};
    e.type = type;
    return e;
}

// ImGui's left, right and middle button state in one frame.
struct Frame {
    bool left;
    bool right;
    bool middle;
};

// Window pixels reach ImGui as points, so that a drag covers the same points at every scale.
TEST(X11PointerInput, PositionsArriveInPoints) {
    // At scale 1.5 the move to (120, 300) must arrive as (80, 200), and the press at (60, 90) as
    // (40, 60).
    for (const float scale : {1.0f, 1.5f, 2.0f}) {
        SCOPED_TRACE(scale);
        X11PointerInput input;
        input.set_display_scale(scale);
        ASSERT_TRUE(input.take(motion(120, 300)));
        ImGuiIO io;
        input.apply(io);
        EXPECT_FLOAT_EQ(io.MousePos.x, 120.0f / scale);
        EXPECT_FLOAT_EQ(io.MousePos.y, 300.0f / scale);
        // No move comes before this press, so the new position can only come from the button
        // event's own coordinates.
        ASSERT_TRUE(input.take(button_event(ButtonPress, 1, 60, 90)));
        input.apply(io);
        EXPECT_FLOAT_EQ(io.MousePos.x, 60.0f / scale);
        EXPECT_FLOAT_EQ(io.MousePos.y, 90.0f / scale);
    }
}

TEST(X11PointerInput, ButtonsMapToImGuiAndQuickClicksSpanFrames) {
    struct Case {
        const char* name;
        std::vector<XEvent> events;
        std::vector<Frame> expected;
    };
    // X numbers the middle button 2 and the right one 3, while ImGui keeps right at index 1 and
    // middle at 2. Each expected entry stands for one apply(): a click needs two frames, a double
    // click four, but presses of different buttons share one.
    const Case cases[] = {
        {"left press", {button_event(ButtonPress, 1)}, {{true, false, false}}},
        {"middle press", {button_event(ButtonPress, 2)}, {{false, false, true}}},
        {"right press", {button_event(ButtonPress, 3)}, {{false, true, false}}},
        {"click between frames",
         {button_event(ButtonPress, 1), button_event(ButtonRelease, 1)},
         {{true, false, false}, {false, false, false}}},
        {"double click between frames",
         {button_event(ButtonPress, 1), button_event(ButtonRelease, 1), button_event(ButtonPress, 1),
          button_event(ButtonRelease, 1)},
         {{true, false, false}, {false, false, false}, {true, false, false}, {false, false, false}}},
        {"two buttons change in one frame",
         {button_event(ButtonPress, 1), button_event(ButtonPress, 3)},
         {{true, true, false}}},
        {"buttons past 7 are ignored", {button_event(ButtonPress, 8)}, {{false, false, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        X11PointerInput input;
        for (const XEvent& e : c.events) {
            // Even button 8 must be taken, though it changes nothing.
            EXPECT_TRUE(input.take(e));
        }
        for (const Frame& want : c.expected) {
            // A fresh ImGuiIO remembers no earlier frame, so a held button shows only if apply()
            // writes the full state, not just changes.
            ImGuiIO io;
            input.apply(io);
            EXPECT_EQ(io.MouseDown[0], want.left);
            EXPECT_EQ(io.MouseDown[1], want.right);
            EXPECT_EQ(io.MouseDown[2], want.middle);
        }
        EXPECT_FALSE(input.has_pending());
    }
}

TEST(X11PointerInput, WheelModifiersAndPosition) {
    struct Case {
        unsigned int button;
        float wheel;
        float wheel_h;
    };
    // X reports wheel steps as buttons 4 to 7. The press and release together make one step, in a
    // single frame and with no mouse button down.
    for (const Case c : {Case{4, 1.0f, 0.0f}, Case{5, -1.0f, 0.0f}, Case{6, 0.0f, 1.0f}, Case{7, 0.0f, -1.0f}}) {
        SCOPED_TRACE(c.button);
        X11PointerInput input;
        input.take(button_event(ButtonPress, c.button));
        input.take(button_event(ButtonRelease, c.button));
        ImGuiIO io;
        input.apply(io);
        EXPECT_EQ(io.MouseWheel, c.wheel);
        EXPECT_EQ(io.MouseWheelH, c.wheel_h);
        EXPECT_FALSE(io.MouseDown[0] || io.MouseDown[1] || io.MouseDown[2]);
        // The same ImGuiIO is reused, so apply() must overwrite the old step with 0.
        input.apply(io);
        EXPECT_EQ(io.MouseWheel, 0.0f) << "a wheel step counts once";
    }

    X11PointerInput input;
    input.take(motion(30, 40, ShiftMask | ControlMask | Mod1Mask | Mod4Mask));
    ImGuiIO io;
    input.apply(io);
    EXPECT_EQ(io.MousePos.x, 30.0f);
    EXPECT_EQ(io.MousePos.y, 40.0f);
    EXPECT_TRUE(io.KeyShift && io.KeyCtrl && io.KeyAlt && io.KeySuper);
    // Only Shift remains in this mask, so the other three flags must be cleared, not left from the
    // previous frame.
    input.take(motion(31, 41, ShiftMask));
    input.apply(io);
    EXPECT_TRUE(io.KeyShift);
    EXPECT_FALSE(io.KeyCtrl || io.KeyAlt || io.KeySuper);

    XEvent key{};
    key.type = KeyPress;
    EXPECT_FALSE(input.take(key)) << "keys come through the host, not the window";
}

// A quick hand: the press and its first move, or the last move and the release, arrive
// between two frames. Each keeps a frame of its own, or the drag loses that movement.
TEST(X11PointerInput, APressAndAReleaseKeepTheirOwnFramesBesideMoves) {
    struct Step {
        float y;
        bool left;
    };
    // Frame one joins the move to 100 with the press. Frame two merges the moves to 90 and 80 and
    // shows only the last. The release at 80 waits for frame three.
    X11PointerInput input;
    input.take(motion(10, 100));
    input.take(button_event(ButtonPress, 1, 10, 100));
    input.take(motion(10, 90, Button1Mask));
    input.take(motion(10, 80, Button1Mask));
    input.take(button_event(ButtonRelease, 1, 10, 80));
    for (const Step want : {Step{100.0f, true}, Step{80.0f, true}, Step{80.0f, false}}) {
        ImGuiIO io;
        input.apply(io);
        EXPECT_EQ(io.MousePos.y, want.y);
        EXPECT_EQ(io.MouseDown[0], want.left);
    }
    EXPECT_FALSE(input.has_pending());
}

TEST(X11PointerInput, LeavingForgetsThePointerUnlessADragHoldsIt) {
    X11PointerInput input;
    ImGuiIO io;
    // The move and the leave fall in one frame and the leave wins: -FLT_MAX is ImGui's mark for no
    // mouse position.
    input.take(motion(5, 6));
    input.take(crossing(LeaveNotify));
    input.apply(io);
    EXPECT_EQ(io.MousePos.x, -FLT_MAX);

    input.take(crossing(EnterNotify));
    input.take(button_event(ButtonPress, 1, 50, 60));
    // The button is already down here, so this leave must not drop the pointer, and the later move
    // outside still counts.
    input.take(crossing(LeaveNotify));
    input.take(motion(300, -20, Button1Mask));
    input.apply(io);
    EXPECT_EQ(io.MousePos.x, 50.0f) << "the press is seen where it happened";
    input.apply(io);
    EXPECT_EQ(io.MousePos.x, 300.0f) << "a held button keeps the pointer outside the window";
    EXPECT_EQ(io.MousePos.y, -20.0f);
    EXPECT_TRUE(io.MouseDown[0]);

    // With the button up nothing holds the pointer any more, so the release and the lost position
    // arrive in the same frame.
    input.take(button_event(ButtonRelease, 1, 300, -20));
    input.apply(io);
    EXPECT_FALSE(io.MouseDown[0]);
    EXPECT_EQ(io.MousePos.x, -FLT_MAX) << "released outside: the pointer is gone";
}

} // namespace
} // namespace veltrane
