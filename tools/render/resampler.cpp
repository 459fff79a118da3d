/*
 * Audio passes through one soxr stream whose state lives from construction to destruction, so
 * consecutive blocks join without a seam. Process and flush share one loop that grows the caller's
 * vector, lets soxr write into it and trims the unused part. Flush comes last, since it ends the
 * signal.
 */
#include "resampler.h"

#include "render_error.h"

#include <soxr.h>

#include <cmath>
#include <string>

namespace veltrane::render {
namespace {

constexpr unsigned channels = 2;
constexpr std::size_t spare_frames = 64;

} // namespace

Resampler::Resampler(double input_rate, double output_rate) : ratio_(output_rate / input_rate) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, SOXR_LINEAR_PHASE);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    resampler_ = soxr_create(input_rate, output_rate, channels, &error, &io, &quality, &runtime);
    if (error != nullptr) {
        throw RenderError("cannot resample from " + std::to_string(input_rate) + " to " +
                          std::to_string(output_rate) + " Hz: " + error);
    }
}

Resampler::~Resampler() { soxr_delete(resampler_); }

void Resampler::process(const float* interleaved, std::size_t frames, std::vector<float>& output) {
    // An empty block may come with a null pointer, which run would take as the end of the signal.
    if (frames > 0) {
        run(interleaved, frames, output);
    }
}

void Resampler::flush(std::vector<float>& output) { run(nullptr, 0, output); }

// A null input tells soxr the signal has ended; it then gives out its tail over as many calls
// as the room allows, and nothing more once drained.
void Resampler::run(const float* interleaved, std::size_t frames, std::vector<float>& output) {
    // For 1024 frames from 44100 to 48000 Hz this is ceil(1114.6) + 64 = 1179 frames.
    const std::size_t room = static_cast<std::size_t>(std::ceil(static_cast<double>(frames) * ratio_)) + spare_frames;
    std::size_t consumed = 0;
    for (;;) {
        const std::size_t start = output.size();
        output.resize(start + room * channels);
        std::size_t used = 0;
        std::size_t produced = 0;
        const float* in = interleaved != nullptr ? interleaved + consumed * channels : nullptr;
        const soxr_error_t error =
            soxr_process(resampler_, in, frames - consumed, &used, output.data() + start, room, &produced);
        // Trimming before the error check leaves no unwritten samples in output when this throws.
        output.resize(start + produced * channels);
        if (error != nullptr) {
            throw RenderError(std::string("resampling failed: ") + error);
        }
        consumed += used;
        // A completely filled room may mean more is waiting, so input calls repeat until one falls
        // short.
        if (interleaved != nullptr ? consumed == frames && produced < room : produced == 0) {
            return;
        }
    }
}

} // namespace veltrane::render
