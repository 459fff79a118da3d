/*
 * Writes one prefixed line to standard error and flushes it before returning to the caller.
 */
#include "host/log_sink.h"

#include <cstdio>

namespace veltrane::log {

void write_to_system_log(const char* level, std::string_view message) noexcept {
    std::fprintf(stderr, "[veltrane %s] %.*s\n", level, static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
}

} // namespace veltrane::log
