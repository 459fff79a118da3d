#pragma once

#include <cstdint>
#include <string>

namespace veltrane::render {

// Interleaved audio read front to back: a sound file or a generated signal.
class AudioSource {
public:
    virtual ~AudioSource() = default;

    virtual std::string name() const = 0;
    virtual int sample_rate() const = 0;
    virtual int channels() const = 0;
    virtual std::int64_t frames() const = 0;
    // Fills up to max_frames frames and returns how many it wrote; 0 at the end.
    virtual std::int64_t read(float* interleaved, std::int64_t max_frames) = 0;
};

} // namespace veltrane::render
