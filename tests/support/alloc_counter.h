#pragma once

#include <cstddef>

namespace veltrane::test {

// Counts heap allocations made on the calling thread while a scope is alive.
// The test binary replaces the global allocation functions; they count only
// on threads that armed a scope, so other threads never disturb a test.
class AllocationScope {
public:
    AllocationScope();
    ~AllocationScope();
    AllocationScope(const AllocationScope&) = delete;
    AllocationScope& operator=(const AllocationScope&) = delete;

    std::size_t allocations() const;
};

} // namespace veltrane::test
