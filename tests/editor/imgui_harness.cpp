/*
 * Runs ImGui frames without a window or renderer and turns their vertices back into shapes that
 * tests can measure. The harness makes its own context current and puts the former one back when
 * destroyed, so nested harnesses must end in reverse order. The pointer state has to be set before
 * the frame that should see it.
 */
#include "editor/imgui_harness.h"

#include "editor/editor.h"

#include <algorithm>

namespace veltrane::test {

ImGuiHarness::ImGuiHarness(bool renderer_has_vertex_offset)
    : previous_(ImGui::GetCurrentContext()), context_(create_editor_context()) {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    // No platform backend fills these in. The fixed time step makes ImGui's clock advance by one
    // editor frame period per frame.
    io.DisplaySize = ImVec2(260.0f, 360.0f);
    io.DeltaTime = editor_frame_period_seconds;
    if (renderer_has_vertex_offset) {
        io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    }
    ImGuiStyle& style = ImGui::GetStyle();
    style.AntiAliasedLines = false;
    style.AntiAliasedFill = false;
}

ImGuiHarness::~ImGuiHarness() {
    destroy_editor_context(context_);
    ImGui::SetCurrentContext(previous_);
}

void ImGuiHarness::pointer(ImVec2 position, bool down, int button) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = position;
    // Releasing the other buttons first means that at most one is down in a frame.
    for (bool& b : io.MouseDown) {
        b = false;
    }
    io.MouseDown[button] = down;
}

void ImGuiHarness::begin_frame() {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("harness", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoMove);
}

const ImDrawList& ImGuiHarness::end_frame() {
    // Must come before End, after which the harness window is no longer the current one.
    const ImDrawList* list = ImGui::GetWindowDrawList();
    ImGui::End();
    ImGui::Render();
    return *list;
}

std::vector<ColourRun> colour_runs(const ImDrawList& draw_list) {
    std::vector<ColourRun> runs;
    for (const ImDrawVert& v : draw_list.VtxBuffer) {
        // Neighbouring shapes of equal colour merge into one run.
        if (runs.empty() || runs.back().colour != v.col) {
            runs.push_back({v.col, {}});
        }
        runs.back().positions.push_back(v.pos);
    }
    return runs;
}

std::vector<ImVec2> polyline_points(std::span<const ImVec2> quads) {
    std::vector<ImVec2> points;
    const auto mid = [](ImVec2 a, ImVec2 b) { return ImVec2((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f); };
    // Each quad gives its segment's start, and the last one also gives the end, so 48 quads yield
    // 49 points. Leftover vertices short of a quad add no start point.
    for (std::size_t q = 0; q + 3 < quads.size(); q += 4) {
        points.push_back(mid(quads[q], quads[q + 3]));
    }
    if (quads.size() >= 4) {
        points.push_back(mid(quads[quads.size() - 3], quads[quads.size() - 2]));
    }
    return points;
}

ImRect bounds(std::span<const ImVec2> positions) {
    // The span must not be empty, since the box starts from its first position.
    ImRect box(positions.front(), positions.front());
    for (const ImVec2& p : positions) {
        box.Add(p);
    }
    return box;
}

} // namespace veltrane::test
