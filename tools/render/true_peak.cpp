/*
 * Estimates the peak of a waveform between its samples by upsampling it eightfold with soxr and
 * finding the largest magnitude there. add scans the raw samples, then streams them in slices
 * through the resampler and hands each batch of output to measure, which keeps the running peak
 * and carries the last two frames over to the next batch. finish drains the filter the same way.
 * Call add as often as needed, then finish, then peak: read earlier, peak lacks what the filter
 * still holds.
 */
#include "true_peak.h"

#include "render_error.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace veltrane::render {
namespace {

constexpr std::size_t frames_per_call = 4096;

// In lanes that the compiler can keep in one vector register: this scan sees every upsampled sample.
float largest_magnitude(const float* samples, std::size_t count) {
    constexpr std::size_t lanes = 16;
    float largest[lanes] = {};
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        for (std::size_t k = 0; k < lanes; ++k) {
            const float magnitude = std::fabs(samples[i + k]);
            largest[k] = largest[k] < magnitude ? magnitude : largest[k];
        }
    }
    float result = 0.0f;
    for (; i < count; ++i) {
        result = std::max(result, std::fabs(samples[i]));
    }
    for (const float lane : largest) {
        result = std::max(result, lane);
    }
    return result;
}

// The top of the parabola through three neighbouring samples of one sign, the middle one the
// largest: between the upsampled points the waveform is smooth enough for a parabola to follow it.
double vertex(double before, double middle, double after) {
    const double curvature = before - 2.0 * middle + after;
    // Three equal samples give zero curvature, which must not be divided by. For 0.8, 1.0 and 0.9
    // the curvature is -0.3, the offset 0.167 and the top 1.0042.
    if (curvature >= 0.0) {
        return middle;
    }
    const double offset = 0.5 * (before - after) / curvature;
    return middle - 0.25 * (before - after) * offset;
}

} // namespace

TruePeakMeter::TruePeakMeter(int channels, int sample_rate)
    : channels_(static_cast<std::size_t>(channels)), tail_(2 * static_cast<std::size_t>(channels)) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, SOXR_LINEAR_PHASE);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    resampler_ = soxr_create(sample_rate, static_cast<double>(sample_rate) * factor, static_cast<unsigned>(channels),
                             &error, &io, &quality, &runtime);
    if (error != nullptr) {
        throw RenderError("cannot measure the true peak at " + std::to_string(sample_rate) + " Hz: " + error);
    }
}

TruePeakMeter::~TruePeakMeter() { soxr_delete(resampler_); }

void TruePeakMeter::add(const float* interleaved, std::size_t frames) {
    sample_peak_ = std::max(sample_peak_, static_cast<double>(largest_magnitude(interleaved, frames * channels_)));
    while (frames > 0) {
        const std::size_t count = std::min(frames, frames_per_call);
        std::size_t consumed = 0;
        // soxr may take fewer frames than it is offered, so the remainder is offered again.
        while (consumed < count) {
            // Room for eight times the slice plus 64 frames: a full slice of 4096 gets 32832.
            upsampled_.resize((count * factor + 64) * channels_);
            std::size_t used = 0;
            std::size_t produced = 0;
            const soxr_error_t error = soxr_process(resampler_, interleaved + consumed * channels_, count - consumed,
                                                    &used, upsampled_.data(), upsampled_.size() / channels_, &produced);
            if (error != nullptr) {
                throw RenderError(std::string("measuring the true peak failed: ") + error);
            }
            consumed += used;
            measure(produced);
        }
        interleaved += count * channels_;
        frames -= count;
    }
}

void TruePeakMeter::finish() {
    if (finished_) {
        return;
    }
    finished_ = true;
    for (;;) {
        upsampled_.resize(frames_per_call * factor * channels_);
        std::size_t produced = 0;
        // Null input tells soxr the signal has ended; repeated calls then hand out what it holds
        // until one yields nothing.
        const soxr_error_t error = soxr_process(resampler_, nullptr, 0, nullptr, upsampled_.data(),
                                                upsampled_.size() / channels_, &produced);
        if (error != nullptr) {
            throw RenderError(std::string("measuring the true peak failed: ") + error);
        }
        if (produced == 0) {
            return;
        }
        measure(produced);
    }
}

// Most calls hold nothing above the peak so far, and only the quick scan runs. Each frame is
// judged once it has both neighbours: the last one of a call waits in the tail for the next.
void TruePeakMeter::measure(std::size_t frames) {
    const float* samples = upsampled_.data();
    const std::size_t total = tail_frames_ + frames;
    const auto at = [&](std::size_t frame, std::size_t channel) -> double {
        return frame < tail_frames_ ? tail_[frame * channels_ + channel]
                                    : samples[(frame - tail_frames_) * channels_ + channel];
    };
    const float quick = std::max(largest_magnitude(samples, frames * channels_),
                                 largest_magnitude(tail_.data(), tail_frames_ * channels_));
    if (quick > peak_) {
        // The first and last frames serve only as neighbours. With two tail frames and 100 new
        // ones, frames 1 to 100 are judged and 101 waits for its right neighbour.
        for (std::size_t frame = 1; frame + 1 < total; ++frame) {
            for (std::size_t c = 0; c < channels_; ++c) {
                const double middle = std::fabs(at(frame, c));
                if (middle <= peak_) {
                    continue;
                }
                // Turns a negative swing upright, so a trough of -0.9 is handled as a top of 0.9.
                const double sign = at(frame, c) < 0.0 ? -1.0 : 1.0;
                const double before = sign * at(frame - 1, c);
                const double after = sign * at(frame + 1, c);
                // If a neighbour is larger, this frame is no top and only its plain magnitude
                // counts.
                peak_ = std::max(peak_, before <= middle && after <= middle ? vertex(before, middle, after) : middle);
            }
        }
    }
    const std::size_t kept = std::min<std::size_t>(2, total);
    // Copied through a buffer because at reads tail_: with one new frame, the old second tail
    // frame becomes the first. Four floats hold two stereo frames, so channels_ must not exceed 2.
    float joined[4] = {};
    for (std::size_t i = 0; i < kept; ++i) {
        for (std::size_t c = 0; c < channels_; ++c) {
            joined[i * channels_ + c] = static_cast<float>(at(total - kept + i, c));
        }
    }
    std::copy(joined, joined + kept * channels_, tail_.begin());
    // Changes only after the copy, since at uses it to tell the tail from new output.
    tail_frames_ = kept;
}

// The upsampled points need not hit the original samples, so the sample peak sets the floor.
double TruePeakMeter::peak() const { return std::max(peak_, sample_peak_); }

} // namespace veltrane::render
