#include "host/process_barrier.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace veltrane {
namespace {

long membarrier(int command) noexcept { return ::syscall(SYS_membarrier, command, 0u, 0); }

} // namespace

// A kernel, sandbox or emulator without the command leaves the ordinary fences in use.
bool process_barrier_available() noexcept {
    static const bool registered = [] {
        const long supported = membarrier(MEMBARRIER_CMD_QUERY);
        return supported > 0 && (supported & MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0 &&
               membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
    }();
    return registered;
}

// Once registered, the command does not fail.
void process_barrier() noexcept { (void)membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED); }

} // namespace veltrane
