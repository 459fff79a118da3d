#pragma once

#include <imgui.h>

namespace veltrane {

// Makes an ImGui context current for a scope and puts back the previous one;
// a host may run other ImGui editors on the same thread.
class CurrentImGui {
public:
    explicit CurrentImGui(ImGuiContext* context) : previous_(ImGui::GetCurrentContext()) {
        ImGui::SetCurrentContext(context);
    }
    ~CurrentImGui() { ImGui::SetCurrentContext(previous_); }
    CurrentImGui(const CurrentImGui&) = delete;
    CurrentImGui& operator=(const CurrentImGui&) = delete;

private:
    ImGuiContext* previous_;
};

} // namespace veltrane
