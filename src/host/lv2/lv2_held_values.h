#pragma once

#include "host/lv2/lv2_ports.h"
#include "veltrane_params.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace veltrane {

// The control port values an LV2 host holds that the running instance's
// parameters have not taken yet, for the UI (with instance access) to show.
// The host owns the control ports and only run reads them into the
// parameters, so a host that does not run the plug-in for a while (Qtractor
// with its transport stopped) leaves the two apart: what the UI wrote and what
// the host reported last stand for the port until the parameter takes a value,
// be it this one or another the host has given the port since (automation, a
// restored state). The parameters themselves are left to run, so that the
// plug-in never parts from the ports. [main-thread]
class Lv2HeldValues {
public:
    explicit Lv2HeldValues(std::shared_ptr<VeltraneParams> params) : params_(std::move(params)) {}

    // The host holds `value`, in the port's unit, on control `control`
    // (0-based): the UI wrote it, or the host's port notice told it. NaN and
    // controls out of range are ignored, as the instance ignores them.
    void hold(std::uint32_t control, float value) noexcept;
    // Lets go of the values whose parameters have taken them or have taken
    // another since they were held.
    void catch_up() noexcept;
    // Normalized, as the parameter will hold it.
    std::optional<float> held_normalized(std::uint32_t control) const noexcept;

private:
    struct Held {
        float normalized;
        float parameter_then; // the parameter's base value, normalized, when the value was held
    };

    std::shared_ptr<VeltraneParams> params_;
    std::array<std::optional<Held>, lv2::control_port_count> held_{};
};

} // namespace veltrane
