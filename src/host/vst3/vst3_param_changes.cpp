/*
 * Flattens the host's per-parameter queues into one list ordered by position in the block. collect
 * gathers the points queue by queue, then sort_by_position merges them with scratch_ as the second
 * buffer. Both vectors keep their capacity from call to call.
 */
#include "host/vst3/vst3_param_changes.h"

#include <algorithm>

namespace veltrane::vst3 {
namespace {

bool earlier(const Vst3ParamChange& a, const Vst3ParamChange& b) noexcept { return a.position < b.position; }

} // namespace

Vst3ParamChangeList::Vst3ParamChangeList() {
    changes_.reserve(reserved_changes);
    scratch_.reserve(reserved_changes);
}

void Vst3ParamChangeList::collect(IParameterChanges* changes, std::uint32_t block_frames) noexcept {
    changes_.clear();
    if (changes == nullptr) {
        return;
    }
    const std::uint32_t last = block_frames > 0 ? block_frames - 1 : 0;
    const int32 queue_count = changes->getParameterCount();
    for (int32 q = 0; q < queue_count; ++q) {
        IParamValueQueue* queue = changes->getParameterData(q);
        if (queue == nullptr) {
            continue;
        }
        const ParamID id = queue->getParameterId();
        const int32 point_count = queue->getPointCount();
        for (int32 p = 0; p < point_count; ++p) {
            int32 offset = 0;
            ParamValue value = 0.0;
            if (queue->getPoint(p, offset, value) != kResultOk) {
                continue;
            }
            // The cast turns -1 into 4294967295, so in a block of 64 frames both -1 and 64 land on
            // 63.
            const std::uint32_t position = std::min(static_cast<std::uint32_t>(offset), last);
            changes_.push_back({position, id, value});
        }
    }
    sort_by_position();
}

// A bottom-up merge sort between the list and its scratch twin: stable, and unlike
// std::stable_sort it never asks for a temporary buffer.
void Vst3ParamChangeList::sort_by_position() noexcept {
    const std::size_t n = changes_.size();
    // Empty, single-point and already ordered lists skip the merge.
    if (std::is_sorted(changes_.begin(), changes_.end(), earlier)) {
        return;
    }
    scratch_.resize(n);
    Vst3ParamChange* from = changes_.data();
    Vst3ParamChange* to = scratch_.data();
    // Five points take passes of width 1, 2 and 4. Three swaps leave the result in scratch_, hence
    // the copy at the end; after an even number it is already in changes_.
    for (std::size_t width = 1; width < n; width *= 2) {
        for (std::size_t lo = 0; lo < n; lo += 2 * width) {
            // Near the end mid and hi are cut to n, so a run without a partner is simply copied
            // across.
            const std::size_t mid = std::min(lo + width, n);
            const std::size_t hi = std::min(lo + 2 * width, n);
            // std::merge takes from the first run on ties, which keeps the host's order.
            std::merge(from + lo, from + mid, from + mid, from + hi, to + lo, earlier);
        }
        std::swap(from, to);
    }
    if (from != changes_.data()) {
        std::copy(from, from + n, changes_.data());
    }
}

} // namespace veltrane::vst3
