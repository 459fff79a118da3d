/*
 * Connects the host's view calls to a native window that shows the component's editor. attached
 * opens the window shell and removed closes it, while the editor itself belongs to the component
 * and keeps its size and scale between windows. Sizes cross this boundary as host pixels and are
 * kept as points, with the display scale converting between them. Where the window has no frame
 * timer of its own, the host's run loop, reached through the frame, drives ticks and window
 * events. The window mutex guards the shell pointer and the editor mutex guards the editor; code
 * that needs both takes the window mutex first.
 */
#include "host/vst3/vst3_editor_view.h"

#include "editor/shell/display_scale.h"
#include "host/log.h"
#include "host/vst3/vst3_component.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace veltrane::vst3 {
namespace {

// At 15 ms the host's timer asks for about 66 ticks a second.
constexpr Linux::TimerInterval frame_period_ms = 15;

// The editor's keys are ImGui's; VST3 codes without an ImGui key map to none.
std::optional<ImGuiKey> editor_key(int16 key_code) {
    // A code that maps to none makes key return kResultFalse, which tells the host that the key
    // was not handled.
    switch (key_code) {
    case KEY_BACK: return ImGuiKey_Backspace;
    case KEY_TAB: return ImGuiKey_Tab;
    case KEY_RETURN: return ImGuiKey_Enter;
    case KEY_ESCAPE: return ImGuiKey_Escape;
    case KEY_SPACE: return ImGuiKey_Space;
    case KEY_END: return ImGuiKey_End;
    case KEY_HOME: return ImGuiKey_Home;
    case KEY_LEFT: return ImGuiKey_LeftArrow;
    case KEY_UP: return ImGuiKey_UpArrow;
    case KEY_RIGHT: return ImGuiKey_RightArrow;
    case KEY_DOWN: return ImGuiKey_DownArrow;
    case KEY_PAGEUP: return ImGuiKey_PageUp;
    case KEY_PAGEDOWN: return ImGuiKey_PageDown;
    case KEY_ENTER: return ImGuiKey_KeyPadEnter;
    case KEY_INSERT: return ImGuiKey_Insert;
    case KEY_DELETE: return ImGuiKey_Delete;
    default: return std::nullopt;
    }
}

// The one platform type this build embeds in and advertises.
FIDString native_platform_type() noexcept {
    // The x11 case leaves the switch for the return below it, so the function still returns a
    // string if the kind holds no listed value.
    switch (window_shell_parent_kind()) {
    case ParentWindow::Kind::cocoa: return kPlatformTypeNSView;
    case ParentWindow::Kind::win32: return kPlatformTypeHWND;
    case ParentWindow::Kind::x11: break;
    }
    return kPlatformTypeX11EmbedWindowID;
}

// A size in points as the host's pixels at `scale`: rounded, halves away from
// zero, limited to the signed 32-bit range.
int32 host_pixels(float points, float scale) {
    // The product is taken in double because float cannot hold the largest int32 exactly, which
    // would spoil the clamp below. For example, 101 points at scale 1.5 give 151.5 and become 152
    // pixels.
    const double rounded = std::round(static_cast<double>(points) * scale);
    constexpr double largest = std::numeric_limits<int32>::max();
    constexpr double smallest = std::numeric_limits<int32>::min();
    // NaN passes through clamp unchanged, and converting it to an integer is undefined, so it
    // becomes 0 here.
    if (std::isnan(rounded)) {
        return 0;
    }
    return static_cast<int32>(std::clamp(rounded, smallest, largest));
}

// The editor's edits through the component's handler, for as long as the
// window that owns it is open.
class ViewEditHandle final : public ParamEditHandle {
public:
    // The window's edit handle holds its own reference, so the component cannot go away while a
    // window could still send edits. The calls below pass straight on to the component's one edit
    // handle.
    explicit ViewEditHandle(Vst3Component& component) : component_(component) { component_.addRef(); }
    ~ViewEditHandle() override { component_.release(); }
    ViewEditHandle(const ViewEditHandle&) = delete;
    ViewEditHandle& operator=(const ViewEditHandle&) = delete;

    void begin_edit(const FloatParameter& param) override { component_.edit_handle().begin_edit(param); }
    void set_normalized(const FloatParameter& param, float normalized) override {
        component_.edit_handle().set_normalized(param, normalized);
    }
    void end_edit(const FloatParameter& param) override { component_.edit_handle().end_edit(param); }

private:
    Vst3Component& component_;
};

} // namespace

// The view owns a reference to the component, but the component keeps only a plain pointer back,
// so the two do not keep each other alive.
Vst3EditorView::Vst3EditorView(Vst3Component& component) : component_(component) { component_.addRef(); }

Vst3EditorView::~Vst3EditorView() {
    // A host that releases the view without removed: the window and the run
    // loop registrations go with it.
    if (open_shell() != nullptr) {
        (void)removed();
    }
    if (frame_ != nullptr) {
        frame_->release();
    }
    // The component must drop its pointer to this view before the reference is given up, since
    // that release may destroy the component.
    component_.forget_view(this);
    component_.release();
}

tresult Vst3EditorView::queryInterface(const TUID interface_id, void** obj) noexcept {
    if (obj == nullptr) {
        return kInvalidArgument;
    }
    void* found = nullptr;
    if (iid_equal(interface_id, FUnknown::iid) || iid_equal(interface_id, IPlugView::iid)) {
        // The cast picks the base whose table the caller will use. FUnknown is answered through
        // IPlugView as well, so asking for it gives the same pointer each time.
        found = static_cast<IPlugView*>(this);
    } else if (iid_equal(interface_id, IPlugViewContentScaleSupport::iid)) {
        found = static_cast<IPlugViewContentScaleSupport*>(this);
    }
    *obj = found;
    if (found == nullptr) {
        return kNoInterface;
    }
    addRef();
    return kResultOk;
}

uint32 Vst3EditorView::addRef() noexcept { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32 Vst3EditorView::release() noexcept {
    // The count is kept in a local because the member is gone after the delete. Acquire-release
    // ordering makes writes by earlier holders visible to the thread that destroys the view.
    const uint32 left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        delete this;
    }
    return left;
}

tresult Vst3EditorView::isPlatformTypeSupported(FIDString type) noexcept {
    // The null test comes first because strcmp needs a valid string.
    return type != nullptr && std::strcmp(type, native_platform_type()) == 0 ? kResultTrue : kResultFalse;
}

tresult Vst3EditorView::attached(void* parent, FIDString type) noexcept {
    if (parent == nullptr) {
        return kInvalidArgument;
    }
    try {
        std::unique_lock window_lock(window_mutex_);
        // A view holds one window at a time; a second attached before removed is refused and
        // leaves the first window as it was.
        if (shell_ != nullptr) {
            return kResultFalse;
        }
        // Each build embeds in its own platform's windows only.
        if (type == nullptr || std::strcmp(type, native_platform_type()) != 0) {
            log::debug("Refused a parent view of the platform type " + log::quoted(type != nullptr ? type : ""));
            return kInvalidArgument;
        }
        std::unique_ptr<WindowShell> shell;
        std::string error;
        {
            // The editor mutex is taken inside the window mutex and held only while the scale is
            // chosen and the shell is opened, because both read the shared editor.
            std::lock_guard editor_lock(component_.editor_mutex());
            const ParentWindow parent_window{window_shell_parent_kind(), reinterpret_cast<std::uintptr_t>(parent)};
            const float scale = chosen_display_scale(component_.editor()->scale_factor(), &parent_window);
            shell = open_window_shell(parent_window, component_.editor()->size(), scale, component_.editor(),
                                      std::make_unique<ViewEditHandle>(component_), error);
        }
        if (shell == nullptr) {
            log::warn(error);
            return kResultFalse;
        }
        shell_ = std::move(shell);
        // register_with_run_loop calls open_shell, which locks this same non-recursive mutex, so
        // keeping the lock here would deadlock.
        window_lock.unlock();
        component_.set_editor_open(true);
        register_with_run_loop();
        return kResultOk;
    } catch (...) {
        return kInternalError;
    }
}

tresult Vst3EditorView::removed() noexcept {
    std::shared_ptr<WindowShell> closing;
    {
        std::lock_guard lock(window_mutex_);
        // Moving the shell out under the lock makes open_shell return null at once, so a timer or
        // event callback that arrives during the teardown finds no window. It also lets the window
        // be destroyed without the mutex held.
        closing = std::move(shell_);
    }
    if (closing == nullptr) {
        return kResultFalse;
    }
    component_.set_editor_open(false);
    // The run loop must stop watching the window's descriptor before the shell that supplied it is
    // let go.
    unregister_from_run_loop();
    closing.reset();
    return kResultOk;
}

tresult Vst3EditorView::onWheel(float) noexcept { return kNotImplemented; }

tresult Vst3EditorView::onKeyDown(char16, int16 key_code, int16 modifiers) noexcept {
    return key(key_code, modifiers, true);
}

tresult Vst3EditorView::onKeyUp(char16, int16 key_code, int16 modifiers) noexcept {
    return key(key_code, modifiers, false);
}

tresult Vst3EditorView::key(int16 key_code, int16, bool down) noexcept {
    // Only codes 1 to 77 can name a key in the table. Characters arrive from 128 up, such as 145
    // for 'A', and are turned down here without taking the editor lock.
    if (key_code < VKEY_FIRST_CODE || key_code > VKEY_LAST_CODE) {
        return kResultFalse;
    }
    const std::optional<ImGuiKey> mapped = editor_key(key_code);
    if (!mapped) {
        return kResultFalse;
    }
    std::lock_guard lock(component_.editor_mutex());
    return component_.editor()->key_event(*mapped, down) ? kResultTrue : kResultFalse;
}

tresult Vst3EditorView::getSize(ViewRect* size) noexcept {
    if (size == nullptr) {
        return kInvalidArgument;
    }
    *size = editor_rect();
    return kResultOk;
}

tresult Vst3EditorView::onSize(ViewRect* new_size) noexcept {
    if (new_size == nullptr) {
        return kInvalidArgument;
    }
    // The subtraction is done in 64 bits because two int32 edges can lie further apart than int32
    // can hold, for instance right at 2147483647 and left at -1.
    const int64 width = static_cast<int64>(new_size->right) - new_size->left;
    const int64 height = static_cast<int64>(new_size->bottom) - new_size->top;
    if (width < 1 || height < 1) {
        return kResultFalse;
    }
    try {
        // A host that confirms the size it was given loses nothing by a yes.
        const ViewRect own = editor_rect();
        // The comparison works on sizes because editor_rect starts at 0, 0. It also avoids
        // rounding drift: 601 points at scale 1.5 are reported as 902 pixels, and dividing 902 by
        // 1.5 would ask for about 601.33 points.
        if (width == own.right && height == own.bottom) {
            return kResultOk;
        }
        // display_scale locks the editor mutex itself, so it has to be called before the lock
        // below.
        const float scale = display_scale();
        std::lock_guard lock(component_.editor_mutex());
        // The host's pixels go back to points here: a width of 900 at scale 1.5 asks for 600.
        const EditorState::Size asked{static_cast<float>(width) / scale, static_cast<float>(height) / scale};
        return component_.editor()->set_size(asked) ? kResultOk : kResultFalse;
    } catch (...) {
        return kInternalError;
    }
}

tresult Vst3EditorView::onFocus(TBool) noexcept { return kNotImplemented; }

tresult Vst3EditorView::setFrame(IPlugFrame* frame) noexcept {
    // The old run loop came from the old frame, so the registrations are dropped before the frame
    // changes and made again through the new one if a window is open. This also serves a host that
    // sets the frame after attached. A null frame leaves the view unregistered.
    const bool open = open_shell() != nullptr;
    unregister_from_run_loop();
    if (frame != nullptr) {
        // The new reference is taken before the old one is released, so passing the current frame
        // again cannot drop its count to zero in between.
        frame->addRef();
    }
    if (frame_ != nullptr) {
        frame_->release();
    }
    frame_ = frame;
    if (open) {
        register_with_run_loop();
    }
    return kResultOk;
}

tresult Vst3EditorView::canResize() noexcept { return kResultFalse; }

tresult Vst3EditorView::checkSizeConstraint(ViewRect* rect) noexcept {
    if (rect == nullptr) {
        return kInvalidArgument;
    }
    const int64 width = static_cast<int64>(rect->right) - rect->left;
    const int64 height = static_cast<int64>(rect->bottom) - rect->top;
    return width > 0 && height > 0 ? kResultOk : kResultFalse;
}

tresult Vst3EditorView::setContentScaleFactor(float factor) noexcept {
    if (!host_scale_applies(window_shell_parent_kind())) {
        return kResultFalse;
    }
    const std::optional<float> valid = valid_display_scale(factor);
    if (!valid) {
        log::debug("Refused the host's content scale factor " + std::to_string(factor));
        return kInvalidArgument;
    }
    try {
        log::debug("The host's content scale factor is " + std::to_string(*valid));
        {
            std::lock_guard lock(component_.editor_mutex());
            // The factor is stored even when no window is open, and attached reads it when it
            // chooses the scale for the next one.
            component_.editor()->set_scale_factor(*valid);
        }
        const std::shared_ptr<WindowShell> shell = open_shell();
        // A repeated factor causes no second resize. The editor lock has ended by this point
        // because request_resize takes it again through editor_rect.
        if (shell != nullptr && shell->display_scale() != *valid) {
            shell->set_display_scale(*valid);
            request_resize();
        }
        return kResultOk;
    } catch (...) {
        return kInternalError;
    }
}

void Vst3EditorView::request_resize() noexcept {
    if (frame_ == nullptr) {
        return;
    }
    // The frame may call onSize before resizeView returns, so no lock may be held across that
    // call. An onSize with this same rect matches the editor's own size and is accepted without a
    // change.
    ViewRect rect = editor_rect();
    (void)frame_->resizeView(this, &rect);
}

float Vst3EditorView::display_scale() const {
    // open_shell returns with the window mutex already released, so the two mutexes are taken one
    // after the other and not nested. The shared pointer keeps the shell alive until the scale has
    // been read.
    const std::shared_ptr<WindowShell> shell = open_shell();
    std::optional<float> host_scale;
    {
        std::lock_guard lock(component_.editor_mutex());
        host_scale = component_.editor()->scale_factor();
    }
    return reported_display_scale(shell.get(), host_scale);
}

ViewRect Vst3EditorView::editor_rect() const {
    const float scale = display_scale();
    EditorState::Size size{};
    {
        std::lock_guard lock(component_.editor_mutex());
        size = component_.editor()->size();
    }
    return ViewRect{0, 0, host_pixels(size.width, scale), host_pixels(size.height, scale)};
}

std::shared_ptr<WindowShell> Vst3EditorView::open_shell() const {
    std::lock_guard lock(window_mutex_);
    return shell_;
}

void Vst3EditorView::register_with_run_loop() {
    const std::shared_ptr<WindowShell> shell = open_shell();
    // Calling this again is harmless: a run loop already held ends it here. So does a missing
    // frame, which setFrame can make good later by calling it again.
    if (frame_ == nullptr || run_loop_ != nullptr || shell == nullptr || shell->runs_own_frame_timer()) {
        return;
    }
    void* found = nullptr;
    if (frame_->queryInterface(Linux::IRunLoop::iid, &found) != kResultOk || found == nullptr) {
        log::warn("The host's frame offers no run loop; the editor will not update");
        return;
    }
    // The reference that queryInterface handed over is kept in run_loop_ and released by
    // unregister_from_run_loop.
    run_loop_ = static_cast<Linux::IRunLoop*>(found);
    // The timer and the event handler are recorded separately, so that only a registration the
    // host accepted is undone later. The cast matters because the client has two interface bases,
    // and unregistering must pass the same pointer.
    timer_registered_ =
        run_loop_->registerTimer(static_cast<Linux::ITimerHandler*>(&run_loop_client_), frame_period_ms) == kResultOk;
    const int fd = shell->event_fd();
    // A negative descriptor means there is nothing to watch, and the timer alone then drives the
    // editor.
    handler_registered_ =
        fd >= 0 &&
        run_loop_->registerEventHandler(static_cast<Linux::IEventHandler*>(&run_loop_client_), fd) == kResultOk;
}

void Vst3EditorView::unregister_from_run_loop() noexcept {
    if (run_loop_ == nullptr) {
        return;
    }
    if (timer_registered_) {
        (void)run_loop_->unregisterTimer(static_cast<Linux::ITimerHandler*>(&run_loop_client_));
    }
    if (handler_registered_) {
        (void)run_loop_->unregisterEventHandler(static_cast<Linux::IEventHandler*>(&run_loop_client_));
    }
    timer_registered_ = false;
    handler_registered_ = false;
    run_loop_->release();
    // Null marks the view as unregistered, which makes a second call do nothing and lets
    // register_with_run_loop start afresh.
    run_loop_ = nullptr;
}

tresult Vst3EditorView::RunLoopClient::queryInterface(const TUID interface_id, void** obj) noexcept {
    if (obj == nullptr) {
        return kInvalidArgument;
    }
    void* found = nullptr;
    if (iid_equal(interface_id, FUnknown::iid) || iid_equal(interface_id, Linux::IEventHandler::iid)) {
        // The client reaches FUnknown through both handler interfaces, so one path has to be
        // chosen. Using the event handler for it keeps the identity pointer the same on each
        // query.
        found = static_cast<Linux::IEventHandler*>(this);
    } else if (iid_equal(interface_id, Linux::ITimerHandler::iid)) {
        found = static_cast<Linux::ITimerHandler*>(this);
    }
    *obj = found;
    if (found == nullptr) {
        return kNoInterface;
    }
    addRef();
    return kResultOk;
}

void Vst3EditorView::RunLoopClient::onFDIsSet(Linux::FileDescriptor fd) noexcept {
    const std::shared_ptr<WindowShell> shell = view_.open_shell();
    // A late event for an earlier window's descriptor is ignored unless the number matches the
    // current window's. The local shared pointer keeps the shell alive if handling the events
    // leads to removed.
    if (shell != nullptr && shell->event_fd() == fd) {
        try {
            shell->process_events();
        } catch (...) {
        }
    }
}

void Vst3EditorView::RunLoopClient::onTimer() noexcept {
    // The run loop is the component's way onto the main thread: tasks that
    // other threads posted run here too.
    view_.component_.run_pending_tasks();
    // The shell is fetched after the tasks have run, so a window closed by one of them is not
    // ticked. Exceptions are swallowed because one leaving this noexcept callback would end the
    // host's process.
    if (const std::shared_ptr<WindowShell> shell = view_.open_shell()) {
        try {
            shell->tick();
        } catch (...) {
        }
    }
}

} // namespace veltrane::vst3
