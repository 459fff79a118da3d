#pragma once

#include <imgui.h>

#include <array>
#include <cfloat>
#include <deque>

namespace veltrane {

// Modifier keys held during a pointer event, whatever the window system.
enum PointerModifier : unsigned int {
    pointer_shift = 1u << 0,
    pointer_control = 1u << 1,
    pointer_alt = 1u << 2,
    pointer_super = 1u << 3,
};

// One pointer event in the editor window's points, y growing downwards.
struct PointerStep {
    enum class Kind { move, enter, button, wheel, leave };
    Kind kind = Kind::move;
    float x = 0.0f;
    float y = 0.0f;
    int button = 0; // ImGui's index: 0 left, 1 right, 2 middle
    bool down = false;
    float wheel_x = 0.0f; // ImGui's sense: positive towards the left
    float wheel_y = 0.0f; // positive away from the user
    unsigned int modifiers = 0; // PointerModifier bits
};

// Turns a window's pointer events into Dear ImGui's per-frame input. Each
// window shell converts its window system's events into steps.
//
// ImGui 1.86 reads its input as state once per frame, so a button that goes
// down and up between two frames would never be seen. Steps are therefore
// queued and each frame takes them up to the second change of any one button,
// a move after a press, or a release after a move; the rest wait for the next
// frame. [main-thread]
class PointerQueue {
public:
    void push(const PointerStep& step) { pending_.push_back(step); }

    // Writes the input for the next frame into `io`. True when any queued step
    // was applied.
    bool apply(ImGuiIO& io);

    bool has_pending() const noexcept { return !pending_.empty(); }

private:
    bool any_button_down() const noexcept;

    std::deque<PointerStep> pending_;
    ImVec2 position_{-FLT_MAX, -FLT_MAX};
    std::array<bool, 3> down_{};
    unsigned int modifiers_ = 0;
    // The pointer left while a button was held: the window keeps the pointer
    // until the last button goes up, then the position is forgotten.
    bool left_while_held_ = false;
};

} // namespace veltrane
