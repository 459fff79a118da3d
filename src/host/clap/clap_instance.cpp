/*
 * Connects a CLAP host to one plug-in instance: its lifecycle, the extensions each side offers the
 * other, and work handed over to the main thread. The host's calls enter through plain functions
 * that find the instance through plugin_data and forward to it. From create until destroy the
 * instance keeps itself alive through host_reference_. Host tables fetched in init may be null, so
 * they are tested before use. Work posted from another thread waits in core_'s task queue until
 * the host calls on_main_thread, and a latency change while active is reported to the host only in
 * the next activate.
 */
#include "host/clap/clap_instance.h"

#include "host/clap/clap_descriptor.h"
#include "host/clap/clap_extensions.h"
#include "host/log.h"

#include <cstring>

namespace veltrane {
namespace {

// Null means the host lacks the extension or gave no way to ask. The cast is unchecked, so Ext
// must be the struct that belongs to id; each call in init pairs the two by hand.
template <typename Ext>
const Ext* host_extension(const clap_host_t* host, const char* id) {
    if (host == nullptr || host->get_extension == nullptr) {
        return nullptr;
    }
    return static_cast<const Ext*>(host->get_extension(host, id));
}

bool plugin_init(const clap_plugin_t* p) noexcept {
    ClapInstance* self = ClapInstance::from(p);
    return self != nullptr && self->init();
}
void plugin_destroy(const clap_plugin_t* p) noexcept {
    if (ClapInstance* self = ClapInstance::from(p)) {
        self->destroy();
    }
}
bool plugin_activate(const clap_plugin_t* p, double rate, uint32_t min_frames, uint32_t max_frames) noexcept {
    ClapInstance* self = ClapInstance::from(p);
    return self != nullptr && self->activate(rate, min_frames, max_frames);
}
void plugin_deactivate(const clap_plugin_t* p) noexcept {
    if (ClapInstance* self = ClapInstance::from(p)) {
        self->deactivate();
    }
}
bool plugin_start_processing(const clap_plugin_t* p) noexcept {
    ClapInstance* self = ClapInstance::from(p);
    return self != nullptr && self->start_processing();
}
void plugin_stop_processing(const clap_plugin_t* p) noexcept {
    if (ClapInstance* self = ClapInstance::from(p)) {
        self->stop_processing();
    }
}
void plugin_reset(const clap_plugin_t* p) noexcept {
    if (ClapInstance* self = ClapInstance::from(p)) {
        self->reset();
    }
}
const void* plugin_get_extension(const clap_plugin_t* p, const char* id) noexcept {
    ClapInstance* self = ClapInstance::from(p);
    if (self == nullptr || id == nullptr) {
        return nullptr;
    }
    // An unknown id makes get_extension build a log string, which can throw. This function is
    // noexcept and called from C, so an escaping exception would end the process; the host gets
    // null instead, the same answer as for an unknown id.
    try {
        return self->get_extension(id);
    } catch (...) {
        return nullptr;
    }
}
void plugin_on_main_thread(const clap_plugin_t* p) noexcept {
    if (ClapInstance* self = ClapInstance::from(p)) {
        try {
            self->on_main_thread();
        } catch (...) {
        }
    }
}

} // namespace

// Storing the shared_ptr inside the object it owns makes a reference cycle, so the instance
// survives the end of this function although the host receives only a raw pointer. Nothing frees
// it until destroy breaks the cycle.
const clap_plugin_t* ClapInstance::create(const clap_host_t* host) {
    auto instance = std::make_shared<ClapInstance>(host);
    instance->host_reference_ = instance;
    return instance->plugin();
}

// Members are constructed in the order the class declares them, not the order of this list:
// editor_ can use core_ only because core_ is declared before it. The host keeps the address of
// plugin_, which in turn points to descriptor_ and to this, so the object must never be copied or
// moved. The host pointer is only stored, since CLAP allows no host callbacks before init.
ClapInstance::ClapInstance(const clap_host_t* host)
    : descriptor_(clap_instance_descriptor()), host_(host), creator_thread_(std::this_thread::get_id()),
      editor_(Editor::create(core_.shared_params(), core_.scope_consumer(), core_.params().editor_state)) {
    plugin_.desc = &descriptor_;
    plugin_.plugin_data = this;
    plugin_.init = plugin_init;
    plugin_.destroy = plugin_destroy;
    plugin_.activate = plugin_activate;
    plugin_.deactivate = plugin_deactivate;
    plugin_.start_processing = plugin_start_processing;
    plugin_.stop_processing = plugin_stop_processing;
    plugin_.reset = plugin_reset;
    plugin_.process = process_entry;
    plugin_.get_extension = plugin_get_extension;
    plugin_.on_main_thread = plugin_on_main_thread;
}

ClapInstance::~ClapInstance() = default;

bool ClapInstance::init() {
    host_gui_ = host_extension<clap_host_gui_t>(host_, CLAP_EXT_GUI);
    host_latency_ = host_extension<clap_host_latency_t>(host_, CLAP_EXT_LATENCY);
    host_params_ = host_extension<clap_host_params_t>(host_, CLAP_EXT_PARAMS);
    host_voice_info_ = host_extension<clap_host_voice_info_t>(host_, CLAP_EXT_VOICE_INFO);
    host_thread_check_ = host_extension<clap_host_thread_check_t>(host_, CLAP_EXT_THREAD_CHECK);
    host_track_info_ = host_extension<clap_host_track_info_t>(host_, CLAP_EXT_TRACK_INFO);
    host_timer_support_ = host_extension<clap_host_timer_support_t>(host_, CLAP_EXT_TIMER_SUPPORT);
    host_posix_fd_support_ = host_extension<clap_host_posix_fd_support_t>(host_, CLAP_EXT_POSIX_FD_SUPPORT);
    host_state_ = host_extension<clap_host_state_t>(host_, CLAP_EXT_STATE);
    // Comes after the lookups because it returns at once while host_track_info_ is null.
    track_info_changed();
    return true;
}

void ClapInstance::destroy() {
    // An open window holds a reference to this instance and the host's timer
    // and descriptor registrations; none of them may outlive the instance.
    if (open_window() != nullptr) {
        log::warn("Host destroyed the instance with its editor open; closing the editor");
        gui_destroy();
    }
    stop_watching_unsent_edits();
    // The last reference may be this one; nothing may touch members after it.
    std::shared_ptr<ClapInstance> last = std::move(host_reference_);
    // The local reference above still keeps the object alive for this write; it is released when
    // the function returns. If something else still holds a reference, the object lives on, but
    // ClapInstance::from now gives null and the host's callbacks no longer reach it.
    plugin_.plugin_data = nullptr;
}

bool ClapInstance::activate(double sample_rate, std::uint32_t min_frames, std::uint32_t max_frames) {
    BufferConfig config;
    config.sample_rate = static_cast<float>(sample_rate);
    config.min_block_size = min_frames;
    config.max_block_size = max_frames;
    config.mode = offline_.load(std::memory_order_relaxed) ? ProcessMode::offline : ProcessMode::realtime;
    // Finishes what run_task began when the latency changed during an active period: it set the
    // flag and asked for a restart, and this is the activation that follows. CLAP lets the latency
    // change only while the plug-in is inactive or being activated, so the call stands before the
    // core is marked active. The exchange clears the flag, so one change is reported once.
    if (latency_changed_.exchange(false) && host_latency_ != nullptr && host_latency_->changed != nullptr) {
        host_latency_->changed(host_);
    }
    const bool ok = core_.activate(config);
    core_.set_active(true);
    return ok;
}

void ClapInstance::deactivate() {
    core_.deactivate();
    core_.set_active(false);
}

bool ClapInstance::start_processing() noexcept {
    core_.set_processing(true);
    core_.reset_processor();
    return true;
}

void ClapInstance::stop_processing() noexcept { core_.set_processing(false); }

void ClapInstance::reset() { core_.reset_processor(); }

const void* ClapInstance::get_extension(const char* id) {
    struct Offer {
        const char* id;
        const void* table;
    };
    // The host keeps the returned pointers, so each entry refers to a table that outlives this
    // local array; only the array itself is rebuilt on each call.
    const Offer offers[] = {
        {CLAP_EXT_AUDIO_PORTS, &clap_audio_ports_extension},
        {CLAP_EXT_AUDIO_PORTS_CONFIG, &clap_audio_ports_config_extension},
        {CLAP_EXT_GUI, &clap_gui_extension},
        {CLAP_EXT_LATENCY, &clap_latency_extension},
        {CLAP_EXT_PARAMS, &clap_params_extension},
        {CLAP_EXT_POSIX_FD_SUPPORT, &clap_posix_fd_support_extension},
        {CLAP_EXT_REMOTE_CONTROLS, &clap_remote_controls_extension},
        {CLAP_EXT_RENDER, &clap_render_extension},
        {CLAP_EXT_STATE, &clap_state_extension},
        {CLAP_EXT_TAIL, &clap_tail_extension},
        {CLAP_EXT_TIMER_SUPPORT, &clap_timer_support_extension},
        {CLAP_EXT_TRACK_INFO, &clap_track_info_extension},
    };
    // Ids are compared by content, because the host passes its own copy of the string and its
    // address says nothing.
    for (const Offer& offer : offers) {
        if (std::strcmp(id, offer.id) == 0) {
            return offer.table;
        }
    }
    log::debug("Host tried to query unknown extension " + log::quoted(id));
    return nullptr;
}

// The queue is emptied completely on each call, since several posts may be answered by a single
// callback. A task that posts another from here has it run at once by post_task rather than
// appended to the queue.
void ClapInstance::on_main_thread() {
    write_deferred_log();
    HostTask task;
    while (core_.tasks().pop(task)) {
        run_task(task);
    }
    run_paced_frame();
}

// The host's answer comes first because it may treat more than one system thread as its main
// thread over time. Without it, or before init has fetched the table, the thread that constructed
// the instance counts as the main thread, so create must be called there.
bool ClapInstance::is_main_thread() const noexcept {
    if (host_thread_check_ != nullptr && host_thread_check_->is_main_thread != nullptr) {
        return host_thread_check_->is_main_thread(host_);
    }
    return std::this_thread::get_id() == creator_thread_;
}

// On the main thread the task runs before this returns and so overtakes tasks still queued by
// other threads. Elsewhere the push comes before the callback request, so that the callback finds
// the task. A task that throws still counts as handled: true means it was not dropped for lack of
// room.
bool ClapInstance::post_task(const HostTask& task) noexcept {
    if (is_main_thread()) {
        try {
            run_task(task);
        } catch (...) {
        }
        return true;
    }
    if (!core_.tasks().push(task)) {
        return false;
    }
    request_callback();
    return true;
}

void ClapInstance::request_callback() noexcept {
    if (host_ != nullptr && host_->request_callback != nullptr) {
        host_->request_callback(host_);
    }
}

// Calls into the editor and into host functions reserved for the main thread, so it may run only
// there; post_task and on_main_thread see to that.
void ClapInstance::run_task(const HostTask& task) {
    switch (task.kind) {
    case HostTask::Kind::plugin_task:
        break; // the plug-in defines no background tasks
    case HostTask::Kind::all_values_changed:
    case HostTask::Kind::value_changed:
    case HostTask::Kind::modulation_changed:
        notify_editor(task);
        break;
    case HostTask::Kind::latency_changed:
        if (host_latency_ != nullptr) {
            // While active the change can't be announced yet. The flag is set before the restart
            // request, so that a host which restarts at once finds it in activate. When inactive,
            // the host is told directly.
            if (core_.is_active()) {
                latency_changed_.store(true);
                if (host_->request_restart != nullptr) {
                    host_->request_restart(host_);
                }
            } else if (host_latency_->changed != nullptr) {
                host_latency_->changed(host_);
            }
        }
        break;
    case HostTask::Kind::voice_info_changed:
        if (host_voice_info_ != nullptr && host_voice_info_->changed != nullptr) {
            host_voice_info_->changed(host_);
        }
        break;
    case HostTask::Kind::rescan_values:
        if (host_params_ != nullptr && host_params_->rescan != nullptr) {
            host_params_->rescan(host_, CLAP_PARAM_RESCAN_VALUES);
        }
        break;
    case HostTask::Kind::restart_request:
    case HostTask::Kind::resize_request:
        break; // VST3 only
    }
}

// Writes what dispatch_event could only note down. The queue has 64 places: if 70 unhandled events
// arrive before it is emptied, 64 get a line each and the other 6 appear only in the count below.
void ClapInstance::write_deferred_log() {
    DeferredLog entry;
    while (deferred_log_.try_pop(entry)) {
        log::debug("Unhandled CLAP event type " + std::to_string(entry.type) + " for namespace " +
                   std::to_string(entry.space));
    }
    // Reading and zeroing in one step keeps a drop counted meanwhile by the audio thread: it lands
    // in this total or the next.
    if (const std::uint32_t dropped = dropped_log_lines_.exchange(0); dropped > 0) {
        log::debug(std::to_string(dropped) + " further unhandled CLAP events were not logged");
    }
}

void ClapInstance::track_info_changed() {
    if (host_track_info_ == nullptr || host_track_info_->get == nullptr) {
        return;
    }
    clap_track_info_t info{};
    // Read for completeness; nothing the user sees depends on it.
    (void)host_track_info_->get(host_, &info);
}

// The mode takes effect only in activate, which reads offline_. Switching from realtime to offline
// while active therefore asks for a restart; setting offline again changes nothing and asks for
// nothing. When inactive, the next activate picks the mode up by itself.
bool ClapInstance::set_render_mode(bool offline) {
    const bool previous = offline_.exchange(offline);
    if (previous != offline && core_.is_active() && host_->request_restart != nullptr) {
        host_->request_restart(host_);
    }
    return true;
}

void ClapInstance::queue_edit(const ParamEditEvent& event) noexcept {
    ParamEditEvent queued = event;
    // fetch_add returns the old count, so the first edit gets 1. Zero stays unused, which lets
    // edits_told_ start at 0 without matching an edit in drain_output_queue. A dropped edit still
    // uses up its number and leaves a gap.
    queued.sequence = edits_queued_.fetch_add(1, std::memory_order_acq_rel) + 1;
    // A full queue drops the edit; the flush request is still made.
    (void)output_queue_.try_push(std::move(queued));
    if (host_params_ != nullptr && host_params_->request_flush != nullptr) {
        host_params_->request_flush(host_);
    }
}

// Some hosts neither process nor flush for a long time after request_flush (a
// stopped transport), or only every so often; a value left waiting for them
// would be missing from the sound and from the knob after release. So the
// parameter takes it here, the way a host's own value would, and the queued
// event only tells the host. A process call may be running: the parameter's
// values are atomics and its smoother takes a retarget from this thread
// mid-block, as it does for a state load. Only this thread applies the
// editor's values, one at a time in the order the knob sends them, and the
// drain does not apply them again, so none is applied twice or out of order
// whenever the host processes or flushes.
void ClapInstance::edit_from_editor(ParamEditEvent event) noexcept {
    if (event.kind == ParamEditEvent::Kind::set_value) {
        apply_value(event.hash, event.value);
        // Must be set before queue_edit copies the event; otherwise the drain would apply the
        // value a second time, perhaps over a newer one.
        event.applied = true;
    }
    queue_edit(event);
    last_edit_at_ = std::chrono::steady_clock::now();
    last_edit_ended_gesture_ = event.kind == ParamEditEvent::Kind::end_gesture;
    // The wait for the host is counted from the end of a gesture, so a knob still being held
    // doesn't start the watch.
    if (last_edit_ended_gesture_) {
        watch_unsent_edits();
    }
}

} // namespace veltrane
