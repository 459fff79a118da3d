#pragma once

#include <cstddef>

namespace veltrane::test {

// Counts calls that can block or enter the kernel, made on the calling thread
// while a scope is alive: pthread mutex, read-write lock and condition waits,
// semaphore waits, sched_yield, nanosleep and raw syscall() (futex waits among
// them). The test binary defines those functions and forwards them to the C
// library; it exports them, so the dlopen'd module's calls land here as well.
//
// Sanitizer builds intercept the same functions, so there the hooks are left
// out and `available()` is false.
class LockScope {
public:
    LockScope();
    ~LockScope();
    LockScope(const LockScope&) = delete;
    LockScope& operator=(const LockScope&) = delete;

    std::size_t locks() const;
    static bool available();
};

} // namespace veltrane::test
