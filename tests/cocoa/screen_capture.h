#pragma once

#include "support/x11_test_display.h"

namespace veltrane::test {

// The pixels of a rectangle of the X screen, top-left origin: what a person
// sees of the GNUstep windows, GL surfaces included.
WindowImage screen_image(int x, int y, int width, int height);

} // namespace veltrane::test
