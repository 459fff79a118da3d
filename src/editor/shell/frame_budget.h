#pragma once

#include <chrono>

namespace veltrane {

// How much of the host's main thread the editor may take. Each frame's cost is
// measured on the main thread (wall time: while a software renderer draws, the
// main thread waits for it, and the host can do nothing else either); after a
// frame that cost c, the editor rests c * (1 / share - 1) before the next
// budgeted frame, on top of any rest still owed. Cheap frames therefore run
// on every timer tick, and expensive ones as often as keeps the editor's share
// of the main thread at `share`. [main-thread]
class FrameBudget {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr double default_share = 0.25;

    explicit FrameBudget(double share = default_share) noexcept : rest_per_busy_(1.0 / share - 1.0) {}

    bool allows(Clock::time_point now) const noexcept { return now >= rest_until_; }
    void spent(Clock::time_point start, Clock::time_point end) noexcept;

private:
    double rest_per_busy_;
    Clock::time_point rest_until_{};
};

} // namespace veltrane
