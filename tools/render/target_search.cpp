#include "target_search.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace veltrane::render {
namespace {

// A render: the setting it was made at (gain or clip amount) and the level it gave (loudness
// or true peak).
struct Point {
    double setting;
    double level;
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
    if (best.reached || !std::isfinite(previous.level)) {
        return best;
    }
    Point low{search.min_gain_db, -HUGE_VAL};
    Point high{search.max_gain_db, HUGE_VAL};
    (previous.level < search.target_lufs ? low : high) = previous;
    double next = clamp(previous.setting + (search.target_lufs - previous.level));
    while (best.renders < search.max_renders && next != previous.setting) {
        const Point point = measure(next);
        if (best.reached) {
            return best;
        }
        (point.level < search.target_lufs ? low : high) = point;
        const bool at_limit = (point.setting >= search.max_gain_db && point.level < search.target_lufs) ||
                              (point.setting <= search.min_gain_db && point.level > search.target_lufs);
        if (at_limit) {
            return best;
        }
        // Going up, the secant through the last two renders: the curve flattens into the clip, so
        // it falls short of the target rather than past it. Going down, a step of 1 dB per LU,
        // which cannot pass the target either. Between two renders on either side, interpolation.
        const double slope = (point.level - previous.level) / (point.setting - previous.setting);
        double guess = point.setting + (search.target_lufs - point.level);
        if (point.level < search.target_lufs) {
            guess = slope > 1e-6 ? point.setting + (search.target_lufs - point.level) / slope : search.max_gain_db;
        }
        if (std::isfinite(low.level) && std::isfinite(high.level) && !(guess > low.setting && guess < high.setting)) {
            guess = low.setting + (search.target_lufs - low.level) * (high.setting - low.setting) / (high.level - low.level);
        }
        previous = point;
        next = clamp(guess);
    }
    return best;
}

CeilingResult find_clip(const CeilingSearch& search, double start_clip_db, const std::function<double(double)>& render) {
    CeilingResult best;
    const double aim = search.ceiling_dbtp - search.tolerance_db / 2.0;
    std::optional<Point> under;  // the loudest render that holds the ceiling
    std::optional<Point> over;   // the quietest that does not
    const auto measure = [&](double clip) {
        const double peak = render(clip);
        ++best.renders;
        const bool holds = peak <= search.ceiling_dbtp;
        if (holds && (!under || clip > under->setting)) {
            under = Point{clip, peak};
        }
        if (!holds && (!over || clip < over->setting)) {
            over = Point{clip, peak};
        }
        return Point{clip, peak};
    };
    const double start = std::clamp(start_clip_db, search.min_clip_db, 0.0);
    Point previous = measure(start);
    // The clip amount given is as loud as it may get: if it holds, nothing is given up.
    double next = previous.level <= search.ceiling_dbtp || !std::isfinite(previous.level)
                      ? start
                      : std::max(search.min_clip_db, start - (previous.level - aim));
    while (best.renders < search.max_renders && next != previous.setting) {
        if (under && under->level >= search.ceiling_dbtp - search.tolerance_db) {
            break;
        }
        if (under && over && over->setting - under->setting < 1e-3) {
            break;
        }
        if (!under && previous.setting <= search.min_clip_db) {
            break;  // even the lowest clip amount goes over
        }
        const Point point = measure(next);
        if (under && under->level >= search.ceiling_dbtp - search.tolerance_db) {
            break;
        }
        double guess = 0.0;
        if (under && over) {
            // Between a render under and one over, interpolation, kept inside the bracket.
            const double fraction = (aim - under->level) / (over->level - under->level);
            guess = under->setting + std::clamp(fraction, 0.1, 0.9) * (over->setting - under->setting);
        } else {
            // Over the ceiling so far: down by the secant through the last two renders, or dB
            // for dB while there is only one or the secant looks wrong.
            const double slope = (point.level - previous.level) / (point.setting - previous.setting);
            const double step = aim - point.level;
            guess = point.setting + (slope > 0.2 && slope < 5.0 ? step / slope : step);
        }
        previous = point;
        next = std::clamp(guess, search.min_clip_db, start);
    }
    const Point chosen = under ? *under : *over;
    best.clip_db = chosen.setting;
    best.true_peak_dbtp = chosen.level;
    best.held = under.has_value();
    return best;
}

} // namespace veltrane::render
