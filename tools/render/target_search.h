#pragma once

#include <functional>

namespace veltrane::render {

// The input gain that brings a render's integrated loudness to a target. Loudness rises with
// the gain, by at most 1 LU per dB (clipping only takes level away), so the search can bracket
// the target and close in on it by interpolation.
struct GainSearch {
    double target_lufs = -14.0;
    double tolerance_lu = 0.05;
    double min_gain_db = -24.0;
    double max_gain_db = 24.0;
    int max_renders = 12;
};

struct SearchResult {
    double gain_db = 0.0;
    double loudness_lufs = 0.0;  // of the render at gain_db
    bool reached = false;        // within the tolerance
    int renders = 0;
};

// `render` renders at a gain and returns the output's integrated loudness. The result is the
// render closest to the target, which is the last one made whenever the target is reached.
SearchResult find_gain(const GainSearch& search, double start_gain_db, const std::function<double(double)>& render);

// The clip amount whose render keeps the output's true peak at or under a ceiling with the least
// loss: the largest one that holds it, at most the clip amount given. The true peak rises with
// the clip amount, about dB for dB, but clipping harder makes larger overs between the samples,
// so the search brackets the ceiling and closes in on it from under.
struct CeilingSearch {
    double ceiling_dbtp = -1.0;
    double tolerance_db = 0.05;  // a render this close under the ceiling ends the search
    double min_clip_db = -24.0;
    int max_renders = 10;
};

struct CeilingResult {
    double clip_db = 0.0;
    double true_peak_dbtp = 0.0;  // of the render at clip_db
    bool held = false;            // at or under the ceiling
    int renders = 0;
};

// `render` renders at a clip amount and returns the output's true peak. The result is the
// loudest render that holds the ceiling, or when none does, the one with the lowest true peak.
CeilingResult find_clip(const CeilingSearch& search, double start_clip_db, const std::function<double(double)>& render);

} // namespace veltrane::render
