#include "plugin_backend.h"

#include "clap_backend.h"
#include "render_error.h"

namespace veltrane::render {

std::unique_ptr<PluginBackend> make_plugin_backend(const std::filesystem::path& module) {
    const std::filesystem::path extension = module.extension();
    if (extension == ".clap") {
        return std::make_unique<ClapBackend>();
    }
    if (extension == ".vst3") {
        throw RenderError("VST3 not supported yet: " + module.string());
    }
    throw RenderError("cannot tell the plug-in format of " + module.string() +
                      " (expected a .clap file or a .vst3 bundle)");
}

} // namespace veltrane::render
