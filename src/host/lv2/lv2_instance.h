#pragma once

#include "editor/editor.h"
#include "host/instance_core.h"
#include "host/lv2/lv2_ports.h"

#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cstdint>
#include <memory>

namespace veltrane {

// One LV2 instance; the LV2_Handle the host holds points here.
//
// Control ports are block-rate: run applies the values that changed since the
// previous block at the start of the block, as host values, so that smoothing,
// limiting and refusing NaN are the same as under CLAP and VST3. The first
// value a port shows, and the values found at activation, take effect without
// a ramp.
//
// Threads: connect_port and run on the audio thread; instantiation, activation,
// state save and restore and cleanup in the host's instantiation class, which
// LV2 keeps apart from run, so the port bookkeeping needs no atomics.
class Lv2Instance {
public:
    // Without a URID map (a host may offer none) the instance runs as with one,
    // and its state interface saves and restores nothing.
    Lv2Instance(float sample_rate, const LV2_URID_Map* map);
    Lv2Instance(const Lv2Instance&) = delete;
    Lv2Instance& operator=(const Lv2Instance&) = delete;

    // The instance behind a handle the host gives the UI through instance
    // access; null for a null handle or one that is not ours.
    static Lv2Instance* from_handle(void* handle) noexcept;

    InstanceCore& core() noexcept { return core_; }
    const std::shared_ptr<Editor>& editor() const noexcept { return editor_; }

    // [audio-thread] real-time safe.
    void connect_port(std::uint32_t port, void* data) noexcept;
    void activate();
    void deactivate();
    // [audio-thread] real-time safe.
    void run(std::uint32_t frames) noexcept;

    LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle);
    LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

private:
    // What the binding knows of one control port's value.
    enum class Seen : std::uint8_t {
        nothing, // no value read yet: the first one is applied without a ramp
        adopt,   // a state was restored: the next value read is taken as known, not applied
        value,   // `seen_bits` holds the value applied last
    };

    // [audio-thread] real-time safe.
    void read_controls(bool ramp) noexcept;
    void apply_port_value(std::uint32_t control, float value, bool ramp) noexcept;
    // True when there is a URID map to name the state by; otherwise says once why
    // the state call does nothing.
    bool can_keep_state();

    static constexpr std::uint64_t tag_value = 0x76656C7472616E65; // "veltrane"
    std::uint64_t tag_ = tag_value;

    // Both 0 without a URID map.
    LV2_URID state_key_ = 0;
    LV2_URID string_type_ = 0;
    bool told_no_state_ = false;
    float sample_rate_;
    InstanceCore core_;
    std::shared_ptr<Editor> editor_;

    std::array<const float*, 2> inputs_{};
    std::array<float*, 2> outputs_{};
    std::array<const float*, lv2::control_port_count> controls_{};
    std::array<Seen, lv2::control_port_count> seen_{};
    std::array<std::uint32_t, lv2::control_port_count> seen_bits_{};
};

} // namespace veltrane
