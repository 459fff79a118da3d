#pragma once

#include "support/editor_layout.h"
#include "support/x11_test_display.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace veltrane::test {

// A person's drag of the editor's Gain knob, `points` upwards (Shift held
// throughout when `fine`): rest on the knob, press, move in 10-point steps with
// one turn of the host's loop after each (past ImGui's drag threshold at the
// first), release. `turn` runs the host's loop once. `scale`: the editor's
// pixels per point, which the pointer moves in.
template <typename Turn>
void drag_gain_knob(X11HostWindow& x, XWindow editor, int points, bool fine, Turn turn, int scale = 1) {
    x.move_pointer(editor, gain_knob_x * scale, gain_knob_y * scale);
    turn();
    turn();
    if (fine) {
        x.shift(true);
    }
    x.press(1);
    turn();
    for (int moved = 10; moved <= points; moved += 10) {
        x.move_pointer(editor, gain_knob_x * scale, (gain_knob_y - moved) * scale);
        turn();
    }
    x.release(1);
    if (fine) {
        x.shift(false);
    }
    turn();
    turn();
}

// Tests of an editor embedded in a host window of the test's own, on the test display.
class EmbeddedEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (test_display().empty()) {
            GTEST_SKIP() << "no X server: neither DISPLAY nor Xvfb";
        }
        x.emplace();
    }

    XWindow editor_window() const {
        const std::vector<XWindow> children = x->children();
        EXPECT_EQ(children.size(), 1u);
        return children.empty() ? 0 : children.front();
    }

    // Turns the host's loop until the editor's pixels satisfy `check`; drawing
    // reaches the server asynchronously.
    template <typename Turn, typename Check>
    bool drawn_after(Turn turn, Check check) {
        for (int attempt = 0; attempt < 50; ++attempt) {
            turn();
            if (check(x->image_of(editor_window()))) {
                return true;
            }
        }
        return false;
    }

    std::optional<X11HostWindow> x;
};

} // namespace veltrane::test
