#include "editor/fonts.h"

#include <string_view>

namespace veltrane {
namespace {

// The heading is found again by name rather than size, so the lookup holds
// whatever size a shell rasterises the fonts at.
constexpr std::string_view heading_name = "veltrane heading";
constexpr std::string_view body_name = "veltrane body";

ImFont* add_size(ImFontAtlas& atlas, float size, std::string_view name) {
    const std::span<const unsigned char> ttf = dejavu_sans_ttf();
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;
    name.copy(config.Name, sizeof(config.Name) - 1);
    // ImGui only reads the bytes, but its signature predates const.
    void* data = const_cast<unsigned char*>(ttf.data());
    return atlas.AddFontFromMemoryTTF(data, static_cast<int>(ttf.size()), size, &config);
}

} // namespace

EditorFonts add_editor_fonts(ImFontAtlas& atlas, float scale) {
    EditorFonts fonts{};
    fonts.body = add_size(atlas, body_font_size * scale, body_name);
    fonts.heading = add_size(atlas, heading_font_size * scale, heading_name);
    return fonts;
}

ImFont* heading_font() {
    for (ImFont* font : ImGui::GetIO().Fonts->Fonts) {
        if (font->ConfigData != nullptr && heading_name == font->ConfigData->Name) {
            return font;
        }
    }
    return ImGui::GetFont();
}

} // namespace veltrane
