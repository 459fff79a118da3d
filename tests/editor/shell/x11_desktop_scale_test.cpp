/*
 * Checks, from a table of resource strings and GDK_SCALE values, which source decides the desktop
 * scale and that unusable values fall through to the next source, down to 1.
 */
#include "editor/shell/x11_desktop_scale.h"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

TEST(X11DesktopScale, GdkScaleThenXftDpiThenOne) {
    struct Case {
        const char* name;
        const char* resources;
        const char* gdk_scale;
        float scale;
    };
    // The resource value is divided by 96: 192 gives 2, 144 gives 1.5 and 120 gives 1.25. An empty
    // GDK_SCALE leaves the decision to Xft.dpi, and a null one means the variable is not set.
    // Zero, negative or non-numeric input must not become the scale.
    const Case cases[] = {
        {"nothing published", "", nullptr, 1.0f},
        {"Xft.dpi 192", "Xft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n", nullptr, 2.0f},
        {"Xft.dpi 144, no final newline", "Xft.dpi:\t144", nullptr, 1.5f},
        {"Xft.dpi 120 with spaces", "  Xft.dpi :  120  \n", nullptr, 1.25f},
        {"the last entry wins", "Xft.dpi:\t96\nXft.dpi:\t192\n", nullptr, 2.0f},
        {"other resources only", "Xcursor.size:\t48\n*dpi:\t192\n", nullptr, 1.0f},
        {"Xft.dpi not a number", "Xft.dpi:\tlarge\n", nullptr, 1.0f},
        {"Xft.dpi zero", "Xft.dpi:\t0\n", nullptr, 1.0f},
        {"Xft.dpi negative", "Xft.dpi:\t-192\n", nullptr, 1.0f},
        {"GDK_SCALE before Xft.dpi", "Xft.dpi:\t192\n", "3", 3.0f},
        {"GDK_SCALE alone", "", "2", 2.0f},
        {"GDK_SCALE empty", "Xft.dpi:\t144\n", "", 1.5f},
        {"GDK_SCALE fractional, which GDK does not take", "Xft.dpi:\t144\n", "1.5", 1.5f},
        {"GDK_SCALE zero", "", "0", 1.0f},
        {"GDK_SCALE not a number", "", "two", 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(x11_desktop_scale(c.resources, c.gdk_scale), c.scale);
    }
}

} // namespace
} // namespace veltrane
