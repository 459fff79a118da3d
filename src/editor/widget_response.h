#pragma once

#include <imgui.h>
#include <imgui_internal.h>

namespace veltrane {

// What one widget call reports about its reserved rectangle this frame.
struct WidgetResponse {
    ImRect rect;
    bool visible = false; // false: clipped, nothing was painted
    bool hovered = false;
    bool active = false; // held, focused by keyboard or clicked this frame
    bool edited = false; // a value went to the host this frame
};

} // namespace veltrane
