#pragma once

#include "audio_source.h"
#include "loudness.h"
#include "plugin_backend.h"
#include "summary.h"

#include <cstdint>
#include <functional>

namespace veltrane::render {

class SoundFileWriter;

struct PassSettings {
    std::uint32_t block = 512;  // frames per process call, at the rate the plug-in runs
    unsigned oversample = 1;    // the plug-in runs at this multiple of the source's rate
};

// What one pass measured: the output's loudness and peaks, and the meter of clipped samples.
struct PassResult {
    Loudness output;
    RenderMeter meter;
};

// Renders the whole source through the plug-in once: activates it at the source's rate times
// the oversampling, streams the audio through it and deactivates it. Oversampled, the source
// is resampled up, rendered and resampled back, and the output keeps the source's frame count
// and timing. Mono is processed as two identical channels and written back from the left one.
// The writer and input meter may be null; progress hears of every block of source frames.
PassResult render_pass(AudioSource& source, PluginBackend& plugin, const PassSettings& settings, double drive_gain,
                       SoundFileWriter* writer, LoudnessMeter* input_meter,
                       const std::function<void(std::int64_t)>& progress);

} // namespace veltrane::render
