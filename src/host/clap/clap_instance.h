#pragma once

#include "host/clap/clap_abi_core.h"
#include "host/clap/clap_abi_events.h"
#include "host/clap/clap_abi_gui.h"
#include "host/clap/clap_abi_latency.h"
#include "host/clap/clap_abi_params.h"
#include "host/clap/clap_abi_posix_fd_support.h"
#include "host/clap/clap_abi_process.h"
#include "host/clap/clap_abi_state.h"
#include "host/clap/clap_abi_thread_check.h"
#include "host/clap/clap_abi_timer_support.h"
#include "host/clap/clap_abi_track_info.h"
#include "host/clap/clap_abi_voice_info.h"
#include "editor/editor.h"
#include "host/instance_core.h"

#include <atomic_queue/atomic_queue.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace veltrane {

// An edit made in the editor, waiting to be sent to the host as a CLAP event.
struct ParamEditEvent {
    enum class Kind : std::uint8_t { begin_gesture, set_value, end_gesture };
    Kind kind = Kind::begin_gesture;
    std::uint32_t hash = 0;
    double value = 0.0;
    // The parameter already holds the value, so sending the event leaves it alone.
    bool applied = false;
    // Its place in the order of queued edits, from 1; given by queue_edit.
    std::uint64_t sequence = 0;
};

class ClapEditorWindow;

// One CLAP instance. The host holds one reference (dropped by destroy); an open
// editor holds another. plugin_data of the clap_plugin points back here.
//
// Threads: the host pointers and extensions are written once in init on the
// main thread; process, start/stop_processing run on the audio thread; the
// output queue, task queue and deferred log queue are lock-free. The editor
// slot belongs to the main thread: the open window behind window_mutex_, the
// editor object behind editor_mutex_, always taken in that order, and neither
// held while the host is called.
class ClapInstance : public std::enable_shared_from_this<ClapInstance> {
public:
    static constexpr unsigned output_queue_capacity = 2048;

    // [main-thread] Builds an instance and hands the host its reference.
    static const clap_plugin_t* create(const clap_host_t* host);
    // Null for a null plugin or one without plugin_data.
    static ClapInstance* from(const clap_plugin_t* plugin) noexcept {
        if (plugin == nullptr || plugin->plugin_data == nullptr) {
            return nullptr;
        }
        return static_cast<ClapInstance*>(plugin->plugin_data);
    }
    // The clap_plugin process trampoline. Defined beside process, which it inlines: a small
    // block's call is mostly fixed costs such as calls.
    static clap_process_status process_entry(const clap_plugin_t* plugin, const clap_process_t* process) noexcept;

    explicit ClapInstance(const clap_host_t* host);
    ~ClapInstance();

    const clap_plugin_t* plugin() const noexcept { return &plugin_; }
    const clap_host_t* host() const noexcept { return host_; }
    InstanceCore& core() noexcept { return core_; }

    // clap_plugin functions, after the trampolines checked their pointers.
    bool init();
    void destroy();
    bool activate(double sample_rate, std::uint32_t min_frames, std::uint32_t max_frames);
    void deactivate();
    bool start_processing() noexcept;
    void stop_processing() noexcept;
    void reset();
    clap_process_status process(const clap_process_t& process) noexcept;
    const void* get_extension(const char* id);
    void on_main_thread();

    // "clap.params" and "clap.state" work shared by the trampolines.
    void flush(const clap_input_events_t* in, const clap_output_events_t* out) noexcept;
    bool save_state(const clap_ostream_t& stream);
    bool load_state(const clap_istream_t& stream);
    bool set_render_mode(bool offline);
    void track_info_changed();

    // "clap.gui", "clap.timer-support" and "clap.posix-fd-support" work.
    // [main-thread]
    bool gui_create(const char* api, bool is_floating);
    void gui_destroy();
    // Takes a host's scale (pixels per point) that valid_display_scale accepts,
    // where the window API sizes in pixels; an open window is redrawn at it
    // and the host asked to fit. False for anything else, which changes nothing.
    bool gui_set_scale(double scale);
    // Sizes are the host's pixels: the editor's size in points times the scale.
    bool gui_get_size(std::uint32_t& width, std::uint32_t& height);
    bool gui_set_size(std::uint32_t width, std::uint32_t height);
    bool gui_set_parent(const clap_window_t& window);
    void on_timer(clap_id timer_id);
    void on_fd(int fd, clap_posix_fd_flags_t flags);
    // Asks the host to fit its window to the editor's size; false without the
    // host's "clap.gui" or when the host declines. [main-thread]
    bool request_editor_resize();

    // How long after a gesture ends a host may leave its edits unsent before it
    // is told of them another way (tell_host_of_unsent_edits).
    static constexpr std::chrono::milliseconds unsent_edit_wait{250};

    // Editor edits: queue the event and ask the host for a flush.
    // [any thread] real-time safe apart from the host's request_flush.
    void queue_edit(const ParamEditEvent& event) noexcept;
    // The editor's path: a value is applied to the parameter now, then the
    // edit is queued for the host as above. [main-thread]
    void edit_from_editor(ParamEditEvent event) noexcept;

    // Runs the task now on the main thread, otherwise queues it and wakes the
    // main thread. False when the queue was full and the task was dropped.
    bool post_task(const HostTask& task) noexcept;
    bool is_main_thread() const noexcept;

    // When the editor's finished gestures have waited unsent for unsent_edit_wait,
    // tells the host with a values rescan and mark_dirty, where it offers them,
    // and leaves those edits out of later drains. [main-thread]
    void tell_host_of_unsent_edits(std::chrono::steady_clock::time_point now);

private:
    void run_task(const HostTask& task);
    void write_deferred_log();
    void dispatch_event(const clap_event_header_t& event, Transport* transport) noexcept;
    void drain_output_queue(const clap_output_events_t& out, std::uint32_t time) noexcept;
    // Every call but the usual one (see process): events, other layouts, sub-blocks.
    [[gnu::noinline]] clap_process_status process_any(const clap_process_t& process,
                                                      std::uint32_t event_count) noexcept;
    void send_edits(const clap_process_t& process, std::uint32_t time) noexcept;
    void wake_for_log() noexcept;
    // Asks the host for a main-thread callback, where it offers one. [thread-safe]
    void request_callback() noexcept;
    void apply_value(std::uint32_t hash, double value) noexcept;
    void notify_editor(const HostTask& task);
    // The frame routine for hosts without timers, when the pacing thread asked for it.
    void run_paced_frame();
    std::shared_ptr<ClapEditorWindow> open_window() const;
    float gui_scale() const; // what sizes are told to the host in (reported_display_scale)
    void start_frame_rhythm(ClapEditorWindow& window);
    void stop_frame_rhythm(ClapEditorWindow& window);
    void watch_unsent_edits();
    void stop_watching_unsent_edits();

    clap_plugin_t plugin_{};
    clap_plugin_descriptor_t descriptor_{};
    const clap_host_t* host_;
    std::thread::id creator_thread_;

    const clap_host_gui_t* host_gui_ = nullptr;
    const clap_host_latency_t* host_latency_ = nullptr;
    const clap_host_params_t* host_params_ = nullptr;
    const clap_host_voice_info_t* host_voice_info_ = nullptr;
    const clap_host_thread_check_t* host_thread_check_ = nullptr;
    const clap_host_track_info_t* host_track_info_ = nullptr;
    const clap_host_timer_support_t* host_timer_support_ = nullptr;
    const clap_host_posix_fd_support_t* host_posix_fd_support_ = nullptr;
    const clap_host_state_t* host_state_ = nullptr;

    InstanceCore core_;
    atomic_queue::AtomicQueue2<ParamEditEvent, output_queue_capacity> output_queue_;

    // The sequence of the last edit queued, of the last one a drain took, and of
    // the last one the host was told of by a rescan instead.
    std::atomic<std::uint64_t> edits_queued_{0};
    std::atomic<std::uint64_t> edits_sent_{0};
    std::atomic<std::uint64_t> edits_told_{0};
    // The editor's last edit, and the timer that watches for it to be sent. [main-thread]
    std::chrono::steady_clock::time_point last_edit_at_{};
    bool last_edit_ended_gesture_ = false;
    std::optional<clap_id> unsent_edits_timer_;

    // Unhandled events seen on the audio thread, logged later on the main thread.
    struct DeferredLog {
        std::uint16_t type = 0;
        std::uint16_t space = 0;
    };
    atomic_queue::AtomicQueue2<DeferredLog, 64> deferred_log_;
    std::atomic<std::uint32_t> dropped_log_lines_{0};

    std::atomic<bool> offline_{false};
    std::atomic<bool> latency_changed_{false};

    // Created with the instance and kept for its whole life.
    const std::shared_ptr<Editor> editor_;
    mutable std::mutex editor_mutex_;
    // Present exactly while a window is open.
    mutable std::mutex window_mutex_;
    std::shared_ptr<ClapEditorWindow> window_;

    // The host's reference; destroy drops it.
    std::shared_ptr<ClapInstance> host_reference_;
};

} // namespace veltrane
