#include "host/main_thread_wake.h"

// The Linux X11 build: VST3 hosts there drive the plug-in through their
// IRunLoop, whose timer runs the waiting tasks; there is nothing to wake.

namespace veltrane {

struct MainThreadWake::Source {};

MainThreadWake::MainThreadWake(Handler, void*) {}

MainThreadWake::~MainThreadWake() = default;

void MainThreadWake::signal() noexcept {}

bool on_main_thread(std::thread::id creator) noexcept { return std::this_thread::get_id() == creator; }

} // namespace veltrane
