/*
 * Cuts one frame range out of the host's buffers and copies its input over the output, ready for
 * in-place processing.
 */
#include "host/sub_block.h"

#include <algorithm>
#include <cstring>

namespace veltrane {

SubBlockChannels prepare_sub_block(const HostBuses& buses, std::uint32_t start, std::uint32_t end) noexcept {
    SubBlockChannels out;
    if (buses.outputs == nullptr || end <= start) {
        return out;
    }
    // Start 64 and end 256 give 192 frames.
    out.frames = end - start;
    out.count = std::min<std::uint32_t>(buses.output_channels, 2);
    for (std::uint32_t c = 0; c < out.count; ++c) {
        if (buses.outputs[c] == nullptr) {
            return SubBlockChannels{};
        }
        out.channels[c] = buses.outputs[c] + start;
    }
    // Without an input array the outputs keep their contents; a single missing channel is silenced
    // instead.
    if (buses.inputs != nullptr) {
        for (std::uint32_t c = 0; c < out.count; ++c) {
            if (c < buses.input_channels && buses.inputs[c] != nullptr) {
                const float* in = buses.inputs[c] + start;
                // An in-place channel needs no copy; memmove allows partial overlap.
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
