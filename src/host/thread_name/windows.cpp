#include "host/thread_name.h"

#include <windows.h>

#include <string>

// SetThreadDescription came with Windows 10 1607, in KernelBase.dll first and later also in
// kernel32; importing it would keep the module from loading on older systems, so it is looked up.

namespace veltrane {
namespace {

using SetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PCWSTR);

SetThreadDescriptionFunction set_thread_description() noexcept {
    static const SetThreadDescriptionFunction function = [] {
        for (const wchar_t* dll : {L"kernel32.dll", L"kernelbase.dll"}) {
            if (HMODULE module = GetModuleHandleW(dll)) {
                if (FARPROC found = GetProcAddress(module, "SetThreadDescription")) {
                    return reinterpret_cast<SetThreadDescriptionFunction>(reinterpret_cast<void*>(found));
                }
            }
        }
        return SetThreadDescriptionFunction{nullptr};
    }();
    return function;
}

} // namespace

void name_current_thread(const char* name) noexcept {
    const SetThreadDescriptionFunction set = set_thread_description();
    if (set == nullptr || name == nullptr) {
        return;
    }
    wchar_t wide[64] = {};
    if (MultiByteToWideChar(CP_UTF8, 0, name, -1, wide, static_cast<int>(std::size(wide)) - 1) > 0) {
        (void)set(GetCurrentThread(), wide);
    }
}

} // namespace veltrane
