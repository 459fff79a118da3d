/*
 * Stores a parameter's value in plain and normalized form, with and without modulation, and
 * converts it to and from text. Writes after construction meet in apply_plain: a normalized value
 * is converted first, and a new modulation offset reapplies the base value. The result tells the
 * caller whether to retarget the smoother, which is not done here.
 */
#include "params/float_parameter.h"

#include "params/parse_text.h"
#include "params/value_text.h"

#include <utility>

namespace veltrane {

// Modulation starts at 0, so the current and base values begin equal. The smoother is not set here
// and rests at 0 until a snap or retarget.
FloatParameter::FloatParameter(std::string name, FloatRange range, float default_plain, std::string unit,
                               TextStyle style)
    : name_(std::move(name)),
      range_(range),
      default_plain_(default_plain),
      unit_(std::move(unit)),
      style_(style),
      value_(default_plain),
      normalized_(range.to_normalized(default_plain)),
      base_value_(default_plain),
      base_normalized_(range.to_normalized(default_plain)) {}

bool FloatParameter::apply_normalized(float normalized) noexcept {
    return apply_plain(range_.to_plain(normalized));
}

bool FloatParameter::apply_plain(float plain) noexcept {
    const float unmodulated = range_.to_normalized(plain);
    const float offset = modulation_offset();
    float next_value = plain;
    float next_normalized = unmodulated;
    if (offset != 0.0f) {
        // The offset is added in normalized units, then limited: in a range of 0 to 10, plain 5
        // with offset 0.25 gives 0.75, so 7.5.
        next_normalized = FloatRange::limit(unmodulated + offset, 0.0f, 1.0f);
        next_value = range_.to_plain(next_normalized);
    }
    // The exchange decides which of two racing writers really changed the value,
    // so exactly one of them retargets the smoother.
    const float previous = value_.exchange(next_value, std::memory_order_relaxed);
    if (previous == next_value) {
        return false;
    }
    normalized_.store(next_normalized, std::memory_order_relaxed);
    base_value_.store(plain, std::memory_order_relaxed);
    base_normalized_.store(unmodulated, std::memory_order_relaxed);
    return true;
}

bool FloatParameter::apply_modulation(float offset) noexcept {
    // Stored first because apply_plain reads the offset back.
    modulation_.store(offset, std::memory_order_relaxed);
    return apply_plain(base_value());
}

std::string FloatParameter::format_plain(float plain) const {
    return style_ == TextStyle::percentage ? format_percentage(plain) : format_two_decimals(plain);
}

std::string FloatParameter::value_text(float normalized, bool with_unit) const {
    std::string text = format_plain(range_.to_plain(normalized));
    if (with_unit) {
        text += unit_;
    }
    return text;
}

std::string FloatParameter::display_text() const { return format_plain(current_value()) + unit_; }

std::optional<float> FloatParameter::parse_text(std::string_view text) const {
    const std::optional<float> plain =
        style_ == TextStyle::percentage ? parse_percentage_text(text) : parse_plain_text(text, unit_);
    if (!plain) {
        return std::nullopt;
    }
    // Limits as well as converts: in a range of 0 to 10, the text "99" gives 1.0.
    return range_.to_normalized(*plain);
}

} // namespace veltrane
