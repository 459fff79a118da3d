/*
 * Loads a CLAP module, creates one plug-in instance in it and answers that instance's requests to
 * its host. The callbacks find their PreviewHost through host_data, note the request in a member
 * and, where the main loop must react, write to an eventfd that ends its poll. The loop then
 * collects the work through take_callback_request, take_resize_request and due_timers. Timers,
 * descriptors and the resize request have no lock and belong to the thread that constructed the
 * object; the callback flag is atomic.
 */
#include "preview_host.h"

#include "host/clap/clap_abi_params.h"
#include "host/clap/clap_abi_thread_check.h"

#include <dlfcn.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace veltrane::preview {
namespace {

constexpr char plugin_id[] = "org.veltrane.veltrane";

} // namespace

// A destructor does not run when its constructor throws, so each failure below has to free what
// was acquired before it.
PreviewHost::PreviewHost(const std::filesystem::path& module) {
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0) {
        throw PreviewError("cannot create an eventfd");
    }
    host_.clap_version = CLAP_VERSION;
    // The plug-in is handed the address of host_ and gets back to this object through host_data,
    // so the object must stay where it is; copying is deleted.
    host_.host_data = this;
    host_.name = "veltrane-preview";
    host_.vendor = "veltrane";
    host_.url = "";
    host_.version = "1";
    host_.get_extension = get_extension;
    host_.request_restart = [](const clap_host_t*) noexcept {};
    host_.request_process = [](const clap_host_t*) noexcept {};
    host_.request_callback = [](const clap_host_t* h) noexcept {
        // The flag is set before the wake-up, so that a loop woken by the descriptor finds it.
        self(h).callback_requested_.store(true);
        self(h).wake();
    };

    // RTLD_NOW makes an unresolved symbol fail here, with a message, and not at some later call.
    // RTLD_LOCAL keeps the module's symbols out of the lookup for other libraries.
    module_ = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module_ == nullptr) {
        const char* why = ::dlerror();
        ::close(wake_fd_);
        throw PreviewError("cannot load " + module.string() + ": " + (why != nullptr ? why : "unknown error"));
    }
    entry_ = static_cast<const clap_plugin_entry_t*>(::dlsym(module_, "clap_entry"));
    if (entry_ == nullptr || !entry_->init(module.c_str())) {
        // Cleared so that release does not call deinit on an entry whose init failed.
        entry_ = nullptr;
        release();
        throw PreviewError(module.string() + " has no usable clap_entry");
    }
    const auto* factory = static_cast<const clap_plugin_factory_t*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
    plugin_ = factory != nullptr ? factory->create_plugin(factory, &host_, plugin_id) : nullptr;
    // An instance that fails init still has to be destroyed, but must not be used for anything
    // else.
    if (plugin_ != nullptr && !plugin_->init(plugin_)) {
        plugin_->destroy(plugin_);
        plugin_ = nullptr;
    }
    if (plugin_ != nullptr) {
        // Extensions are queried only after init has succeeded. The editor is required; the timer
        // and descriptor extensions may be null, and callers check them.
        gui_ = static_cast<const clap_plugin_gui_t*>(plugin_->get_extension(plugin_, CLAP_EXT_GUI));
        timer_support_ = static_cast<const clap_plugin_timer_support_t*>(
            plugin_->get_extension(plugin_, CLAP_EXT_TIMER_SUPPORT));
        posix_fd_support_ = static_cast<const clap_plugin_posix_fd_support_t*>(
            plugin_->get_extension(plugin_, CLAP_EXT_POSIX_FD_SUPPORT));
    }
    if (plugin_ == nullptr || gui_ == nullptr) {
        release();
        throw PreviewError("the module has no " + std::string(plugin_id) + " with an editor");
    }
}

PreviewHost::~PreviewHost() { release(); }

// Undoes the constructor in reverse and copes with a partly built object. The module is unloaded
// after destroy and deinit because their code lives in it, and the eventfd is closed last, so a
// request made during destroy still has a descriptor to write to.
void PreviewHost::release() noexcept {
    if (plugin_ != nullptr) {
        plugin_->destroy(plugin_);
        plugin_ = nullptr;
    }
    if (entry_ != nullptr) {
        entry_->deinit();
        entry_ = nullptr;
    }
    if (module_ != nullptr) {
        ::dlclose(module_);
        module_ = nullptr;
    }
    if (wake_fd_ >= 0) {
        ::close(wake_fd_);
        wake_fd_ = -1;
    }
}

bool PreviewHost::take_callback_request() {
    std::uint64_t count = 0;
    // One read returns the whole count and resets it to 0. The next one fails at once because the
    // descriptor is non-blocking, and that ends the loop.
    while (::read(wake_fd_, &count, sizeof(count)) > 0) {
    }
    // Read after the drain on purpose. A request landing in between is taken now and costs at most
    // one needless wake-up; in the other order its wake-up could be swallowed with the flag still
    // set.
    return callback_requested_.exchange(false);
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> PreviewHost::take_resize_request() {
    return std::exchange(resize_request_, std::nullopt);
}

// Missed periods are dropped, not made up for. A 16 ms timer due at 100 ms and checked at 150 ms
// is returned once and is next due at 166 ms.
std::vector<clap_id> PreviewHost::due_timers(Clock::time_point now) {
    std::vector<clap_id> due;
    for (auto& [id, timer] : timers_) {
        if (timer.due <= now) {
            due.push_back(id);
            timer.due = now + timer.period;
        }
    }
    return due;
}

// Empty when no timer is registered, so that the caller can wait without a limit.
std::optional<PreviewHost::Clock::time_point> PreviewHost::next_timer() const {
    std::optional<Clock::time_point> next;
    for (const auto& [id, timer] : timers_) {
        if (!next || timer.due < *next) {
            next = timer.due;
        }
    }
    return next;
}

// The result can be ignored: a full counter refuses the write, but the descriptor is readable then
// anyway.
void PreviewHost::wake() const {
    const std::uint64_t one = 1;
    (void)::write(wake_fd_, &one, sizeof(one));
}

// The tables are static, so the pointers handed out stay valid for as long as the plug-in keeps
// them. An unknown id gives null, which is how CLAP says an extension is not supported.
const void* CLAP_ABI PreviewHost::get_extension(const clap_host_t*, const char* id) noexcept {
    static const clap_host_gui_t gui = {
        [](const clap_host_t*) noexcept {},
        [](const clap_host_t* h, uint32_t width, uint32_t height) noexcept {
            // Only notes the size; the main loop resizes the window later. A second request before
            // that replaces the first.
            self(h).resize_request_.emplace(width, height);
            self(h).wake();
            return true;
        },
        [](const clap_host_t*) noexcept { return false; },
        [](const clap_host_t*) noexcept { return false; },
        [](const clap_host_t*, bool) noexcept {},
    };
    static const clap_host_timer_support_t timer_support = {
        [](const clap_host_t* h, uint32_t period_ms, clap_id* timer_id) noexcept {
            PreviewHost& host = self(h);
            // At least 1 ms, since a period of 0 would always be due and keep the main loop
            // spinning.
            const auto period = std::chrono::milliseconds(std::max<uint32_t>(period_ms, 1));
            *timer_id = host.next_timer_id_++;
            host.timers_[*timer_id] = Timer{period, Clock::now() + period};
            return true;
        },
        [](const clap_host_t* h, clap_id timer_id) noexcept { return self(h).timers_.erase(timer_id) == 1; },
    };
    static const clap_host_posix_fd_support_t posix_fd_support = {
        [](const clap_host_t* h, int fd, clap_posix_fd_flags_t flags) noexcept {
            // False if the descriptor is already registered, and its old flags stay; changing them
            // is left to the next callback.
            return self(h).fds_.emplace(fd, flags).second;
        },
        [](const clap_host_t* h, int fd, clap_posix_fd_flags_t flags) noexcept {
            const auto found = self(h).fds_.find(fd);
            if (found == self(h).fds_.end()) {
                return false;
            }
            found->second = flags;
            return true;
        },
        [](const clap_host_t* h, int fd) noexcept { return self(h).fds_.erase(fd) == 1; },
    };
    // The audio thread's process calls take the editor's edits, so a flush request needs no answer.
    static const clap_host_params_t params = {
        [](const clap_host_t*, clap_param_rescan_flags) noexcept {},
        [](const clap_host_t*, clap_id, clap_param_clear_flags) noexcept {},
        [](const clap_host_t*) noexcept {},
    };
    static const clap_host_thread_check_t thread_check = {
        [](const clap_host_t* h) noexcept { return std::this_thread::get_id() == self(h).main_thread_; },
        [](const clap_host_t* h) noexcept { return std::this_thread::get_id() != self(h).main_thread_; },
    };
    if (id == nullptr) {
        return nullptr;
    }
    if (std::strcmp(id, CLAP_EXT_GUI) == 0) {
        return &gui;
    }
    if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) {
        return &timer_support;
    }
    if (std::strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT) == 0) {
        return &posix_fd_support;
    }
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) {
        return &params;
    }
    if (std::strcmp(id, CLAP_EXT_THREAD_CHECK) == 0) {
        return &thread_check;
    }
    return nullptr;
}

} // namespace veltrane::preview
