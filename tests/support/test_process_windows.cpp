/*
 * Answers the test hosts' system needs through the Win32 API. Paths arrive as UTF-8 and are
 * widened for LoadLibraryW, and thread descriptions are narrowed for comparison with the caller's
 * name. Start-up also installs a crash filter that gives a crash an exit status of its own.
 */
#include "support/test_process.h"

#include <windows.h>
#include <tlhelp32.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace veltrane::test {
namespace {

std::wstring wide(const std::string& utf8) {
    // One wide character per byte plus the terminator is room enough, as UTF-8 takes at least one
    // byte per UTF-16 unit.
    std::wstring out(utf8.size() + 1, L'\0');
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, out.data(), static_cast<int>(out.size()));
    // The count includes the terminator: "abc" gives 4, cut to 3. A failed conversion gives 0 and
    // an empty string.
    out.resize(length > 0 ? static_cast<std::size_t>(length - 1) : 0);
    return out;
}

std::string narrow(const wchar_t* text) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(length > 0 ? static_cast<std::size_t>(length) : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
    out.resize(out.size() - 1);
    return out;
}

// A crash under Wine may end the process with status 0; a test program must never pass so.
LONG WINAPI exit_on_crash(EXCEPTION_POINTERS* exception) {
    std::fprintf(stderr, "crashed: exception 0x%08lx\n", exception->ExceptionRecord->ExceptionCode);
    std::fflush(stderr);
    // Ends the process at once, without running static destructors that could crash again or
    // change the status.
    TerminateProcess(GetCurrentProcess(), 70);
    return EXCEPTION_EXECUTE_HANDLER;
}

const bool crash_filter_set = [] {
    SetUnhandledExceptionFilter(exit_on_crash);
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    return true;
}();

} // namespace

std::string process_log_path() {
    (void)crash_filter_set;
    return (std::filesystem::temp_directory_path() / ("veltrane-test-" + std::to_string(GetCurrentProcessId()) + ".log"))
        .string();
}

void set_environment(const char* name, const char* value, bool overwrite) {
    if (!overwrite && std::getenv(name) != nullptr) {
        return;
    }
    _putenv_s(name, value);
}

LoadedLibrary::LoadedLibrary(const std::string& path) {
    (void)crash_filter_set;
    handle_ = LoadLibraryW(wide(path).c_str());
    if (handle_ == nullptr) {
        throw std::runtime_error("LoadLibraryW failed for " + path + ": error " + std::to_string(GetLastError()));
    }
}

void* LoadedLibrary::symbol(const char* name) const noexcept {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

int threads_named(const char* name) {
    using GetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    GetThreadDescriptionFunction get = nullptr;
    // The function is looked up at run time because either library may export it, and the first
    // hit is kept.
    for (const wchar_t* dll : {L"kernel32.dll", L"kernelbase.dll"}) {
        if (HMODULE module = GetModuleHandleW(dll); module != nullptr && get == nullptr) {
            get = reinterpret_cast<GetThreadDescriptionFunction>(
                reinterpret_cast<void*>(GetProcAddress(module, "GetThreadDescription")));
        }
    }
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (get == nullptr || snapshot == INVALID_HANDLE_VALUE) {
        return -1;
    }
    int count = 0;
    THREADENTRY32 entry{};
    // Thread32First fails unless dwSize is set.
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        // A thread snapshot spans the whole system, whatever process id it was given.
        if (entry.th32OwnerProcessID != GetCurrentProcessId()) {
            continue;
        }
        const HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);
        if (thread == nullptr) {
            continue;
        }
        PWSTR description = nullptr;
        if (SUCCEEDED(get(thread, &description)) && description != nullptr) {
            count += narrow(description) == name ? 1 : 0;
            // The caller owns the description and frees it with LocalFree.
            LocalFree(description);
        }
        CloseHandle(thread);
    }
    CloseHandle(snapshot);
    return count;
}

} // namespace veltrane::test
