#pragma once

namespace veltrane {

// Linear plain range. Limiting passes NaN through unchanged: comparisons with
// NaN are false, so neither bound is chosen.
struct FloatRange {
    float min;
    float max;

    static constexpr float limit(float v, float lo, float hi) noexcept {
        return v < lo ? lo : (v > hi ? hi : v);
    }
    constexpr float to_normalized(float plain) const noexcept {
        return (limit(plain, min, max) - min) / (max - min);
    }
    constexpr float to_plain(float normalized) const noexcept {
        return min + limit(normalized, 0.0f, 1.0f) * (max - min);
    }
    constexpr float clamp(float plain) const noexcept { return limit(plain, min, max); }
};

} // namespace veltrane
