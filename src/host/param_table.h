#pragma once

#include "veltrane_params.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace veltrane {

// The 32-bit parameter number both formats use: h = h * 31 + byte over the id's
// UTF-8 bytes, wrapping, with the top bit cleared.
constexpr std::uint32_t param_id_hash(std::string_view id) noexcept {
    std::uint32_t h = 0;
    for (const char c : id) {
        h = h * 31u + static_cast<unsigned char>(c);
    }
    return h & 0x7FFFFFFFu;
}

// Every lookup between host parameter numbers, ids and parameters, built once
// per instance and never changed. Three entries: lookups are linear scans,
// which allocate nothing and are safe on the audio thread.
class ParamTable {
public:
    struct Entry {
        std::uint32_t hash;
        std::string_view id;
        std::string_view group;
        FloatParameter* param;
    };

    explicit ParamTable(VeltraneParams& params);

    std::size_t size() const noexcept { return entries_.size(); }
    // By host enumeration index; nullptr when out of range.
    const Entry* at(std::size_t index) const noexcept;
    const Entry* by_hash(std::uint32_t hash) const noexcept;
    const Entry* by_id(std::string_view id) const noexcept;
    const Entry* by_param(const FloatParameter& param) const noexcept;

    const std::array<Entry, 3>& entries() const noexcept { return entries_; }

private:
    std::array<Entry, 3> entries_;
};

} // namespace veltrane
