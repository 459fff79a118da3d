#pragma once

#include "audio_config.h"
#include "clip_kernel.h"
#include "process_loop.h"
#include "scope/channel.h"
#include "veltrane_params.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace veltrane {

// The plug-in instance: parameters, the scope ring's ends and the processing
// loop. The host binding serialises initialize, reset, deinitialize and process.
class Veltrane {
public:
    static constexpr std::size_t scope_capacity = 32768;

    Veltrane();

    std::shared_ptr<VeltraneParams> params() const { return params_; }
    ScopeConsumer scope_consumer() const { return scope_consumer_; }

    // Accepts every configuration; the clipper keeps no per-rate state.
    bool initialize(const AudioLayout& layout, const BufferConfig& config) noexcept;
    void reset() noexcept;
    void deinitialize() noexcept;

    // Processes the main input channels into the main output channels. Each
    // input is its own output (in place) or memory that no output overlaps, as
    // process_frames takes them; the binding copies the input into the output
    // itself where a host's buffers overlap otherwise. Every channel holds
    // `frames` samples, frames >= 1.
    // [audio-thread] real-time safe: no allocation, lock, logging or system call.
    // Inline, so that a binding's call reaches the kernel without a call of its own in between.
    ProcessStatus process(const float* const* inputs, float* const* outputs, std::uint32_t channel_count,
                          std::uint32_t frames, const Transport&) noexcept {
        process_frames(smoothers_, inputs, outputs, channel_count, frames, scope_producer_);
        return ProcessStatus::normal;
    }
    // In place.
    ProcessStatus process(float* const* channels, std::uint32_t channel_count, std::uint32_t frames,
                          const Transport& transport) noexcept {
        return process(channels, channels, channel_count, frames, transport);
    }

private:
    explicit Veltrane(std::pair<ScopeProducer, ScopeConsumer> scope);

    std::shared_ptr<VeltraneParams> params_;
    // Built once: put together on every call, the three references are stored one by one and
    // copied on as a whole, which stalls the store buffer.
    ClipSmoothers smoothers_;
    ScopeProducer scope_producer_;
    ScopeConsumer scope_consumer_;
};

} // namespace veltrane
