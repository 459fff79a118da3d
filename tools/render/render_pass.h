#pragma once

#include "audio_source.h"
#include "loudness.h"
#include "plugin_backend.h"
#include "signal_meter.h"
#include "summary.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace veltrane::render {

class SoundFileWriter;

struct PassSettings {
    std::uint32_t block = 512;  // frames per process call, at the rate the plug-in runs
    unsigned oversample = 1;    // the plug-in runs at this multiple of the source's rate
    MeterNeeds output_needs;
};

// Where a pass writes: the output, and what the clipper took away (the driven input minus the
// output, sample for sample). Either may be null.
struct PassWriters {
    SoundFileWriter* output = nullptr;
    SoundFileWriter* delta = nullptr;
};

// What one pass measured: the output's loudness and peaks, the meter of clipped samples, and
// the loudness and sample peak of the delta when one was written.
struct PassResult {
    Loudness output;
    RenderMeter meter;
    std::optional<Loudness> delta;
};

// Renders the whole source through the plug-in once: activates it at the source's rate times
// the oversampling, streams the audio through it and deactivates it. Oversampled, the source
// is resampled up, rendered and resampled back, and the output keeps the source's frame count
// and timing. Mono is processed as two identical channels and written back from the left one.
// The input meter may be null; progress hears of every block of source frames. drive_gain is the
// plug-in's input gain as a factor.
PassResult render_pass(AudioSource& source, PluginBackend& plugin, const PassSettings& settings, double drive_gain,
                       const PassWriters& writers, SignalMeter* input_meter,
                       const std::function<void(std::int64_t)>& progress);

} // namespace veltrane::render
