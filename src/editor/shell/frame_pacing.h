#pragma once

#include <chrono>
#include <optional>

namespace veltrane {

// A shell's frame bookkeeping: the time ImGui is told passed since the previous
// frame, and whether a frame must reach the screen. The editor asks for a
// redraw when what it draws changed; input and exposure ask for a few frames
// more, because ImGui shows a new window (a tooltip) one frame after it is
// asked for. [main-thread]
class FramePacing {
public:
    // Seconds since the previous call, at least 0.1 ms; the timer period on the first.
    float next_delta();
    // Whether this frame is drawn.
    bool redraw_due(bool editor_asked, bool input_or_exposure) noexcept;

private:
    static constexpr int frames_drawn_after_input = 4;

    std::optional<std::chrono::steady_clock::time_point> last_frame_;
    int frames_to_draw_ = 0;
};

} // namespace veltrane
