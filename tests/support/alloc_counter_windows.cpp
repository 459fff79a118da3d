#include "support/alloc_counter.h"

// On Windows the module links its own copy of the C++ runtime, so replacing operator new in the
// test program cannot see the module's allocations: the tests that count them are left out of
// the Windows run (tests/windows/CMakeLists.txt), and this scope counts nothing.

namespace veltrane::test {

AllocationScope::AllocationScope() = default;

AllocationScope::~AllocationScope() = default;

std::size_t AllocationScope::allocations() const { return 0; }

} // namespace veltrane::test
