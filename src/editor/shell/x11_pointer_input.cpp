#include "editor/shell/x11_pointer_input.h"

#include <algorithm>

namespace veltrane {
namespace {

// X11 numbers the buttons left 1, middle 2, right 3; ImGui left 0, right 1, middle 2.
constexpr std::array<int, 3> imgui_button_of_x11 = {0, 2, 1};

// ImGui's horizontal wheel is positive towards the left, like X11's button 6.
struct Wheel {
    float x;
    float y;
};
constexpr std::array<Wheel, 4> wheel_of_x11 = {{{0.0f, 1.0f}, {0.0f, -1.0f}, {1.0f, 0.0f}, {-1.0f, 0.0f}}};

} // namespace

bool X11PointerInput::take(const XEvent& event) {
    Step step;
    switch (event.type) {
    case MotionNotify:
        step.kind = Step::Kind::move;
        step.x = static_cast<float>(event.xmotion.x);
        step.y = static_cast<float>(event.xmotion.y);
        step.modifiers = event.xmotion.state;
        break;
    case EnterNotify:
        step.kind = Step::Kind::enter;
        step.x = static_cast<float>(event.xcrossing.x);
        step.y = static_cast<float>(event.xcrossing.y);
        step.modifiers = event.xcrossing.state;
        break;
    case LeaveNotify:
        step.kind = Step::Kind::leave;
        step.modifiers = event.xcrossing.state;
        break;
    case ButtonPress:
    case ButtonRelease: {
        const unsigned int button = event.xbutton.button;
        step.x = static_cast<float>(event.xbutton.x);
        step.y = static_cast<float>(event.xbutton.y);
        step.modifiers = event.xbutton.state;
        if (button >= Button1 && button <= Button3) {
            step.kind = Step::Kind::button;
            step.button = imgui_button_of_x11[button - Button1];
            step.down = event.type == ButtonPress;
        } else if (button >= 4 && button <= 7) {
            if (event.type == ButtonRelease) {
                return true; // a wheel click is all in its press
            }
            step.kind = Step::Kind::wheel;
            step.wheel_x = wheel_of_x11[button - 4].x;
            step.wheel_y = wheel_of_x11[button - 4].y;
        } else {
            return true;
        }
        break;
    }
    default:
        return false;
    }
    pending_.push_back(step);
    return true;
}

bool X11PointerInput::apply(ImGuiIO& io) {
    std::array<bool, 3> changed{};
    float wheel_x = 0.0f;
    float wheel_y = 0.0f;
    bool applied = false;
    while (!pending_.empty()) {
        const Step& step = pending_.front();
        if (step.kind == Step::Kind::button && changed[static_cast<std::size_t>(step.button)]) {
            break;
        }
        switch (step.kind) {
        case Step::Kind::move:
            position_ = ImVec2(step.x, step.y);
            break;
        case Step::Kind::enter:
            position_ = ImVec2(step.x, step.y);
            left_while_held_ = false;
            break;
        case Step::Kind::button:
            position_ = ImVec2(step.x, step.y);
            down_[static_cast<std::size_t>(step.button)] = step.down;
            changed[static_cast<std::size_t>(step.button)] = true;
            if (left_while_held_ && !any_button_down()) {
                position_ = ImVec2(-FLT_MAX, -FLT_MAX);
                left_while_held_ = false;
            }
            break;
        case Step::Kind::wheel:
            wheel_x += step.wheel_x;
            wheel_y += step.wheel_y;
            break;
        case Step::Kind::leave:
            if (any_button_down()) {
                left_while_held_ = true;
            } else {
                position_ = ImVec2(-FLT_MAX, -FLT_MAX);
            }
            break;
        }
        modifiers_ = step.modifiers;
        pending_.pop_front();
        applied = true;
    }

    io.MousePos = position_;
    for (std::size_t i = 0; i < down_.size(); ++i) {
        io.MouseDown[i] = down_[i];
    }
    io.MouseWheel = wheel_y;
    io.MouseWheelH = wheel_x;
    io.KeyShift = (modifiers_ & ShiftMask) != 0;
    io.KeyCtrl = (modifiers_ & ControlMask) != 0;
    io.KeyAlt = (modifiers_ & Mod1Mask) != 0;
    io.KeySuper = (modifiers_ & Mod4Mask) != 0;
    return applied;
}

bool X11PointerInput::any_button_down() const noexcept {
    return std::any_of(down_.begin(), down_.end(), [](bool down) { return down; });
}

} // namespace veltrane
