/*
 * Answers the host's parameter queries from the table in the instance's core and passes flushes on
 * to ClapInstance::flush. Each function first finds the instance through plugin_data, and a null
 * plugin gets 0, false or no action. Listing goes by index; the other queries go by hash, the id
 * that params_get_info hands out.
 */
#include "host/clap/clap_extensions.h"
#include "host/clap/clap_instance.h"
#include "host/text_encoding.h"

#include <cstring>

namespace veltrane {
namespace {

uint32_t params_count(const clap_plugin_t* p) noexcept {
    ClapInstance* self = ClapInstance::from(p);
    return self != nullptr ? static_cast<uint32_t>(self->core().table().size()) : 0;
}

bool params_get_info(const clap_plugin_t* p, uint32_t index, clap_param_info_t* info) noexcept {
    ClapInstance* self = ClapInstance::from(p);
    if (self == nullptr || info == nullptr) {
        return false;
    }
    const ParamTable::Entry* entry = self->core().table().at(index);
    if (entry == nullptr) {
        return false;
    }
    // Clears the text arrays whole, so nothing the host had in them remains behind a shorter name.
    std::memset(info, 0, sizeof(*info));
    info->id = entry->hash;
    info->flags = CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_MODULATABLE;
    info->cookie = nullptr;
    copy_utf8(entry->param->name(), info->name, CLAP_NAME_SIZE);
    copy_utf8(entry->group, info->module, CLAP_PATH_SIZE);
    // The host sees every parameter on a 0 to 1 scale, and params_get_value answers on the same
    // scale.
    info->min_value = 0.0;
    info->max_value = 1.0;
    info->default_value = entry->param->default_normalized();
    return true;
}

bool params_get_value(const clap_plugin_t* p, clap_id id, double* value) noexcept {
    ClapInstance* self = ClapInstance::from(p);
    if (self == nullptr || value == nullptr) {
        return false;
    }
    const ParamTable::Entry* entry = self->core().table().by_hash(id);
    if (entry == nullptr) {
        return false;
    }
    *value = entry->param->current_normalized();
    return true;
}

bool params_value_to_text(const clap_plugin_t* p, clap_id id, double value, char* display, uint32_t size) noexcept {
    ClapInstance* self = ClapInstance::from(p);
    if (self == nullptr || display == nullptr) {
        return false;
    }
    const ParamTable::Entry* entry = self->core().table().by_hash(id);
    if (entry == nullptr) {
        return false;
    }
    // Not even a terminator fits here, so the buffer is left untouched; a known id still counts as
    // success.
    if (size == 0) {
        return true;
    }
    // Building the text may throw, and an exception leaving a noexcept function would end the
    // process.
    try {
        copy_utf8(entry->param->value_text(static_cast<float>(value), true), display, size);
    } catch (...) {
        return false;
    }
    return true;
}

bool params_text_to_value(const clap_plugin_t* p, clap_id id, const char* display, double* value) noexcept {
    ClapInstance* self = ClapInstance::from(p);
    if (self == nullptr || display == nullptr || value == nullptr) {
        return false;
    }
    const ParamTable::Entry* entry = self->core().table().by_hash(id);
    // Text that is not valid UTF-8 never reaches parse_text, and the host's value is written only
    // after a successful parse.
    if (entry == nullptr || !is_valid_utf8(display)) {
        return false;
    }
    try {
        const std::optional<float> normalized = entry->param->parse_text(display);
        if (!normalized) {
            return false;
        }
        *value = *normalized;
    } catch (...) {
        return false;
    }
    return true;
}

void params_flush(const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out) noexcept {
    if (ClapInstance* self = ClapInstance::from(p)) {
        self->flush(in, out);
    }
}

} // namespace

// The entries are matched by position, so their order must stay that of clap_plugin_params_t.
const clap_plugin_params_t clap_params_extension = {
    params_count, params_get_info, params_get_value, params_value_to_text, params_text_to_value, params_flush,
};

} // namespace veltrane
