#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace veltrane::render {

// A state file holds exactly the bytes PluginBackend::save_state produced, nothing around them.
std::vector<std::uint8_t> read_state_file(const std::filesystem::path& path);
void write_state_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

} // namespace veltrane::render
