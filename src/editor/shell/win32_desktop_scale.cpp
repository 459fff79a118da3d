#include "editor/shell/window_shell.h"

#include <windows.h>

// The desktop's scale on Windows: the DPI of the host's window (per monitor where the host
// process is aware of it) over 96. GetDpiForWindow and GetDpiForSystem came with Windows 10 1607
// and are looked up, so that the module still loads on older systems, which answer through the
// screen's LOGPIXELSX. An unaware process sees 96 whatever the screen: Windows stretches its
// windows itself then.

namespace veltrane {
namespace {

template <typename Function>
Function user32_function(const char* name) noexcept {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    return user32 != nullptr ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(user32, name)))
                             : nullptr;
}

UINT desktop_dpi(HWND window) noexcept {
    if (window != nullptr) {
        static const auto for_window = user32_function<UINT(WINAPI*)(HWND)>("GetDpiForWindow");
        if (for_window != nullptr) {
            if (const UINT dpi = for_window(window); dpi != 0) {
                return dpi;
            }
        }
    }
    static const auto for_system = user32_function<UINT(WINAPI*)()>("GetDpiForSystem");
    if (for_system != nullptr) {
        return for_system();
    }
    const HDC screen = GetDC(nullptr);
    const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
    if (screen != nullptr) {
        ReleaseDC(nullptr, screen);
    }
    return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

} // namespace

float desktop_display_scale(const ParentWindow* parent) noexcept {
    const HWND window = parent != nullptr && parent->kind == ParentWindow::Kind::win32
                            ? reinterpret_cast<HWND>(parent->handle)
                            : nullptr;
    return static_cast<float>(desktop_dpi(window)) / static_cast<float>(USER_DEFAULT_SCREEN_DPI);
}

} // namespace veltrane
