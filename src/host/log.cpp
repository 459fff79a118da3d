/*
 * Keeps one process-wide logger out of an atomic threshold, a mutex and an optional file. Setup
 * fills the threshold and the file from the environment once and installs the terminate handler;
 * before that, errors and warnings already pass and go to the system log. A line is checked
 * against the threshold without the lock, then written and flushed under it, so lines from several
 * threads do not mix.
 */
#include "host/log.h"
#include "host/log_sink.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>

namespace veltrane::log {
namespace {

std::atomic<int> current_level{static_cast<int>(Level::warn)};
std::mutex write_mutex;
std::FILE* sink = nullptr;
std::once_flag setup_once;

// Case is ignored. A missing or unknown name gives warn, so a misspelt level does not silence
// errors.
Level parse_level(const char* text) {
    if (text == nullptr) {
        return Level::warn;
    }
    struct Name {
        const char* name;
        Level level;
    };
    static constexpr Name names[] = {{"off", Level::off},   {"error", Level::error}, {"warn", Level::warn},
                                     {"info", Level::info}, {"debug", Level::debug}};
    for (const Name& n : names) {
        if (strcasecmp(text, n.name) == 0) {
            return n.level;
        }
    }
    return Level::warn;
}

const char* level_name(Level level) {
    switch (level) {
    case Level::error: return "error";
    case Level::warn: return "warn";
    case Level::info: return "info";
    case Level::debug: return "debug";
    case Level::off: break;
    }
    return "";
}

// A fatal error inside the plug-in is written to the log before the process ends.
[[noreturn]] void on_terminate() noexcept {
    write(Level::error, "veltrane: fatal error, terminating");
    std::abort();
}

} // namespace

void setup_from_environment() noexcept {
    std::call_once(setup_once, [] {
        current_level.store(static_cast<int>(parse_level(std::getenv("VELTRANE_LOG"))), std::memory_order_relaxed);
        if (const char* path = std::getenv("VELTRANE_LOG_FILE"); path != nullptr && path[0] != '\0') {
            // Appends to what earlier runs wrote. If the file cannot be opened, sink stays null
            // and lines go to the system log.
            sink = std::fopen(path, "a");
        }
        std::set_terminate(on_terminate);
    });
}

bool enabled(Level level) noexcept {
    // A lower number is more severe: at warn (2), error (1) passes and info (3) does not. off is
    // excluded by name because its 0 would pass every threshold.
    return level != Level::off && static_cast<int>(level) <= current_level.load(std::memory_order_relaxed);
}

void write(Level level, std::string_view message) noexcept {
    if (!enabled(level)) {
        return;
    }
    std::lock_guard lock(write_mutex);
    if (sink == nullptr) {
        write_to_system_log(level_name(level), message);
        return;
    }
    // The precision bounds the read, since a string_view need not end in a null.
    std::fprintf(sink, "[veltrane %s] %.*s\n", level_name(level), static_cast<int>(message.size()), message.data());
    std::fflush(sink);
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b == '"' || b == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20 || b >= 0x7F) {
            // Room for four characters and the null: a line feed becomes \x0a.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", b);
            out += hex;
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

} // namespace veltrane::log
