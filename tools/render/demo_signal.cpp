/*
 * Computes the sine from the absolute frame position, so the signal does not depend on the block
 * sizes it is read in.
 */
#include "demo_signal.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace veltrane::render {
namespace {

constexpr double frequency_hz = 110.0;
constexpr double start_dbfs = -24.0;
constexpr double end_dbfs = 12.0;

} // namespace

std::int64_t DemoSignal::read(float* interleaved, std::int64_t max_frames) {
    const std::int64_t count = std::min(max_frames, frames() - position_);
    const double last = static_cast<double>(frames() - 1);
    for (std::int64_t i = 0; i < count; ++i) {
        const double frame = static_cast<double>(position_ + i);
        // Linear in decibels: frame 0 is at -24 dBFS and frame 191999 at +12, an amplitude of
        // about 3.98.
        const double level_db = start_dbfs + (end_dbfs - start_dbfs) * frame / last;
        const double phase = 2.0 * std::numbers::pi * frequency_hz * frame / sample_rate();
        const auto sample = static_cast<float>(std::pow(10.0, level_db / 20.0) * std::sin(phase));
        interleaved[2 * i] = sample;
        interleaved[2 * i + 1] = sample;
    }
    position_ += count;
    return count;
}

} // namespace veltrane::render
