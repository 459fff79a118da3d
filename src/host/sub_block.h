#pragma once

#include <array>
#include <cstdint>

namespace veltrane {

// The host's main buses for one processing call, as channel pointer arrays.
// A null array means the host did not supply that bus.
struct HostBuses {
    float* const* inputs = nullptr;
    std::uint32_t input_channels = 0;
    float* const* outputs = nullptr;
    std::uint32_t output_channels = 0;
};

// The processor's view of the main output channels for one sub-block.
struct SubBlockChannels {
    std::array<float*, 2> channels{};
    std::uint32_t count = 0;
    std::uint32_t frames = 0;
    // False when some output channel would be empty: the processor is skipped.
    bool processable = false;
};

// Points the processor at output samples [start, end), copying the input there
// where the host gave separate memory and silencing outputs without an input.
// Channels beyond the declared two are left alone.
// [audio-thread] real-time safe.
SubBlockChannels prepare_sub_block(const HostBuses& buses, std::uint32_t start, std::uint32_t end) noexcept;

} // namespace veltrane
