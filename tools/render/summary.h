#pragma once

#include "loudness.h"

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane::render {

// Peaks and the number of clipped samples, gathered while the audio streams through. A sample
// counts as clipped when its output is quieter than the input driven by the gain; the margin
// covers the gain being known only to the 0.01 dB of its displayed text. Clipping is counted
// where the plug-in runs: oversampled, on its own input and output, since the resamplers' band
// limit changes nearly every sample of the file by more than the margin without clipping any.
class RenderMeter {
public:
    explicit RenderMeter(double drive_gain);

    // The file's input and output: their peaks, and the clipped samples where `clipping`.
    void add(const float* input, const float* output, std::size_t count, bool clipping = true);
    // The plug-in's input and output at the oversampled rate: the clipped samples only.
    void add_clipping(const float* input, const float* output, std::size_t count);

    float input_peak() const { return input_peak_; }
    float output_peak() const { return output_peak_; }
    // The clipped samples' share of those counted, from 0 to 1.
    double clipped_share() const {
        return counted_ > 0 ? static_cast<double>(clipped_) / static_cast<double>(counted_) : 0.0;
    }

private:
    template <bool peaks, bool clipping>
    void gather(const float* input, const float* output, std::size_t count);

    float drive_gain_;
    float input_peak_ = 0.0f;
    float output_peak_ = 0.0f;
    std::int64_t counted_ = 0;
    std::int64_t clipped_ = 0;
};

struct Summary {
    std::string plugin;  // description and module path
    std::string input;
    int sample_rate = 0;
    int channels = 0;
    std::int64_t frames = 0;
    std::string gain_text;
    std::string clip_text;
    std::string softness_text;
    std::string output;
    unsigned oversample = 1;
    Loudness input_loudness;
    Loudness output_loudness;
    std::optional<double> target_lufs;
    bool target_reached = false;
    std::optional<double> true_peak_ceiling;  // dBTP
    bool ceiling_held = false;
    double ceiling_margin_db = 0.0;      // the ceiling less the output's true peak
    double loudness_given_up_lu = 0.0;   // against the render at the clip amount given
    int renders = 1;
    std::string delta_output;            // empty: no delta written
    std::optional<Loudness> delta_loudness;
};

void print_summary(std::ostream& out, const Summary& summary, const RenderMeter& meter);

// The leading number of a displayed value such as "-6.00 dB"; nothing when there is none.
std::optional<double> leading_number(std::string_view text);

double decibels_to_amplitude(double decibels);

} // namespace veltrane::render
