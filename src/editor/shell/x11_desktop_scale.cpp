/*
 * Works out the desktop's scale factor in two layers. The public parser turns two texts into a
 * factor and touches no server, while desktop_display_scale fetches those texts from the
 * environment and a short-lived X connection. Text that does not parse in full is passed over for
 * the next source, so the result falls back to 1.
 */
#include "editor/shell/x11_desktop_scale.h"

#include "editor/shell/window_shell.h"

#include <X11/Xlib.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace veltrane {
namespace {

constexpr float reference_dpi = 96.0f;

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::optional<float> positive_number(std::string_view text) {
    text = trimmed(text);
    float value = 0.0f;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed, so "96dpi" is refused. Writing the test as !(value > 0)
    // also turns away NaN, which value <= 0 would let through.
    if (error != std::errc() || end != text.data() + text.size() || !(value > 0.0f)) {
        return std::nullopt;
    }
    return value;
}

std::optional<float> xft_dpi(std::string_view resources) {
    std::optional<float> found;
    while (!resources.empty()) {
        const std::size_t end = resources.find('\n');
        const std::string_view line = resources.substr(0, end);
        // The last line may lack a newline. npos + 1 wraps to 0, which would hand back the same
        // text and loop for ever, so that case empties the view instead.
        resources = end == std::string_view::npos ? std::string_view() : resources.substr(end + 1);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && trimmed(line.substr(0, colon)) == "Xft.dpi") {
            found = positive_number(line.substr(colon + 1)); // the last entry wins, as in Xrm
        }
    }
    return found;
}

} // namespace

float x11_desktop_scale(std::string_view resources, const char* gdk_scale) noexcept {
    if (gdk_scale != nullptr) {
        // GDK takes whole factors only.
        int factor = 0;
        const std::string_view text = trimmed(gdk_scale);
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), factor);
        // "2" gives 2. "1.5" stops at the point and falls through, so an Xft.dpi of 144 then gives
        // 144 / 96 = 1.5.
        if (error == std::errc() && end == text.data() + text.size() && factor > 0) {
            return static_cast<float>(factor);
        }
    }
    if (const std::optional<float> dpi = xft_dpi(resources)) {
        return *dpi / reference_dpi;
    }
    return 1.0f;
}

// Every X11 window of ours is on the server DISPLAY names, whatever the parent.
float desktop_display_scale(const ParentWindow*) noexcept {
    const char* gdk_scale = std::getenv("GDK_SCALE");
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return x11_desktop_scale({}, gdk_scale);
    }
    // The text belongs to the connection, so the scale is computed before XCloseDisplay frees it.
    const char* resources = XResourceManagerString(display);
    const float scale = x11_desktop_scale(resources != nullptr ? resources : "", gdk_scale);
    XCloseDisplay(display);
    return scale;
}

} // namespace veltrane
