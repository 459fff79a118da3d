#include "signal_meter.h"

#include <algorithm>

namespace veltrane::render {
namespace {

// Half a second per hand-over: few enough for waking the meters not to count, small enough for
// the last one to be measured soon after the render ends.
constexpr std::size_t chunks_per_second = 2;

} // namespace

SignalMeter::SignalMeter(int channels, int sample_rate, MeterNeeds needs)
    : channels_(static_cast<std::size_t>(channels)), loudness_(channels, sample_rate, needs.bs1770_true_peak),
      true_peaks_(needs.true_peak ? channels_ : 0),
      feed_(channels_, static_cast<std::size_t>(sample_rate) / chunks_per_second) {
    feed_.add_consumer([this](const Chunk& chunk) { loudness_.add(chunk->data(), chunk->size() / channels_); });
    for (std::size_t c = 0; c < true_peaks_.size(); ++c) {
        feed_.add_consumer([this, c, sample_rate, samples = std::vector<float>()](const Chunk& chunk) mutable {
            if (!true_peaks_[c]) {
                true_peaks_[c] = std::make_unique<TruePeakMeter>(1, sample_rate);
            }
            samples.resize(chunk->size() / channels_);
            for (std::size_t i = 0; i < samples.size(); ++i) {
                samples[i] = (*chunk)[i * channels_ + c];
            }
            true_peaks_[c]->add(samples.data(), samples.size());
        });
    }
}

SignalMeter::~SignalMeter() = default;

void SignalMeter::add(const float* interleaved, std::size_t frames) { feed_.add(interleaved, frames); }

Loudness SignalMeter::result() {
    if (result_) {
        return *result_;
    }
    feed_.finish();
    Loudness levels = loudness_.result();
    if (!true_peaks_.empty()) {
        double peak = 0.0;
        for (const auto& meter : true_peaks_) {
            if (meter) {  // none when the signal was empty
                meter->finish();
                peak = std::max(peak, meter->peak());
            }
        }
        levels.true_peak_dbtp = amplitude_to_decibels(peak);
    }
    result_ = levels;
    return levels;
}

} // namespace veltrane::render
