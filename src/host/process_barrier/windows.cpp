#include "host/process_barrier.h"

#include <windows.h>

namespace veltrane {

// Present since Vista; it interrupts every processor running one of the process's threads.
bool process_barrier_available() noexcept { return true; }

void process_barrier() noexcept { FlushProcessWriteBuffers(); }

} // namespace veltrane
