#pragma once

#include "editor/param_edit_handle.h"
#include "editor_state.h"
#include "scope/channel.h"
#include "scope/scope_frame.h"
#include "veltrane_params.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

struct ImGuiContext;

namespace veltrane {

// What the window shell asks of the platform for the editor's window.
struct EditorWindowSettings {
    std::string_view title;
    int gl_major_version;
    int gl_minor_version;
    bool gl_core_profile;
    int red_bits;
    int green_bits;
    int blue_bits;
    int alpha_bits;
    int depth_bits;
    int stencil_bits;
    int samples; // 0: no multisampling
    bool srgb_framebuffer; // requested; a shell may ignore it
    bool double_buffered;
    int swap_interval; // 0: no vertical sync
};

inline constexpr EditorWindowSettings editor_window_settings{
    "veltrane", 3, 2, true, 8, 8, 8, 8, 24, 8, 0, true, true, 0,
};

// The shell's frame timer period.
inline constexpr float editor_frame_period_seconds = 0.015f;
inline constexpr float editor_knob_diameter = 48.0f;

// An ImGui context set up for the editor: theme, the two embedded fonts
// rasterised at `display_scale` pixels per point with the atlas already built
// (a renderer backend only uploads it), no ini or log file. Keyboard navigation (ImGuiConfigFlags_NavEnableKeyboard) is the shell's
// to turn on once it fills io.KeyMap; ImGui asserts on it otherwise. The
// current context is left as it was.
// [main-thread]
ImGuiContext* create_editor_context(float display_scale = 1.0f);
// Rasterises the fonts of a context from create_editor_context anew at
// `display_scale`; the renderer backend must upload the atlas again. The
// current context is left as it was. [main-thread]
void rescale_editor_context(ImGuiContext& context, float display_scale);
// Null is ignored. [main-thread]
void destroy_editor_context(ImGuiContext* context) noexcept;

// The editor object of one plug-in instance. The host binding creates it once
// and keeps it for the instance's life; the window shell opens and closes
// windows from it and calls run_frame on every timer tick. The frame history
// and the scope consumer stay across windows.
//
// Shell sequence for one window:
//   open_window(); context = create_editor_context(scale); backend init (the OpenGL3
//   backend sets ImGuiBackendFlags_RendererHasVtxOffset, which the scope needs);
//   every 15 ms: refresh(handle); when FramePacing says a pass is due, feed io
//   (mouse in points, keys, DeltaTime, DisplayFramebufferScale = scale),
//   run_frame(*context, handle, pixel width / scale, pixel height / scale),
//   and when FramePacing says the draw data is to be drawn: clear to opaque
//   black, render ImGui::GetDrawData(), swap. On close: backend shutdown,
//   destroy_editor_context(context); close_window().
class Editor {
public:
    static std::shared_ptr<Editor> create(std::shared_ptr<VeltraneParams> params, ScopeConsumer scope_consumer,
                                          std::shared_ptr<EditorState> editor_state);

    Editor(std::shared_ptr<VeltraneParams> params, ScopeConsumer scope_consumer,
           std::shared_ptr<EditorState> editor_state);

    // Answers to the host binding. [main-thread] unless noted
    EditorState::Size size() const; // [any thread]
    bool set_size(EditorState::Size requested) noexcept; // refused: false, size unchanged
    bool can_resize() const noexcept { return false; }
    // The host's display scale, already checked (valid_display_scale); the
    // binding passes it on to an open window. Kept for windows opened later.
    void set_scale_factor(float scale);
    std::optional<float> scale_factor() const; // [any thread]
    // The editor reads every value each frame, so these notices change nothing.
    void param_value_changed(std::string_view, float) noexcept {}
    void param_modulation_changed(std::string_view, float) noexcept {}
    void param_values_changed() noexcept {}
    bool key_event(int, bool) noexcept { return false; } // keys are not taken
    const EditorWindowSettings& window_settings() const noexcept { return editor_window_settings; }

    // Window lifecycle, called by the shell. open_window runs the build step
    // under the user-state lock and sets the open flag; close_window clears it.
    void open_window();
    void close_window();

    // One frame tick: takes the user-state lock, makes `context` current (and
    // restores the previous one after), sets DisplaySize to width x height
    // points, runs NewFrame, a borderless unpadded window over the whole
    // display with the update step in it, and Render. ImGui::GetDrawData() is
    // then ready for the renderer. Returns true when a value the editor draws
    // or the scope history changed since the previous frame (and on the first
    // frame of a window); input-driven redraws are left to the shell.
    bool run_frame(ImGuiContext& context, ParamEditHandle& edit_handle, float width, float height);

    // Between passes: drains the scope ring into the history, as the update
    // step does, so that a frame routine that skips passes keeps the history
    // whole. True when the next pass would draw other frames or values than
    // the last pass did, which a still picture (no audio, or silence filling
    // a history that already holds nothing else) never does. `edit_handle`:
    // the one the passes get, for the values the host holds.
    bool refresh(const ParamEditHandle& edit_handle);

private:
    // Every parameter value that reaches the screen, as bits so that NaN compares equal to itself.
    using DrawnValues = std::array<std::uint32_t, 6>;

    class UpdateStep {
    public:
        UpdateStep(std::shared_ptr<VeltraneParams> params, ScopeConsumer scope_consumer);
        // Runs inside an ImGui window with the user-state lock held. Returns whether a redraw is due.
        bool operator()(std::vector<ScopeFrame>& history, ParamEditHandle& edit_handle);
        // Drains and trims; whether the history or a drawn value differs from the last pass's.
        bool refresh(std::vector<ScopeFrame>& history, const ParamEditHandle& edit_handle);
        void forget_drawn() noexcept {
            last_drawn_.reset();
            drawn_history_valid_ = false;
        }

    private:
        DrawnValues drawn_values(const ParamEditHandle& edit_handle) const;
        void drain(std::vector<ScopeFrame>& history);
        bool history_changed(const std::vector<ScopeFrame>& history) const noexcept;

        std::shared_ptr<VeltraneParams> params_;
        ScopeConsumer scope_consumer_;
        std::optional<DrawnValues> last_drawn_;
        std::vector<ScopeFrame> drawn_history_; // the frames the last pass drew
        bool drawn_history_valid_ = false;
    };

    void build() {}

    std::shared_ptr<EditorState> editor_state_;
    std::mutex user_state_mutex_; // guards history_ and update_; taken before the ScopeConsumer's mutex
    std::vector<ScopeFrame> history_;
    UpdateStep update_;
};

} // namespace veltrane
