#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace veltrane::render {

struct RenderOptions {
    // Texts for the plug-in to parse, in its display units.
    std::optional<std::string> gain;
    std::optional<std::string> clip;
    std::optional<std::string> softness;
    std::uint32_t block = 512;
    unsigned oversample = 1;
    std::optional<double> target_lufs;
    std::optional<double> true_peak_ceiling;  // dBTP
    std::optional<std::filesystem::path> delta;
    std::optional<std::filesystem::path> delta_dir;
    unsigned jobs = 0;  // 0: one per core
    bool json = false;
    std::optional<std::filesystem::path> state;
    std::optional<std::filesystem::path> save_state;
    std::optional<std::filesystem::path> plugin;
    std::optional<std::filesystem::path> output;
    std::vector<std::filesystem::path> inputs;  // none: the demo signal
    bool help = false;
    bool version = false;
};

// Throws UsageError for an unknown option, or a missing or malformed value.
RenderOptions parse_options(const std::vector<std::string>& arguments);

std::string usage_text();

} // namespace veltrane::render
