#pragma once

#include "buffer_overlap.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace veltrane {

// The host's main buses for one processing call, as channel pointer arrays.
// A null array means the host did not supply that bus.
struct HostBuses {
    const float* const* inputs = nullptr;
    std::uint32_t input_channels = 0;
    float* const* outputs = nullptr;
    std::uint32_t output_channels = 0;
};

// The processor's channels for one sub-block: where it reads and where it writes.
struct SubBlockChannels {
    std::array<const float*, 2> inputs{};
    std::array<float*, 2> outputs{};
    std::uint32_t count = 0;
    std::uint32_t frames = 0;
    // False when some output channel would be empty: the processor is skipped.
    bool processable = false;
};

namespace sub_block_detail {

// Whether input `in` may be read while outputs `first` and `second` are written: it is its own
// output `own` (in place) or overlaps neither.
inline bool readable(const float* in, const float* own, const float* first, const float* second,
                     std::uint32_t frames) noexcept {
    return in == own || (!buffers_overlap(in, first, frames) & !buffers_overlap(in, second, frames));
}

// Every other layout, out of line: rare, and longer. Fills `out`, whose frames are set.
[[gnu::noinline]] inline void prepare_any(SubBlockChannels& out, const HostBuses& buses, std::uint32_t start) noexcept {
    // Loops over the declared channels rather than the host's count, so that they unroll into
    // straight code.
    constexpr std::uint32_t declared = 2;
    out.count = std::min(buses.output_channels, declared);
    std::array<const float*, declared> host_inputs{};
    bool in_place = true;
    bool apart = true;
    for (std::uint32_t c = 0; c < declared; ++c) {
        if (c >= out.count) {
            break;
        }
        if (buses.outputs[c] == nullptr) {
            out = SubBlockChannels{};
            return;
        }
        out.outputs[c] = buses.outputs[c] + start;
        out.inputs[c] = out.outputs[c];
        if (buses.inputs != nullptr && c < buses.input_channels && buses.inputs[c] != nullptr) {
            host_inputs[c] = buses.inputs[c] + start;
        } else {
            apart = false; // silenced, through the copying path below
        }
    }
    out.processable = out.count > 0;
    if (buses.inputs == nullptr) {
        return;
    }
    for (std::uint32_t c = 0; c < out.count && c < declared; ++c) {
        if (host_inputs[c] != nullptr && host_inputs[c] != out.outputs[c]) {
            in_place = false;
            for (std::uint32_t d = 0; d < out.count && d < declared; ++d) {
                apart = apart && !buffers_overlap(host_inputs[c], out.outputs[d], out.frames);
            }
        }
    }
    if (out.count == declared && buffers_overlap(out.outputs[0], out.outputs[1], out.frames)) {
        apart = false;
    }
    if (in_place || apart) {
        for (std::uint32_t c = 0; c < out.count && c < declared; ++c) {
            if (host_inputs[c] != nullptr) {
                out.inputs[c] = host_inputs[c];
            } else {
                std::memset(out.outputs[c], 0, out.frames * sizeof(float));
            }
        }
        return;
    }
    for (std::uint32_t c = 0; c < out.count && c < declared; ++c) {
        if (host_inputs[c] == nullptr) {
            std::memset(out.outputs[c], 0, out.frames * sizeof(float));
        } else if (host_inputs[c] != out.outputs[c]) {
            std::memmove(out.outputs[c], host_inputs[c], out.frames * sizeof(float));
        }
    }
}

} // namespace sub_block_detail

// Whether a whole call's two stereo channel arrays can go to the processor as the host gave
// them: every channel given, and either each input its own output (in place) or all inputs in
// memory below or above all outputs, with the outputs apart. Few instructions, as it runs on
// every call; layouts it turns down (interleaved buffers, say) take prepare_sub_block's longer
// tests instead, with the same result.
// [audio-thread] real-time safe.
[[gnu::always_inline]] inline bool stereo_as_is(const float* const* inputs, float* const* outputs,
                                               std::uint32_t frames) noexcept {
    const auto in_0 = reinterpret_cast<std::uintptr_t>(inputs[0]);
    const auto in_1 = reinterpret_cast<std::uintptr_t>(inputs[1]);
    const auto out_0 = reinterpret_cast<std::uintptr_t>(outputs[0]);
    const auto out_1 = reinterpret_cast<std::uintptr_t>(outputs[1]);
    const std::uintptr_t bytes = std::uintptr_t{frames} * sizeof(float);
    const std::uintptr_t lowest_out = std::min(out_0, out_1);
    const std::uintptr_t highest_out = std::max(out_0, out_1);
    if ((in_0 == out_0) & (in_1 == out_1)) {
        return lowest_out != 0; // in place; channels may share a buffer
    }
    const std::uintptr_t lowest_in = std::min(in_0, in_1);
    const std::uintptr_t highest_in = std::max(in_0, in_1);
    const bool outputs_apart = highest_out - lowest_out >= bytes;
    const bool inputs_apart = (highest_in + bytes <= lowest_out) | (highest_out + bytes <= lowest_in);
    return (lowest_in != 0) & (lowest_out != 0) & outputs_apart & inputs_apart;
}

// Points the processor at output samples [start, end) and at the input it reads them from.
// The processor reads the host's input where that gives what copying it into the output first
// would: each input is its own output (in place) or overlaps no output, and the outputs overlap
// each other only in place. A host whose buffers overlap otherwise, or that leaves an input out
// while another is apart, gets that copy, and the processor works in place. Outputs without an
// input are silenced and processed in place.
// Channels beyond the declared two are left alone.
// Inline, and every return the same object, so that the caller's copy is the one built here:
// copied, a result whose fields are written one by one is read back as a whole, which stalls
// the store buffer. Only the usual stereo layouts are tested inline; the rest is out of line.
// [audio-thread] real-time safe.
[[gnu::always_inline]] inline SubBlockChannels prepare_sub_block(const HostBuses& buses, std::uint32_t start,
                                                               std::uint32_t end) noexcept {
    using sub_block_detail::readable;
    constexpr std::uint32_t declared = 2;
    SubBlockChannels out;
    if (buses.outputs == nullptr || end <= start) {
        return out;
    }
    out.frames = end - start;
    // The usual stereo call, in place or with buffers apart, with no more tests than it needs.
    if (buses.inputs != nullptr && buses.output_channels >= declared && buses.input_channels >= declared) {
        float* const out_0 = buses.outputs[0];
        float* const out_1 = buses.outputs[1];
        const float* const in_0 = buses.inputs[0];
        const float* const in_1 = buses.inputs[1];
        if (out_0 != nullptr && out_1 != nullptr && in_0 != nullptr && in_1 != nullptr) {
            out.outputs = {out_0 + start, out_1 + start};
            out.inputs = {in_0 + start, in_1 + start};
            const bool in_place = in_0 == out_0 && in_1 == out_1;
            if (in_place ||
                (readable(out.inputs[0], out.outputs[0], out.outputs[0], out.outputs[1], out.frames) &&
                 readable(out.inputs[1], out.outputs[1], out.outputs[0], out.outputs[1], out.frames) &&
                 !buffers_overlap(out.outputs[0], out.outputs[1], out.frames))) {
                out.count = declared;
                out.processable = true;
                return out;
            }
        }
    }
    sub_block_detail::prepare_any(out, buses, start);
    return out;
}

} // namespace veltrane
