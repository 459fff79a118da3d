#pragma once

// Where the editor's layout puts things, and checks of a screen image of the whole editor, shared
// by the X11, Cocoa and Win32 window tests.

#include "support/window_image.h"

#include <cmath>

namespace veltrane::test {

// Where the layout puts things, in points from the editor's top-left corner (one point is one
// pixel at display scale 1, and always under GNUstep):
// heading row H = 18, label row L = 13.
inline constexpr int scope_top = 8 + 18 + 15;
inline constexpr int gain_knob_x = 50;
inline constexpr int gain_knob_y = 18 + 138 + 13 + 3 + 24;

// What a drag of the Gain knob must end at: from `start`, 0.005 of the range
// per point, 0.0015 with Shift.
inline double dragged_gain(double start, int points, bool fine) { return start + points * (fine ? 0.0015 : 0.005); }

inline const Rgb scope_background{10, 10, 10};
inline const Rgb black{0, 0, 0};

// Scope pixels in the colour of the post-clip trace and its band, in an image drawn at `scale`
// pixels per point.
inline int trace_pixels(const WindowImage& image, int scale = 1) {
    int count = 0;
    for (int y = scope_top * scale; y < (scope_top + 100) * scale; ++y) {
        for (int xx = 0; xx < 240 * scale; ++xx) {
            const Rgb p = image.at(xx, y);
            count += p.b > 40 && p.b > p.r + 20 ? 1 : 0;
        }
    }
    return count;
}

// Scope background and black window where the layout puts them, in an image drawn at `scale`
// pixels per point (the probes sit at the nearest pixel for a fractional scale).
inline bool shows_layout_at(const WindowImage& image, float scale) {
    struct Spot {
        int x;
        int y;
        Rgb colour;
    };
    const Spot spots[] = {
        // Inside the scope, clear of its centre and threshold lines.
        {10, scope_top + 15, scope_background},
        {120, scope_top + 30, scope_background},
        {230, scope_top + 70, scope_background},
        // Outside every item.
        {250, 20, black},
        {250, scope_top + 50, black},
        {200, 15, black},
        {5, 350, black},
        {255, 355, black},
    };
    for (const Spot& s : spots) {
        if (image.at(static_cast<int>(std::lround(s.x * scale)), static_cast<int>(std::lround(s.y * scale))) !=
            s.colour) {
            return false;
        }
    }
    return true;
}

inline bool shows_layout(const WindowImage& image) { return shows_layout_at(image, 1.0f); }

} // namespace veltrane::test
