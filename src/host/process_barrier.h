#pragma once

namespace veltrane {

// A process-wide memory barrier for asymmetric locks: the side that calls process_barrier pays
// for every other thread's fence, so the other side needs only compiler ordering.
//
//   Linux: membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED), registered once per process.
//   Windows: FlushProcessWriteBuffers.
//   Elsewhere: none; callers keep their ordinary fences.

// Whether process_barrier works in this process; sets it up on the first call. [main-thread]
bool process_barrier_available() noexcept;

// Every running thread of the process passes a full memory barrier before this returns. Only
// after process_barrier_available returned true. [main-thread]
void process_barrier() noexcept;

} // namespace veltrane
