// Crashes on purpose, after the Windows test hosts' set-up: Wine may end a crashed program with
// status 0, and the exception filter of support/test_process_windows.cpp must turn that into 70.

#include "support/test_process.h"

#include <cstdio>

int main() {
    std::printf("log at %s\n", veltrane::test::process_log_path().c_str());
    volatile int* nowhere = nullptr;
    *nowhere = 1;
    return 0;
}
