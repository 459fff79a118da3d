/*
 * Adds up progress from several threads in an atomic counter and draws it under a mutex, so that
 * lines never interleave. Printing happens only when the percentage grows, and finish wipes the
 * line and disables further drawing.
 */
#include "progress_bar.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace veltrane::render {
namespace {

constexpr int bar_width = 40;
constexpr double minimum_seconds = 10.0;

} // namespace

// An empty total disables the bar, which also keeps advance from dividing by zero.
ProgressBar::ProgressBar(std::int64_t total, bool enabled) : total_(total), enabled_(enabled && total > 0) {}

ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::advance(std::int64_t count) {
    if (!enabled_) {
        return;
    }
    const std::int64_t done = std::min(done_ += count, total_);
    const int percent = static_cast<int>(100 * done / total_);
    std::lock_guard lock(drawing_);
    // Threads may take the lock out of order; a late, lower percentage is dropped so the bar never
    // moves back.
    if (percent <= shown_percent_) {
        return;
    }
    shown_percent_ = percent;
    const int filled = percent * bar_width / 100;
    const std::string bar = std::string(static_cast<std::size_t>(filled), '#') +
                            std::string(static_cast<std::size_t>(bar_width - filled), '.');
    std::fprintf(stderr, "\rrendering [%s] %3d%%", bar.c_str(), percent);
    std::fflush(stderr);
}

void ProgressBar::finish() {
    std::lock_guard lock(drawing_);
    if (enabled_ && shown_percent_ >= 0) {
        // Sixty blanks cover the 57 characters of a drawn line.
        std::fprintf(stderr, "\r%*s\r", bar_width + 20, "");
        std::fflush(stderr);
    }
    enabled_ = false;
}

bool ProgressBar::wanted(double seconds_of_audio) {
    return seconds_of_audio > minimum_seconds && isatty(STDERR_FILENO) == 1;
}

} // namespace veltrane::render
