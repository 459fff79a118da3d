/*
 * Runs the host's audio and event calls: input events change parameters and transport, audio goes
 * through the core, and queued editor edits go back out as events. A process call without events
 * and with suitable stereo buses takes a short path; the others go through process_any, which cuts
 * the block where a parameter or transport event falls, so that each change takes effect at its
 * own frame. flush handles the same events without audio. Anything that needs the main thread is
 * posted as a task or left in the deferred log, since these calls may be on the audio thread.
 */
#include "host/clap/clap_instance.h"

#include "host/sub_block.h"

#include <algorithm>
#include <cstring>

namespace veltrane {
namespace {

// Events of these types end a sub-block when they come later than its start.
bool splits_block(const clap_event_header_t& e) noexcept {
    // Type numbers have meaning only within their namespace, so the space is checked first. Other
    // events, such as notes, don't change what the core computes here and aren't worth a cut.
    return e.space_id == CLAP_CORE_EVENT_SPACE_ID &&
           (e.type == CLAP_EVENT_PARAM_VALUE || e.type == CLAP_EVENT_PARAM_MOD || e.type == CLAP_EVENT_TRANSPORT);
}

Transport to_transport(const clap_event_transport_t& t) noexcept {
    Transport out;
    out.valid = true;
    out.playing = (t.flags & CLAP_TRANSPORT_IS_PLAYING) != 0;
    out.recording = (t.flags & CLAP_TRANSPORT_IS_RECORDING) != 0;
    out.looping = (t.flags & CLAP_TRANSPORT_IS_LOOP_ACTIVE) != 0;
    out.tempo = t.tempo;
    out.time_signature_numerator = t.tsig_num;
    out.time_signature_denominator = t.tsig_denom;
    // CLAP sends positions as fixed-point integers. Both sides become double before the division,
    // or the fraction would be lost: a position of one and a half times the factor gives 1.5
    // beats, not 1.
    out.song_position_beats = static_cast<double>(t.song_pos_beats) / static_cast<double>(CLAP_BEATTIME_FACTOR);
    out.song_position_seconds = static_cast<double>(t.song_pos_seconds) / static_cast<double>(CLAP_SECTIME_FACTOR);
    out.bar_start_beats = static_cast<double>(t.bar_start) / static_cast<double>(CLAP_BEATTIME_FACTOR);
    return out;
}

// Only the first port on each side is used. A port without 32-bit buffers leaves its side of the
// result at the defaults, which prepare_sub_block then has to judge.
HostBuses main_buses(const clap_process_t& p) noexcept {
    HostBuses buses;
    if (p.audio_inputs_count > 0 && p.audio_inputs != nullptr && p.audio_inputs[0].data32 != nullptr) {
        buses.inputs = p.audio_inputs[0].data32;
        buses.input_channels = p.audio_inputs[0].channel_count;
    }
    if (p.audio_outputs_count > 0 && p.audio_outputs != nullptr && p.audio_outputs[0].data32 != nullptr) {
        buses.outputs = p.audio_outputs[0].data32;
        buses.output_channels = p.audio_outputs[0].channel_count;
    }
    return buses;
}

} // namespace

// The core takes the value on the calling thread; only the editor's notice goes through a task. If
// the task queue is full that notice is lost, but the parameter still has its new value. An
// unchanged value posts nothing.
void ClapInstance::apply_value(std::uint32_t hash, double value) noexcept {
    if (core_.apply_host_value(hash, value) == InstanceCore::Applied::changed) {
        (void)post_task({HostTask::Kind::value_changed, hash, static_cast<float>(value), 0});
    }
}

void ClapInstance::dispatch_event(const clap_event_header_t& e, Transport* transport) noexcept {
    if (e.space_id == CLAP_CORE_EVENT_SPACE_ID) {
        switch (e.type) {
        case CLAP_EVENT_PARAM_VALUE:
            // The header's size tells how much memory the host really supplied. It is checked
            // before the cast, so a shorter event is ignored instead of being read past its end.
            if (e.size >= sizeof(clap_event_param_value_t)) {
                const auto& ev = reinterpret_cast<const clap_event_param_value_t&>(e);
                apply_value(ev.param_id, ev.value);
            }
            return;
        case CLAP_EVENT_PARAM_MOD:
            if (e.size >= sizeof(clap_event_param_mod_t)) {
                const auto& ev = reinterpret_cast<const clap_event_param_mod_t&>(e);
                if (core_.apply_modulation(ev.param_id, ev.amount) == InstanceCore::Applied::changed) {
                    (void)post_task(
                        {HostTask::Kind::modulation_changed, ev.param_id, static_cast<float>(ev.amount), 0});
                }
            }
            return;
        case CLAP_EVENT_TRANSPORT:
            // flush passes null here, having no audio for a transport to apply to, and such events
            // are then ignored.
            if (transport != nullptr && e.size >= sizeof(clap_event_transport_t)) {
                *transport = to_transport(reinterpret_cast<const clap_event_transport_t&>(e));
            }
            return;
        // Known events with no effect here; returning keeps them out of the log, which would
        // otherwise fill with every note played.
        case CLAP_EVENT_NOTE_ON:
        case CLAP_EVENT_NOTE_OFF:
        case CLAP_EVENT_NOTE_CHOKE:
        case CLAP_EVENT_NOTE_EXPRESSION:
        case CLAP_EVENT_MIDI:
            return;
        default:
            break;
        }
    }
    // Logging is not real-time safe: the line is written on the main thread.
    if (!deferred_log_.try_push(DeferredLog{e.type, e.space_id})) {
        dropped_log_lines_.fetch_add(1, std::memory_order_relaxed);
    }
}

// Sends the waiting edits in queue order, all stamped with the same time. CLAP wants output events
// sorted by time, which holds because process_any calls this with rising start frames.
void ClapInstance::drain_output_queue(const clap_output_events_t& out, std::uint32_t time) noexcept {
    ParamEditEvent edit;
    while (output_queue_.try_pop(edit)) {
        // Recorded before the skip below, so edits the host learnt of by a rescan count as dealt
        // with too. With edits_told_ at 5 and edits 4, 5 and 6 waiting, 4 and 5 are discarded, 6
        // is sent and edits_sent_ ends at 6.
        edits_sent_.store(edit.sequence, std::memory_order_release);
        if (edit.sequence <= edits_told_.load(std::memory_order_acquire)) {
            continue; // the host learnt of it by a rescan
        }
        if (edit.kind == ParamEditEvent::Kind::set_value) {
            // Edits from edit_from_editor arrive already applied; one given straight to queue_edit
            // takes effect only here.
            if (!edit.applied) {
                apply_value(edit.hash, edit.value);
            }
            clap_event_param_value_t ev{};
            ev.header = {sizeof(ev), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, CLAP_EVENT_IS_LIVE};
            ev.param_id = edit.hash;
            ev.cookie = nullptr;
            // In CLAP, -1 matches any note, port, channel and key, so the event addresses the
            // parameter as a whole.
            ev.note_id = -1;
            ev.port_index = -1;
            ev.channel = -1;
            ev.key = -1;
            ev.value = edit.value;
            if (out.try_push != nullptr) {
                (void)out.try_push(&out, &ev.header);
            }
        } else {
            clap_event_param_gesture_t ev{};
            const std::uint16_t type = edit.kind == ParamEditEvent::Kind::begin_gesture
                                           ? CLAP_EVENT_PARAM_GESTURE_BEGIN
                                           : CLAP_EVENT_PARAM_GESTURE_END;
            ev.header = {sizeof(ev), time, CLAP_CORE_EVENT_SPACE_ID, type, CLAP_EVENT_IS_LIVE};
            ev.param_id = edit.hash;
            if (out.try_push != nullptr) {
                (void)out.try_push(&out, &ev.header);
            }
        }
    }
}

// Mostly there is nothing to send: the test is inline, the draining is not.
[[gnu::always_inline]] inline void ClapInstance::send_edits(const clap_process_t& p, std::uint32_t time) noexcept {
    // Without an output list the edits stay queued for a later process or flush call.
    if (p.out_events != nullptr && !output_queue_.was_empty()) {
        drain_output_queue(*p.out_events, time);
    }
}

// Lines to log wait for the main thread, which the host calls back.
[[gnu::always_inline]] inline void ClapInstance::wake_for_log() noexcept {
    if (!deferred_log_.was_empty()) {
        request_callback();
    }
}

// Host values are applied before the edits are drained, so when both touch the same parameter, an
// edit not yet applied wins. With no block to refer to, the edits go out at time 0.
void ClapInstance::flush(const clap_input_events_t* in, const clap_output_events_t* out) noexcept {
    if (in != nullptr && in->size != nullptr && in->get != nullptr) {
        const std::uint32_t count = in->size(in);
        for (std::uint32_t i = 0; i < count; ++i) {
            if (const clap_event_header_t* e = in->get(in, i)) {
                dispatch_event(*e, nullptr);
            }
        }
    }
    if (out != nullptr) {
        drain_output_queue(*out, 0);
    }
    wake_for_log();
}

// Each round dispatches the events due at start, finds the next cut and runs the audio up to it.
// With 256 frames and parameter values at 0 and 100, the first is dispatched, frames 0 to 100 run,
// the second is dispatched, then 100 to 256 run. A transport event holds for the rest of this
// call, as transport lives outside the loop.
clap_process_status ClapInstance::process_any(const clap_process_t& p, std::uint32_t event_count) noexcept {
    const std::uint32_t frames = p.frames_count;
    const HostBuses buses = main_buses(p);
    const clap_input_events_t* in = p.in_events;
    Transport transport;

    const auto run = [&](std::uint32_t start, std::uint32_t end) {
        const SubBlockChannels sub = prepare_sub_block(buses, start, end);
        if (sub.processable) {
            core_.process_sub_block(sub.inputs.data(), sub.outputs.data(), sub.count, sub.frames, transport);
        }
        // Edits go out even when the buffers can't be processed, so the host still hears of them.
        send_edits(p, start);
    };
    if (event_count == 0) {
        run(0, frames); // nothing to split at or to dispatch
    } else {
        std::uint32_t index = 0;
        std::uint32_t start = 0;
        do {
            std::uint32_t end = frames;
            while (index < event_count) {
                const clap_event_header_t* e = in->get(in, index);
                // An event exactly at start doesn't cut, or the loop would stand still on an empty
                // sub-block. Once start has reached frames nothing cuts any more, which lets
                // events stamped past the block be dispatched.
                if (e != nullptr && start < frames && e->time > start && splits_block(*e)) {
                    // Times past the block are a host error; the change still
                    // applies, at the end of the block.
                    end = std::min(e->time, frames);
                    // The index stays on this event, so the next round, which starts at its time,
                    // dispatches it.
                    break;
                }
                if (e != nullptr) {
                    dispatch_event(*e, &transport);
                }
                ++index;
            }
            // A block of zero frames still runs once, after all its events, so that edits are
            // sent. The final round for late events has end equal to start and runs no audio
            // again.
            if (end > start || frames == 0) {
                run(start, end);
            }
            // The loop goes on past the last frame while events remain: with 256 frames, a value
            // stamped 300 ends the audio at 256 and is applied in one more round.
            start = end;
        } while (start < frames || index < event_count);
    }

    wake_for_log();
    return CLAP_PROCESS_CONTINUE_IF_NOT_QUIET;
}

[[gnu::always_inline]] inline clap_process_status ClapInstance::process(const clap_process_t& p) noexcept {
    if (!core_.is_active()) {
        return CLAP_PROCESS_ERROR; // a host error: refused, buffers left alone
    }
    const clap_input_events_t* in = p.in_events;
    const std::uint32_t event_count =
        in != nullptr && in->size != nullptr && in->get != nullptr ? in->size(in) : 0;
    // The usual call, with the least work: no events, and both main buses stereo in a layout the
    // processor takes as it is, so that the host's own channel arrays go to it.
    const std::uint32_t frames = p.frames_count;
    if (event_count == 0 && frames != 0 && p.audio_inputs_count != 0 && p.audio_outputs_count != 0 &&
        p.audio_inputs != nullptr && p.audio_outputs != nullptr) {
        const clap_audio_buffer_t& input = p.audio_inputs[0];
        const clap_audio_buffer_t& output = p.audio_outputs[0];
        if (input.data32 != nullptr && output.data32 != nullptr && input.channel_count >= 2 &&
            output.channel_count >= 2 && stereo_as_is(input.data32, output.data32, frames)) {
            // Matches what process_any hands the core when there are no events: a default
            // Transport.
            static constexpr Transport no_transport{};
            core_.process_sub_block(input.data32, output.data32, 2, frames, no_transport);
            // Lines to log come only from events, and the call that queued one woke the host.
            send_edits(p, 0);
            return CLAP_PROCESS_CONTINUE_IF_NOT_QUIET;
        }
    }
    return process_any(p, event_count);
}

clap_process_status ClapInstance::process_entry(const clap_plugin_t* plugin, const clap_process_t* process) noexcept {
    ClapInstance* self = from(plugin);
    if (self == nullptr || process == nullptr) {
        return CLAP_PROCESS_ERROR;
    }
    return self->process(*process);
}

} // namespace veltrane
