#include "loudness.h"

#include "render_error.h"


#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace veltrane::render {
namespace {

constexpr double absolute_gate = -70.0;
constexpr double loudness_offset = -0.691;  // BS.1770's, between the K-weighted power and LUFS
constexpr unsigned long step_milliseconds = 100;

} // namespace

double amplitude_to_decibels(double amplitude) {
    return amplitude > 0.0 ? 20.0 * std::log10(amplitude) : -std::numeric_limits<double>::infinity();
}

LoudnessMeter::LoudnessMeter(int channels, int sample_rate, bool bs1770_true_peak)
    : state_(ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(sample_rate),
                          EBUR128_MODE_I | EBUR128_MODE_S | EBUR128_MODE_SAMPLE_PEAK |
                              (bs1770_true_peak ? EBUR128_MODE_TRUE_PEAK : 0))),
      channels_(channels), bs1770_true_peak_(bs1770_true_peak),
      frames_per_step_(static_cast<std::size_t>(sample_rate) / 10) {
    static_assert(steps_per_window * step_milliseconds == 3000);
    if (state_ == nullptr) {
        throw RenderError("cannot measure loudness at " + std::to_string(sample_rate) + " Hz");
    }
}

LoudnessMeter::~LoudnessMeter() { ebur128_destroy(&state_); }

void LoudnessMeter::add(const float* interleaved, std::size_t frames) {
    while (frames > 0) {
        const std::size_t count = std::min(frames, frames_per_step_ - frames_ % frames_per_step_);
        if (ebur128_add_frames_float(state_, interleaved, count) != EBUR128_SUCCESS) {
            throw RenderError("out of memory while measuring loudness");
        }
        frames_ += count;
        interleaved += count * static_cast<std::size_t>(channels_);
        frames -= count;
        if (frames_ % frames_per_step_ == 0) {
            add_step();
        }
    }
}

// The short-term loudness is the mean power of the last 30 steps of 100 ms. Taken from them, it
// costs one pass over each step instead of one over the whole 3 s window every step, which
// would cost more than all the rest of the metering.
void LoudnessMeter::add_step() {
    double loudness = 0.0;
    if (ebur128_loudness_window(state_, step_milliseconds, &loudness) != EBUR128_SUCCESS) {
        return;
    }
    const double power = std::isfinite(loudness) ? std::pow(10.0, (loudness - loudness_offset) / 10.0) : 0.0;
    step_powers_[steps_ % steps_per_window] = power;
    ++steps_;
    if (steps_ >= steps_per_window) {
        double sum = 0.0;
        for (const double step : step_powers_) {
            sum += step;
        }
        const double short_term = loudness_offset + 10.0 * std::log10(sum / steps_per_window);
        if (short_term > absolute_gate) {
            short_term_.push_back(short_term);
        }
    }
}

// The spread between the 10th and 95th percentiles of the short-term loudness, over the values
// above -70 LUFS and no more than 20 LU under their mean power.
double LoudnessMeter::range() const {
    if (short_term_.empty()) {
        return 0.0;
    }
    double power = 0.0;
    for (const double value : short_term_) {
        power += std::pow(10.0, value / 10.0);
    }
    // The mean is of powers, not of decibels: -20 and -40 LUFS give 0.01 and 0.0001, a mean near
    // -23 and so a gate near -43.
    const double relative_gate = 10.0 * std::log10(power / static_cast<double>(short_term_.size())) - 20.0;
    std::vector<double> gated;
    // At least the loudest value stays, as it cannot lie under the mean, so gated.size() - 1 below
    // does not wrap around.
    std::copy_if(short_term_.begin(), short_term_.end(), std::back_inserter(gated),
                 [&](double value) { return value >= relative_gate; });
    std::sort(gated.begin(), gated.end());
    const auto percentile = [&](double share) {
        // Takes the nearest value without interpolating: of 41 values, the 10th percentile is
        // index 4 and the 95th index 38.
        return gated[static_cast<std::size_t>(std::lround(share * static_cast<double>(gated.size() - 1)))];
    };
    return percentile(0.95) - percentile(0.10);
}

Loudness LoudnessMeter::result() const {
    Loudness result;
    ebur128_loudness_global(state_, &result.integrated_lufs);
    result.range_lu = range();
    double sample_peak = 0.0;
    double true_peak = 0.0;
    for (unsigned channel = 0; channel < static_cast<unsigned>(channels_); ++channel) {
        double value = 0.0;
        ebur128_sample_peak(state_, channel, &value);
        sample_peak = std::max(sample_peak, value);
        if (bs1770_true_peak_ && ebur128_true_peak(state_, channel, &value) == EBUR128_SUCCESS) {
            true_peak = std::max(true_peak, value);
        }
    }
    result.sample_peak_dbfs = amplitude_to_decibels(sample_peak);
    result.true_peak_dbtp = result.sample_peak_dbfs;
    if (bs1770_true_peak_) {
        // Measured on a resampled copy, which can miss a peak that sits on a sample.
        result.true_peak_bs1770_dbtp = amplitude_to_decibels(std::max(true_peak, sample_peak));
    }
    return result;
}

} // namespace veltrane::render
