#pragma once

namespace veltrane::vst3 {

// Hosts pass the interfaces' reference parameters as plain pointers and some pass null. C++
// lets the optimiser assume a reference is never null and delete a check against it; the empty
// asm hides where the address came from, so the caller's check survives. Call it with the
// address of the parameter (`nullable(&info)`), never by binding the reference anew.
template <typename T>
T* nullable(T* address) noexcept {
    __asm__("" : "+r"(address));
    return address;
}

} // namespace veltrane::vst3
