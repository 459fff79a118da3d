/*
 * Keeps, for each control port, a normalized value that waits for its parameter, paired with what
 * the parameter held at that moment. hold records the pair and replaces an earlier one, catch_up
 * drops it once the parameter has moved or agrees, and held_normalized reads what is left.
 */
#include "host/lv2/lv2_held_values.h"

#include <bit>
#include <cmath>

namespace veltrane {
namespace {

// The parameter takes the port's value through its plain value, which may round the last bit.
constexpr float taken_tolerance = 1e-6f;

} // namespace

void Lv2HeldValues::hold(std::uint32_t control, float value) noexcept {
    if (control >= held_.size()) {
        return;
    }
    const FloatParameter& param = *params_->param_list()[control].param;
    // A percentage port at 50 is divided by 100, giving the plain value 0.5 to normalize.
    const float normalized = param.range().to_normalized(value / lv2::port_scale(param));
    if (std::isnan(normalized)) {
        return;
    }
    held_[control] = Held{normalized, param.base_normalized()};
}

void Lv2HeldValues::catch_up() noexcept {
    for (std::uint32_t control = 0; control < held_.size(); ++control) {
        std::optional<Held>& held = held_[control];
        if (!held) {
            continue;
        }
        const float now = params_->param_list()[control].param->base_normalized();
        // Comparing bits makes the smallest change count as a move. The tolerance below serves a
        // parameter that already had the value and so will not move.
        const bool moved = std::bit_cast<std::uint32_t>(now) != std::bit_cast<std::uint32_t>(held->parameter_then);
        if (moved || std::abs(now - held->normalized) <= taken_tolerance) {
            held.reset();
        }
    }
}

std::optional<float> Lv2HeldValues::held_normalized(std::uint32_t control) const noexcept {
    if (control >= held_.size() || !held_[control]) {
        return std::nullopt;
    }
    return held_[control]->normalized;
}

} // namespace veltrane
