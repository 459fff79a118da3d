#include "editor/editor.h"
#include "editor/param_edit_handle.h"
#include "scope/channel.h"
#include "scope/frame_history.h"
#include "veltrane_params.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cmath>
#include <cstddef>
#include <memory>

namespace veltrane {
namespace {

// Frames the processor publishes in one 15 ms editor tick at 48 kHz.
constexpr std::size_t frames_per_tick = 720;

class DiscardingEditHandle : public ParamEditHandle {
public:
    void begin_edit(const FloatParameter&) override {}
    void set_normalized(const FloatParameter&, float) override {}
    void end_edit(const FloatParameter&) override {}
};

void push_sine(ScopeProducer& producer, std::size_t count, std::size_t& phase) {
    for (std::size_t i = 0; i < count; ++i, ++phase) {
        const float pre = 1.4f * std::sin(static_cast<float>(phase) * 0.013f);
        benchmark::DoNotOptimize(producer.push({pre, std::tanh(pre)}));
    }
}

// One editor tick with a full 8192-frame history: drain and trim, the whole
// layout, and ImGui's tessellation into vertex buffers (Render), as the window
// shell runs it every 15 ms. Argument 1: 720 new frames arrive per tick (the
// picture scrolls); 0: the host processes nothing.
void BM_EditorFrameFullHistory(benchmark::State& state) {
    const bool streaming = state.range(0) != 0;
    auto params = std::make_shared<VeltraneParams>();
    auto [producer, consumer] = channel(32768);
    const std::shared_ptr<Editor> editor = Editor::create(params, consumer, params->editor_state);
    ImGuiContext* context = create_editor_context();
    ImGuiContext* const previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(context);
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset; // as the OpenGL3 backend sets it
    ImGui::GetIO().DeltaTime = editor_frame_period_seconds;
    ImGui::SetCurrentContext(previous);

    DiscardingEditHandle handle;
    std::size_t phase = 0;
    push_sine(producer, scope_history_length, phase);
    editor->open_window();
    editor->run_frame(*context, handle, 260.0f, 360.0f);

    int vertices = 0;
    for (auto _ : state) {
        if (streaming) {
            push_sine(producer, frames_per_tick, phase);
        }
        editor->run_frame(*context, handle, 260.0f, 360.0f);
        ImGui::SetCurrentContext(context);
        vertices = ImGui::GetDrawData()->TotalVtxCount;
        ImGui::SetCurrentContext(previous);
        benchmark::DoNotOptimize(vertices);
    }
    state.counters["us_per_frame"] =
        benchmark::Counter(1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["pct_of_15ms"] =
        benchmark::Counter(editor_frame_period_seconds / 100.0,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["vertices"] = vertices;
    editor->close_window();
    destroy_editor_context(context);
}

BENCHMARK(BM_EditorFrameFullHistory)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace veltrane
