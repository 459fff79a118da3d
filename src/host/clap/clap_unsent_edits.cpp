#include "host/clap/clap_instance.h"

namespace veltrane {

// A host learns of an edit made in the editor from the gesture and value events
// of its next process or flush call. Some hosts make neither for as long as their
// transport is stopped (Qtractor, once the plug-in has processed), so their view
// of the parameter, their automation and their "modified" mark never follow the
// edit, and a session saved then lacks it, although the parameter holds it. Such
// a host is told through the main-thread calls meant for changes it did not
// send: a values rescan, after which it reads the values, and mark_dirty. The
// edits it was told of are left out of later drains, so a host that processes
// again is not handed a stale gesture, and no value reaches it twice as events.

// The timer stays until the instance ends: Qtractor does not survive a timer
// unregistered from inside its own on_timer call, and an idle one costs nothing.
void ClapInstance::watch_unsent_edits() {
    if (unsent_edits_timer_ || host_timer_support_ == nullptr || host_timer_support_->register_timer == nullptr) {
        return; // without timers the editor's paced frames watch instead
    }
    clap_id id = CLAP_INVALID_ID;
    if (host_timer_support_->register_timer(host_, 50, &id)) {
        unsent_edits_timer_ = id;
    }
}

void ClapInstance::stop_watching_unsent_edits() {
    if (unsent_edits_timer_ && host_timer_support_->unregister_timer != nullptr) {
        (void)host_timer_support_->unregister_timer(host_, *unsent_edits_timer_);
    }
    unsent_edits_timer_.reset();
}

void ClapInstance::tell_host_of_unsent_edits(std::chrono::steady_clock::time_point now) {
    // A gesture still under way is left to the host: telling now would drop its begin.
    if (!last_edit_ended_gesture_ || now - last_edit_at_ < unsent_edit_wait) {
        return;
    }
    const std::uint64_t queued = edits_queued_.load(std::memory_order_acquire);
    if (edits_sent_.load(std::memory_order_acquire) >= queued || edits_told_.load(std::memory_order_relaxed) >= queued) {
        return;
    }
    // A drain running now may still send some of them; none is sent twice.
    edits_told_.store(queued, std::memory_order_release);
    if (host_params_ != nullptr && host_params_->rescan != nullptr) {
        host_params_->rescan(host_, CLAP_PARAM_RESCAN_VALUES);
    }
    if (host_state_ != nullptr && host_state_->mark_dirty != nullptr) {
        host_state_->mark_dirty(host_);
    }
}

} // namespace veltrane
