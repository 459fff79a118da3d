/*
 * Reports no barrier, so ProcessorLock keeps ordinary full fences on both sides.
 */
#include "host/process_barrier.h"

namespace veltrane {

bool process_barrier_available() noexcept { return false; }

void process_barrier() noexcept {}

} // namespace veltrane
