#include "editor/shell/display_scale.h"

#include <cmath>

namespace veltrane {

std::optional<float> valid_display_scale(double scale) noexcept {
    if (!(scale >= smallest_display_scale && scale <= largest_display_scale)) {
        return std::nullopt; // NaN fails both comparisons
    }
    return static_cast<float>(scale);
}

bool host_scale_applies(ParentWindow::Kind kind) noexcept { return kind != ParentWindow::Kind::cocoa; }

float chosen_display_scale(std::optional<float> host_scale, const ParentWindow* parent) noexcept {
    const ParentWindow::Kind kind = parent != nullptr ? parent->kind : window_shell_parent_kind();
    if (host_scale && host_scale_applies(kind)) {
        return *host_scale;
    }
    // A platform's answer is checked like a host's: a broken desktop setting
    // must not make the window unusable.
    return valid_display_scale(desktop_display_scale(parent)).value_or(1.0f);
}

float reported_display_scale(const WindowShell* open_window, std::optional<float> host_scale) noexcept {
    return open_window != nullptr ? open_window->display_scale() : chosen_display_scale(host_scale, nullptr);
}

int window_pixels(float points, float scale) noexcept {
    const float pixels = std::round(points * scale);
    return pixels >= 1.0f ? pixels <= 32767.0f ? static_cast<int>(pixels) : 32767 : 1;
}

} // namespace veltrane
