#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane::render {

// One plug-in instance of some plug-in format, driven offline on the calling thread. Every
// operation throws RenderError on failure. Call order: load, then any of the parameter and
// state calls, then activate, process as often as needed, deactivate; close (or the destructor)
// releases everything in any state.
class PluginBackend {
public:
    virtual ~PluginBackend() = default;

    virtual void load(const std::filesystem::path& module) = 0;
    // e.g. "veltrane 0.0.2 (CLAP)"
    virtual std::string description() const = 0;

    // The text is in the plug-in's own display units and parsed by the plug-in itself.
    // Only while not active.
    virtual void set_parameter(std::string_view name, std::string_view text) = 0;
    // The parameter's current value as the plug-in displays it, unit included.
    virtual std::string parameter_text(std::string_view name) const = 0;

    // The bytes of a state file: an 8-byte little-endian length, then the plug-in's document,
    // as CLAP's state stream carries it. Every format reads and writes this framing, so a state
    // saved through one format loads through another.
    virtual std::vector<std::uint8_t> save_state() const = 0;
    virtual void load_state(const std::vector<std::uint8_t>& bytes) = 0;

    virtual void activate(double sample_rate, std::uint32_t max_block_frames) = 0;
    // Stereo in, stereo out, separate buffers; frames is at most max_block_frames.
    virtual void process(const float* const input[2], float* const output[2], std::uint32_t frames) = 0;
    virtual void deactivate() = 0;

    virtual void close() noexcept = 0;
};

// Picks the format from the path (a .clap file, a .vst3 or .lv2 bundle) and returns an unloaded backend.
std::unique_ptr<PluginBackend> make_plugin_backend(const std::filesystem::path& module);

} // namespace veltrane::render
