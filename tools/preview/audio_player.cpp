/*
 * Plays an endless stereo signal through a CLAP plug-in at the pace of real time, without an audio
 * device: the processed output stays in a buffer that is overwritten block after block. The signal
 * is either a generated tone or a looped file. Constructing the player starts its thread, which
 * fills the input, calls the plug-in and sleeps until the next block is due; destroying it stops
 * and joins that thread.
 */
#include "audio_player.h"

#include "host/clap/clap_abi_events.h"
#include "host/clap/clap_abi_process.h"
#include "preview_host.h"

#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <numbers>

namespace veltrane::preview {
namespace {

// A 110 Hz sine whose level climbs evenly in dB from -24 to +12 dBFS over four seconds, then
// starts again. Halfway, at position 96000 of 192000, the level is -6 dB, an amplitude of about
// 0.5.
class DemoSignal final : public Signal {
public:
    double sample_rate() const override { return rate; }

    void fill(float* left, float* right, std::uint32_t frames) noexcept override {
        for (std::uint32_t i = 0; i < frames; ++i) {
            const double level_db = start_dbfs + (end_dbfs - start_dbfs) * static_cast<double>(position_) / sweep;
            const auto sample = static_cast<float>(std::pow(10.0, level_db / 20.0) * std::sin(phase_));
            left[i] = sample;
            right[i] = sample;
            // Wrapping the phase keeps its precision however long the preview runs. It is separate
            // from position_, so the sine does not jump in phase when the level drops back.
            phase_ = std::fmod(phase_ + 2.0 * std::numbers::pi * frequency_hz / rate, 2.0 * std::numbers::pi);
            position_ = position_ + 1 < static_cast<std::uint64_t>(sweep) ? position_ + 1 : 0;
        }
    }

private:
    static constexpr double rate = 48000.0;
    static constexpr double frequency_hz = 110.0;
    static constexpr double start_dbfs = -24.0;
    static constexpr double end_dbfs = 12.0;
    static constexpr double sweep = 4.0 * rate;

    double phase_ = 0.0;
    std::uint64_t position_ = 0;
};

class FileSignal final : public Signal {
public:
    // Reads the whole file into memory, so that fill() needs no disk access on the player's
    // thread. Throws PreviewError if the file cannot be opened or yields no samples.
    explicit FileSignal(const std::filesystem::path& path) {
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        if (file == nullptr) {
            throw PreviewError("cannot read " + path.string() + ": " + sf_strerror(nullptr));
        }
        channels_ = static_cast<std::size_t>(info.channels);
        rate_ = info.samplerate;
        samples_.resize(static_cast<std::size_t>(info.frames) * channels_);
        const sf_count_t got = sf_readf_float(file, samples_.data(), info.frames);
        sf_close(file);
        // The header may promise more frames than could be read; trimming to the real count keeps
        // fill() from looping over silence at the end.
        samples_.resize(static_cast<std::size_t>(std::max<sf_count_t>(got, 0)) * channels_);
        if (samples_.empty() || rate_ <= 0) {
            throw PreviewError(path.string() + " holds no audio");
        }
    }

    double sample_rate() const override { return rate_; }

    void fill(float* left, float* right, std::uint32_t frames) noexcept override {
        // Mono goes to both sides, and channels past the second are skipped. position_ moves by
        // whole frames and samples_ is never empty, so both reads stay in bounds.
        const std::size_t right_channel = channels_ > 1 ? 1 : 0;
        for (std::uint32_t i = 0; i < frames; ++i) {
            left[i] = samples_[position_];
            right[i] = samples_[position_ + right_channel];
            position_ += channels_;
            if (position_ >= samples_.size()) {
                position_ = 0;
            }
        }
    }

private:
    std::vector<float> samples_;
    std::size_t channels_ = 1;
    double rate_ = 0.0;
    std::size_t position_ = 0;
};

uint32_t CLAP_ABI no_events_size(const clap_input_events_t*) noexcept { return 0; }
const clap_event_header_t* CLAP_ABI no_events_get(const clap_input_events_t*, uint32_t) noexcept { return nullptr; }
// Returning true tells the plug-in that the event was accepted.
bool CLAP_ABI drop_event(const clap_output_events_t*, const clap_event_header_t*) noexcept { return true; }

const clap_input_events_t no_events{nullptr, no_events_size, no_events_get};
// The editor's edits arrive here; the plug-in has applied them by then and a
// preview has no automation to record them in.
const clap_output_events_t dropped_events{nullptr, drop_event};

} // namespace

std::unique_ptr<Signal> demo_signal() { return std::make_unique<DemoSignal>(); }

std::unique_ptr<Signal> file_signal(const std::filesystem::path& path) { return std::make_unique<FileSignal>(path); }

// One allocation holds four runs of `block` samples: input left and right, then output left and
// right. The thread starts at once and uses the other members, so thread_ has to be initialized
// after them. The plug-in is not owned and must outlive the player.
AudioPlayer::AudioPlayer(const clap_plugin_t* plugin, std::unique_ptr<Signal> signal, std::uint32_t block)
    : plugin_(plugin), signal_(std::move(signal)), block_(block), buffers_(4 * static_cast<std::size_t>(block)),
      thread_([this] { run(); }) {}

AudioPlayer::~AudioPlayer() {
    stopping_.store(true);
    // Waits for the current block and its sleep to finish, so run() no longer touches the buffers
    // or the signal when they are destroyed.
    thread_.join();
}

void AudioPlayer::run() noexcept {
    float* in[2] = {buffers_.data(), buffers_.data() + block_};
    float* out[2] = {buffers_.data() + 2 * block_, buffers_.data() + 3 * block_};
    clap_audio_buffer_t input{};
    input.data32 = in;
    input.channel_count = 2;
    clap_audio_buffer_t output{};
    output.data32 = out;
    output.channel_count = 2;
    clap_process_t process{};
    process.frames_count = block_;
    process.audio_inputs = &input;
    process.audio_outputs = &output;
    process.audio_inputs_count = 1;
    process.audio_outputs_count = 1;
    process.in_events = &no_events;
    process.out_events = &dropped_events;

    // CLAP wants start_processing, process and stop_processing on the audio thread, which is this
    // one. If the plug-in refuses to start, the thread simply ends and the destructor can still
    // join it.
    if (!plugin_->start_processing(plugin_)) {
        return;
    }
    // The time one block lasts: 512 frames at 48000 Hz would be about 10.7 ms.
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(block_ / signal_->sample_rate()));
    auto next = std::chrono::steady_clock::now();
    std::int64_t steady_time = 0;
    while (!stopping_.load()) {
        signal_->fill(in[0], in[1], block_);
        process.steady_time = steady_time;
        (void)plugin_->process(plugin_, &process);
        steady_time += block_;
        // Adding to the previous deadline instead of the current time keeps the pace from
        // drifting. After a late block the sleeps return at once until the schedule is caught up.
        next += period;
        std::this_thread::sleep_until(next);
    }
    plugin_->stop_processing(plugin_);
}

} // namespace veltrane::preview
