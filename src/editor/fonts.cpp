#include "editor/fonts.h"

namespace veltrane {
namespace {

ImFont* add_size(ImFontAtlas& atlas, float size) {
    const std::span<const unsigned char> ttf = dejavu_sans_ttf();
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;
    // ImGui only reads the bytes, but its signature predates const.
    void* data = const_cast<unsigned char*>(ttf.data());
    return atlas.AddFontFromMemoryTTF(data, static_cast<int>(ttf.size()), size, &config);
}

} // namespace

EditorFonts add_editor_fonts(ImFontAtlas& atlas) {
    EditorFonts fonts{};
    fonts.body = add_size(atlas, body_font_size);
    fonts.heading = add_size(atlas, heading_font_size);
    return fonts;
}

ImFont* heading_font() {
    for (ImFont* font : ImGui::GetIO().Fonts->Fonts) {
        if (font->FontSize == heading_font_size) {
            return font;
        }
    }
    return ImGui::GetFont();
}

} // namespace veltrane
