#pragma once

#include "host/clap/clap_abi_core.h"
#include "host/log.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace veltrane::fuzz {

// libFuzzer reports an abort with the input that caused it; a plain return would hide the fault.
#define VELTRANE_FUZZ_CHECK(condition)                                                               \
    do {                                                                                             \
        if (!(condition)) {                                                                          \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);       \
            std::abort();                                                                            \
        }                                                                                            \
    } while (0)

// The log stays quiet: every refused input would otherwise print a line.
inline void silence_log() {
    ::setenv("VELTRANE_LOG", "off", 1);
    log::setup_from_environment();
}

// A host that offers no extensions and ignores every request, enough for an
// instance built in this process.
inline const clap_host_t* minimal_host() {
    static const clap_host_t host = [] {
        clap_host_t h{};
        h.clap_version = CLAP_VERSION;
        h.host_data = nullptr;
        h.name = "veltrane-fuzz";
        h.vendor = "veltrane";
        h.url = "";
        h.version = "1";
        h.get_extension = [](const clap_host_t*, const char*) -> const void* { return nullptr; };
        h.request_restart = [](const clap_host_t*) {};
        h.request_process = [](const clap_host_t*) {};
        h.request_callback = [](const clap_host_t*) {};
        return h;
    }();
    return &host;
}

// Reads fixed-size values off the front of the fuzzer's input; zeros once it runs out.
class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return pos_ >= size_; }

    template <typename T>
    T take() {
        T value{};
        const std::size_t n = pos_ < size_ ? std::min(sizeof(T), size_ - pos_) : 0;
        if (n > 0) {
            std::memcpy(&value, data_ + pos_, n);
        }
        pos_ += sizeof(T);
        return value;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

inline bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof(float)) == 0; }

} // namespace veltrane::fuzz
