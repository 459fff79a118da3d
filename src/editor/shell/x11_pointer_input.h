#pragma once

#include "editor/shell/pointer_queue.h"

#include <X11/Xlib.h>

namespace veltrane {

// Turns the pointer events of the shell's X11 window into Dear ImGui's
// per-frame input: motion, buttons 1 to 3 as ImGui's left, middle and right
// buttons, buttons 4 to 7 as the vertical and horizontal wheel, the Shift,
// Control, Mod1 (Alt) and Mod4 (Super) modifiers, and the pointer leaving.
// Quick clicks are spread over frames as PointerQueue describes. Positions
// arrive in window pixels and reach ImGui in points. [main-thread]
class X11PointerInput {
public:
    // Takes one event of the window. True when it was pointer input.
    bool take(const XEvent& event);

    // Writes the input for the next frame into `io`. True when any queued
    // event was applied.
    bool apply(ImGuiIO& io) { return queue_.apply(io); }

    bool has_pending() const noexcept { return queue_.has_pending(); }

    // Pixels per point of the window; 1 until set.
    void set_display_scale(float scale) noexcept { points_per_pixel_ = 1.0f / scale; }

private:
    PointerQueue queue_;
    float points_per_pixel_ = 1.0f;
};

} // namespace veltrane
