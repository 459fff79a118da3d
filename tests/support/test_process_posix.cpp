/*
 * Answers the test hosts' system needs on Linux: modules through dlopen, variables through setenv,
 * and thread names read from /proc.
 */
#include "support/test_process.h"

#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace veltrane::test {

std::string process_log_path() { return "/tmp/veltrane-test-" + std::to_string(::getpid()) + ".log"; }

void set_environment(const char* name, const char* value, bool overwrite) { ::setenv(name, value, overwrite ? 1 : 0); }

LoadedLibrary::LoadedLibrary(const std::string& path) : handle_(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) {
        // dlerror describes the latest failure, so it is read before any other dl call.
        throw std::runtime_error(std::string("dlopen failed: ") + ::dlerror());
    }
}

void* LoadedLibrary::symbol(const char* name) const noexcept { return ::dlsym(handle_, name); }

int threads_named(const char* name) {
    int count = 0;
    DIR* dir = ::opendir("/proc/self/task");
    if (dir == nullptr) {
        return -1;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string thread_name;
        // The kernel cuts thread names to 15 characters, so a longer `name` matches nothing. A
        // thread that ended since the listing leaves nothing to read and is not counted.
        if (std::getline(comm, thread_name) && thread_name == name) {
            ++count;
        }
    }
    ::closedir(dir);
    return count;
}

} // namespace veltrane::test
