#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace veltrane::render {

// A state file holds exactly the bytes PluginBackend::save_state produced, nothing around them.
std::vector<std::uint8_t> read_state_file(const std::filesystem::path& path);
void write_state_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// The framing of state files (CLAP's): an 8-byte little-endian length, then the document.
std::vector<std::uint8_t> framed_state(std::string_view document);
// The document inside framed bytes; throws RenderError when the length does not fit the bytes.
std::string_view framed_document(const std::vector<std::uint8_t>& bytes);

} // namespace veltrane::render
