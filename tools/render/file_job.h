#pragma once

#include "options.h"
#include "plugin_backend.h"
#include "progress_bar.h"
#include "summary.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace veltrane::render {

// One file of a batch: its input (none: the demo signal) and where its output goes.
struct FileJob {
    std::optional<std::filesystem::path> input;
    std::filesystem::path output;
    bool save_state = false;  // the state is written once per run, by its first file
    std::optional<std::filesystem::path> delta;  // where what the clipper took away goes
};

struct FileReport {
    const FileJob* job = nullptr;
    std::optional<std::string> error;  // a failure the user can act on
    Summary summary;
    RenderMeter meter{1.0};
    // The plain values rendered with: gain and clip amount in dB, softness in percent.
    double gain_db = 0.0;
    double clip_db = 0.0;
    double softness_percent = 0.0;

    // Rendered, at its loudness target and under its true-peak ceiling when it had them.
    bool succeeded() const {
        return !error && (!summary.target_lufs || summary.target_reached) &&
               (!summary.true_peak_ceiling || summary.ceiling_held);
    }
};

// What a run renders, and how much work a file stands for in the progress bar.
std::int64_t progress_weight(const FileJob& job, const RenderOptions& options);

// Renders one file through a loaded plug-in: first the saved state (or the defaults the
// instance was loaded with), then the options, so that each file renders as if alone. Throws
// RenderError.
FileReport render_file(const FileJob& job, const RenderOptions& options, PluginBackend& plugin,
                       const std::vector<std::uint8_t>& default_state, const std::string& plugin_label,
                       ProgressBar& progress);

} // namespace veltrane::render
