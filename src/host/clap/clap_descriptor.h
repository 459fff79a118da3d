#pragma once

#include "host/clap/clap_abi_core.h"

namespace veltrane {

// The module's plug-in descriptor, built once on first use under a once-only
// guard and kept until the module is unloaded.
const clap_plugin_descriptor_t* clap_module_descriptor();

// An instance's own copy with the same contents: the strings point into storage
// that lives as long as the process, so a copy of the struct is enough.
clap_plugin_descriptor_t clap_instance_descriptor();

} // namespace veltrane
