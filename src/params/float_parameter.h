#pragma once

#include "params/float_range.h"
#include "params/param_smoother.h"

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

// How a parameter turns its plain value into text and back.
enum class TextStyle {
    two_decimals, // "-6.00", parsed as a plain number with the unit optional
    percentage,   // a fraction 0..1 shown as "50", parsed from "50" or "50 %"
};

// A continuous parameter with a linear range. Values are relaxed 32-bit atomics:
// the host binding writes them, the processor (through the smoother) and the
// editor read them at any time without locks.
class FloatParameter {
public:
    FloatParameter(std::string name, FloatRange range, float default_plain, std::string unit, TextStyle style);

    FloatParameter(const FloatParameter&) = delete;
    FloatParameter& operator=(const FloatParameter&) = delete;

    const std::string& name() const noexcept { return name_; }
    const std::string& unit() const noexcept { return unit_; }
    const FloatRange& range() const noexcept { return range_; }
    float default_plain() const noexcept { return default_plain_; }
    TextStyle text_style() const noexcept { return style_; }

    float current_value() const noexcept { return value_.load(std::memory_order_relaxed); }
    float current_normalized() const noexcept { return normalized_.load(std::memory_order_relaxed); }
    float base_value() const noexcept { return base_value_.load(std::memory_order_relaxed); }
    float base_normalized() const noexcept { return base_normalized_.load(std::memory_order_relaxed); }
    float default_normalized() const noexcept { return range_.to_normalized(default_plain_); }
    float modulation_offset() const noexcept { return modulation_.load(std::memory_order_relaxed); }

    // Each returns whether the current plain value changed; the caller retargets
    // the smoother when it did. Real-time safe.
    bool apply_normalized(float normalized) noexcept;
    bool apply_plain(float plain) noexcept;
    bool apply_modulation(float offset) noexcept;

    // Text operations allocate: never call them on the audio thread.
    std::string value_text(float normalized, bool with_unit) const;
    std::string display_text() const;
    std::optional<float> parse_text(std::string_view text) const;

    ParamSmoother& smoother() noexcept { return smoother_; }
    const ParamSmoother& smoother() const noexcept { return smoother_; }

private:
    std::string format_plain(float plain) const;

    std::string name_;
    FloatRange range_;
    float default_plain_;
    std::string unit_;
    TextStyle style_;

    std::atomic<float> value_;
    std::atomic<float> normalized_;
    std::atomic<float> base_value_;
    std::atomic<float> base_normalized_;
    std::atomic<float> modulation_{0.0f};
    ParamSmoother smoother_;
};

} // namespace veltrane
