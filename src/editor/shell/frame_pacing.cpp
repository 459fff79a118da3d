/*
 * Decides on each tick whether an ImGui pass runs and whether its picture is drawn, with one
 * budget behind both decisions. What the budget refuses stays in draw_owed_ or exposure_owed_,
 * which make pass_due ask again on later ticks until draw_due settles them.
 */
#include "editor/shell/frame_pacing.h"

#include "editor/editor.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace veltrane {
namespace {

std::atomic<std::chrono::microseconds::rep> draw_delay_us{0};

} // namespace

bool FramePacing::pass_due(Clock::time_point now, const FrameReasons& reasons) noexcept {
    exposure_owed_ = exposure_owed_ || reasons.exposed;
    bool due = reasons.input;
    if (reasons.input) {
        // Input skips the budget and restarts the countdown: this pass uses one of the four, and
        // the remaining three wait for the budget.
        passes_to_run_ = passes_after_input;
    } else if (reasons.content || exposure_owed_ || draw_owed_ || passes_to_run_ > 0) {
        due = budget_.allows(now);
    }
    if (due) {
        passes_to_run_ = std::max(passes_to_run_ - 1, 0);
        ++counts_.passes;
    }
    return due;
}

float FramePacing::next_delta(Clock::time_point now) noexcept {
    float delta = editor_frame_period_seconds;
    if (last_pass_) {
        // ImGui needs a positive DeltaTime, even when two passes read the same time.
        delta = std::max(std::chrono::duration<float>(now - *last_pass_).count(), 1e-4f);
    }
    last_pass_ = now;
    return delta;
}

bool FramePacing::draw_due(Clock::time_point now, const ImDrawData& data, bool exposed) {
    exposure_owed_ = exposure_owed_ || exposed;
    // differs comes first so that it runs even when an exposure is owed: commit below takes the
    // picture it serialised.
    if (!picture_.differs(data) && !exposure_owed_) {
        draw_owed_ = false;
        return false;
    }
    if (!budget_.allows(now)) {
        draw_owed_ = true;
        return false;
    }
    picture_.commit();
    draw_owed_ = false;
    exposure_owed_ = false;
    ++counts_.draws;
    return true;
}

void FramePacing::forget_drawn() noexcept {
    picture_.forget();
    exposure_owed_ = true;
}

void set_draw_delay_for_testing(std::chrono::microseconds delay) noexcept { draw_delay_us.store(delay.count()); }

void apply_draw_delay_for_testing() noexcept {
    const auto delay = std::chrono::microseconds(draw_delay_us.load(std::memory_order_relaxed));
    if (delay.count() > 0) {
        std::this_thread::sleep_for(delay);
    }
}

} // namespace veltrane
