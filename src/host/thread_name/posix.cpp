/*
 * Names the calling thread through pthreads.
 */
#include "host/thread_name.h"

#include <pthread.h>

namespace veltrane {

void name_current_thread(const char* name) noexcept {
#if defined(__APPLE__)
    // macOS takes no thread argument: only the caller can be named.
    pthread_setname_np(name);
#else
    pthread_setname_np(pthread_self(), name);
#endif
}

} // namespace veltrane
