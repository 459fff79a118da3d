/*
 * Counts calls to locking, waiting and yielding functions by defining those functions in the test
 * binary and passing each call on to the C library. A LockScope clears the thread's counter and
 * arms it, each hook adds one if its thread is armed, and the scope's end disarms it. The call is
 * counted whether or not it ends up waiting. Where a sanitizer is on, the hooks vanish and only
 * the scope itself remains.
 */
#include "support/lock_counter.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces its sanitizers with macros, Clang through __has_feature. The latter is tested in a
// nested #if because a preprocessor without it could not parse the call.
#define VELTRANE_COUNT_LOCKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define VELTRANE_COUNT_LOCKS 0
#endif
#endif
#ifndef VELTRANE_COUNT_LOCKS
#define VELTRANE_COUNT_LOCKS 1
#endif

#if VELTRANE_COUNT_LOCKS
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <time.h>

#include <atomic>
#include <cstdarg>
#endif

namespace {

// Touched only by the owning thread, so counting needs no atomics and no lock of its own.
thread_local bool armed = false;
thread_local std::size_t count = 0;

} // namespace

namespace veltrane::test {

// There is one counter per thread, so a second scope on the same thread restarts the count and its
// end disarms the first.
LockScope::LockScope() {
    count = 0;
    armed = true;
}

LockScope::~LockScope() { armed = false; }

std::size_t LockScope::locks() const { return count; }

// Without the hooks locks() stays 0, so a test has to ask this before a zero means anything.
bool LockScope::available() { return VELTRANE_COUNT_LOCKS != 0; }

} // namespace veltrane::test

#if VELTRANE_COUNT_LOCKS
namespace {

void note() {
    if (armed) {
        ++count;
    }
}

// The C library's definition, looked up once. The condition variable functions
// carry two symbol versions; the current one is asked for by name.
template <typename Fn>
Fn next(std::atomic<Fn>& slot, const char* name, const char* version = nullptr) {
    // Two threads may both find the slot empty and look the name up; they store the same address,
    // so no lock is needed here, where a lock would call back into the hooks.
    Fn fn = slot.load(std::memory_order_acquire);
    if (fn == nullptr) {
        // RTLD_NEXT searches the objects after this one. A plain lookup could find the hook itself
        // and recurse without end. If the C library lacks the named version, the unversioned
        // lookup below takes over.
        void* sym = version != nullptr ? ::dlvsym(RTLD_NEXT, name, version) : nullptr;
        if (sym == nullptr) {
            sym = ::dlsym(RTLD_NEXT, name);
        }
        fn = reinterpret_cast<Fn>(sym);
        slot.store(fn, std::memory_order_release);
    }
    return fn;
}

} // namespace

// Visible from the module although the project builds with hidden visibility.
#define VELTRANE_EXPORTED __attribute__((visibility("default")))

// `nothrow` is noexcept exactly where the C library declares the function so.
#define VELTRANE_FORWARD(ret, name, version, params, args, nothrow)                                           \
    extern "C" VELTRANE_EXPORTED ret name params nothrow {                                                    \
        note();                                                                                               \
        using Fn = ret(*) params;                                                                             \
        static std::atomic<Fn> slot{nullptr};                                                                 \
        return next(slot, #name, version) args;                                                               \
    }

// The slot in each function is constant-initialised, so entering it takes no guard lock. The waits
// left without noexcept are cancellation points: glibc cancels a thread by unwinding its stack,
// and unwinding through a noexcept function would end the program.
VELTRANE_FORWARD(int, pthread_mutex_lock, nullptr, (pthread_mutex_t * m), (m), noexcept)
VELTRANE_FORWARD(int, pthread_mutex_trylock, nullptr, (pthread_mutex_t * m), (m), noexcept)
VELTRANE_FORWARD(int, pthread_mutex_timedlock, nullptr, (pthread_mutex_t * m, const struct timespec* t), (m, t), noexcept)
VELTRANE_FORWARD(int, pthread_mutex_clocklock, nullptr, (pthread_mutex_t * m, clockid_t c, const struct timespec* t),
                 (m, c, t), noexcept)
VELTRANE_FORWARD(int, pthread_rwlock_rdlock, nullptr, (pthread_rwlock_t * l), (l), noexcept)
VELTRANE_FORWARD(int, pthread_rwlock_wrlock, nullptr, (pthread_rwlock_t * l), (l), noexcept)
VELTRANE_FORWARD(int, pthread_rwlock_tryrdlock, nullptr, (pthread_rwlock_t * l), (l), noexcept)
VELTRANE_FORWARD(int, pthread_rwlock_trywrlock, nullptr, (pthread_rwlock_t * l), (l), noexcept)
VELTRANE_FORWARD(int, pthread_rwlock_timedrdlock, nullptr, (pthread_rwlock_t * l, const struct timespec* t), (l, t), noexcept)
VELTRANE_FORWARD(int, pthread_rwlock_timedwrlock, nullptr, (pthread_rwlock_t * l, const struct timespec* t), (l, t), noexcept)
VELTRANE_FORWARD(int, pthread_cond_wait, "GLIBC_2.3.2", (pthread_cond_t * c, pthread_mutex_t* m), (c, m), )
VELTRANE_FORWARD(int, pthread_cond_timedwait, "GLIBC_2.3.2",
                 (pthread_cond_t * c, pthread_mutex_t* m, const struct timespec* t), (c, m, t), )
VELTRANE_FORWARD(int, pthread_cond_clockwait, nullptr,
                 (pthread_cond_t * c, pthread_mutex_t* m, clockid_t k, const struct timespec* t), (c, m, k, t), )
VELTRANE_FORWARD(int, sem_wait, nullptr, (sem_t * s), (s), )
VELTRANE_FORWARD(int, sem_trywait, nullptr, (sem_t * s), (s), noexcept)
VELTRANE_FORWARD(int, sem_timedwait, nullptr, (sem_t * s, const struct timespec* t), (s, t), )
VELTRANE_FORWARD(int, sched_yield, nullptr, (void), (), noexcept)
VELTRANE_FORWARD(int, nanosleep, nullptr, (const struct timespec* t, struct timespec* r), (t, r), )

// futex waits (std::atomic::wait, semaphores, call_once) go through syscall().
extern "C" VELTRANE_EXPORTED long syscall(long number, ...) noexcept {
    note();
    va_list ap;
    va_start(ap, number);
    long a[6];
    // The number of arguments is not known here. Linux system calls take at most six, so six are
    // passed on, and the kernel ignores those a call does not use.
    for (long& v : a) {
        v = va_arg(ap, long);
    }
    va_end(ap);
    using Fn = long (*)(long, ...);
    // Written out by hand because the forwarding macro cannot pass on a variable argument list.
    static std::atomic<Fn> slot{nullptr};
    return next(slot, "syscall")(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
#endif
