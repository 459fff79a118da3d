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
        // The secant through the last two renders; bisection of the bracket when it leaves it.
        const double slope = (point.loudness - previous.loudness) / (point.gain - previous.gain);
        double guess = slope > 1e-6 ? point.gain + (search.target_lufs - point.loudness) / slope : HUGE_VAL;
        const double inside_low = std::isfinite(low.loudness) ? low.gain : search.min_gain_db;
        const double inside_high = std::isfinite(high.loudness) ? high.gain : search.max_gain_db;
        if (!(guess > inside_low && guess < inside_high)) {
            guess = std::isfinite(high.loudness) ? (inside_low + inside_high) / 2
                                                 : clamp(point.gain + 2 * (search.target_lufs - point.loudness));
        }
        previous = point;
        next = clamp(guess);
    }
    return best;
}

} // namespace veltrane::render
