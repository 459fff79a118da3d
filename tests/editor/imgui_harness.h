#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <span>
#include <utility>
#include <vector>

namespace veltrane::test {

// A headless editor ImGui context (theme, embedded fonts, built atlas) that is
// current for the harness's lifetime. Anti-aliasing is off so that a polyline
// lands in the draw list as one plain quad per segment and can be read back.
// Like the OpenGL3 backend, it declares vertex-offset support unless told not to.
class ImGuiHarness {
public:
    explicit ImGuiHarness(bool renderer_has_vertex_offset = true);
    ~ImGuiHarness();
    ImGuiHarness(const ImGuiHarness&) = delete;
    ImGuiHarness& operator=(const ImGuiHarness&) = delete;

    ImGuiContext& context() { return *context_; }
    ImGuiIO& io() { return ImGui::GetIO(); }

    // Pointer state for the next frame.
    void pointer(ImVec2 position, bool down = false, int button = 0);

    // One frame with a bare window over the display; `body` runs in it with
    // the cursor at (0, 0). Returns the window's draw list, valid until the next frame.
    template <class Body>
    const ImDrawList& frame(Body&& body) {
        begin_frame();
        std::forward<Body>(body)();
        return end_frame();
    }

private:
    void begin_frame();
    const ImDrawList& end_frame();

    ImGuiContext* previous_;
    ImGuiContext* context_;
    int held_button_ = -1;
};

// Consecutive vertices of one colour, in draw order.
struct ColourRun {
    ImU32 colour;
    std::vector<ImVec2> positions;
};
std::vector<ColourRun> colour_runs(const ImDrawList& draw_list);

// The points of a non-anti-aliased open polyline from its quads (four vertices
// per segment: p1 + n, p2 + n, p2 - n, p1 - n).
std::vector<ImVec2> polyline_points(std::span<const ImVec2> quads);

// Bounding box of a set of positions.
ImRect bounds(std::span<const ImVec2> positions);

} // namespace veltrane::test
