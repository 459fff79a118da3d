#pragma once

#include "support/x11_test_display.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace veltrane::test {

// Where the layout puts things, in points (one point is one pixel on X11):
// heading row H = 18, label row L = 13.
inline constexpr int scope_top = 8 + 18 + 15;
inline constexpr int gain_knob_x = 50;
inline constexpr int gain_knob_y = 18 + 138 + 13 + 3 + 24;

inline const Rgb scope_background{10, 10, 10};
inline const Rgb black{0, 0, 0};

// Scope pixels in the colour of the post-clip trace and its band.
inline int trace_pixels(const WindowImage& image) {
    int count = 0;
    for (int y = scope_top; y < scope_top + 100; ++y) {
        for (int xx = 0; xx < 240; ++xx) {
            const Rgb p = image.at(xx, y);
            count += p.b > 40 && p.b > p.r + 20 ? 1 : 0;
        }
    }
    return count;
}

// Scope background and black window where the layout puts them.
inline bool shows_layout(const WindowImage& image) {
    struct Spot {
        int x;
        int y;
        Rgb colour;
    };
    const Spot spots[] = {
        // Inside the scope, clear of its centre and threshold lines.
        {10, scope_top + 15, scope_background},
        {120, scope_top + 30, scope_background},
        {230, scope_top + 70, scope_background},
        // Outside every item.
        {250, 20, black},
        {250, scope_top + 50, black},
        {200, 15, black},
        {5, 350, black},
        {255, 355, black},
    };
    for (const Spot& s : spots) {
        if (image.at(s.x, s.y) != s.colour) {
            return false;
        }
    }
    return true;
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
