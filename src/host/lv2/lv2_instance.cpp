/*
 * Connects the host's LV2 ports and state calls to InstanceCore. connect_port only stores
 * pointers; run then reads the control ports, applies those that changed and processes the block.
 * What was last read from each port is kept in seen_ and seen_bits_, which decide whether a value
 * is news. save reads the ports first so that the document holds their values, and restore marks
 * the present port values as known so that the next run does not overwrite what was loaded.
 */
#include "host/lv2/lv2_instance.h"

#include "host/log.h"
#include "host/state_document.h"
#include "host/sub_block.h"
#include "identity.h"

#include <lv2/atom/atom.h>

#include <bit>
#include <cmath>
#include <string>

namespace veltrane {

// The editor takes its parameters and scope from core_, so core_ must stay declared before editor_
// in the class: members are built in that order.
Lv2Instance::Lv2Instance(float sample_rate, const LV2_URID_Map* map)
    : sample_rate_(sample_rate),
      editor_(Editor::create(core_.shared_params(), core_.scope_consumer(), core_.params().editor_state)) {
    // Without a map both ids stay 0, which LV2 gives to no URI; can_keep_state tests for that.
    if (map != nullptr) {
        state_key_ = map->map(map->handle, identity::lv2_state_key.data());
        string_type_ = map->map(map->handle, LV2_ATOM__String);
    }
}

Lv2Instance* Lv2Instance::from_handle(void* handle) noexcept {
    auto* instance = static_cast<Lv2Instance*>(handle);
    // The tag is read through the pointer, so a handle that is not null must point to readable
    // memory in this process.
    return instance != nullptr && instance->tag_ == tag_value ? instance : nullptr;
}

void Lv2Instance::connect_port(std::uint32_t port, void* data) noexcept {
    if (port < lv2::first_control_port) {
        const lv2::AudioPort& audio = lv2::audio_ports[port];
        // Outputs follow the two inputs in the port numbering: port 2 becomes output channel 0,
        // port 3 channel 1.
        const std::uint32_t channel = audio.input ? audio.index : audio.index - 2;
        if (audio.input) {
            inputs_[channel] = static_cast<const float*>(data);
        } else {
            outputs_[channel] = static_cast<float*>(data);
        }
    } else if (port < lv2::port_count) {
        // Port 5 is control 1. The value behind the pointer is not read here, and a null pointer
        // is skipped by read_controls. Port numbers from port_count up are ignored.
        controls_[port - lv2::first_control_port] = static_cast<const float*>(data);
    }
}

void Lv2Instance::apply_port_value(std::uint32_t control, float value, bool ramp) noexcept {
    // The control's index is also its index in the table, so the table must keep the order of the
    // ports.
    const ParamTable::Entry* entry = core_.table().at(control);
    // A percentage port at 50 gives the plain value 0.5; a dB port is divided by 1 and stays as it
    // is.
    const float plain = value / lv2::port_scale(*entry->param);
    // Limiting passes NaN through; apply_host_value then ignores it.
    const float normalized = entry->param->range().to_normalized(plain);
    // apply_host_value has started a ramp towards the new value; without ramp the smoother jumps
    // to it. An unchanged value leaves a running ramp alone.
    if (core_.apply_host_value(entry->hash, normalized) == InstanceCore::Applied::changed && !ramp) {
        entry->param->smoother().snap(entry->param->current_value());
    }
}

void Lv2Instance::read_controls(bool ramp) noexcept {
    for (std::uint32_t i = 0; i < lv2::control_port_count; ++i) {
        if (controls_[i] == nullptr) {
            continue;
        }
        const float value = *controls_[i];
        // Compared as bits, because NaN never equals itself: as a float, a port stuck at NaN would
        // look changed in each block.
        const auto bits = std::bit_cast<std::uint32_t>(value);
        switch (seen_[i]) {
        case Seen::nothing:
            apply_port_value(i, value, false);
            break;
        // Only recorded below. The port had no buffer when the state was restored, so its first
        // value must not replace the restored one.
        case Seen::adopt:
            break;
        case Seen::value:
            if (bits != seen_bits_[i]) {
                apply_port_value(i, value, ramp);
            }
            break;
        }
        seen_[i] = Seen::value;
        seen_bits_[i] = bits;
    }
}

void Lv2Instance::activate() {
    // Values set before activation hold from the first sample, as under CLAP and VST3.
    read_controls(false);
    BufferConfig config;
    config.sample_rate = sample_rate_;
    (void)core_.activate(config);
    core_.set_active(true);
    core_.set_processing(true);
    core_.reset_processor();
}

void Lv2Instance::deactivate() {
    // Undoes activate in reverse: processing stops before the core is deactivated, and the active
    // flag, which run tests, is cleared last.
    core_.set_processing(false);
    core_.deactivate();
    core_.set_active(false);
}

void Lv2Instance::run(std::uint32_t frames) noexcept {
    if (!core_.is_active()) {
        return; // a host error: the buffers are left alone
    }
    // Done before the buffers are examined, so a port change is taken up even if the block turns
    // out not to be processable.
    read_controls(true);
    HostBuses buses;
    buses.inputs = inputs_.data();
    buses.input_channels = 2;
    buses.outputs = outputs_.data();
    buses.output_channels = 2;
    // Control values change only between blocks, so the whole block is one sub-block starting at
    // frame 0.
    const SubBlockChannels sub = prepare_sub_block(buses, 0, frames);
    if (sub.processable) {
        core_.process_sub_block(sub.inputs.data(), sub.outputs.data(), sub.count, sub.frames, Transport{});
    }
}

bool Lv2Instance::can_keep_state() {
    if (state_key_ != 0) {
        return true;
    }
    if (!told_no_state_) {
        told_no_state_ = true;
        log::info("The LV2 host offers no urid:map: the plug-in saves and restores no state of its own; "
                  "the host's control port values are all there is");
    }
    return false;
}

LV2_State_Status Lv2Instance::save(LV2_State_Store_Function store, LV2_State_Handle handle) {
    if (!can_keep_state()) {
        // Reported as success because the host still keeps its own port values; an error could
        // make it treat the whole save as failed.
        return LV2_STATE_SUCCESS;
    }
    // The values on the host's ports are the ones it means to keep, even those no block has
    // read yet; save runs apart from run, so reading them here is what run would do next.
    read_controls(true);
    const std::string document = core_.save_state();
    // An atom:String carries its terminating NUL.
    const LV2_State_Status status = store(handle, state_key_, document.c_str(), document.size() + 1, string_type_,
                                          LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
    if (status != LV2_STATE_SUCCESS) {
        log::warn("The host did not store the state (status " + std::to_string(status) + ")");
        return status;
    }
    log::info("Saved state (" + std::to_string(document.size()) + " bytes)");
    return LV2_STATE_SUCCESS;
}

LV2_State_Status Lv2Instance::restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle) {
    if (!can_keep_state()) {
        return LV2_STATE_SUCCESS;
    }
    std::size_t size = 0;
    std::uint32_t type = 0;
    std::uint32_t flags = 0;
    const void* value = retrieve(handle, state_key_, &size, &type, &flags);
    if (value == nullptr) {
        // Hosts restore states of port values alone (jalv's default state at every start); the
        // ports carry those, so there is nothing for the plug-in to do.
        log::debug("The restored LV2 state holds port values only; the plug-in's own state is unchanged");
        return LV2_STATE_SUCCESS;
    }
    if (type != string_type_) {
        log::warn("The restored LV2 state holds its document as another type than atom:String; nothing changed");
        return LV2_STATE_ERR_BAD_TYPE;
    }
    // A view into the host's memory, used only during this call.
    std::string_view document(static_cast<const char*>(value), size);
    // save stores one byte more than the text: a document of 100 bytes comes back as 101, and the
    // NUL is cut off before parsing. Text without a NUL is accepted too.
    if (!document.empty() && document.back() == '\0') {
        document.remove_suffix(1);
    }
    // The size is tested first, so an oversized document is never parsed.
    if (document.size() > max_state_document_bytes || !core_.load_state(document)) {
        log::warn("The restored LV2 state's " + std::string(identity::lv2_state_key) +
                  " does not read as the plug-in's state document (" + std::to_string(document.size()) +
                  " bytes); nothing changed");
        return LV2_STATE_ERR_UNKNOWN;
    }
    // The host's control ports still hold the values from before; the restored
    // ones stand until the host changes a port.
    for (std::uint32_t i = 0; i < lv2::control_port_count; ++i) {
        if (controls_[i] != nullptr) {
            // With a port at 0 dB and a restored gain of -6 dB, the port's 0 counts as known and
            // -6 stays. Moving the port to -3 changes the bits, and run applies it.
            seen_[i] = Seen::value;
            seen_bits_[i] = std::bit_cast<std::uint32_t>(*controls_[i]);
        } else {
            seen_[i] = Seen::adopt;
        }
    }
    log::info("Loaded state (" + std::to_string(document.size()) + " bytes)");
    return LV2_STATE_SUCCESS;
}

} // namespace veltrane
