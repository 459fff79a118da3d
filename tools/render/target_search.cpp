#include "target_search.h"

#include <algorithm>
#include <cmath>

namespace veltrane::render {
namespace {

struct Point {
    double gain;
    double loudness;
};

} // namespace

SearchResult find_gain(const GainSearch& search, double start_gain_db, const std::function<double(double)>& render) {
    SearchResult best;
    const auto measure = [&](double gain) {
        const double loudness = render(gain);
        ++best.renders;
        const bool closer = best.renders == 1 ||
                            std::fabs(loudness - search.target_lufs) < std::fabs(best.loudness_lufs - search.target_lufs);
        if (closer) {
            best.gain_db = gain;
            best.loudness_lufs = loudness;
        }
        best.reached = std::fabs(best.loudness_lufs - search.target_lufs) <= search.tolerance_lu;
        return Point{gain, loudness};
    };
    const auto clamp = [&](double gain) { return std::clamp(gain, search.min_gain_db, search.max_gain_db); };

    // Unclipped, loudness follows the gain dB for dB: the first step lands on the target unless
    // the clipper takes level away, and then from below.
    Point previous = measure(clamp(start_gain_db));
    if (best.reached || !std::isfinite(previous.loudness)) {
        return best;
    }
    Point low{search.min_gain_db, -HUGE_VAL};
    Point high{search.max_gain_db, HUGE_VAL};
    (previous.loudness < search.target_lufs ? low : high) = previous;
    double next = clamp(previous.gain + (search.target_lufs - previous.loudness));
    while (best.renders < search.max_renders && next != previous.gain) {
        const Point point = measure(next);
        if (best.reached) {
            return best;
        }
        (point.loudness < search.target_lufs ? low : high) = point;
        const bool at_limit = (point.gain >= search.max_gain_db && point.loudness < search.target_lufs) ||
                              (point.gain <= search.min_gain_db && point.loudness > search.target_lufs);
        if (at_limit) {
            return best;
        }
        // Going up, the secant through the last two renders: the curve flattens into the clip, so
        // it falls short of the target rather than past it. Going down, a step of 1 dB per LU,
        // which cannot pass the target either. Between two renders on either side, interpolation.
        const double slope = (point.loudness - previous.loudness) / (point.gain - previous.gain);
        double guess = point.gain + (search.target_lufs - point.loudness);
        if (point.loudness < search.target_lufs) {
            guess = slope > 1e-6 ? point.gain + (search.target_lufs - point.loudness) / slope : search.max_gain_db;
        }
        if (std::isfinite(low.loudness) && std::isfinite(high.loudness) && !(guess > low.gain && guess < high.gain)) {
            guess = low.gain + (search.target_lufs - low.loudness) * (high.gain - low.gain) / (high.loudness - low.loudness);
        }
        previous = point;
        next = clamp(guess);
    }
    return best;
}

} // namespace veltrane::render
