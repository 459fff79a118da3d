#pragma once

#include "editor/shell/pointer_queue.h"

#include <windows.h>

namespace veltrane {

// Turns the mouse messages of the shell's Win32 window into Dear ImGui's
// per-frame input: motion, the left, right and middle buttons (a double click's
// second press counts as a press: ImGui tells double clicks by their timing),
// both wheels, the Shift, Control, Alt and Windows keys, and the pointer
// leaving. Positions arrive in the window's pixels and are divided by `scale`
// into points. Quick clicks are spread over frames as PointerQueue describes.
// [main-thread]
class Win32PointerInput {
public:
    // Takes one message of the window. True when it was pointer input.
    bool take(HWND window, UINT message, WPARAM w, LPARAM l, float scale);

    // A press or release that must end a drag at once: capture lost to
    // another window. Every held button goes up at the last position.
    void release_all_buttons();

    bool apply(ImGuiIO& io) { return queue_.apply(io); }
    bool has_pending() const noexcept { return queue_.has_pending(); }
    bool any_button_held() const noexcept { return held_ != 0; }

private:
    PointerQueue queue_;
    unsigned int held_ = 0; // bit per ImGui button
    float last_x_ = 0.0f;
    float last_y_ = 0.0f;
    bool tracking_leave_ = false;
};

} // namespace veltrane
