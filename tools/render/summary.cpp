/*
 * Tracks input and output peaks and counts clipped samples while audio streams by, then prints
 * them with the settings and loudness as a text report. Both add methods feed one templated loop,
 * gather, which updates running totals, so audio may arrive in blocks of differing sizes.
 * print_summary only reads those totals, so it belongs after the last block. Small helpers format
 * levels and pull a number back out of a displayed setting.
 */
#include "summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>

namespace veltrane::render {
namespace {

constexpr float relative_margin = 1e-3f;  // 0.0087 dB, above the 0.005 dB rounding of a displayed gain
// Keeps near-silence from counting: where the driven input is under about 1e-6, the threshold in
// gather goes negative and no magnitude falls below it.
constexpr float absolute_margin = 1e-6f;

std::string dbfs(float amplitude) {
    if (amplitude <= 0.0f) {
        // Zero has no logarithm, so silence gets fixed text; 0.5 reads -6.02 dBFS.
        return "-inf dBFS";
    }
    double decibels = 20.0 * std::log10(static_cast<double>(amplitude));
    if (std::fabs(decibels) < 0.005) {
        decibels = 0.0;  // a peak a hair under full scale reads 0.00, not -0.00
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.2f dBFS", decibels);
    return text;
}

std::string formatted(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

RenderMeter::RenderMeter(double drive_gain) : drive_gain_(static_cast<float>(drive_gain)) {}

// Turns the run-time flag into a template argument, so the per-sample loop carries no branch for
// it.
void RenderMeter::add(const float* input, const float* output, std::size_t count, bool clipping) {
    if (clipping) {
        gather<true, true>(input, output, count);
    } else {
        gather<true, false>(input, output, count);
    }
}

// Leaves the peaks alone. These samples join the same share as those from add with clipping on, so
// audio passed to both would be counted twice.
void RenderMeter::add_clipping(const float* input, const float* output, std::size_t count) {
    gather<false, true>(input, output, count);
}

// In lanes that the compiler can keep in vector registers: this runs over every sample.
template <bool peaks, bool clipping>
void RenderMeter::gather(const float* input, const float* output, std::size_t count) {
    constexpr std::size_t lanes = 8;
    float input_peaks[lanes] = {};
    float output_peaks[lanes] = {};
    std::int32_t clipped[lanes] = {};
    // With a drive gain of 2 the limit is 1.998. An input of 0.5 is driven to 1.0: an output of
    // 0.9 counts as clipped, 0.9995 does not, being above 0.998999.
    const float limit = drive_gain_ * (1.0f - relative_margin);
    const auto one = [&](std::size_t lane, std::size_t i) {
        const float in = std::fabs(input[i]);
        const float out = std::fabs(output[i]);
        if constexpr (peaks) {
            input_peaks[lane] = input_peaks[lane] < in ? in : input_peaks[lane];
            output_peaks[lane] = output_peaks[lane] < out ? out : output_peaks[lane];
        }
        if constexpr (clipping) {
            clipped[lane] += out < in * limit - absolute_margin ? 1 : 0;
        }
    };
    std::size_t i = 0;
    // In runs short enough for a lane's count of clipped samples not to overflow.
    while (i + lanes <= count) {
        // A run covers at most 1,048,576 groups of eight, so a lane's 32-bit count stays far from
        // its maximum before it moves into the 64-bit total.
        const std::size_t end = i + std::min<std::size_t>((count - i) / lanes, 1u << 20) * lanes;
        for (; i < end; i += lanes) {
            for (std::size_t lane = 0; lane < lanes; ++lane) {
                one(lane, i + lane);
            }
        }
        for (std::size_t lane = 0; lane < lanes; ++lane) {
            clipped_ += clipped[lane];
            clipped[lane] = 0;
        }
    }
    // Up to seven samples are left. They share lane 0, whose count the last run cleared, so only
    // clipped[0] needs adding afterwards.
    for (; i < count; ++i) {
        one(0, i);
    }
    clipped_ += clipped[0];
    for (std::size_t lane = 0; lane < lanes; ++lane) {
        input_peak_ = std::max(input_peak_, input_peaks[lane]);
        output_peak_ = std::max(output_peak_, output_peaks[lane]);
    }
    // Samples metered for peaks alone stay out of counted_, or they would dilute the clipped
    // share.
    if constexpr (clipping) {
        counted_ += static_cast<std::int64_t>(count);
    }
}

void print_summary(std::ostream& out, const Summary& s, const RenderMeter& meter) {
    const double seconds = s.sample_rate > 0 ? static_cast<double>(s.frames) / s.sample_rate : 0.0;
    std::string ceiling = s.clip_text;
    // A text of -6.00 dB becomes -6.00 dBFS (0.501); one with no leading number is printed as it
    // stands.
    if (const std::optional<double> db = leading_number(s.clip_text)) {
        ceiling = formatted("%.2f dBFS", *db) + formatted(" (%.3f)", decibels_to_amplitude(*db));
    }
    const double share = 100.0 * meter.clipped_share();

    out << "plug-in      " << s.plugin << '\n'
        << "input        " << s.input << '\n'
        << "format       " << s.sample_rate << " Hz, " << (s.channels == 1 ? "mono" : "stereo")
        << formatted(", %.2f s", seconds) << '\n'
        << "settings     gain " << s.gain_text << ", clip amount " << s.clip_text << ", softness " << s.softness_text
        << '\n'
        << "input peak   " << dbfs(meter.input_peak()) << '\n'
        << "output peak  " << dbfs(meter.output_peak()) << '\n'
        << "ceiling      " << ceiling << '\n'
        << "clipped      " << formatted("%.1f%%", share) << " of samples\n"
        << "oversampling " << s.oversample << "x\n"
        << "loudness     input " << formatted("%.1f LUFS", s.input_loudness.integrated_lufs)
        << formatted(" (range %.1f LU)", s.input_loudness.range_lu) << ", output "
        << formatted("%.1f LUFS", s.output_loudness.integrated_lufs)
        << formatted(" (range %.1f LU)", s.output_loudness.range_lu) << '\n'
        << "true peak    input " << formatted("%.2f dBTP", s.input_loudness.true_peak_dbtp) << ", output "
        << formatted("%.2f dBTP", s.output_loudness.true_peak_dbtp) << '\n';
    if (s.true_peak_ceiling) {
        out << "tp ceiling   " << formatted("%.1f dBTP", *s.true_peak_ceiling)
            << (s.ceiling_held ? ": held with clip amount " : ": NOT held; the closest render, with clip amount ")
            << s.clip_text << formatted(", margin %.2f dB", s.ceiling_margin_db)
            << formatted(", %.2f LU given up", s.loudness_given_up_lu) << '\n';
    }
    if (s.target_lufs) {
        out << "target       " << formatted("%.1f LUFS", *s.target_lufs)
            << (s.target_reached ? ": reached with gain " : ": NOT reached; the closest render, with gain ")
            << s.gain_text << ", gives " << formatted("%.1f LUFS", s.output_loudness.integrated_lufs) << " ("
            << s.renders << (s.renders == 1 ? " render)\n" : " renders)\n");
    }
    if (s.delta_loudness) {
        out << "delta        peak " << formatted("%.2f dBFS", s.delta_loudness->sample_peak_dbfs) << ", loudness "
            << formatted("%.1f LUFS", s.delta_loudness->integrated_lufs) << ", " << s.delta_output << '\n';
    }
    out << "output       " << s.output << '\n';
}

std::optional<double> leading_number(std::string_view text) {
    // strtod needs a terminating null, which a string_view does not promise.
    const std::string copy(text);
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    // An end still at the start means nothing was parsed. Text such as -inf does parse, so the
    // finite check turns it away.
    if (end == copy.c_str() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

double decibels_to_amplitude(double decibels) { return std::pow(10.0, decibels / 20.0); }

} // namespace veltrane::render
