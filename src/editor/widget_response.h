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

// Reserves an exact-size rectangle at the layout's cursor with no interaction
// beyond hover, as the read-only views need. `visible` is false when clipped.
inline WidgetResponse reserve_view(const char* id_label, ImVec2 size) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImGuiID id = window->GetID(id_label);
    const ImVec2 corner = window->DC.CursorPos;
    WidgetResponse response{ImRect(corner.x, corner.y, corner.x + size.x, corner.y + size.y)};
    ImGui::ItemSize(response.rect);
    if (ImGui::ItemAdd(response.rect, id)) {
        response.visible = true;
        response.hovered = ImGui::IsItemHovered();
    }
    return response;
}

} // namespace veltrane
