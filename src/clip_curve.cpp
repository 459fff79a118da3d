#include "clip_curve.h"

#include <cmath>

namespace veltrane {

float decibels_to_gain(float decibels) noexcept {
    if (!(decibels > -100.0f)) {
        return 0.0f;
    }
    return std::pow(10.0f, decibels * 0.05f);
}

float clip_sample(float x, float threshold, float softness) noexcept {
    if (threshold == 0.0f) {
        return 0.0f;
    }
    const float hard = x < -threshold ? -threshold : (x > threshold ? threshold : x);
    const float soft = std::tanh(x / threshold) * threshold;
    return (soft - hard) * softness + hard;
}

} // namespace veltrane
