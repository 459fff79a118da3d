/*
 * Translates X11 pointer events into PointerStep records and queues them for ImGui. take fills one
 * step from the event's type, turns its position from pixels into points at the end, and pushes
 * it; apply in the header later drains the queue into a frame.
 */
#include "editor/shell/x11_pointer_input.h"

#include <array>

namespace veltrane {
namespace {

// X11 numbers the buttons left 1, middle 2, right 3; ImGui left 0, right 1, middle 2.
constexpr std::array<int, 3> imgui_button_of_x11 = {0, 2, 1};

// ImGui's horizontal wheel is positive towards the left, like X11's button 6.
struct Wheel {
    float x;
    float y;
};
// Indexed by button - 4: up, down, left, right. Button 5 gives index 1, a vertical step of -1.
constexpr std::array<Wheel, 4> wheel_of_x11 = {{{0.0f, 1.0f}, {0.0f, -1.0f}, {1.0f, 0.0f}, {-1.0f, 0.0f}}};

// X reports the modifiers held just before the event in its state bits, so no key events are
// needed to track them.
unsigned int modifiers_of(unsigned int state) {
    return ((state & ShiftMask) != 0 ? pointer_shift : 0u) | ((state & ControlMask) != 0 ? pointer_control : 0u) |
           ((state & Mod1Mask) != 0 ? pointer_alt : 0u) | ((state & Mod4Mask) != 0 ? pointer_super : 0u);
}

} // namespace

bool X11PointerInput::take(const XEvent& event) {
    PointerStep step;
    switch (event.type) {
    case MotionNotify:
        step.kind = PointerStep::Kind::move;
        step.x = static_cast<float>(event.xmotion.x);
        step.y = static_cast<float>(event.xmotion.y);
        step.modifiers = modifiers_of(event.xmotion.state);
        break;
    case EnterNotify:
        step.kind = PointerStep::Kind::enter;
        step.x = static_cast<float>(event.xcrossing.x);
        step.y = static_cast<float>(event.xcrossing.y);
        step.modifiers = modifiers_of(event.xcrossing.state);
        break;
    case LeaveNotify:
        step.kind = PointerStep::Kind::leave;
        step.modifiers = modifiers_of(event.xcrossing.state);
        break;
    case ButtonPress:
    case ButtonRelease: {
        const unsigned int button = event.xbutton.button;
        step.x = static_cast<float>(event.xbutton.x);
        step.y = static_cast<float>(event.xbutton.y);
        step.modifiers = modifiers_of(event.xbutton.state);
        if (button >= Button1 && button <= Button3) {
            step.kind = PointerStep::Kind::button;
            // Button 3 gives index 2 and so ImGui's button 1, the right one.
            step.button = imgui_button_of_x11[button - Button1];
            step.down = event.type == ButtonPress;
        } else if (button >= 4 && button <= 7) {
            if (event.type == ButtonRelease) {
                return true; // a wheel click is all in its press
            }
            step.kind = PointerStep::Kind::wheel;
            step.wheel_x = wheel_of_x11[button - 4].x;
            step.wheel_y = wheel_of_x11[button - 4].y;
        } else {
            // Other buttons, such as 8 and 9, are reported as pointer input but queue nothing.
            return true;
        }
        break;
    }
    default:
        return false;
    }
    // At a scale of 2 the factor is 0.5, so pixel 300 becomes point 150. Wheel steps are left
    // unscaled.
    step.x *= points_per_pixel_;
    step.y *= points_per_pixel_;
    queue_.push(step);
    return true;
}

} // namespace veltrane
