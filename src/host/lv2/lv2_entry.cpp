/*
 * Exposes Lv2Instance to an LV2 host as a table of C functions. The host finds the table through
 * lv2_descriptor, gets a handle from instantiate, and passes that handle to the other calls until
 * cleanup deletes the instance. Each function casts the handle and forwards. Where the instance's
 * method may throw, the exception is caught here, because it must not cross into the host's C
 * code.
 */
#include "host/log.h"
#include "host/lv2/lv2_instance.h"
#include "identity.h"

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstring>

namespace veltrane {
namespace {

Lv2Instance* instance_of(LV2_Handle handle) noexcept { return static_cast<Lv2Instance*>(handle); }

// The array ends at a null entry and may itself be null. A null result means either that the
// feature is absent or that it carries no data.
const void* feature_data(const LV2_Feature* const* features, const char* uri) noexcept {
    for (const LV2_Feature* const* f = features; f != nullptr && *f != nullptr; ++f) {
        if ((*f)->URI != nullptr && std::strcmp((*f)->URI, uri) == 0) {
            return (*f)->data;
        }
    }
    return nullptr;
}

LV2_Handle instantiate(const LV2_Descriptor*, double sample_rate, const char*,
                       const LV2_Feature* const* features) noexcept {
    log::setup_from_environment();
    // Processing needs no URIDs; without a map only the state interface has nothing to do.
    const auto* map = static_cast<const LV2_URID_Map*>(feature_data(features, LV2_URID__map));
    // A map without a function is treated as no map, so Lv2Instance has only the pointer to test.
    if (map != nullptr && map->map == nullptr) {
        map = nullptr;
    }
    // isfinite refuses NaN and infinities, the comparison zero and negative rates.
    if (!(std::isfinite(sample_rate) && sample_rate > 0.0)) {
        log::error("LV2 host asked for a sample rate of " + std::to_string(sample_rate) + "; not instantiated");
        return nullptr;
    }
    try {
        // The host owns the instance from here and gives it back through cleanup.
        return new Lv2Instance(static_cast<float>(sample_rate), map);
    } catch (...) {
        return nullptr;
    }
}

void connect_port(LV2_Handle handle, uint32_t port, void* data) noexcept {
    instance_of(handle)->connect_port(port, data);
}

void activate(LV2_Handle handle) noexcept {
    try {
        // The LV2 call returns nothing, so a failure cannot be reported to the host from here.
        instance_of(handle)->activate();
    } catch (...) {
    }
}

void run(LV2_Handle handle, uint32_t frames) noexcept { instance_of(handle)->run(frames); }

void deactivate(LV2_Handle handle) noexcept {
    try {
        instance_of(handle)->deactivate();
    } catch (...) {
    }
}

void cleanup(LV2_Handle handle) noexcept { delete instance_of(handle); }

LV2_State_Status state_save(LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state, uint32_t,
                            const LV2_Feature* const*) noexcept {
    if (handle == nullptr || store == nullptr) {
        return LV2_STATE_ERR_UNKNOWN;
    }
    try {
        return instance_of(handle)->save(store, state);
    } catch (...) {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

LV2_State_Status state_restore(LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state,
                               uint32_t, const LV2_Feature* const*) noexcept {
    if (handle == nullptr || retrieve == nullptr) {
        return LV2_STATE_ERR_UNKNOWN;
    }
    try {
        return instance_of(handle)->restore(retrieve, state);
    } catch (...) {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

// Static, because the host keeps the pointer that extension_data returns.
const LV2_State_Interface state_interface = {state_save, state_restore};

const void* extension_data(const char* uri) noexcept {
    if (uri != nullptr && std::strcmp(uri, LV2_STATE__interface) == 0) {
        return &state_interface;
    }
    return nullptr;
}

// The order of the entries is fixed by LV2_Descriptor; the URI must end in NUL, since the host
// reads it as a C string.
const LV2_Descriptor descriptor = {
    identity::lv2_uri.data(), instantiate, connect_port, activate, run, deactivate, cleanup, extension_data,
};

} // namespace
} // namespace veltrane

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    // Hosts count up from 0 until they get null, so index 1 ends the list.
    return index == 0 ? &veltrane::descriptor : nullptr;
}
