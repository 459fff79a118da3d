#include "loudness.h"

#include "render_error.h"


#include <algorithm>
#include <cmath>
#include <limits>

namespace veltrane::render {
namespace {

double amplitude_to_decibels(double amplitude) {
    return amplitude > 0.0 ? 20.0 * std::log10(amplitude) : -std::numeric_limits<double>::infinity();
}

} // namespace

LoudnessMeter::LoudnessMeter(int channels, int sample_rate)
    : state_(ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(sample_rate),
                          EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_TRUE_PEAK)),
      channels_(channels) {
    if (state_ == nullptr) {
        throw RenderError("cannot measure loudness at " + std::to_string(sample_rate) + " Hz");
    }
}

LoudnessMeter::~LoudnessMeter() { ebur128_destroy(&state_); }

void LoudnessMeter::add(const float* interleaved, std::size_t frames) {
    if (ebur128_add_frames_float(state_, interleaved, frames) != EBUR128_SUCCESS) {
        throw RenderError("out of memory while measuring loudness");
    }
}

Loudness LoudnessMeter::result() const {
    Loudness result;
    ebur128_loudness_global(state_, &result.integrated_lufs);
    ebur128_loudness_range(state_, &result.range_lu);
    double sample_peak = 0.0;
    double true_peak = 0.0;
    for (unsigned channel = 0; channel < static_cast<unsigned>(channels_); ++channel) {
        double value = 0.0;
        ebur128_sample_peak(state_, channel, &value);
        sample_peak = std::max(sample_peak, value);
        ebur128_true_peak(state_, channel, &value);
        true_peak = std::max(true_peak, value);
    }
    // The true peak is measured on a resampled copy, which can miss a peak that sits on a sample.
    result.sample_peak_dbfs = amplitude_to_decibels(sample_peak);
    result.true_peak_dbtp = amplitude_to_decibels(std::max(true_peak, sample_peak));
    return result;
}

} // namespace veltrane::render
