#pragma once

#include "host/clap/clap_abi_core.h"
#include "host/clap/clap_abi_gui.h"
#include "host/clap/clap_abi_posix_fd_support.h"
#include "host/clap/clap_abi_timer_support.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace veltrane::preview {

struct PreviewError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A CLAP host for one instance of the plug-in, loaded with dlopen like any
// host loads it. It offers the main-thread services an X11 editor needs
// (timers, descriptor watching, resize requests) and keeps them in a form the
// program's poll loop runs: due_timers, watched_fds, take_callback_request.
//
// Threads: everything here is main-thread apart from the host callbacks the
// plug-in may make from any thread (request_callback, request_flush), which
// only set atomics and write to the wake descriptor.
class PreviewHost {
public:
    using Clock = std::chrono::steady_clock;

    // Loads the module, creates and initialises the instance. Throws PreviewError.
    explicit PreviewHost(const std::filesystem::path& module);
    ~PreviewHost();
    PreviewHost(const PreviewHost&) = delete;
    PreviewHost& operator=(const PreviewHost&) = delete;

    const clap_plugin_t* plugin() const { return plugin_; }
    const clap_plugin_gui_t& gui() const { return *gui_; }
    const clap_plugin_timer_support_t* timer_support() const { return timer_support_; }
    const clap_plugin_posix_fd_support_t* posix_fd_support() const { return posix_fd_support_; }

    // Readable when a plug-in thread asked for the main thread.
    int wake_fd() const { return wake_fd_; }
    bool take_callback_request();
    // A size the plug-in asked its window to take, once.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> take_resize_request();

    // Timers whose period has passed (each then counts from now), and when the
    // next one is due.
    std::vector<clap_id> due_timers(Clock::time_point now);
    std::optional<Clock::time_point> next_timer() const;
    const std::map<int, clap_posix_fd_flags_t>& watched_fds() const { return fds_; }

private:
    struct Timer {
        std::chrono::milliseconds period;
        Clock::time_point due;
    };

    static const void* CLAP_ABI get_extension(const clap_host_t* host, const char* id) noexcept;
    static PreviewHost& self(const clap_host_t* host) { return *static_cast<PreviewHost*>(host->host_data); }
    void wake() const;
    void release() noexcept;

    void* module_ = nullptr;
    const clap_plugin_entry_t* entry_ = nullptr;
    clap_host_t host_{};
    const clap_plugin_t* plugin_ = nullptr;
    const clap_plugin_gui_t* gui_ = nullptr;
    const clap_plugin_timer_support_t* timer_support_ = nullptr;
    const clap_plugin_posix_fd_support_t* posix_fd_support_ = nullptr;
    const std::thread::id main_thread_ = std::this_thread::get_id();

    int wake_fd_ = -1;
    std::atomic<bool> callback_requested_{false};
    std::optional<std::pair<std::uint32_t, std::uint32_t>> resize_request_;
    std::map<clap_id, Timer> timers_;
    clap_id next_timer_id_ = 1;
    std::map<int, clap_posix_fd_flags_t> fds_;
};

} // namespace veltrane::preview
