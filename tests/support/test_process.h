#pragma once

#include <string>

// What the test hosts need from the system they run on, behind one interface:
// POSIX (test_process_posix.cpp) or Windows under Wine (test_process_windows.cpp).
namespace veltrane::test {

// A log file of this test process's own, in the system's temporary folder.
std::string process_log_path();

// Sets an environment variable; keeps an existing value unless `overwrite`.
void set_environment(const char* name, const char* value, bool overwrite);

// A loaded module, as a host loads it (dlopen; LoadLibraryW on Windows). Never unloaded: the
// module's statics must outlive every test.
class LoadedLibrary {
public:
    // Throws std::runtime_error with the system's reason when the module does not load.
    explicit LoadedLibrary(const std::string& path);
    void* handle() const noexcept { return handle_; }
    void* symbol(const char* name) const noexcept;

private:
    void* handle_ = nullptr;
};

// The number of the process's threads named `name`; -1 where they cannot be listed.
int threads_named(const char* name);

} // namespace veltrane::test
