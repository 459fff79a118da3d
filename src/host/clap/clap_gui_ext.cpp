/*
 * Serves the host's editor window calls: the tables at the end turn each C callback into a
 * ClapInstance method. gui_create only checks the request; gui_set_parent opens the shell and then
 * start_frame_rhythm finds it main-thread time, from the shell's own timer, a host timer or a
 * pacer thread. Ticks come back through on_timer or run_paced_frame, window events through on_fd.
 * window_mutex_ guards which window is open and editor_mutex_ the editor; where both are held,
 * window_mutex_ is taken first. gui_destroy detaches the window and stops its rhythm before the
 * shell goes away.
 */
#include "editor/shell/display_scale.h"
#include "editor/shell/window_shell.h"
#include "host/clap/clap_extensions.h"
#include "host/clap/clap_instance.h"
#include "host/log.h"
#include "host/thread_name.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <optional>
#include <thread>
#include <utility>

namespace veltrane {
namespace {

constexpr std::uint32_t frame_period_ms = 15;
// The added 0.5 rounds to the nearest millisecond before the cast truncates: 0.015 s gives 15.5,
// then 15. Changing one of the two periods alone stops the build.
static_assert(frame_period_ms == static_cast<std::uint32_t>(editor_frame_period_seconds * 1000.0f + 0.5f));

// A size in points as the host's pixels at `scale`: rounded, halves away from
// zero, limited to what a uint32_t holds.
std::uint32_t host_pixels(float points, float scale) {
    // For example, 333 points at scale 1.5 are 499.5, which becomes 500 pixels.
    const double rounded = std::round(static_cast<double>(points) * scale);
    // Written as a negated comparison so that NaN lands here too, along with zero and negative
    // sizes.
    if (!(rounded > 0.0)) {
        return 0;
    }
    constexpr double largest = std::numeric_limits<std::uint32_t>::max();
    // The limit is tested before the cast because converting an out-of-range double to an integer
    // is undefined.
    return rounded >= largest ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(rounded);
}

// The one window API this build embeds in and advertises.
const char* native_window_api() noexcept {
    switch (window_shell_parent_kind()) {
    case ParentWindow::Kind::cocoa: return CLAP_WINDOW_API_COCOA;
    case ParentWindow::Kind::win32: return CLAP_WINDOW_API_WIN32;
    case ParentWindow::Kind::x11: break;
    }
    return CLAP_WINDOW_API_X11;
}

// The host's parent as the shell takes it; none for another API or a null view.
std::optional<ParentWindow> parent_of(const clap_window_t& window) {
    // The name is compared by content, since the host may pass its own copy of the string.
    if (window.api == nullptr || std::strcmp(window.api, native_window_api()) != 0) {
        return std::nullopt;
    }
    if (window_shell_parent_kind() == ParentWindow::Kind::cocoa) {
        if (window.cocoa == nullptr) {
            return std::nullopt;
        }
        return ParentWindow{ParentWindow::Kind::cocoa, reinterpret_cast<std::uintptr_t>(window.cocoa)};
    }
    if (window_shell_parent_kind() == ParentWindow::Kind::win32) {
        if (window.win32 == nullptr) {
            return std::nullopt;
        }
        return ParentWindow{ParentWindow::Kind::win32, reinterpret_cast<std::uintptr_t>(window.win32)};
    }
    // An X11 window is a number rather than a pointer, so it is converted by value.
    return ParentWindow{ParentWindow::Kind::x11, static_cast<std::uintptr_t>(window.x11)};
}

// The editor's edits as CLAP gesture and value events. Keeps the instance alive
// while the window that owns it is open. [main-thread]
class ClapEditHandle final : public ParamEditHandle {
public:
    explicit ClapEditHandle(std::shared_ptr<ClapInstance> instance) : instance_(std::move(instance)) {}

    void begin_edit(const FloatParameter& param) override { queue(param, ParamEditEvent::Kind::begin_gesture, 0.0); }
    void set_normalized(const FloatParameter& param, float normalized) override {
        queue(param, ParamEditEvent::Kind::set_value, static_cast<double>(normalized));
    }
    void end_edit(const FloatParameter& param) override { queue(param, ParamEditEvent::Kind::end_gesture, 0.0); }

private:
    // Finds the table entry for the parameter object and passes on its hash; a parameter that is
    // not in the table is dropped silently.
    void queue(const FloatParameter& param, ParamEditEvent::Kind kind, double value) {
        if (const ParamTable::Entry* entry = instance_->core().table().by_param(param)) {
            instance_->edit_from_editor({kind, entry->hash, value});
        }
    }

    // This closes an ownership circle: the instance holds the window, the window this handle, and
    // the handle the instance. It is broken when gui_destroy moves the window out of the instance.
    std::shared_ptr<ClapInstance> instance_;
};

// For hosts without timer support: a thread that asks the host for a
// main-thread callback every frame period, where the frame then runs. Owned by
// the open window; stopped and joined when the window closes.
class CallbackPacer {
public:
    explicit CallbackPacer(const clap_host_t* host) : host_(host), thread_([this] { run(); }) {}
    ~CallbackPacer() {
        {
            // The flag changes under the mutex so that the thread cannot miss it between testing
            // the flag and going to sleep.
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        // The thread uses the members through this, so it must have ended before they are
        // destroyed.
        thread_.join();
    }
    CallbackPacer(const CallbackPacer&) = delete;
    CallbackPacer& operator=(const CallbackPacer&) = delete;

    // True once per period that passed since the last call. [main-thread]
    bool take_frame() noexcept { return frame_due_.exchange(false); }

private:
    void run() {
        name_current_thread("editor-pacer");
        std::unique_lock lock(mutex_);
        auto next = std::chrono::steady_clock::now();
        while (!stopping_) {
            // Counts on from the previous deadline instead of the current time, so a late wake-up
            // does not shift the later ones: the targets stay at 15, 30 and 45 ms after the start.
            next += std::chrono::milliseconds(frame_period_ms);
            // Returns true only when stopping; false means the deadline was reached, and spurious
            // wake-ups go back to waiting. The mutex is released during the wait.
            if (wake_.wait_until(lock, next, [this] { return stopping_; })) {
                break;
            }
            // Stored before the request, so that a callback arriving at once already finds its
            // frame due.
            frame_due_.store(true);
            host_->request_callback(host_);
        }
    }

    const clap_host_t* host_;
    std::atomic<bool> frame_due_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_; // last: starts once the members above exist
};

} // namespace

// The window handle of a CLAP instance: the shell and how its frame routine
// gets main-thread time. Fields other than the shell are written only on the
// main thread by start_frame_rhythm and stop_frame_rhythm.
class ClapEditorWindow {
public:
    explicit ClapEditorWindow(std::unique_ptr<WindowShell> opened) : shell(std::move(opened)) {}

    // Never replaced during the window's life, so whoever holds the window can use the shell
    // without window_mutex_.
    const std::unique_ptr<WindowShell> shell;
    // Set only after the host accepted the registration; while it is empty, on_timer matches no
    // timer to this window.
    std::optional<clap_id> timer_id;
    std::optional<int> watched_fd;
    std::unique_ptr<CallbackPacer> pacer;
};

// Returns a shared owner, so the window stays alive for the caller after the lock is released,
// even if gui_destroy runs meanwhile.
std::shared_ptr<ClapEditorWindow> ClapInstance::open_window() const {
    std::lock_guard lock(window_mutex_);
    return window_;
}

bool ClapInstance::gui_create(const char* api, bool is_floating) {
    if (is_floating || api == nullptr || std::strcmp(api, native_window_api()) != 0) {
        return false;
    }
    std::lock_guard lock(window_mutex_);
    // Nothing is opened yet, because the shell needs the parent that arrives with gui_set_parent.
    // A second create fails while a window is open.
    return window_ == nullptr;
}

void ClapInstance::gui_destroy() {
    std::shared_ptr<ClapEditorWindow> closing;
    {
        std::lock_guard lock(window_mutex_);
        // Only the detaching happens under the lock. The calls to the host and the shell's
        // destruction follow outside it, so a callback that asks for open_window does not block on
        // this mutex. With no window open the rest does nothing.
        closing = std::move(window_);
    }
    if (closing != nullptr) {
        // Must come while the shell still exists, because its event descriptor has to be
        // unregistered before the shell is destroyed.
        stop_frame_rhythm(*closing);
    }
}

bool ClapInstance::gui_set_scale(double scale) {
    const std::optional<float> valid = valid_display_scale(scale);
    if (!valid || !host_scale_applies(window_shell_parent_kind())) {
        log::debug("Refused the host's display scale " + std::to_string(scale));
        return false;
    }
    log::debug("The host's display scale is " + std::to_string(*valid));
    {
        // Kept in the editor even without a window, so that gui_set_parent can use it later. The
        // lock ends before open_window takes window_mutex_; holding both in this order could
        // deadlock with gui_set_parent and notify_editor.
        std::lock_guard lock(editor_mutex_);
        editor_->set_scale_factor(*valid);
    }
    const std::shared_ptr<ClapEditorWindow> window = open_window();
    if (window != nullptr && window->shell->display_scale() != *valid) {
        // The size in points stays the same but its pixel size does not, so the host is asked for
        // a new size. Its answer does not affect the result, as the scale has been applied either
        // way.
        window->shell->set_display_scale(*valid);
        (void)request_editor_resize();
    }
    return true;
}

float ClapInstance::gui_scale() const {
    const std::shared_ptr<ClapEditorWindow> window = open_window();
    std::optional<float> host_scale;
    {
        std::lock_guard lock(editor_mutex_);
        host_scale = editor_->scale_factor();
    }
    return reported_display_scale(window != nullptr ? window->shell.get() : nullptr, host_scale);
}

bool ClapInstance::gui_get_size(std::uint32_t& width, std::uint32_t& height) {
    // Taken before the lock below, because gui_scale locks editor_mutex_ itself.
    const float scale = gui_scale();
    EditorState::Size size{};
    {
        std::lock_guard lock(editor_mutex_);
        size = editor_->size();
    }
    // An editor of 800 by 500 points at scale 1.5 is reported as 1200 by 750 pixels.
    width = host_pixels(size.width, scale);
    height = host_pixels(size.height, scale);
    return true;
}

bool ClapInstance::gui_set_size(std::uint32_t width, std::uint32_t height) {
    // A host that confirms the size it was given loses nothing by a true.
    std::uint32_t own_width = 0;
    std::uint32_t own_height = 0;
    (void)gui_get_size(own_width, own_height);
    // Compared in pixels because rounding cannot be undone: 333 points at 1.5 are reported as 500
    // pixels, which would come back as 333.33 points and look like a new size.
    if (width == own_width && height == own_height) {
        return true;
    }
    const float scale = gui_scale();
    std::lock_guard lock(editor_mutex_);
    return editor_->set_size({static_cast<float>(width) / scale, static_cast<float>(height) / scale});
}

bool ClapInstance::gui_set_parent(const clap_window_t& window) {
    // Held from the check until window_ is set, so two calls cannot both open a shell.
    std::unique_lock window_lock(window_mutex_);
    if (window_ != nullptr) {
        return false;
    }
    // Each build embeds in its own platform's windows only.
    const std::optional<ParentWindow> parent = parent_of(window);
    if (!parent) {
        log::debug("Refused a parent window of the API " + log::quoted(window.api != nullptr ? window.api : ""));
        return false;
    }
    std::unique_ptr<WindowShell> shell;
    std::string error;
    {
        std::lock_guard editor_lock(editor_mutex_);
        // There is no shell to ask yet, so the scale is chosen from the host's stored value, if
        // any, and the parent window.
        const float scale = chosen_display_scale(editor_->scale_factor(), &*parent);
        shell = open_window_shell(*parent, editor_->size(), scale, editor_,
                                  std::make_unique<ClapEditHandle>(shared_from_this()), error);
    }
    if (shell == nullptr) {
        log::warn(error);
        return false;
    }
    auto opened = std::make_shared<ClapEditorWindow>(std::move(shell));
    window_ = opened;
    // Registering calls into the host, which may call back into methods that take window_mutex_.
    // The local pointer keeps the window alive meanwhile.
    window_lock.unlock();
    start_frame_rhythm(*opened);
    return true;
}

void ClapInstance::start_frame_rhythm(ClapEditorWindow& window) {
    if (window.shell->runs_own_frame_timer()) {
        return;
    }
    if (host_timer_support_ != nullptr && host_timer_support_->register_timer != nullptr) {
        clap_id id = CLAP_INVALID_ID;
        if (host_timer_support_->register_timer(host_, frame_period_ms, &id)) {
            window.timer_id = id;
        }
    }
    // Also reached when the host has timer support but refused this registration.
    if (!window.timer_id) {
        if (host_ != nullptr && host_->request_callback != nullptr) {
            window.pacer = std::make_unique<CallbackPacer>(host_);
        } else {
            log::warn("Host offers neither timers nor main-thread callbacks; the editor will not update");
        }
    }
    // Watched in addition to the timer or pacer, so that window events are handled as they arrive;
    // a negative value means there is nothing to watch.
    const int fd = window.shell->event_fd();
    if (fd >= 0 && host_posix_fd_support_ != nullptr && host_posix_fd_support_->register_fd != nullptr &&
        host_posix_fd_support_->register_fd(host_, fd, CLAP_POSIX_FD_READ)) {
        window.watched_fd = fd;
    }
}

void ClapInstance::stop_frame_rhythm(ClapEditorWindow& window) {
    // The id is set only after a call through host_timer_support_, so the table needs no null test
    // here; the same holds for the descriptor below.
    if (window.timer_id && host_timer_support_->unregister_timer != nullptr) {
        (void)host_timer_support_->unregister_timer(host_, *window.timer_id);
    }
    window.timer_id.reset();
    if (window.watched_fd && host_posix_fd_support_->unregister_fd != nullptr) {
        (void)host_posix_fd_support_->unregister_fd(host_, *window.watched_fd);
    }
    window.watched_fd.reset();
    // Joins the pacer thread, so it makes no callback request after this line.
    window.pacer.reset();
}

void ClapInstance::on_timer(clap_id timer_id) {
    // The host reports all timers through this one call, so the timer for unsent edits is told
    // apart from the frame timer by its id.
    if (unsent_edits_timer_ == timer_id) {
        tell_host_of_unsent_edits(std::chrono::steady_clock::now());
        return;
    }
    const std::shared_ptr<ClapEditorWindow> window = open_window();
    // A tick that arrives after the window closed, or for an id that is not its own, is ignored.
    if (window != nullptr && window->timer_id == timer_id) {
        window->shell->tick();
    }
}

void ClapInstance::on_fd(int fd, clap_posix_fd_flags_t flags) {
    const std::shared_ptr<ClapEditorWindow> window = open_window();
    if (window != nullptr && window->watched_fd == fd && (flags & CLAP_POSIX_FD_READ) != 0) {
        window->shell->process_events();
    }
}

void ClapInstance::run_paced_frame() {
    const std::shared_ptr<ClapEditorWindow> window = open_window();
    // The host's main-thread callback may come for other reasons, so a frame runs only if the
    // pacer marked one as due.
    if (window != nullptr && window->pacer != nullptr && window->pacer->take_frame()) {
        window->shell->tick();
        tell_host_of_unsent_edits(std::chrono::steady_clock::now());
    }
}

bool ClapInstance::request_editor_resize() {
    if (host_gui_ == nullptr || host_gui_->request_resize == nullptr) {
        return false;
    }
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    (void)gui_get_size(width, height);
    return host_gui_->request_resize(host_, width, height);
}

void ClapInstance::notify_editor(const HostTask& task) {
    // Held throughout, so the window cannot be detached while the editor is being told. Without a
    // window the task is dropped.
    std::lock_guard window_lock(window_mutex_);
    if (window_ == nullptr) {
        return;
    }
    std::lock_guard editor_lock(editor_mutex_);
    // Handled before the lookup, because this kind concerns no single parameter and its hash is
    // not used.
    if (task.kind == HostTask::Kind::all_values_changed) {
        editor_->param_values_changed();
        return;
    }
    const ParamTable::Entry* entry = core_.table().by_hash(task.hash);
    if (entry == nullptr) {
        return;
    }
    if (task.kind == HostTask::Kind::value_changed) {
        editor_->param_value_changed(entry->id, task.value);
    } else if (task.kind == HostTask::Kind::modulation_changed) {
        editor_->param_modulation_changed(entry->id, task.value);
    }
}

namespace {

bool gui_is_api_supported(const clap_plugin_t* p, const char* api, bool is_floating) noexcept {
    return ClapInstance::from(p) != nullptr && api != nullptr && !is_floating &&
           std::strcmp(api, native_window_api()) == 0;
}

bool gui_get_preferred_api(const clap_plugin_t* p, const char** api, bool* is_floating) noexcept {
    if (ClapInstance::from(p) == nullptr || api == nullptr || is_floating == nullptr) {
        return false;
    }
    *api = native_window_api();
    *is_floating = false;
    return true;
}

bool gui_create(const clap_plugin_t* p, const char* api, bool is_floating) noexcept {
    ClapInstance* self = ClapInstance::from(p);
    return self != nullptr && self->gui_create(api, is_floating);
}

void gui_destroy(const clap_plugin_t* p) noexcept {
    if (ClapInstance* self = ClapInstance::from(p)) {
        // An exception leaving a noexcept function ends the process, so whatever the method throws
        // stops here; the wrappers that return bool report false instead.
        try {
            self->gui_destroy();
        } catch (...) {
        }
    }
}

bool gui_set_scale(const clap_plugin_t* p, double scale) noexcept {
    ClapInstance* self = ClapInstance::from(p);
    if (self == nullptr) {
        return false;
    }
    try {
        return self->gui_set_scale(scale);
    } catch (...) {
        return false;
    }
}

bool gui_get_size(const clap_plugin_t* p, uint32_t* width, uint32_t* height) noexcept {
    ClapInstance* self = ClapInstance::from(p);
    if (self == nullptr || width == nullptr || height == nullptr) {
        return false;
    }
    return self->gui_get_size(*width, *height);
}

// The user cannot drag the editor to a new size; size changes start in the plug-in through
// request_editor_resize.
bool gui_can_resize(const clap_plugin_t*) noexcept { return false; }

bool gui_get_resize_hints(const clap_plugin_t*, clap_gui_resize_hints_t*) noexcept { return false; }

bool gui_adjust_size(const clap_plugin_t* p, uint32_t* width, uint32_t* height) noexcept {
    // Leaves the proposed size as it is; true only says that the arguments were usable.
    return ClapInstance::from(p) != nullptr && width != nullptr && height != nullptr;
}

bool gui_set_size(const clap_plugin_t* p, uint32_t width, uint32_t height) noexcept {
    ClapInstance* self = ClapInstance::from(p);
    return self != nullptr && self->gui_set_size(width, height);
}

bool gui_set_parent(const clap_plugin_t* p, const clap_window_t* window) noexcept {
    ClapInstance* self = ClapInstance::from(p);
    if (self == nullptr || window == nullptr) {
        return false;
    }
    try {
        return self->gui_set_parent(*window);
    } catch (...) {
        return false;
    }
}

bool gui_set_transient(const clap_plugin_t*, const clap_window_t*) noexcept { return false; }

void gui_suggest_title(const clap_plugin_t*, const char*) noexcept {}

// Opening and closing follow gui_set_parent and gui_destroy alone, so show and hide change nothing
// and report false.
bool gui_show(const clap_plugin_t*) noexcept { return false; }

bool gui_hide(const clap_plugin_t*) noexcept { return false; }

void timer_on_timer(const clap_plugin_t* p, clap_id timer_id) noexcept {
    if (ClapInstance* self = ClapInstance::from(p)) {
        try {
            self->on_timer(timer_id);
        } catch (...) {
        }
    }
}

void posix_fd_on_fd(const clap_plugin_t* p, int fd, clap_posix_fd_flags_t flags) noexcept {
    if (ClapInstance* self = ClapInstance::from(p)) {
        try {
            self->on_fd(fd, flags);
        } catch (...) {
        }
    }
}

} // namespace

// Filled by position, so the order must match clap_plugin_gui. The compiler would not notice
// swapped entries of the same type, such as get_size and adjust_size or show and hide.
const clap_plugin_gui_t clap_gui_extension = {
    gui_is_api_supported, gui_get_preferred_api, gui_create,     gui_destroy,     gui_set_scale,
    gui_get_size,         gui_can_resize,        gui_get_resize_hints, gui_adjust_size, gui_set_size,
    gui_set_parent,       gui_set_transient,     gui_suggest_title, gui_show,      gui_hide,
};

const clap_plugin_timer_support_t clap_timer_support_extension = {timer_on_timer};

const clap_plugin_posix_fd_support_t clap_posix_fd_support_extension = {posix_fd_on_fd};

} // namespace veltrane
