#include "plugin_backend.h"

#include "clap_backend.h"
#include "lv2_backend.h"
#include "render_error.h"
#include "vst3_backend.h"

namespace veltrane::render {

std::unique_ptr<PluginBackend> make_plugin_backend(const std::filesystem::path& module) {
    // A bundle named with a trailing slash, as shell completion writes it, is still a bundle.
    const std::filesystem::path extension =
        module.filename().empty() ? module.parent_path().extension() : module.extension();
    if (extension == ".clap") {
        return std::make_unique<ClapBackend>();
    }
    if (extension == ".vst3") {
        return std::make_unique<Vst3Backend>();
    }
    if (extension == ".lv2") {
        return std::make_unique<Lv2Backend>();
    }
    throw RenderError("cannot tell the plug-in format of " + module.string() +
                      " (expected a .clap file, a .vst3 bundle or a .lv2 bundle)");
}

} // namespace veltrane::render
