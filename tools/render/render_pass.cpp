/*
 * Sends a source through the plug-in once, measuring the result and optionally writing it and the
 * delta to files. Each run read from the source is queued as input, widened to stereo, resampled
 * up if asked, processed in blocks, resampled back and handed to the output stage. That stage
 * pairs each output frame with the oldest input frame still waiting, so input must be queued
 * before its output arrives. At the end the resamplers are flushed and any shortfall is filled, so
 * that as many frames come out as were read.
 */
#include "render_pass.h"

#include "audio_file.h"
#include "consumer_thread.h"
#include "resampler.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace veltrane::render {
namespace {

// A target, rounded down to whole blocks but never below one: a block of 512 gives runs of 8192
// frames, 3000 gives 6000, and 65536 gives 65536.
constexpr std::size_t frames_per_read = 8192;

// The plug-in's end of a pass: stereo interleaved frames in, the same number out, in calls of
// at most one block.
class PluginStage {
public:
    PluginStage(PluginBackend& plugin, std::uint32_t block)
        : plugin_(plugin), block_(block), in_left_(block), in_right_(block), out_left_(block), out_right_(block) {}

    // Appends to output instead of replacing it, so callers clear it first. The last call may be
    // short: 1300 frames with a block of 512 go in as 512, 512 and 276.
    void process(const float* stereo, std::size_t frames, std::vector<float>& output) {
        const float* const input[2] = {in_left_.data(), in_right_.data()};
        float* const out[2] = {out_left_.data(), out_right_.data()};
        const std::size_t start = output.size();
        output.resize(start + frames * 2);
        // Taken after the resize, which may move the buffer.
        float* interleaved = output.data() + start;
        for (std::size_t done = 0; done < frames;) {
            const std::size_t count = std::min<std::size_t>(block_, frames - done);
            for (std::size_t i = 0; i < count; ++i) {
                in_left_[i] = stereo[(done + i) * 2];
                in_right_[i] = stereo[(done + i) * 2 + 1];
            }
            plugin_.process(input, out, static_cast<std::uint32_t>(count));
            for (std::size_t i = 0; i < count; ++i) {
                interleaved[(done + i) * 2] = out_left_[i];
                interleaved[(done + i) * 2 + 1] = out_right_[i];
            }
            done += count;
        }
    }

private:
    PluginBackend& plugin_;
    std::uint32_t block_;
    std::vector<float> in_left_, in_right_, out_left_, out_right_;
};

// The output's end of a pass: takes stereo frames as they come out and hands as many frames as
// were read, in the source's channels, to the meters and the writers, each beside the input
// frame it came from.
class OutputStage {
public:
    // The feeds are built from channels_, so it must stay declared before them. The write
    // callbacks keep `this`, so the stage must stay where it was constructed.
    OutputStage(int channels, int sample_rate, double drive_gain, bool counts_clipping, const PassWriters& writers,
                SignalMeter& loudness, SignalMeter* delta_loudness)
        : channels_(static_cast<std::size_t>(channels)), drive_gain_(drive_gain), counts_clipping_(counts_clipping),
          meter_(drive_gain),
          writers_(writers), loudness_(loudness), delta_loudness_(delta_loudness),
          output_file_(channels_, static_cast<std::size_t>(sample_rate) / 2),
          delta_file_(channels_, static_cast<std::size_t>(sample_rate) / 2) {
        // The files are written on threads of their own, in chunks, as the meters read.
        const auto write_to = [this](SoundFileWriter* writer) {
            return [this, writer](const Chunk& chunk) {
                // chunk->size() counts samples, hence the division to get frames.
                writer->write(chunk->data(), static_cast<std::int64_t>(chunk->size() / channels_));
            };
        };
        if (writers_.output != nullptr) {
            output_file_.add_consumer(write_to(writers_.output));
        }
        if (writers_.delta != nullptr) {
            delta_file_.add_consumer(write_to(writers_.delta));
        }
    }

    void add_input(const float* interleaved, std::size_t frames) {
        pending_input_.insert(pending_input_.end(), interleaved, interleaved + frames * channels_);
    }

    // Output beyond the input still waiting is dropped: with 100 frames pending and 108 delivered,
    // the last 8 are ignored. While a resampler lags, the unmatched input simply stays queued.
    void add_output(const float* stereo, std::size_t frames) {
        const std::size_t count = std::min(frames, (pending_input_.size() - consumed_) / channels_);
        const std::size_t samples = count * channels_;
        // Points into the queue, so nothing may be added or erased until the meters and the delta
        // are done with it.
        const float* input = pending_input_.data() + consumed_;
        output_.resize(samples);
        for (std::size_t i = 0; i < count; ++i) {
            for (std::size_t c = 0; c < channels_; ++c) {
                // Mono takes the left channel alone. Frames are two samples wide here, so
                // channels_ can only be 1 or 2.
                output_[i * channels_ + c] = stereo[i * 2 + c];
            }
        }
        meter_.add(input, output_.data(), samples, counts_clipping_);
        loudness_.add(output_.data(), count);
        if (writers_.output != nullptr) {
            output_file_.add(output_.data(), count);
        }
        if (writers_.delta != nullptr) {
            delta_.resize(samples);
            for (std::size_t i = 0; i < samples; ++i) {
                // Worked out in double and rounded to float once, at the end.
                delta_[i] = static_cast<float>(static_cast<double>(input[i]) * drive_gain_ - output_[i]);
            }
            // Not checked for null: a delta writer must come with a delta meter, as render_pass
            // arranges.
            delta_loudness_->add(delta_.data(), count);
            delta_file_.add(delta_.data(), count);
        }
        consumed_ += samples;
        // Dropped in one go once most of the buffer is spent, not block by block from its front.
        if (consumed_ > pending_input_.size() / 2) {
            pending_input_.erase(pending_input_.begin(), pending_input_.begin() + static_cast<std::ptrdiff_t>(consumed_));
            consumed_ = 0;
        }
    }

    // A resampler's tail can fall a frame short of the source's length; silence makes it up.
    // Then waits for the files to be written.
    void finish() {
        // Counts the input frames that never got an output; when there are none, add_output runs
        // with a count of zero.
        const std::size_t missing = (pending_input_.size() - consumed_) / channels_;
        const std::vector<float> silence(missing * 2, 0.0f);
        add_output(silence.data(), missing);
        output_file_.finish();
        delta_file_.finish();
    }

    const RenderMeter& meter() const { return meter_; }
    RenderMeter& meter() { return meter_; }

private:
    std::size_t channels_;
    double drive_gain_;
    bool counts_clipping_;
    RenderMeter meter_;
    PassWriters writers_;
    SignalMeter& loudness_;
    SignalMeter* delta_loudness_;
    std::vector<float> pending_input_;
    std::size_t consumed_ = 0;
    std::vector<float> output_;
    std::vector<float> delta_;
    ChunkedFeed output_file_;
    ChunkedFeed delta_file_;
};

} // namespace

// Expects a loaded plug-in that is not active, and reads the source from where it stands.
// drive_gain is not applied to the samples sent to the plug-in; it only goes to the output stage,
// for its meter and the delta.
PassResult render_pass(AudioSource& source, PluginBackend& plugin, const PassSettings& settings, double drive_gain,
                       const PassWriters& writers, SignalMeter* input_meter,
                       const std::function<void(std::int64_t)>& progress) {
    const std::size_t channels = static_cast<std::size_t>(source.channels());
    const double rate = source.sample_rate();
    const std::uint32_t block = settings.block;
    // This meter and the delta's are declared before the output stage, which refers to them and so
    // must be destroyed first.
    SignalMeter output_loudness(source.channels(), source.sample_rate(), settings.output_needs);
    std::optional<SignalMeter> delta_loudness;
    if (writers.delta != nullptr) {
        delta_loudness.emplace(source.channels(), source.sample_rate(), MeterNeeds{false, false});
    }
    const bool oversampled = settings.oversample > 1;
    OutputStage output(source.channels(), source.sample_rate(), drive_gain, !oversampled, writers, output_loudness,
                       delta_loudness ? &*delta_loudness : nullptr);
    PluginStage stage(plugin, block);
    std::unique_ptr<Resampler> up;
    std::unique_ptr<Resampler> down;
    if (oversampled) {
        up = std::make_unique<Resampler>(rate, rate * settings.oversample);
        down = std::make_unique<Resampler>(rate * settings.oversample, rate);
    }

    // Read in runs of whole blocks: fewer calls into the file and the meters, the same process calls.
    const std::size_t run = block * std::max<std::size_t>(1, frames_per_read / block);
    std::vector<float> interleaved(run * channels);
    std::vector<float> stereo(run * 2);
    std::vector<float> upsampled, processed, downsampled;
    // Oversampled, each stage's output goes on to the next; at 1x the plug-in's is the output.
    const auto through = [&](const float* frames_in, std::size_t count, bool last) {
        // The stages append, so without the clears each run would repeat the one before. Clearing
        // keeps the capacity for reuse.
        processed.clear();
        if (!up) {
            stage.process(frames_in, count, processed);
            output.add_output(processed.data(), count);
            return;
        }
        upsampled.clear();
        downsampled.clear();
        if (last) {
            // The tail takes the same path as the rest. down is flushed only after it has received
            // this tail, or the end of the signal would be cut off.
            up->flush(upsampled);
        } else {
            up->process(frames_in, count, upsampled);
        }
        stage.process(upsampled.data(), upsampled.size() / 2, processed);
        // Clipping is compared at the higher rate, where input and output of the plug-in line up;
        // the output stage was told not to count it again after downsampling.
        output.meter().add_clipping(upsampled.data(), processed.data(), processed.size());
        down->process(processed.data(), processed.size() / 2, downsampled);
        if (last) {
            down->flush(downsampled);
        }
        output.add_output(downsampled.data(), downsampled.size() / 2);
    };

    // The plug-in runs at the raised rate, e.g. 176400 Hz for 44100 Hz at 4 times, while the block
    // limit stays the same.
    plugin.activate(rate * settings.oversample, block);
    while (const std::int64_t count = source.read(interleaved.data(), static_cast<std::int64_t>(run))) {
        const auto frames = static_cast<std::size_t>(count);
        for (std::size_t i = 0; i < frames; ++i) {
            stereo[i * 2] = interleaved[i * channels];
            // For mono, channels - 1 is 0, so the right side gets a copy of the left.
            stereo[i * 2 + 1] = interleaved[i * channels + channels - 1];
        }
        if (input_meter != nullptr) {
            input_meter->add(interleaved.data(), frames);
        }
        // Must come before through, which would otherwise find no input to pair and drop the
        // output.
        output.add_input(interleaved.data(), frames);
        through(stereo.data(), frames, false);
        // Reports the source frames of this run, not a running total.
        progress(count);
    }
    if (up) {
        through(nullptr, 0, true);
    }
    plugin.deactivate();
    // Before the results are read, because the silence it may add still passes through the meters.
    output.finish();
    PassResult result{output_loudness.result(), output.meter(), std::nullopt};
    if (delta_loudness) {
        result.delta = delta_loudness->result();
    }
    return result;
}

} // namespace veltrane::render
