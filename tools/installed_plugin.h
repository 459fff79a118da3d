#pragma once

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace veltrane::tools {

// The CLAP module a tool loads unless told otherwise: the user's (~/.clap), else the system's
// (/usr/lib/clap, where the package puts it), else the one the build tree made.
inline std::filesystem::path installed_plugin(const std::filesystem::path& built) {
    std::filesystem::path candidates[2];
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        candidates[0] = std::filesystem::path(home) / ".clap" / "veltrane.clap";
    }
    candidates[1] = "/usr/lib/clap/veltrane.clap";
    for (const std::filesystem::path& candidate : candidates) {
        std::error_code error;
        if (!candidate.empty() && std::filesystem::exists(candidate, error)) {
            return candidate;
        }
    }
    return built;
}

} // namespace veltrane::tools
