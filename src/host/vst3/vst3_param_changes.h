#pragma once

#include "host/vst3/vst3_abi_param_changes.h"

#include <cstdint>
#include <span>
#include <vector>

namespace veltrane::vst3 {

// One point of a host parameter queue, placed inside the block.
struct Vst3ParamChange {
    std::uint32_t position = 0;
    ParamID hash = 0;
    ParamValue value = 0.0;
};

// The parameter changes of one process call, in the order they take effect: by position,
// keeping the host's order among equal positions. Owned by the audio thread.
class Vst3ParamChangeList {
public:
    // Room reserved at construction; a call bringing more points grows the list, which is the
    // only allocation on the processing path.
    static constexpr std::size_t reserved_changes = 1024;

    Vst3ParamChangeList();

    // Replaces the list with every point of every queue in `changes` (null: none). A point's
    // sample offset is read as unsigned and limited to the block's last sample, 0 for an empty
    // block, so a negative offset lands at the end like one past it.
    // [audio-thread] real-time safe: no allocation within the reserved room, no lock or system call.
    void collect(IParameterChanges* changes, std::uint32_t block_frames) noexcept;

    std::span<const Vst3ParamChange> changes() const noexcept { return changes_; }

private:
    void sort_by_position() noexcept;

    std::vector<Vst3ParamChange> changes_;
    // The other half of the merge sort; same reserved room.
    std::vector<Vst3ParamChange> scratch_;
};

} // namespace veltrane::vst3
