#pragma once

#include "editor/shell/window_shell.h"

#include <optional>

namespace veltrane {

// The editor's display scale: device pixels per point. Sizes that a host sees
// on X11 and Win32 are pixels, so the window there is the editor's size in
// points times this scale. A host's own scale (CLAP set_scale, VST3
// setContentScaleFactor, an LV2 UI's scale option) takes precedence over the
// desktop's; the platform gives the desktop's through desktop_display_scale.

// What a host may ask for; beyond these no screen is readable and the window
// would be either a few pixels or larger than any screen.
inline constexpr double smallest_display_scale = 0.25;
inline constexpr double largest_display_scale = 8.0;

// A host's scale as the editor takes it; nothing when it is not finite or lies
// outside [smallest_display_scale, largest_display_scale].
std::optional<float> valid_display_scale(double scale) noexcept;

// Whether a host's scale means anything for windows of this kind: X11 and Win32
// size in pixels; Cocoa sizes in points and scales by itself.
bool host_scale_applies(ParentWindow::Kind kind) noexcept;

// The scale a window inside `parent` uses (or, before there is a parent, the
// one it would use): the host's when it gave one and it applies, otherwise the
// desktop's. [main-thread]
float chosen_display_scale(std::optional<float> host_scale, const ParentWindow* parent) noexcept;

// The scale in which sizes are told to the host: the open window's own, so that
// what the host is told matches it, otherwise the one a window would open with.
// [main-thread]
float reported_display_scale(const WindowShell* open_window, std::optional<float> host_scale) noexcept;

// A length in points as whole window pixels at `scale`: rounded, at least 1 and
// at most what X11 and Win32 take for a window's side.
int window_pixels(float points, float scale) noexcept;

} // namespace veltrane
