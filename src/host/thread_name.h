#pragma once

namespace veltrane {

// Names the calling thread for debuggers and profilers; at most 15 characters are kept on Linux.
// Quietly does nothing where the system cannot. [any thread, not real-time]
void name_current_thread(const char* name) noexcept;

} // namespace veltrane
