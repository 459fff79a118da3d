/*
 * Runs one process call: turns the host's structures into the core's own transport and channel
 * pointers, then renders the block in pieces cut at parameter changes. After checking the call,
 * process collects the changes and builds one transport that the pieces of the block share. It
 * then alternates between applying the changes due at a position and handing the core the frames
 * up to the next one. This relies on the collected changes being ordered by position.
 */
#include "host/sub_block.h"
#include "host/vst3/vst3_component.h"
#include "host/vst3/vst3_nullable.h"


namespace veltrane::vst3 {
namespace {

Transport to_transport(const ProcessContext& c) noexcept {
    Transport t;
    t.valid = true;
    t.playing = (c.state & ProcessContext::kPlaying) != 0;
    t.recording = (c.state & ProcessContext::kRecording) != 0;
    t.looping = (c.state & ProcessContext::kCycleActive) != 0;
    // A field whose state bit is unset keeps Transport's default, because the host has not vouched
    // for its number.
    if ((c.state & ProcessContext::kTempoValid) != 0) {
        t.tempo = c.tempo;
    }
    if ((c.state & ProcessContext::kTimeSigValid) != 0 && c.timeSigNumerator > 0 && c.timeSigDenominator > 0) {
        t.time_signature_numerator = static_cast<std::uint16_t>(c.timeSigNumerator);
        t.time_signature_denominator = static_cast<std::uint16_t>(c.timeSigDenominator);
    }
    if ((c.state & ProcessContext::kProjectTimeMusicValid) != 0) {
        t.song_position_beats = c.projectTimeMusic;
    }
    if ((c.state & ProcessContext::kBarPositionValid) != 0) {
        t.bar_start_beats = c.barPositionMusic;
    }
    // The division needs a positive rate; 96000 samples at 48000 Hz give 2.0 seconds.
    if (c.sampleRate > 0.0) {
        t.song_position_seconds = static_cast<double>(c.projectTimeSamples) / c.sampleRate;
    }
    return t;
}

const AudioBusBuffers* main_bus(const AudioBusBuffers* buses, int32 count) noexcept {
    // A negative channel count must be refused here, since main_buses casts it to unsigned and
    // would get a huge count.
    if (buses == nullptr || count < 1 || buses[0].numChannels < 0 || buses[0].channelBuffers32 == nullptr) {
        return nullptr;
    }
    return &buses[0];
}

// Only 32-bit buffers are offered (canProcessSampleSize); a host sending others gets its
// parameter changes applied and its audio left alone.
HostBuses main_buses(const ProcessData& data) noexcept {
    HostBuses buses;
    if (data.symbolicSampleSize != kSample32) {
        return buses;
    }
    if (const AudioBusBuffers* in = main_bus(data.inputs, data.numInputs)) {
        buses.inputs = in->channelBuffers32;
        buses.input_channels = static_cast<std::uint32_t>(in->numChannels);
    }
    if (const AudioBusBuffers* out = main_bus(data.outputs, data.numOutputs)) {
        buses.outputs = out->channelBuffers32;
        buses.output_channels = static_cast<std::uint32_t>(out->numChannels);
    }
    return buses;
}

} // namespace

// [audio-thread] real-time safe: no allocation (up to Vst3ParamChangeList::reserved_changes
// points), no lock but the processor's spin guard, no system call.
tresult Vst3Component::process(ProcessData& process_data) noexcept {
    const ProcessData* data = nullable(&process_data);
    if (data == nullptr) {
        return kInvalidArgument;
    }
    if (!core_.is_active()) {
        return kResultFalse; // a host error: refused, buffers left alone
    }
    // A negative count becomes 0, where a plain cast would make it a huge number of frames.
    const std::uint32_t frames = data->numSamples > 0 ? static_cast<std::uint32_t>(data->numSamples) : 0;
    changes_.collect(data->inputParameterChanges, frames);
    const std::span<const Vst3ParamChange> changes = changes_.changes();
    const HostBuses buses = main_buses(*data);
    const Transport transport = data->processContext != nullptr ? to_transport(*data->processContext) : Transport{};

    // Shared by both loops below, so a change applied during rendering is not applied again after
    // it.
    std::size_t next = 0;
    if (buses.outputs != nullptr) {
        std::uint32_t start = 0;
        while (start < frames) {
            // Applying what is due at or before start leaves the next change beyond start, so the
            // loop moves forward. With 64 frames and changes at 0 and 32, the first is applied,
            // frames 0 to 31 are rendered, then the second is applied before frames 32 to 63.
            while (next < changes.size() && changes[next].position <= start) {
                (void)apply_host_value(changes[next].hash, changes[next].value);
                ++next;
            }
            const std::uint32_t end = next < changes.size() ? changes[next].position : frames;
            const SubBlockChannels sub = prepare_sub_block(buses, start, end);
            if (sub.processable) {
                core_.process_sub_block(sub.inputs.data(), sub.outputs.data(), sub.count, sub.frames, transport);
            }
            start = end;
        }
    }
    // Without audio (an empty block or no output buffers) the changes still apply, in order.
    for (; next < changes.size(); ++next) {
        (void)apply_host_value(changes[next].hash, changes[next].value);
    }
    return kResultOk;
}

} // namespace veltrane::vst3
