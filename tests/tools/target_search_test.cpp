// The loudness target search of veltrane-render, against loudness curves of known shape.

#if defined(VELTRANE_RENDER_PATH)

#include "../../tools/render/target_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace veltrane::render {
namespace {

// Loudness of a render at a gain: dB for dB below the ceiling, then ever flatter above it, as a
// clipper makes it: `knee` is where clipping sets in and `ceiling` what the loudness tends to.
std::function<double(double)> clipper_curve(double loudness_at_0_db, double knee, double ceiling) {
    return [=](double gain) {
        const double open = loudness_at_0_db + gain;
        if (open <= knee) {
            return open;
        }
        return ceiling - (ceiling - knee) * std::exp(-(open - knee) / (ceiling - knee));
    };
}

TEST(TargetSearch, ClosesInOnTheTargetInAFewRendersOrSaysItIsOutOfReach) {
    struct Case {
        const char* name;
        std::function<double(double)> curve;
        double target;
        double start;
        bool reachable;
        int most_renders;
    };
    const Case cases[] = {
        {"unclipped: one step", clipper_curve(-20.0, -5.0, -2.0), -14.0, 0.0, true, 2},
        {"into the clip", clipper_curve(-20.0, -12.0, -6.0), -8.0, 0.0, true, 6},
        {"just under the ceiling", clipper_curve(-20.0, -12.0, -6.0), -6.5, 3.0, true, 8},
        {"down from a loud start", clipper_curve(-10.0, -12.0, -6.0), -20.0, 12.0, true, 5},
        {"above the ceiling", clipper_curve(-20.0, -12.0, -6.0), -5.0, 0.0, false, 6},
        {"below the gain's range", clipper_curve(10.0, 20.0, 25.0), -30.0, 0.0, false, 3},
    };
    for (const Case& c : cases) {
        int renders = 0;
        double last_gain = NAN;
        const auto render = [&](double gain) {
            ++renders;
            last_gain = gain;
            EXPECT_GE(gain, -24.0) << c.name;
            EXPECT_LE(gain, 24.0) << c.name;
            return c.curve(gain);
        };
        GainSearch search;
        search.target_lufs = c.target;
        const SearchResult result = find_gain(search, c.start, render);
        EXPECT_EQ(result.reached, c.reachable) << c.name;
        EXPECT_EQ(result.renders, renders) << c.name;
        EXPECT_LE(renders, c.most_renders) << c.name;
        EXPECT_DOUBLE_EQ(result.loudness_lufs, c.curve(result.gain_db)) << c.name;
        if (c.reachable) {
            EXPECT_NEAR(result.loudness_lufs, c.target, search.tolerance_lu) << c.name;
            EXPECT_EQ(result.gain_db, last_gain) << c.name << ": the last render is the one kept";
        } else {
            // Out of reach, the render kept is the one at the end of the gain's range.
            EXPECT_EQ(std::fabs(result.gain_db), 24.0) << c.name;
        }
    }
}

TEST(TargetSearch, SilenceEndsTheSearchAfterOneRender) {
    int renders = 0;
    const SearchResult result = find_gain({}, 0.0, [&](double) {
        ++renders;
        return -HUGE_VAL;
    });
    EXPECT_FALSE(result.reached);
    EXPECT_EQ(renders, 1);
}

// The true peak of a render at a clip amount, as a clipper gives it: the clip amount plus the
// overs between the samples, which grow as the clip deepens (`growth` dB per dB under 0 dB).
std::function<double(double)> peak_curve(double over_at_0_db, double growth) {
    return [=](double clip) { return clip + over_at_0_db - growth * clip; };
}

TEST(TargetSearch, ClipAmountHoldsTheTruePeakCeilingWithTheLeastLossOrSaysItCannot) {
    struct Case {
        const char* name;
        std::function<double(double)> curve;
        double ceiling;
        double start;
        bool held;
        int most_renders;
        bool close_under = true;  // held within the tolerance under the ceiling, where the peak is not in steps
    };
    const auto stepped = [](double clip) { return std::floor(clip * 4.0) / 4.0 + 0.6; };
    const Case cases[] = {
        {"held at the clip amount given", peak_curve(0.3, 0.0), -1.0, -2.0, true, 1},
        {"a steady over", peak_curve(1.7, 0.0), -1.0, -1.0, true, 2},
        {"overs that grow as the clip deepens", peak_curve(1.7, 0.1), -1.0, -1.0, true, 4},
        {"overs that grow fast", peak_curve(0.5, 0.5), -2.0, 0.0, true, 6},
        {"a peak in steps", stepped, -1.0, 0.0, true, 10, false},
        {"out of reach at the lowest clip amount", peak_curve(3.0, 0.0), -22.0, -1.0, false, 3},
        {"silence", [](double) { return -HUGE_VAL; }, -1.0, 0.0, true, 1},
    };
    for (const Case& c : cases) {
        int renders = 0;
        double loudest_held = -HUGE_VAL;
        const auto render = [&](double clip) {
            ++renders;
            EXPECT_GE(clip, -24.0) << c.name;
            EXPECT_LE(clip, c.start) << c.name << ": never louder than the clip amount given";
            if (c.curve(clip) <= c.ceiling) {
                loudest_held = std::max(loudest_held, clip);
            }
            return c.curve(clip);
        };
        CeilingSearch search;
        search.ceiling_dbtp = c.ceiling;
        const CeilingResult result = find_clip(search, c.start, render);
        EXPECT_EQ(result.held, c.held) << c.name;
        EXPECT_EQ(result.renders, renders) << c.name;
        EXPECT_LE(renders, c.most_renders) << c.name;
        EXPECT_DOUBLE_EQ(result.true_peak_dbtp, c.curve(result.clip_db)) << c.name;
        if (c.held) {
            EXPECT_LE(result.true_peak_dbtp, c.ceiling) << c.name;
            EXPECT_EQ(result.clip_db, loudest_held) << c.name << ": the loudest render that holds is kept";
            if (c.curve(c.start) > c.ceiling && c.close_under) {
                EXPECT_GE(result.true_peak_dbtp, c.ceiling - search.tolerance_db) << c.name;
            }
        } else {
            EXPECT_EQ(result.clip_db, -24.0) << c.name;
        }
    }
}

} // namespace
} // namespace veltrane::render

#endif
