#include "editor/shell/pointer_queue.h"

#include <algorithm>

namespace veltrane {

bool PointerQueue::apply(ImGuiIO& io) {
    std::array<bool, 3> changed{};
    float wheel_x = 0.0f;
    float wheel_y = 0.0f;
    bool applied = false;
    bool moved = false;
    bool pressed = false;
    while (!pending_.empty()) {
        const PointerStep& step = pending_.front();
        const bool button = step.kind == PointerStep::Kind::button;
        const bool motion = step.kind == PointerStep::Kind::move || step.kind == PointerStep::Kind::enter;
        // A press keeps its own position for a frame, and a move is seen with the button still
        // down before a release: ImGui takes the press position as the drag's origin and reads
        // movement frame by frame, so merging either pair would lose the hand's first or last move.
        if ((button && changed[static_cast<std::size_t>(step.button)]) || (button && !step.down && moved) ||
            (motion && pressed)) {
            break;
        }
        switch (step.kind) {
        case PointerStep::Kind::move:
            position_ = ImVec2(step.x, step.y);
            moved = true;
            break;
        case PointerStep::Kind::enter:
            position_ = ImVec2(step.x, step.y);
            left_while_held_ = false;
            moved = true;
            break;
        case PointerStep::Kind::button:
            position_ = ImVec2(step.x, step.y);
            down_[static_cast<std::size_t>(step.button)] = step.down;
            changed[static_cast<std::size_t>(step.button)] = true;
            pressed = pressed || step.down;
            if (left_while_held_ && !any_button_down()) {
                position_ = ImVec2(-FLT_MAX, -FLT_MAX);
                left_while_held_ = false;
            }
            break;
        case PointerStep::Kind::wheel:
            wheel_x += step.wheel_x;
            wheel_y += step.wheel_y;
            break;
        case PointerStep::Kind::leave:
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
    io.KeyShift = (modifiers_ & pointer_shift) != 0;
    io.KeyCtrl = (modifiers_ & pointer_control) != 0;
    io.KeyAlt = (modifiers_ & pointer_alt) != 0;
    io.KeySuper = (modifiers_ & pointer_super) != 0;
    return applied;
}

bool PointerQueue::any_button_down() const noexcept {
    return std::any_of(down_.begin(), down_.end(), [](bool down) { return down; });
}

} // namespace veltrane
