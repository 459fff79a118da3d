#pragma once

#include "editor/widget_response.h"

#include <imgui.h>

namespace veltrane {

// A read-only plot of the clipper's static curve, output against input, over
// +-1.6 times the threshold on both axes. The caller keeps threshold >= 1e-6.
struct TransferCurve {
    ImVec2 size;
    float threshold;
    float softness;
};

// Reserves `size` at the cursor (hover only) and paints, clipped to the rectangle.
WidgetResponse show(const TransferCurve& curve);

} // namespace veltrane
