/*
 * Sets up ImGui contexts for the editor and runs its per-tick passes. Frames drained from the
 * scope consumer go into one history, and parameter values are read with the host's held value
 * taking precedence. A drawing pass stores a copy of the history and of the value bits it used;
 * the refresh between passes compares against those copies to tell whether another pass would look
 * different. Opening a window discards that record but keeps the history, so the first pass
 * reports a change. The history and the update step are touched only under the user-state mutex.
 */
#include "editor/editor.h"

#include "clip_curve.h"
#include "editor/fonts.h"
#include "editor/knob.h"
#include "editor/layout.h"
#include "editor/theme.h"
#include "editor/trace_stroke.h"
#include "scope/frame_history.h"

#include <imgui.h>

#include <bit>
#include <cstring>
#include <optional>
#include <utility>

namespace veltrane {
namespace {

constexpr ImGuiWindowFlags root_window_flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                               ImGuiWindowFlags_NoSavedSettings |
                                               ImGuiWindowFlags_NoBringToFrontOnFocus |
                                               ImGuiWindowFlags_NoScrollWithMouse;
constexpr ImGuiWindowFlags content_flags =
    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NavFlattened;

// Scope guard: the previous context comes back on every way out of the scope, exceptions included.
// The context it selects must outlive that scope.
class CurrentContext {
public:
    explicit CurrentContext(ImGuiContext& context) : previous_(ImGui::GetCurrentContext()) {
        ImGui::SetCurrentContext(&context);
    }
    ~CurrentContext() { ImGui::SetCurrentContext(previous_); }
    CurrentContext(const CurrentContext&) = delete;
    CurrentContext& operator=(const CurrentContext&) = delete;

private:
    ImGuiContext* previous_;
};

void set_fonts(ImGuiIO& io, float display_scale) {
    // Clearing first keeps a rescale from piling new fonts onto the old ones. It also frees the
    // old ImFont objects, so FontDefault has to be set again at once.
    io.Fonts->Clear();
    io.FontDefault = add_editor_fonts(*io.Fonts, display_scale).body;
    // Undoes the larger rasterisation at layout time: at scale 2 the 13-point body font is
    // rasterised at 26 pixels and multiplied by 0.5, giving 13 points again. The scale must not be
    // zero.
    io.FontGlobalScale = 1.0f / display_scale;
    add_trace_profile(*io.Fonts);
    // Build packs the atlas and allocates its pixels, so everything added to the atlas has to come
    // before it.
    io.Fonts->Build();
    render_trace_profile(*io.Fonts);
}

// What the editor shows for a parameter: the value the host holds for it when
// the parameter has not taken that yet, else the parameter's own.
float shown_normalized(const FloatParameter& param, const ParamEditHandle& edit_handle) {
    return edit_handle.held_normalized(param).value_or(param.base_normalized());
}

// Held values are normalized, so they go through the parameter's range to become plain units.
float shown_value(const FloatParameter& param, const ParamEditHandle& edit_handle) {
    const std::optional<float> held = edit_handle.held_normalized(param);
    return held ? param.range().to_plain(*held) : param.current_value();
}

} // namespace

ImGuiContext* create_editor_context(float display_scale) {
    ImGuiContext* const context = ImGui::CreateContext();
    const CurrentContext current(*context);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    apply_theme(ImGui::GetStyle());
    set_fonts(io, display_scale);
    return context;
}

// Must not run between NewFrame and Render, because ImGui locks the atlas there and asserts when
// it is modified.
void rescale_editor_context(ImGuiContext& context, float display_scale) {
    const CurrentContext current(context);
    set_fonts(ImGui::GetIO(), display_scale);
}

void destroy_editor_context(ImGuiContext* context) noexcept {
    if (context != nullptr) {
        ImGui::DestroyContext(context);
    }
}

std::shared_ptr<Editor> Editor::create(std::shared_ptr<VeltraneParams> params, ScopeConsumer scope_consumer,
                                       std::shared_ptr<EditorState> editor_state) {
    return std::make_shared<Editor>(std::move(params), std::move(scope_consumer), std::move(editor_state));
}

Editor::Editor(std::shared_ptr<VeltraneParams> params, ScopeConsumer scope_consumer,
               std::shared_ptr<EditorState> editor_state)
    : editor_state_(std::move(editor_state)), update_(std::move(params), std::move(scope_consumer)) {}

EditorState::Size Editor::size() const { return editor_state_->size(); }

bool Editor::set_size(EditorState::Size) noexcept { return false; }

void Editor::set_scale_factor(float scale) { editor_state_->set_scale_factor(scale); }

std::optional<float> Editor::scale_factor() const { return editor_state_->scale_factor(); }

void Editor::open_window() {
    {
        std::lock_guard lock(user_state_mutex_);
        build();
        // Without this, a new window showing unchanged values and frames would report nothing to
        // draw.
        update_.forget_drawn();
    }
    editor_state_->set_open(true);
}

void Editor::close_window() { editor_state_->set_open(false); }

bool Editor::run_frame(ImGuiContext& context, ParamEditHandle& edit_handle, float width, float height) {
    // Held for the whole pass. The mutex is not recursive, so nothing called from the update step
    // may call back into run_frame, refresh or open_window.
    std::lock_guard lock(user_state_mutex_);
    const CurrentContext current(context);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(width, height);
    // Written as a negation so that NaN is caught along with zero and negative values; ImGui
    // asserts on a step that is not positive once the first frame is past.
    if (!(io.DeltaTime > 0.0f)) {
        io.DeltaTime = editor_frame_period_seconds;
    }

    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("veltrane", nullptr, root_window_flags);
    const bool redraw = update_(history_, edit_handle);
    ImGui::End();
    ImGui::Render();
    return redraw;
}

// Leaves the record of the last pass alone, so a difference keeps being reported on later calls
// until a pass draws it or the values return to what was drawn.
bool Editor::refresh(const ParamEditHandle& edit_handle) {
    std::lock_guard lock(user_state_mutex_);
    return update_.refresh(history_, edit_handle);
}

Editor::UpdateStep::UpdateStep(std::shared_ptr<VeltraneParams> params, ScopeConsumer scope_consumer)
    : params_(std::move(params)), scope_consumer_(std::move(scope_consumer)) {}

Editor::DrawnValues Editor::UpdateStep::drawn_values(const ParamEditHandle& edit_handle) const {
    const VeltraneParams& p = *params_;
    // The tooltips' display texts follow the current values, the arcs the base values.
    return {
        std::bit_cast<std::uint32_t>(shown_normalized(p.gain, edit_handle)),
        std::bit_cast<std::uint32_t>(shown_value(p.gain, edit_handle)),
        std::bit_cast<std::uint32_t>(shown_normalized(p.clip_amount, edit_handle)),
        std::bit_cast<std::uint32_t>(shown_value(p.clip_amount, edit_handle)),
        std::bit_cast<std::uint32_t>(shown_normalized(p.softness, edit_handle)),
        std::bit_cast<std::uint32_t>(shown_value(p.softness, edit_handle)),
    };
}

void Editor::UpdateStep::drain(std::vector<ScopeFrame>& history) {
    scope_consumer_.drain_into(history);
    trim_history(history);
}

bool Editor::UpdateStep::history_changed(const std::vector<ScopeFrame>& history) const noexcept {
    // Bits, not values: NaN frames compare equal to themselves.
    return !drawn_history_valid_ || history.size() != drawn_history_.size() ||
           (!history.empty() &&
            std::memcmp(history.data(), drawn_history_.data(), history.size() * sizeof(ScopeFrame)) != 0);
}

bool Editor::UpdateStep::refresh(std::vector<ScopeFrame>& history, const ParamEditHandle& edit_handle) {
    drain(history);
    // An empty last_drawn_ differs from any set of values, so the result is true after
    // forget_drawn.
    return history_changed(history) || last_drawn_ != drawn_values(edit_handle);
}

bool Editor::UpdateStep::operator()(std::vector<ScopeFrame>& history, ParamEditHandle& edit_handle) {
    drain(history);
    // Has to be computed before the copy below, which makes both histories equal. The copy is
    // needed because refresh goes on changing the live history between passes.
    const bool new_frames = history_changed(history);
    if (new_frames) {
        drawn_history_.assign(history.begin(), history.end());
        drawn_history_valid_ = true;
    }

    VeltraneParams& p = *params_;
    // Threshold and softness are read before the knobs handle input, so an edit made in this pass
    // reaches them in the next one.
    const float threshold = decibels_to_gain(shown_value(p.clip_amount, edit_handle));
    const float softness = shown_value(p.softness, edit_handle);
    const DrawnValues drawn = drawn_values(edit_handle);
    const bool values_changed = last_drawn_ != drawn;
    // Recorded before the knobs run: if a drag then changes a value, the next comparison sees the
    // difference and asks for a further pass.
    last_drawn_ = drawn;

    Knob<ParamKnobValue> gain{ParamKnobValue(p.gain, edit_handle), editor_knob_diameter};
    Knob<ParamKnobValue> clip{ParamKnobValue(p.clip_amount, edit_handle), editor_knob_diameter};
    Knob<ParamKnobValue> soft{ParamKnobValue(p.softness, edit_handle), editor_knob_diameter};
    // A size of zero on both axes fills the rest of the root window. EndChild is required even
    // when BeginChild returns false, so it stays outside the condition.
    if (ImGui::BeginChild("content", ImVec2(0.0f, 0.0f), false, content_flags)) {
        build_ui(history, threshold, softness, gain, clip, soft);
    }
    ImGui::EndChild();
    return new_frames || values_changed;
}

} // namespace veltrane
