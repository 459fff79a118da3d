#include "host/log.h"
#include "host/vst3/vst3_factory.h"

#define VELTRANE_VST3_EXPORT extern "C" __attribute__((visibility("default")))

// Hosts pair every entry with an exit and may do so more than once; the log is set up on the
// first entry and the later ones are no-ops, so nothing needs counting.

VELTRANE_VST3_EXPORT veltrane::vst3::IPluginFactory* GetPluginFactory() {
    try {
        return new veltrane::vst3::Factory();
    } catch (...) {
        return nullptr;
    }
}

// macOS exports bundleEntry and bundleExit instead (macos/bundle_entry.cpp), Windows InitDll and
// ExitDll (windows/dll_entry.cpp).
#if !defined(__APPLE__) && !defined(_WIN32)

VELTRANE_VST3_EXPORT bool ModuleEntry(void*) {
    veltrane::log::setup_from_environment();
    return true;
}

VELTRANE_VST3_EXPORT bool ModuleExit() { return true; }

#endif
