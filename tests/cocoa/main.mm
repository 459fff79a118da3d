#import <AppKit/AppKit.h>

#include "support/x11_test_display.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

// GNUstep's AppKit on an X display (an Xvfb of the test's own unless DISPLAY is
// set). The test host never calls -[NSApplication run]: GNUstep would take the
// test's arguments for documents to open. Mesa gives GNUstep's GL contexts a
// core profile only when told to in the environment.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS(); // the build lists the tests without a display
    }
    ::setenv("MESA_GL_VERSION_OVERRIDE", "3.2FC", 0);
    if (veltrane::test::test_display().empty()) {
        std::fprintf(stderr, "no X server: neither DISPLAY nor Xvfb\n");
        return 1;
    }
    @autoreleasepool {
        [NSApplication sharedApplication];
        return RUN_ALL_TESTS();
    }
}
