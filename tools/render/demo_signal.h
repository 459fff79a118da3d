#pragma once

#include "audio_source.h"

namespace veltrane::render {

// What renders when no input file is given: 4 s of a stereo 110 Hz sine at 48 kHz whose level
// rises steadily from -24 to +12 dBFS, so the render passes from untouched through soft
// saturation into hard clipping at any setting.
class DemoSignal final : public AudioSource {
public:
    std::string name() const override { return "built-in demo signal (110 Hz sine, -24 to +12 dBFS)"; }
    int sample_rate() const override { return 48000; }
    int channels() const override { return 2; }
    std::int64_t frames() const override { return 4 * 48000; }
    std::int64_t read(float* interleaved, std::int64_t max_frames) override;

private:
    std::int64_t position_ = 0;
};

} // namespace veltrane::render
