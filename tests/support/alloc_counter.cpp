/*
 * Replaces the program's global operator new and delete so that a test can count heap allocations.
 * The new forms go through one allocator, which raises a per-thread counter only while that thread
 * is armed. Building an AllocationScope clears the counter and arms the thread, and destroying it
 * disarms, so keep to one scope at a time on a thread and read it there.
 */
#include "support/alloc_counter.h"

#include <cstdlib>
#include <new>

namespace {

thread_local bool armed = false;
thread_local std::size_t count = 0;

void* counted_alloc(std::size_t size, std::size_t alignment = 0) {
    if (armed) {
        ++count;
    }
    // malloc(0) may return null, which would throw bad_alloc below although nothing failed.
    if (size == 0) {
        size = 1;
    }
    // aligned_alloc gets a multiple of the alignment: 100 bytes at 64 become 163 / 64 * 64 = 128.
    void* p = alignment > alignof(std::max_align_t) ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                                                    : std::malloc(size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

} // namespace

namespace veltrane::test {

AllocationScope::AllocationScope() {
    count = 0;
    armed = true;
}

AllocationScope::~AllocationScope() { armed = false; }

std::size_t AllocationScope::allocations() const { return count; }

} // namespace veltrane::test

void* operator new(std::size_t size) { return counted_alloc(size); }
void* operator new[](std::size_t size) { return counted_alloc(size); }
void* operator new(std::size_t size, std::align_val_t a) { return counted_alloc(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return counted_alloc(size, static_cast<std::size_t>(a)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return counted_alloc(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return counted_alloc(size);
    } catch (...) {
        return nullptr;
    }
}
// free takes back memory from both malloc and aligned_alloc, so the delete forms can all be alike.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
