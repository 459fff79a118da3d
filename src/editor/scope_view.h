#pragma once

#include "editor/widget_response.h"
#include "scope/scope_frame.h"

#include <imgui.h>

#include <span>

namespace veltrane {

// Channel 0 before and after clipping, oldest frame on the left edge and newest
// on the right, with the removed part shaded and the threshold marked. Every
// frame is drawn. The caller keeps threshold >= 1e-6.
struct Scope {
    std::span<const ScopeFrame> frames;
    ImVec2 size;
    float threshold;
};

// Reserves `size` at the cursor (hover only) and paints, clipped to the rectangle.
// A full history needs more than 65536 vertices in one draw list: the renderer
// must set ImGuiBackendFlags_RendererHasVtxOffset (the OpenGL3 backend does on
// GL >= 3.2). Without it, band and traces that would overflow the 16-bit
// indices are left out rather than drawn corrupt.
WidgetResponse show(const Scope& scope);

} // namespace veltrane
