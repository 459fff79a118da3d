#pragma once

#include <string>
#include <string_view>

namespace veltrane::log {

enum class Level { off = 0, error = 1, warn = 2, info = 3, debug = 4 };

// Reads VELTRANE_LOG (off, error, warn, info, debug; default warn) and
// VELTRANE_LOG_FILE (a path; default standard error) once per process.
// Later calls do nothing.
void setup_from_environment() noexcept;

bool enabled(Level level) noexcept;

// Writes one line. Takes a lock and makes system calls: never call it on the
// audio thread. Never throws.
void write(Level level, std::string_view message) noexcept;

inline void error(std::string_view m) noexcept { write(Level::error, m); }
inline void warn(std::string_view m) noexcept { write(Level::warn, m); }
inline void info(std::string_view m) noexcept { write(Level::info, m); }
inline void debug(std::string_view m) noexcept { write(Level::debug, m); }

// Quotes a host-supplied identifier for a log line, escaping non-printable bytes.
std::string quoted(std::string_view text);

} // namespace veltrane::log
