#include "host/log_sink.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace veltrane::log {

void write_to_system_log(const char* level, std::string_view message) noexcept {
    try {
        std::string line = "[veltrane ";
        line += level;
        line += "] ";
        line += message;
        line += '\n';
        // The debugger's output takes the ANSI code page; our lines are UTF-8.
        std::wstring wide(line.size(), L'\0');
        const int length = MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), wide.data(),
                                               static_cast<int>(wide.size()));
        if (length > 0) {
            wide.resize(static_cast<std::size_t>(length));
            OutputDebugStringW(wide.c_str());
        }
        const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
        if (error != nullptr && error != INVALID_HANDLE_VALUE) {
            std::fputs(line.c_str(), stderr);
            std::fflush(stderr);
        }
    } catch (...) {
        // Out of memory for one log line: the line is lost, nothing else.
    }
}

} // namespace veltrane::log
