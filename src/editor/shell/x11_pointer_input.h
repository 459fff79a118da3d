#pragma once

#include <X11/Xlib.h>

#include <imgui.h>

#include <array>
#include <deque>

namespace veltrane {

// Turns the pointer events of the shell's X11 window into Dear ImGui's
// per-frame input: motion, buttons 1 to 3 as ImGui's left, middle and right
// buttons, buttons 4 to 7 as the vertical and horizontal wheel, the Shift,
// Control, Mod1 (Alt) and Mod4 (Super) modifiers, and the pointer leaving.
//
// ImGui 1.86 reads its input as state once per frame, so a button that goes
// down and up between two frames would never be seen. Events are therefore
// queued and each frame takes them up to the second change of any one button;
// the rest wait for the next frame. [main-thread]
class X11PointerInput {
public:
    // Takes one event of the window. True when it was pointer input.
    bool take(const XEvent& event);

    // Writes the input for the next frame into `io`. True when any queued
    // event was applied.
    bool apply(ImGuiIO& io);

    bool has_pending() const noexcept { return !pending_.empty(); }

private:
    struct Step {
        enum class Kind { move, enter, button, wheel, leave };
        Kind kind = Kind::move;
        float x = 0.0f;
        float y = 0.0f;
        int button = 0; // ImGui's index
        bool down = false;
        float wheel_x = 0.0f;
        float wheel_y = 0.0f;
        unsigned int modifiers = 0;
    };

    bool any_button_down() const noexcept;

    std::deque<Step> pending_;
    ImVec2 position_{-FLT_MAX, -FLT_MAX};
    std::array<bool, 3> down_{};
    unsigned int modifiers_ = 0;
    // The pointer left while a button was held: the window keeps the pointer
    // until the last button goes up, then the position is forgotten.
    bool left_while_held_ = false;
};

} // namespace veltrane
