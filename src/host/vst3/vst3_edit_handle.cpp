/*
 * Looks up the component handler and the parameter's table entry afresh on each call, so nothing
 * is cached between the start, the value changes and the end of a gesture. A parameter missing
 * from the table is dropped silently.
 */
#include "host/vst3/vst3_edit_handle.h"

#include "host/vst3/vst3_component.h"

namespace veltrane::vst3 {

void Vst3EditHandle::begin_edit(const FloatParameter& param) {
    IComponentHandler* handler = component_.component_handler();
    const ParamTable::Entry* entry = component_.core().table().by_param(param);
    if (handler != nullptr && entry != nullptr) {
        handler->beginEdit(entry->hash);
    }
}

void Vst3EditHandle::set_normalized(const FloatParameter& param, float normalized) {
    IComponentHandler* handler = component_.component_handler();
    const ParamTable::Entry* entry = component_.core().table().by_param(param);
    if (handler == nullptr || entry == nullptr) {
        return;
    }
    // Runs before performEdit, so the new value has already been handed to the component if the
    // host reads the parameter from inside that call.
    if (!component_.core().is_processing()) {
        (void)component_.apply_host_value(entry->hash, normalized);
    }
    handler->performEdit(entry->hash, normalized);
}

void Vst3EditHandle::end_edit(const FloatParameter& param) {
    IComponentHandler* handler = component_.component_handler();
    const ParamTable::Entry* entry = component_.core().table().by_param(param);
    if (handler != nullptr && entry != nullptr) {
        handler->endEdit(entry->hash);
    }
}

} // namespace veltrane::vst3
