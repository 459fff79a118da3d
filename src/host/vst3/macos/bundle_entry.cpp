// macOS only: the VST3 bundle hooks. Hosts call bundleEntry with the bundle
// they loaded and pair every entry with a bundleExit, perhaps more than once.
// Entries are counted: the first sets up the log, and every bundle reference a
// host handed over is retained until the last exit.

#include "host/log.h"

#include <CoreFoundation/CoreFoundation.h>

#include <mutex>
#include <vector>

#define VELTRANE_VST3_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex entry_mutex;
int entries = 0;                          // entries not yet matched by an exit
std::vector<CFBundleRef> retained_bundles; // released at the last exit

} // namespace

VELTRANE_VST3_EXPORT bool bundleEntry(CFBundleRef bundle) {
    try {
        std::lock_guard lock(entry_mutex);
        if (entries == 0) {
            veltrane::log::setup_from_environment();
        }
        if (bundle != nullptr) {
            retained_bundles.push_back(static_cast<CFBundleRef>(const_cast<void*>(CFRetain(bundle))));
        }
        ++entries;
        return true;
    } catch (...) {
        return false;
    }
}

VELTRANE_VST3_EXPORT bool bundleExit() {
    std::lock_guard lock(entry_mutex);
    if (entries > 0 && --entries == 0) {
        for (CFBundleRef bundle : retained_bundles) {
            CFRelease(bundle);
        }
        retained_bundles.clear();
    }
    return true;
}
