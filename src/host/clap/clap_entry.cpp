/*
 * Gives the host its way into the module: clap_entry leads to the plug-in factory, which offers
 * one descriptor and creates a ClapInstance for its id. Init sets up logging, and deinit does
 * nothing.
 */
#include "host/clap/clap_abi_core.h"
#include "host/clap/clap_descriptor.h"
#include "host/clap/clap_instance.h"
#include "host/log.h"
#include "identity.h"

#include <cstring>

namespace veltrane {
namespace {

uint32_t factory_count(const clap_plugin_factory_t* factory) noexcept {
    if (factory == nullptr) {
        return 0;
    }
    clap_module_descriptor();
    return 1;
}

const clap_plugin_descriptor_t* factory_descriptor(const clap_plugin_factory_t* factory, uint32_t index) noexcept {
    if (factory == nullptr || index != 0) {
        return nullptr;
    }
    return clap_module_descriptor();
}

const clap_plugin_t* factory_create(const clap_plugin_factory_t* factory, const clap_host_t* host,
                                    const char* plugin_id) noexcept {
    // The null checks must precede strcmp, which needs two valid strings. An id other than the
    // descriptor's yields null and creates no instance.
    if (factory == nullptr || host == nullptr || plugin_id == nullptr ||
        std::strcmp(plugin_id, clap_module_descriptor()->id) != 0) {
        return nullptr;
    }
    // The new instance holds a reference to itself, which ClapInstance::destroy() gives up, so
    // nothing needs to be kept here.
    return ClapInstance::create(host);
}

const clap_plugin_factory_t plugin_factory = {factory_count, factory_descriptor, factory_create};

bool entry_init(const char*) noexcept {
    log::setup_from_environment();
    return true;
}

void entry_deinit() noexcept {}

const void* entry_get_factory(const char* factory_id) noexcept {
    if (factory_id == nullptr || std::strcmp(factory_id, CLAP_PLUGIN_FACTORY_ID) != 0) {
        return nullptr;
    }
    return &plugin_factory;
}

} // namespace
} // namespace veltrane

extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry = {
    CLAP_VERSION,
    veltrane::entry_init,
    veltrane::entry_deinit,
    veltrane::entry_get_factory,
};
