#pragma once

// What the real-host GUI tests share: a scratch folder, waiting for what another program shows,
// finding things on the screen, using the editor by pointer, and the checks every host passes.

#include "support/editor_layout.h"
#include "support/x11_test_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace veltrane::test {

// The name the editor's window shell gives its X window.
inline constexpr const char* editor_window_name = "veltrane";

// Why a real-host test cannot run here (a sanitizer build, a program missing, no X display), or
// nothing when it can.
inline std::string cannot_drive_hosts(std::initializer_list<const char*> programs) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return "a sanitizer-built module cannot load into an uninstrumented host";
#endif
    for (const char* program : programs) {
        std::error_code error;
        if (!std::filesystem::is_regular_file(program, error)) {
            return std::string(program) + " is not installed (tools/setup-debian.sh --tests)";
        }
    }
    return test_display().empty() ? "no X display (Xvfb)" : "";
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A fresh folder under the temporary one, removed with everything in it at the end.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& prefix) {
        std::string text = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (::mkdtemp(text.data()) != nullptr) {
            path_ = text;
        }
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Asks again every 100 ms until the answer is true-ish or the time is up; the last answer.
template <typename Ask>
auto wait_for(Ask ask, std::chrono::milliseconds limit) -> decltype(ask()) {
    const auto end = std::chrono::steady_clock::now() + limit;
    auto answer = ask();
    while (!answer && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        answer = ask();
    }
    return answer;
}

inline XWindow first_or_zero(const std::vector<XWindow>& windows) { return windows.empty() ? 0 : windows.front(); }

struct Point {
    int x;
    int y;
};

// The middles of the bars, top to bottom: rows in a row that each hold at least `min_width`
// pixels side by side that `matches` (text drawn on a bar leaves it one bar).
template <typename Matches>
std::vector<Point> find_bars(const WindowImage& image, Matches matches, int min_width) {
    const auto run_in_row = [&](int y) {
        int run = 0;
        for (int x = 0; x < image.width(); ++x) {
            run = matches(image.at(x, y)) ? run + 1 : 0;
            if (run == min_width) {
                return x - min_width / 2;
            }
        }
        return -1;
    };
    std::vector<Point> bars;
    for (int y = 0; y < image.height(); ++y) {
        const int x = run_in_row(y);
        if (x >= 0) {
            int bottom = y;
            while (bottom + 1 < image.height() && run_in_row(bottom + 1) >= 0) {
                ++bottom;
            }
            bars.push_back({x, (y + bottom) / 2});
            y = bottom;
        }
    }
    return bars;
}

// The window under the root that holds `window`: the host's own window for an embedded editor.
inline XWindow top_level_of(const X11Connection& x, XWindow window) {
    while (window != 0) {
        const XWindow parent = x.parent_of(window);
        if (parent == x.root() || parent == 0) {
            return window;
        }
        window = parent;
    }
    return 0;
}

inline void double_click(X11Connection& x, XWindow window, int at_x, int at_y) {
    x.move_pointer(window, at_x, at_y);
    for (int click = 0; click < 2; ++click) {
        x.press(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        x.release(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
}

// Nothing drawn right of the editor's 260 points, where a host that widens the window (Ardour's
// plug-in window is at least as wide as its toolbar) leaves it.
inline bool blank_right_of_editor(const WindowImage& image, int scale) {
    for (int y = 0; y < image.height(); y += 4) {
        for (int column = 260 * scale; column < image.width(); column += 4) {
            if (image.at(column, y) != black) {
                return false;
            }
        }
    }
    return true;
}

// Shown at 260 x 360 points, drawn at `scale` pixels per point, inside a window of the host's,
// with the layout drawn.
inline void check_embedded_editor(const X11Connection& x, XWindow editor, int scale = 1) {
    const auto [width, height] = x.size_of(editor);
    EXPECT_EQ(height, 360 * scale);
    EXPECT_GE(width, 260 * scale);
    const XWindow host_window = top_level_of(x, editor);
    EXPECT_NE(host_window, editor) << "the editor is not inside a window of the host's";
    bool layout = false;
    bool blank_right = false;
    wait_for(
        [&] {
            const WindowImage image = x.image_of(editor);
            layout = shows_layout_at(image, scale);
            blank_right = blank_right_of_editor(image, scale);
            return layout && blank_right;
        },
        std::chrono::seconds(10));
    EXPECT_TRUE(layout) << "the editor does not draw its layout (" << width << " x " << height << ")";
    EXPECT_TRUE(blank_right) << "the editor draws beyond its 260 points (" << width << " x " << height << ")";
}

// The scope shows the host's audio as it flows: its trace is there and changes.
inline void check_keeps_drawing(const X11Connection& x, XWindow editor, int scale = 1) {
    EXPECT_TRUE(wait_for([&] { return trace_pixels(x.image_of(editor), scale) > 0; }, std::chrono::seconds(5)))
        << "no trace in the scope";
    const auto scope_of = [&] {
        const WindowImage image = x.image_of(editor);
        std::vector<Rgb> pixels;
        for (int y = scope_top * scale; y < (scope_top + 100) * scale; ++y) {
            for (int column = 0; column < 240 * scale; ++column) {
                pixels.push_back(image.at(column, y));
            }
        }
        return pixels;
    };
    const std::vector<Rgb> first = scope_of();
    // Ten seconds, not the usual moment: a host starved on a two-core machine may go a few seconds
    // without a period; a scope that never moves still fails.
    EXPECT_TRUE(wait_for([&] { return scope_of() != first; }, std::chrono::seconds(10)))
        << "the scope stands still while audio runs";
}

// A person's drag: pressed on the Gain knob, moved `dy` points (up when negative) in small steps
// over about half a second, held a moment, released. `scale`: the editor's pixels per point,
// which the pointer moves in.
inline void drag_gain_knob(X11Connection& x, XWindow editor, int dy, int scale = 1) {
    x.move_pointer(editor, gain_knob_x * scale, gain_knob_y * scale);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    x.press(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int step = dy < 0 ? -2 : 2;
    for (int moved = step; moved != dy + step; moved += step) {
        x.move_pointer(editor, gain_knob_x * scale, (gain_knob_y + moved) * scale);
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    x.release(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

// The Gain knob as the editor draws it at `scale` pixels per point, with the pointer moved off it
// (a knob under the pointer is drawn lighter): its arc shows the value, so two values give two
// images and one value one.
inline std::vector<Rgb> gain_knob_image(X11Connection& x, XWindow editor, int scale = 1) {
    constexpr int reach = 32;
    x.move_pointer(editor, 250 * scale, 20 * scale);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const WindowImage image = x.image_of(editor);
    std::vector<Rgb> pixels;
    for (int y = (gain_knob_y - reach) * scale; y <= (gain_knob_y + reach) * scale; ++y) {
        for (int column = (gain_knob_x - reach) * scale; column <= (gain_knob_x + reach) * scale; ++column) {
            pixels.push_back(image.at(column, y));
        }
    }
    return pixels;
}

// Whether the editor comes to draw the Gain knob as `expected`, as after a moment to open.
inline bool shows_gain_knob(X11Connection& x, XWindow editor, const std::vector<Rgb>& expected, int scale = 1) {
    return wait_for([&] { return gain_knob_image(x, editor, scale) == expected; }, std::chrono::seconds(5));
}

// Where a drag of `travel` from `from` leaves a value whose range is `low` to `high`: the knob
// stops at its ends, so a drag past one ends there.
inline double dragged_to(double from, double travel, double low, double high) {
    return std::clamp(from + travel, low, high);
}

// Ctrl+S in the host's window until the session file changes: a host may save only a session it
// knows has changed, and learn of a plug-in's change on a timer of its own, as a person finds
// who presses again. Whether it was saved.
inline bool save_with_ctrl_s(X11Connection& x, XWindow host_window, const std::filesystem::path& session_file) {
    const auto before = std::filesystem::last_write_time(session_file);
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        x.focus(host_window);
        x.key_chord({"Control_L", "s"});
        if (wait_for([&] { return std::filesystem::last_write_time(session_file) != before; },
                     std::chrono::seconds(3))) {
            // Let the writer finish the file.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return true;
        }
    }
    return false;
}

// Closes the host the way a person does, by its main window or by the host's quit keys when given,
// and waits for it to end; a host still there after `limit` (a dialog a person would answer) is
// stopped. Whether it ended by itself.
template <typename Host>
bool close_host(X11Connection& x, XWindow host_window, Host& host, std::chrono::milliseconds limit,
                const std::vector<std::string>& quit_keys = {}) {
    if (quit_keys.empty()) {
        x.ask_to_close(host_window);
    } else {
        x.focus(host_window);
        x.key_chord(quit_keys);
    }
    const bool ended = wait_for([&] { return !host.running(); }, limit);
    host.stop();
    return ended;
}

} // namespace veltrane::test
