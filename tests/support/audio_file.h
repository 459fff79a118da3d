#pragma once

#include <sndfile.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

namespace veltrane::test {

struct Audio {
    int sample_rate = 48000;
    int channels = 2;
    int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    std::vector<float> samples; // interleaved

    std::size_t frames() const { return samples.size() / static_cast<std::size_t>(channels); }
    float peak(int channel) const;
};

// One sine per channel, each with its own peak. Channel c has a period of 200 / 2^c samples, so
// its peak falls exactly on a sample.
Audio sines(int sample_rate, std::size_t frames, const std::vector<float>& peaks);

// Through libsndfile; a failure is a test failure.
void write_audio(const std::filesystem::path& path, const Audio& audio);
Audio read_audio(const std::filesystem::path& path);

// The first sample whose bits differ, the shorter length when one runs out first, or nothing.
std::optional<std::size_t> first_difference(const Audio& a, const Audio& b);

} // namespace veltrane::test
