#pragma once

#include "support/editor_layout.h"
#include "support/x11_test_display.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace veltrane::test {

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
