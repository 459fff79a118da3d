#pragma once

#include "host/clap/clap_abi_core.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

namespace veltrane::preview {

// Stereo audio that plays forever.
class Signal {
public:
    virtual ~Signal() = default;
    virtual double sample_rate() const = 0;
    // [audio-thread] real-time safe: no allocation, lock or system call
    virtual void fill(float* left, float* right, std::uint32_t frames) noexcept = 0;
};

// A 110 Hz sine whose level sweeps from -24 to +12 dBFS in 4 s, then again.
std::unique_ptr<Signal> demo_signal();
// A sound file read whole with libsndfile and looped; mono plays on both
// sides, channels past the second are left out. Throws PreviewError.
std::unique_ptr<Signal> file_signal(const std::filesystem::path& path);

// Plays a signal through the activated plug-in in real time on a thread of its
// own, one block per block period as an audio device would ask for it; the
// output goes nowhere. The thread starts and stops processing.
class AudioPlayer {
public:
    AudioPlayer(const clap_plugin_t* plugin, std::unique_ptr<Signal> signal, std::uint32_t block);
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

private:
    void run() noexcept;

    const clap_plugin_t* plugin_;
    std::unique_ptr<Signal> signal_;
    std::uint32_t block_;
    std::vector<float> buffers_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

} // namespace veltrane::preview
