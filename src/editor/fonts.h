#pragma once

#include <imgui.h>

#include <span>

namespace veltrane {

inline constexpr float heading_font_size = 18.0f;
inline constexpr float body_font_size = 13.0f;

struct EditorFonts {
    ImFont* body;
    ImFont* heading;
};

// Adds DejaVu Sans, built into the library, at the body then the heading size,
// rasterised at `scale` pixels per point; the context that draws with them sets
// io.FontGlobalScale to 1 / scale, so text keeps its size in points and stays
// sharp on a scaled framebuffer. The atlas borrows the bytes (they live for the
// whole program) and the caller makes `body` the default font. No font file is
// read at run time.
EditorFonts add_editor_fonts(ImFontAtlas& atlas, float scale = 1.0f);

// The heading font of the current ImGui context, or the current font when the
// atlas was not set up by add_editor_fonts.
ImFont* heading_font();

// The TrueType bytes of DejaVu Sans, embedded at build time.
std::span<const unsigned char> dejavu_sans_ttf() noexcept;

} // namespace veltrane
