#include "host/main_thread_wake.h"

#include <windows.h>

#include <atomic>

// Windows: a message-only window made on the main thread, to which any thread posts one message;
// the host's message loop on the main thread then runs the handler. A queue holds at most 10,000
// posted messages, so one is posted only while none is pending. The posting side costs one
// PostMessageW (a system call that does not block) at most per handler run; no allocation.

namespace veltrane {
namespace {

constexpr UINT wake_message = WM_APP + 1;
constexpr wchar_t window_class_name[] = L"veltrane-main-thread-wake-" VELTRANE_WAKE_CLASS_TAG;

HINSTANCE this_module() noexcept {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&this_module), &module);
    return module;
}

} // namespace

struct MainThreadWake::Source {
    Handler handler;
    void* context;
    HWND window = nullptr;
    std::atomic<bool> pending{false};

    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
        if (message == wake_message) {
            auto* self = reinterpret_cast<Source*>(GetWindowLongPtrW(window, GWLP_USERDATA));
            if (self != nullptr) {
                self->pending.store(false, std::memory_order_relaxed);
                self->handler(self->context);
            }
            return 0;
        }
        return DefWindowProcW(window, message, w, l);
    }
};

// The class lives while any wake does; a module's classes outlive its unloading otherwise.
namespace {
int class_users = 0; // main thread only

bool register_class(HINSTANCE module) noexcept {
    if (class_users++ > 0) {
        return true;
    }
    WNDCLASSEXW description{};
    description.cbSize = sizeof description;
    description.lpfnWndProc = &MainThreadWake::Source::window_procedure;
    description.hInstance = module;
    description.lpszClassName = window_class_name;
    return RegisterClassExW(&description) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

void unregister_class(HINSTANCE module) noexcept {
    if (--class_users == 0) {
        UnregisterClassW(window_class_name, module);
    }
}
} // namespace

MainThreadWake::MainThreadWake(Handler handler, void* context)
    : source_(std::make_unique<Source>(handler, context)) {
    const HINSTANCE module = this_module();
    if (register_class(module)) {
        source_->window = CreateWindowExW(0, window_class_name, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module,
                                          nullptr);
    }
    if (source_->window != nullptr) {
        SetWindowLongPtrW(source_->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(source_.get()));
    }
}

MainThreadWake::~MainThreadWake() {
    if (source_->window != nullptr) {
        DestroyWindow(source_->window);
    }
    unregister_class(this_module());
}

void MainThreadWake::signal() noexcept {
    if (source_->window != nullptr && !source_->pending.exchange(true, std::memory_order_relaxed)) {
        if (!PostMessageW(source_->window, wake_message, 0, 0)) {
            source_->pending.store(false, std::memory_order_relaxed);
        }
    }
}

bool on_main_thread(std::thread::id creator) noexcept { return std::this_thread::get_id() == creator; }

} // namespace veltrane
