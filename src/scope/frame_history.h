#pragma once

#include "scope/scope_frame.h"

#include <cstddef>
#include <vector>

namespace veltrane {

inline constexpr std::size_t scope_history_length = 8192;

// Keeps the newest `keep` frames in arrival order. The capacity stays, so a
// steady editor allocates nothing for its history.
void trim_history(std::vector<ScopeFrame>& history, std::size_t keep = scope_history_length);

} // namespace veltrane
