#pragma once

#include <type_traits>

namespace veltrane {

// Channel 0 of one processed sample frame, before and after clipping.
struct ScopeFrame {
    float pre_clip;
    float post_clip;
};
static_assert(std::is_trivially_copyable_v<ScopeFrame> && sizeof(ScopeFrame) == 8);

} // namespace veltrane
