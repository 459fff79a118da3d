/*
 * Saves and loads the plug-in's state through a host stream, while the core produces and parses
 * the document itself. The two slot methods only forward to the component, which runs its pending
 * tasks before touching the state. A load measures the stream, checks the size, reads the document
 * whole and hands it to the core; tasks announcing the new values are posted only after the core
 * accepts it.
 */
#include "host/log.h"
#include "host/state_document.h"
#include "host/vst3/vst3_component.h"

#include <limits>
#include <string>

namespace veltrane::vst3 {

// The downcast is valid only while this object is the base part of a Vst3Component.
tresult ComponentStateSlots::setState(IBStream* state) noexcept {
    return static_cast<Vst3Component*>(this)->load_component_state(state);
}

tresult ComponentStateSlots::getState(IBStream* state) noexcept {
    return static_cast<Vst3Component*>(this)->save_component_state(state);
}

tresult Vst3Component::save_component_state(IBStream* stream) noexcept {
    if (stream == nullptr) {
        return kInvalidArgument;
    }
    run_pending_tasks();
    // The function is noexcept, so an exception that got past the catch, such as a failed
    // allocation, would end the host's process.
    try {
        std::string document = core_.save_state();
        const auto size = static_cast<int32>(document.size());
        int32 written = 0;
        // A host that lost the bytes must hear so, or it keeps a project without our state.
        if (stream->write(document.data(), size, &written) != kResultOk || written != size) {
            log::warn("The host's stream refused the state (" + std::to_string(written) + " of " +
                      std::to_string(size) + " bytes written)");
            return kResultFalse;
        }
        log::info("Saved state (" + std::to_string(size) + " bytes)");
        return kResultOk;
    } catch (...) {
        return kResultFalse;
    }
}

tresult Vst3Component::load_component_state(IBStream* stream) noexcept {
    if (stream == nullptr) {
        return kInvalidArgument;
    }
    run_pending_tasks();
    try {
        // The document runs from the current position to the end of the stream.
        int64 start = 0;
        int64 end = 0;
        // Seeking to the end yields the length and seeking back puts the read at its start:
        // positions 100 and 350 mean 250 bytes.
        if (stream->tell(&start) != kResultOk || stream->seek(0, IBStream::kIBSeekEnd, &end) != kResultOk ||
            stream->seek(start, IBStream::kIBSeekSet, nullptr) != kResultOk) {
            return kResultFalse;
        }
        if (end < start || end - start > std::numeric_limits<int32>::max()) {
            return kResultFalse;
        }
        // Checked before the string is allocated, so a false claim costs no memory.
        if (static_cast<std::uint64_t>(end - start) > max_state_document_bytes) {
            log::warn("Refused a state stream that claims " + std::to_string(end - start) + " bytes");
            return kResultFalse;
        }
        const auto size = static_cast<int32>(end - start);
        std::string document(static_cast<std::size_t>(size), '\0');
        int32 read = 0;
        // A short read fails the load, so a truncated document does not reach the core.
        if (stream->read(document.data(), size, &read) != kResultOk || read != size) {
            return kResultFalse;
        }
        if (!core_.load_state(document)) {
            return kResultFalse;
        }
        log::info("Loaded state (" + std::to_string(size) + " bytes)");
        (void)post_task({HostTask::Kind::all_values_changed, 0, 0.0f, 0});
        if (core_.params().editor_state->is_open()) {
            (void)post_task({HostTask::Kind::resize_request, 0, 0.0f, 0});
        }
        return kResultOk;
    } catch (...) {
        return kResultFalse;
    }
}

} // namespace veltrane::vst3
