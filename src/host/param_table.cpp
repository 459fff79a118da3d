/*
 * Fills a fixed table in parameter-list order and answers lookups with pointers into it, valid
 * only while the table lives.
 */
#include "host/param_table.h"

namespace veltrane {

ParamTable::ParamTable(VeltraneParams& params) {
    const auto list = params.param_list();
    // The list must fit the three entries; id and group are views, so their text must outlive the
    // table.
    for (std::size_t i = 0; i < list.size(); ++i) {
        entries_[i] = {param_id_hash(list[i].id), list[i].id, list[i].group, list[i].param};
    }
}

const ParamTable::Entry* ParamTable::at(std::size_t index) const noexcept {
    return index < entries_.size() ? &entries_[index] : nullptr;
}

const ParamTable::Entry* ParamTable::by_hash(std::uint32_t hash) const noexcept {
    for (const Entry& e : entries_) {
        if (e.hash == hash) {
            return &e;
        }
    }
    return nullptr;
}

const ParamTable::Entry* ParamTable::by_id(std::string_view id) const noexcept {
    for (const Entry& e : entries_) {
        if (e.id == id) {
            return &e;
        }
    }
    return nullptr;
}

// Matches by address, so a copy of a parameter yields nullptr.
const ParamTable::Entry* ParamTable::by_param(const FloatParameter& param) const noexcept {
    for (const Entry& e : entries_) {
        if (e.param == &param) {
            return &e;
        }
    }
    return nullptr;
}

} // namespace veltrane
