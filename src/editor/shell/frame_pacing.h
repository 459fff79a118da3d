#pragma once

#include "editor/shell/drawn_picture.h"
#include "editor/shell/frame_budget.h"

#include <chrono>
#include <optional>

struct ImDrawData;

namespace veltrane {

// Why a timer tick may need an ImGui pass.
struct FrameReasons {
    bool input = false; // pointer input is waiting
    bool content = false; // the editor says what it draws changed (Editor::refresh)
    bool exposed = false; // the window was exposed or resized and must be drawn again
};

// How many passes and draws a window's frame routine ran.
struct FrameCounts {
    long passes = 0;
    long draws = 0;
};

// A shell's frame routine, shared by the window shells of every platform. On
// each timer tick the shell asks pass_due; when it is, it runs the ImGui pass
// (input, Editor::run_frame) and asks draw_due with the draw data, drawing
// only then; last it reports the tick's main-thread time to spent.
//
// - A pass runs at once when input is waiting, so that a drag reaches the host
//   whatever drawing costs; otherwise only when something may have changed
//   (new content, an exposure, a picture still to be drawn, a few ticks after
//   input for ImGui's own follow-up frames such as a tooltip's first showing)
//   and the FrameBudget allows. A still picture therefore costs no pass at all.
// - A pass's picture reaches OpenGL only when its draw data differs from the
//   last drawn (DrawnPicture) or the window was exposed, and the budget allows;
//   a picture held back by the budget is drawn by a later tick.
// [main-thread]
class FramePacing {
public:
    using Clock = FrameBudget::Clock;

    bool pass_due(Clock::time_point now, const FrameReasons& reasons) noexcept;
    // Seconds since the previous pass, at least 0.1 ms; the timer period on the first.
    float next_delta(Clock::time_point now) noexcept;
    bool draw_due(Clock::time_point now, const ImDrawData& data, bool exposed);
    // The tick, from its start to its end, pass and draw included.
    void spent(Clock::time_point start, Clock::time_point end) noexcept { budget_.spent(start, end); }
    // A new window: everything is drawn again.
    void forget_drawn() noexcept;

    FrameCounts counts() const noexcept { return counts_; }

private:
    static constexpr int passes_after_input = 4;

    FrameBudget budget_;
    DrawnPicture picture_;
    std::optional<Clock::time_point> last_pass_;
    int passes_to_run_ = 0;
    bool draw_owed_ = false; // a changed picture or an exposure the budget held back
    bool exposure_owed_ = false;
    FrameCounts counts_;
};

// A test's stand-in for an expensive picture: every draw of every window
// shell in this process takes at least `delay` longer. Zero turns it off.
void set_draw_delay_for_testing(std::chrono::microseconds delay) noexcept;
// Called by the shells inside each draw.
void apply_draw_delay_for_testing() noexcept;

} // namespace veltrane
