/*
 * Fills one module-wide CLAP descriptor from the constants in identity.h and hands it out as a
 * pointer or as a copy. Both accessors pass through the once-only build, so neither can see a
 * half-filled struct.
 */
#include "host/clap/clap_descriptor.h"

#include "identity.h"

#include <mutex>
#include <string>

namespace veltrane {
namespace {

struct DescriptorStrings {
    std::string id{identity::clap_id};
    std::string name{identity::name};
    std::string vendor{identity::vendor};
    std::string url{identity::url};
    std::string version{identity::version};
    std::string description{identity::description};
    std::string features[3] = {std::string(identity::clap_features[0]), std::string(identity::clap_features[1]),
                               std::string(identity::clap_features[2])};
    // Points into the features strings above, so it must be declared after them, and a copied
    // DescriptorStrings would still point into the original. CLAP has no count for this list; the
    // closing null marks its end.
    const char* feature_list[4] = {features[0].c_str(), features[1].c_str(), features[2].c_str(), nullptr};
};

std::once_flag built;
const DescriptorStrings* strings = nullptr;
clap_plugin_descriptor_t descriptor{};

void build() {
    // Lives until the module is unloaded; hosts may hold the pointers that long.
    static const DescriptorStrings storage;
    strings = &storage;
    descriptor.clap_version = CLAP_VERSION;
    descriptor.id = storage.id.c_str();
    descriptor.name = storage.name.c_str();
    descriptor.vendor = storage.vendor.c_str();
    descriptor.url = storage.url.c_str();
    descriptor.manual_url = storage.url.c_str();
    descriptor.support_url = storage.url.c_str();
    descriptor.version = storage.version.c_str();
    descriptor.description = storage.description.c_str();
    descriptor.features = storage.feature_list;
}

} // namespace

const clap_plugin_descriptor_t* clap_module_descriptor() {
    std::call_once(built, build);
    return &descriptor;
}

clap_plugin_descriptor_t clap_instance_descriptor() { return *clap_module_descriptor(); }

} // namespace veltrane
