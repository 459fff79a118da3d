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
    std::optional<std::filesystem::path> state;
    std::optional<std::filesystem::path> save_state;
    std::optional<std::filesystem::path> plugin;
    std::optional<std::filesystem::path> output;
    std::optional<std::filesystem::path> input;  // none: the demo signal
    bool help = false;
};

// Throws UsageError for an unknown option, a missing or malformed value, or a second input.
RenderOptions parse_options(const std::vector<std::string>& arguments);

std::string usage_text();

} // namespace veltrane::render
