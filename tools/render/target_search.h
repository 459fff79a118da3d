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

} // namespace veltrane::render
