/*
 * Turns each measured cost into a time before which allows refuses.
 */
#include "editor/shell/frame_budget.h"

#include <algorithm>

namespace veltrane {

void FrameBudget::spent(Clock::time_point start, Clock::time_point end) noexcept {
    if (end <= start) {
        return;
    }
    // At share 0.25, 10 ms busy adds 30 ms.
    const auto rest = std::chrono::duration_cast<Clock::duration>((end - start) * rest_per_busy_);
    rest_until_ = std::max(rest_until_, end) + rest;
}

} // namespace veltrane
