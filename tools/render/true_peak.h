#pragma once

#include <cstddef>
#include <vector>

struct soxr;

namespace veltrane::render {

// The true peak as a fine reconstruction shows it: the signal resampled to 8 times its rate
// (libsoxr, very high quality, linear phase), the largest sample of that, and where a new
// largest one turns up, the top of the parabola through it and its neighbours. BS.1770's 4x
// interpolation with a short filter can read several tenths of a dB low on material with much
// energy near Nyquist, such as a hard-clipped master; this reading stays within a few hundredths
// of a 16x reference. It never reads below the sample peak.
class TruePeakMeter {
public:
    static constexpr unsigned factor = 8;

    TruePeakMeter(int channels, int sample_rate);
    ~TruePeakMeter();
    TruePeakMeter(const TruePeakMeter&) = delete;
    TruePeakMeter& operator=(const TruePeakMeter&) = delete;

    void add(const float* interleaved, std::size_t frames);
    // Ends the signal: what the filter still holds is measured too. add may not follow.
    void finish();

    // Linear amplitude, the largest over the channels.
    double peak() const;
    double sample_peak() const { return sample_peak_; }

private:
    void measure(std::size_t frames);

    soxr* resampler_ = nullptr;
    std::size_t channels_;
    std::vector<float> upsampled_;
    // The last two upsampled frames of the previous call, for a peak that straddles two calls.
    std::vector<float> tail_;
    std::size_t tail_frames_ = 0;
    double peak_ = 0.0;
    double sample_peak_ = 0.0;
    bool finished_ = false;
};

} // namespace veltrane::render
