#pragma once

#include <imgui.h>

#include <optional>

namespace veltrane {

// The scope's post-clip trace is 1.5 points wide. ImGui strokes lines whose
// width is a whole number with one textured quad per segment (two triangles),
// but a width such as 1.5 with three quads per segment (a core and two
// anti-aliased fringes, six triangles), which under a software renderer is the
// most expensive thing the editor draws. A texel row of the font atlas holding
// the very profile ImGui's fringes give a 1.5-point line (full for 0.25 either
// side of the centre, falling linearly to nothing at 1.25) lets that line go
// through ImGui's textured path too: the same picture from a third of the
// triangles.

// The profile: texels a quarter point apart, centred on the line.
inline constexpr float trace_stroke_width = 1.5f;
inline constexpr int trace_profile_texels = 15;
inline constexpr float trace_profile_texel_points = 0.25f;
// Half the quad's width: out to the outer edge of the last texel.
inline constexpr float trace_profile_half_width = trace_profile_texels * trace_profile_texel_points * 0.5f;

// Reserves the profile's row in `atlas`; before the atlas is built.
void add_trace_profile(ImFontAtlas& atlas);
// Writes the profile into the built atlas's pixels; before a renderer uploads them.
void render_trace_profile(ImFontAtlas& atlas);

// The texture coordinates of the profile's left and right edges (x, y and z, w),
// or nothing when `atlas` holds no rendered profile.
std::optional<ImVec4> trace_profile_uvs(const ImFontAtlas& atlas);

// An open polyline `trace_stroke_width` points wide through the profile, as
// ImGui's AddPolyline lays out a textured line. Only for anti-aliased draw
// lists whose fringe is one point wide (ImGui's own condition for textured
// lines).
void stroke_with_profile(ImDrawList& draw_list, const ImVec2* points, int count, ImU32 colour, const ImVec4& uvs);

} // namespace veltrane
