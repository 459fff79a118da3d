#include "signal_meter.h"

#include <algorithm>

namespace veltrane::render {
namespace {

// A tenth of a second per hand-over: few enough for the locking not to count, small enough for
// the meters to start at once.
constexpr std::size_t chunks_per_second = 10;

} // namespace

SignalMeter::SignalMeter(int channels, int sample_rate, MeterNeeds needs)
    : channels_(static_cast<std::size_t>(channels)),
      chunk_frames_(std::max<std::size_t>(1, static_cast<std::size_t>(sample_rate) / chunks_per_second)),
      loudness_(channels, sample_rate, needs.bs1770_true_peak) {
    if (needs.true_peak) {
        true_peak_.emplace(channels, sample_rate);
    }
    loudness_thread_ = std::make_unique<MeterThread>(
        [this](const MeterThread::Chunk& chunk) { loudness_.add(chunk->data(), chunk->size() / channels_); });
    if (true_peak_) {
        true_peak_thread_ = std::make_unique<MeterThread>(
            [this](const MeterThread::Chunk& chunk) { true_peak_->add(chunk->data(), chunk->size() / channels_); });
    }
    pending_.reserve(chunk_frames_ * channels_);
}

SignalMeter::~SignalMeter() {
    true_peak_thread_.reset();
    loudness_thread_.reset();
}

void SignalMeter::add(const float* interleaved, std::size_t frames) {
    while (frames > 0) {
        const std::size_t room = chunk_frames_ - pending_.size() / channels_;
        const std::size_t count = std::min(frames, room);
        pending_.insert(pending_.end(), interleaved, interleaved + count * channels_);
        interleaved += count * channels_;
        frames -= count;
        if (pending_.size() == chunk_frames_ * channels_) {
            hand_over();
        }
    }
}

void SignalMeter::hand_over() {
    auto chunk = std::make_shared<const std::vector<float>>(std::move(pending_));
    pending_ = {};
    pending_.reserve(chunk_frames_ * channels_);
    loudness_thread_->push(chunk);
    if (true_peak_thread_) {
        true_peak_thread_->push(chunk);
    }
}

Loudness SignalMeter::result() {
    if (result_) {
        return *result_;
    }
    if (!pending_.empty()) {
        hand_over();
    }
    loudness_thread_->finish();
    Loudness levels = loudness_.result();
    if (true_peak_thread_) {
        true_peak_thread_->finish();
        true_peak_->finish();
        levels.true_peak_dbtp = amplitude_to_decibels(true_peak_->peak());
    }
    result_ = levels;
    return levels;
}

} // namespace veltrane::render
