#pragma once

#include <cstdint>

namespace veltrane::render {

// A one-line bar on stderr, redrawn in place whenever the whole percentage changes. Draws
// nothing unless enabled, so callers need no checks of their own.
class ProgressBar {
public:
    ProgressBar(std::int64_t total, bool enabled);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void update(std::int64_t done);
    // Erases the bar so that what follows starts on a clean line.
    void finish();

    // Worth drawing only on a terminal and for a render that takes a noticeable time.
    static bool wanted(double seconds_of_audio);

private:
    std::int64_t total_;
    bool enabled_;
    int shown_percent_ = -1;
};

} // namespace veltrane::render
