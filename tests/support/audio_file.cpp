/*
 * Makes, stores, loads and compares interleaved float audio, and is left out unless
 * VELTRANE_RENDER_PATH is defined. A test can write generated sines to a file, read a file back
 * and look for the first sample that differs. Files that cannot be opened are reported to
 * GoogleTest from here.
 */
#if defined(VELTRANE_RENDER_PATH)

#include "support/audio_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace veltrane::test {

float Audio::peak(int channel) const {
    float peak = 0.0f;
    for (std::size_t i = static_cast<std::size_t>(channel); i < samples.size(); i += channels) {
        peak = std::max(peak, std::fabs(samples[i]));
    }
    return peak;
}

Audio sines(int sample_rate, std::size_t frames, const std::vector<float>& peaks) {
    Audio audio;
    audio.sample_rate = sample_rate;
    audio.channels = static_cast<int>(peaks.size());
    for (std::size_t i = 0; i < frames; ++i) {
        for (std::size_t c = 0; c < peaks.size(); ++c) {
            // Each further channel doubles the frequency. On channel 0, frame 50 gives 50 / 200 =
            // 0.25 cycles, where the sine is 1.
            const double cycles = static_cast<double>(i) * static_cast<double>(1u << c) / 200.0;
            audio.samples.push_back(peaks[c] * static_cast<float>(std::sin(2.0 * std::numbers::pi * cycles)));
        }
    }
    return audio;
}

void write_audio(const std::filesystem::path& path, const Audio& audio) {
    SF_INFO info{};
    info.samplerate = audio.sample_rate;
    info.channels = audio.channels;
    info.format = audio.format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // ASSERT_NE returns from this void function, so a null file never reaches the write.
    // read_audio returns a value and has to use ADD_FAILURE instead.
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(sf_writef_float(file, audio.samples.data(), static_cast<sf_count_t>(audio.frames())),
              static_cast<sf_count_t>(audio.frames()));
    sf_close(file);
}

Audio read_audio(const std::filesystem::path& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        ADD_FAILURE() << "cannot read " << path << ": " << sf_strerror(nullptr);
        return {};
    }
    Audio audio{info.samplerate, info.channels, info.format, {}};
    audio.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(file, audio.samples.data(), info.frames);
    sf_close(file);
    return audio;
}

std::optional<std::size_t> first_difference(const Audio& a, const Audio& b) {
    const std::size_t common = std::min(a.samples.size(), b.samples.size());
    for (std::size_t i = 0; i < common; ++i) {
        // Comparing bits tells 0.0 from -0.0 and lets identical NaNs match, which == would not.
        if (std::bit_cast<std::uint32_t>(a.samples[i]) != std::bit_cast<std::uint32_t>(b.samples[i])) {
            return i;
        }
    }
    // The result counts samples, not frames: equal starts of 4 and 6 samples give 4.
    return a.samples.size() == b.samples.size() ? std::nullopt : std::optional<std::size_t>(common);
}

} // namespace veltrane::test

#endif
