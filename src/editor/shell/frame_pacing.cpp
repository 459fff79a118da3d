/*
 * Measures the time between frames and counts down the redraws owed after input.
 */
#include "editor/shell/frame_pacing.h"

#include "editor/editor.h"

#include <algorithm>

namespace veltrane {

float FramePacing::next_delta() {
    const auto now = std::chrono::steady_clock::now();
    float delta = editor_frame_period_seconds;
    if (last_frame_) {
        // ImGui needs a positive delta, and two clock readings can be equal.
        delta = std::max(std::chrono::duration<float>(now - *last_frame_).count(), 1e-4f);
    }
    last_frame_ = now;
    return delta;
}

bool FramePacing::redraw_due(bool editor_asked, bool input_or_exposure) noexcept {
    if (input_or_exposure) {
        // Restarts the count rather than adding to it; this call already spends one.
        frames_to_draw_ = frames_drawn_after_input;
    }
    if (frames_to_draw_ > 0) {
        --frames_to_draw_;
        return true;
    }
    return editor_asked;
}

} // namespace veltrane
