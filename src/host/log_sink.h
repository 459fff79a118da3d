#pragma once

#include <string_view>

namespace veltrane::log {

// Where a log line goes when VELTRANE_LOG_FILE names no file: the standard error stream on
// Linux and macOS; on Windows, whose hosts seldom have a console, the debugger's output
// (OutputDebugString, which DebugView and debuggers show) and the standard error stream when the
// process has one. Called with the log's write lock held. [any thread, not real-time]
void write_to_system_log(const char* level, std::string_view message) noexcept;

} // namespace veltrane::log
