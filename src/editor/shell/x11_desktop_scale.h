#pragma once

#include <string_view>

namespace veltrane {

// The desktop's scale as X11 desktops publish it: GDK_SCALE (a whole factor)
// when it is set to one, otherwise the Xft.dpi resource of the server's
// resource database (the RESOURCE_MANAGER text, one "name:\tvalue" a line) /
// 96, otherwise 1. GTK and Qt read the same settings. `gdk_scale` is the
// variable's value or null. Values that are no number, or not above 0, count
// as unset.
float x11_desktop_scale(std::string_view resources, const char* gdk_scale) noexcept;

} // namespace veltrane
