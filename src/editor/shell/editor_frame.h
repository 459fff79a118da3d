#pragma once

#include "editor/editor.h"
#include "editor/param_edit_handle.h"
#include "editor/shell/frame_pacing.h"

#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

#include <algorithm>

namespace veltrane {

// How many passes draw whatever they show after a resize: Mesa may follow a
// window's new size a frame late.
inline constexpr int resized_passes = 2;

// One ImGui pass of the shell sequence (editor.h), alike in every OpenGL shell
// whose window is sized in pixels: ImGui's io fed with the pass's time and the
// shell's pointer input, the renderer's new frame, and the editor's frame on a
// window of `pixel_width` × `pixel_height` pixels at `scale` pixels per point.
// True when the pass's picture is to be drawn (FramePacing::draw_due). One of
// `exposed_passes` (passes still to be drawn whatever they show) is used up.
// The caller has made its GL context current (`gl_current` says whether that
// worked) and the editor's ImGui context current. [main-thread]
template <typename PointerInput>
bool run_editor_pass(Editor& editor, ImGuiContext& imgui, ParamEditHandle& edit_handle, FramePacing& pacing,
                     PointerInput& input, FramePacing::Clock::time_point start, float scale, int pixel_width,
                     int pixel_height, bool gl_current, int& exposed_passes) {
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = pacing.next_delta(start);
    io.DisplayFramebufferScale = ImVec2(scale, scale);
    (void)input.apply(io);
    if (gl_current) {
        ImGui_ImplOpenGL3_NewFrame();
    }
    (void)editor.run_frame(imgui, edit_handle, static_cast<float>(pixel_width) / scale,
                           static_cast<float>(pixel_height) / scale);
    const bool exposed = exposed_passes > 0;
    exposed_passes = std::max(exposed_passes - 1, 0);
    return gl_current && pacing.draw_due(FramePacing::Clock::now(), *ImGui::GetDrawData(), exposed);
}

} // namespace veltrane
