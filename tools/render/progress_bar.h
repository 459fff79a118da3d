#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace veltrane::render {

// A one-line bar on stderr for a whole batch, redrawn in place whenever the whole percentage
// changes. Any thread may advance it. Draws nothing unless enabled, so callers need no checks
// of their own.
class ProgressBar {
public:
    ProgressBar(std::int64_t total, bool enabled);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void advance(std::int64_t count);
    // Erases the bar so that what follows starts on a clean line.
    void finish();

    // Worth drawing only on a terminal and for a render that takes a noticeable time.
    static bool wanted(double seconds_of_audio);

private:
    std::int64_t total_;
    bool enabled_;
    std::atomic<std::int64_t> done_{0};
    std::mutex drawing_;
    int shown_percent_ = -1;
};

} // namespace veltrane::render
