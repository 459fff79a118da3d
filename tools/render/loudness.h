#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include <ebur128.h>

namespace veltrane::render {

// Loudness and peaks of one signal as EBU R 128 and ITU-R BS.1770 define them. Levels are in
// decibels; a silent signal, or one too short to measure, gives -infinity. The true peak is the
// fine reading (true_peak.h); BS.1770's own, where it was asked for, is kept beside it.
struct Loudness {
    double integrated_lufs = 0.0;
    double range_lu = 0.0;
    double sample_peak_dbfs = 0.0;
    double true_peak_dbtp = 0.0;
    std::optional<double> true_peak_bs1770_dbtp;
};

double amplitude_to_decibels(double amplitude);

// Gathers a signal block by block through libebur128. The loudness range is taken from the
// short-term loudness every 100 ms (EBU Tech 3342), as other meters such as ffmpeg's do; the
// library's own takes it once a second, which on a file of seconds leaves too few values.
// BS.1770's true peak costs as much as the rest together, so it is measured only when asked for;
// without it, result() gives the sample peak as the true peak and no BS.1770 figure.
class LoudnessMeter {
public:
    LoudnessMeter(int channels, int sample_rate, bool bs1770_true_peak);
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    void add(const float* interleaved, std::size_t frames);
    Loudness result() const;

private:
    static constexpr std::size_t steps_per_window = 30;

    void add_step();
    double range() const;

    ebur128_state* state_ = nullptr;
    int channels_;
    bool bs1770_true_peak_;
    std::size_t frames_per_step_;
    std::size_t frames_ = 0;
    std::vector<double> short_term_;
    double step_powers_[steps_per_window] = {};
    std::size_t steps_ = 0;
};

} // namespace veltrane::render
