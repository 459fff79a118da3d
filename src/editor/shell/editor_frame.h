#pragma once

#include "editor/editor.h"
#include "editor/param_edit_handle.h"
#include "editor/shell/frame_pacing.h"

#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

namespace veltrane {

// One frame of the shell sequence (editor.h), alike in every OpenGL shell: ImGui's io fed with the
// frame's time and the shell's pointer input, the renderer's new frame, and the editor's frame on
// a window of `pixel_width` × `pixel_height` pixels at `scale` pixels per point. True when the
// frame is to be drawn; `exposed` (the window showed or changed size) is taken. The caller has
// made its GL context current (`gl_current` says whether that worked) and the editor's ImGui
// context current. [main-thread]
template <typename PointerInput>
bool run_editor_frame(Editor& editor, ImGuiContext& imgui, ParamEditHandle& edit_handle, FramePacing& pacing,
                      PointerInput& input, float scale, int pixel_width, int pixel_height, bool gl_current,
                      bool& exposed) {
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = pacing.next_delta();
    io.DisplayFramebufferScale = ImVec2(scale, scale);
    const bool input_arrived = input.apply(io);
    if (gl_current) {
        ImGui_ImplOpenGL3_NewFrame();
    }
    const bool editor_asked = editor.run_frame(imgui, edit_handle, static_cast<float>(pixel_width) / scale,
                                               static_cast<float>(pixel_height) / scale);
    const bool redraw = pacing.redraw_due(editor_asked, input_arrived || input.has_pending() || exposed);
    exposed = false;
    return redraw && gl_current;
}

} // namespace veltrane
