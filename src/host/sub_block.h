#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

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
// Inline, and every return the same object, so that the caller's copy is the one built here:
// copied, a result whose fields are written one by one is read back as a whole, which stalls
// the store buffer.
// [audio-thread] real-time safe.
inline SubBlockChannels prepare_sub_block(const HostBuses& buses, std::uint32_t start, std::uint32_t end) noexcept {
    SubBlockChannels out;
    if (buses.outputs == nullptr || end <= start) {
        return out;
    }
    out.frames = end - start;
    out.count = std::min<std::uint32_t>(buses.output_channels, 2);
    for (std::uint32_t c = 0; c < out.count; ++c) {
        if (buses.outputs[c] == nullptr) {
            out = SubBlockChannels{};
            return out;
        }
        out.channels[c] = buses.outputs[c] + start;
    }
    if (buses.inputs != nullptr) {
        for (std::uint32_t c = 0; c < out.count; ++c) {
            if (c < buses.input_channels && buses.inputs[c] != nullptr) {
                const float* in = buses.inputs[c] + start;
                if (in != out.channels[c]) {
                    std::memmove(out.channels[c], in, out.frames * sizeof(float));
                }
            } else {
                std::memset(out.channels[c], 0, out.frames * sizeof(float));
            }
        }
    }
    out.processable = out.count > 0;
    return out;
}

} // namespace veltrane
