#include "params/param_smoother.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace veltrane {

void ParamSmoother::snap(float v) noexcept {
    current_.store(v, std::memory_order_relaxed);
    target_.store(v, std::memory_order_relaxed);
    steps_.store(0, std::memory_order_relaxed);
}

std::uint32_t ParamSmoother::ramp_steps(float sample_rate) noexcept {
    const float n = std::round(sample_rate * ramp_ms / 1000.0f);
    if (!(n > 0.0f)) {
        return 0;
    }
    if (n >= 4294967296.0f) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(n);
}

void ParamSmoother::retarget(float sample_rate, float v) noexcept {
    target_.store(v, std::memory_order_relaxed);
    const std::uint32_t n = ramp_steps(sample_rate);
    const auto signed_n = static_cast<std::int32_t>(n);
    steps_.store(signed_n, std::memory_order_relaxed);
    const float step = signed_n > 0 ? (v - current()) / static_cast<float>(n) : 0.0f;
    step_size_.store(step, std::memory_order_relaxed);
}

float ParamSmoother::next_value() noexcept {
    if (steps_.load(std::memory_order_relaxed) <= 0) {
        return target();
    }
    const std::int32_t left = steps_.fetch_sub(1, std::memory_order_relaxed) - 1;
    if (left <= 0) {
        // The last step lands exactly on the target, free of accumulated rounding.
        steps_.store(0, std::memory_order_relaxed);
        const float t = target();
        current_.store(t, std::memory_order_relaxed);
        return t;
    }
    const float step = step_size();
    float next = current() + step;
    // A snap from another thread (a state load) between the read and the write
    // of current_ would otherwise carry the ramp one step past its target, and
    // so past the parameter's range: a clip amount above 0 dB, audio above 1.
    const float t = target();
    if ((step > 0.0f && next > t) || (step < 0.0f && next < t)) {
        next = t;
    }
    current_.store(next, std::memory_order_relaxed);
    return next;
}

void ParamSmoother::next_values(float* values, std::uint32_t count) noexcept {
    const std::int32_t steps = steps_.load(std::memory_order_relaxed);
    const float t = target();
    if (steps <= 0 || count == 0) {
        std::fill_n(values, count, t);
        return;
    }
    const std::uint32_t moving = std::min(count, static_cast<std::uint32_t>(steps));
    const bool lands = moving == static_cast<std::uint32_t>(steps);
    const std::uint32_t added = lands ? moving - 1 : moving;
    const float step = step_size();
    float now = current();
    // Only the additions form a chain. Rounding is monotonic, so once a sum passes the target all
    // later sums stay past it: clamping each unclamped sum afterwards gives exactly the values of
    // next_value, whose clamp feeds back into the chain, and the clamps vectorise.
    for (std::uint32_t i = 0; i < added; ++i) {
        now += step;
        values[i] = now;
    }
    if (step > 0.0f) {
        for (std::uint32_t i = 0; i < added; ++i) {
            values[i] = values[i] > t ? t : values[i];
        }
    } else if (step < 0.0f) {
        for (std::uint32_t i = 0; i < added; ++i) {
            values[i] = values[i] < t ? t : values[i];
        }
    }
    if (added > 0) {
        now = values[added - 1];
    }
    if (lands) {
        values[added] = t;
        now = t;
    }
    std::fill(values + moving, values + count, t);
    // One update for the run. A retarget or snap from another thread since the load above
    // keeps its own state, as it would have taken over at the next per-frame call.
    std::int32_t expected = steps;
    if (steps_.compare_exchange_strong(expected, steps - static_cast<std::int32_t>(moving),
                                       std::memory_order_relaxed)) {
        current_.store(now, std::memory_order_relaxed);
    }
}

} // namespace veltrane
