/*
 * Trims a scope history in place by moving its newest frames to the front.
 */
#include "scope/frame_history.h"

#include <algorithm>

namespace veltrane {

void trim_history(std::vector<ScopeFrame>& history, std::size_t keep) {
    if (history.size() <= keep) {
        return;
    }
    const auto first_kept = history.end() - static_cast<std::ptrdiff_t>(keep);
    // The ranges may overlap; moving forward works because the destination starts earlier. With 5
    // frames and keep 3, indices 2..4 go to 0..2.
    std::move(first_kept, history.end(), history.begin());
    history.resize(keep);
}

} // namespace veltrane
