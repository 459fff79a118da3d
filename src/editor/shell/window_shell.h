#pragma once

#include "editor/editor.h"
#include "editor/param_edit_handle.h"
#include "editor/shell/frame_pacing.h"
#include "editor_state.h"

#include <cstdint>
#include <memory>
#include <string>

namespace veltrane {

// The host's window that the editor embeds in, as a plug-in format hands it over.
struct ParentWindow {
    enum class Kind { x11, cocoa, win32 };
    Kind kind = Kind::x11;
    std::uintptr_t handle = 0; // an X11 window id, an NSView* or an HWND
};

// The one kind of parent window this build's shell embeds in: X11 for the
// Linux build, Cocoa for macOS (and the GNUstep build that stands in for it),
// Win32 for Windows.
ParentWindow::Kind window_shell_parent_kind() noexcept;

// One open editor window: a child window with an OpenGL context inside the
// host's parent, through which the editor is drawn and receives pointer input.
// Destroying it closes the window: the editor's open flag drops, the graphics
// context, the window and the shell's own window-system connection go.
//
// The X11 shell has no event loop of its own: whoever hosts it calls tick every
// editor_frame_period_seconds and process_events when event_fd is readable.
// The Cocoa shell runs its own frame timer on the main run loop and receives
// its input from AppKit; the Win32 shell its own SetTimer on the main thread,
// with input from its window procedure. There tick only runs one frame at once.
//
// Every call belongs to the host's main thread. The shell takes none of the
// editor's locks itself; run_frame and open_window take the user-state lock.
class WindowShell {
public:
    virtual ~WindowShell() = default;

    // The frame routine, every editor_frame_period_seconds: reads pending
    // window-system events, then runs an editor frame and draws it as
    // FramePacing decides (only what may have changed, only pictures that did,
    // within the editor's share of the main thread). [main-thread]
    virtual void tick() = 0;
    // Reads pending window-system events into the editor's input without
    // running a frame; for hosts that watch event_fd. [main-thread]
    virtual void process_events() = 0;
    // The descriptor that becomes readable when window-system events arrive;
    // -1 when the shell has none to watch.
    virtual int event_fd() const noexcept = 0;
    // The shell's own child window (an X11 window id, its NSView* or its HWND).
    virtual std::uintptr_t native_handle() const noexcept = 0;
    // True when the shell runs tick by itself; the host binding then sets up
    // no timer for it.
    virtual bool runs_own_frame_timer() const noexcept = 0;
    // The passes and draws the frame routine ran so far.
    virtual FrameCounts frame_counts() const noexcept { return {}; }

    // Device pixels per point: the scale the window opened with or was last
    // given. Sizes reported to the host while the window is open use it.
    virtual float display_scale() const noexcept = 0;
    // Draws at a new scale from the next frame on: the child window becomes the
    // editor's size times `scale` in pixels, the fonts are rasterised anew at
    // that scale and pointer positions are turned back into points with it.
    // The host binding then asks the host to fit its parent window. A shell
    // whose platform scales by itself (Cocoa) ignores it. [main-thread]
    virtual void set_display_scale(float scale) = 0;
};

// The desktop's scale for windows inside `parent` (null: before there is a
// parent, for the default screen), used when the host gave none; 1 when the
// platform says nothing. X11: GDK_SCALE where set, otherwise the Xft.dpi
// resource / 96. Win32: the window's DPI / 96. Cocoa: 1, since AppKit maps
// points to pixels itself. Each platform's answer lives in a file of its own;
// chosen_display_scale (display_scale.h) checks it and weighs it against the
// host's. [main-thread]
float desktop_display_scale(const ParentWindow* parent) noexcept;

// Opens the editor's window inside `parent` at `size` points drawn at `scale`
// pixels per point (a window of size x scale pixels, fonts rasterised at that
// scale, pointer input turned back into points), with the graphics request of
// editor_window_settings, and runs the editor's build step. The caller chooses
// `scale` with chosen_display_scale.
// The shell keeps `editor` and `edit_handle` until it is destroyed. On failure
// nothing is left open, the editor's open flag stays false, the result is null
// and `error` holds one line saying why. [main-thread]
std::unique_ptr<WindowShell> open_window_shell(const ParentWindow& parent, EditorState::Size size, float scale,
                                               std::shared_ptr<Editor> editor,
                                               std::unique_ptr<ParamEditHandle> edit_handle, std::string& error);

} // namespace veltrane
