// What the editor costs its host: the built module loaded through its CLAP entry, its editor
// embedded in an X11 window on an Xvfb of our own and drawn by Mesa's software renderer
// (llvmpipe, as in a virtual machine or a remote desktop), driven by a host loop that fires the
// editor's 15 ms timer and hands it its X events, for a few seconds in each of four states:
//   idle     the host processes nothing
//   silence  an audio thread processes silence in real time
//   demo     it processes the demo signal (110 Hz, rising from -24 to +12 dBFS over 4 s, looped)
//   drag     the host processes nothing and a person drags the Gain knob up and down
// Reported per state: the CPU time of all the process's threads per second of wall time (cores),
// and the share of the main thread that the plug-in's main-thread calls took.
//
// VELTRANE_BENCH_CLAP names the module to measure (default: this build's); another build named by
// VELTRANE_BENCH_CLAP_BASELINE is measured in the same run, each measurement in a fresh process
// and the two builds' runs interleaved, so that both see the same load from the rest of the machine.
// Each figure is the median of the repetitions (--repetitions N, default 3; --seconds S per run,
// default 3). --scale N opens the editor on a desktop at N times the usual scale (GDK_SCALE).

#include "host/clap/clap_abi_core.h"
#include "host/clap/clap_abi_gui.h"
#include "host/clap/clap_abi_params.h"
#include "host/clap/clap_abi_posix_fd_support.h"
#include "host/clap/clap_abi_process.h"
#include "host/clap/clap_abi_thread_check.h"
#include "host/clap/clap_abi_timer_support.h"
#include "support/x11_test_display.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <dlfcn.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace veltrane::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* states[] = {"idle", "silence", "demo", "drag"};
constexpr double sample_rate = 48000.0;
constexpr std::uint32_t block = 480; // 10 ms
// The Gain knob's centre in the editor, in points (one point is one pixel here).
constexpr int gain_knob_x = 50;
constexpr int gain_knob_y = 18 + 138 + 13 + 3 + 24;

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "editor cost: %s\n", what.c_str());
    std::exit(2);
}

// A host with one instance and the main-thread services an X11 editor needs.
class Host {
public:
    explicit Host(const char* path) {
        host_.clap_version = CLAP_VERSION;
        host_.host_data = this;
        host_.name = "veltrane-editor-cost";
        host_.vendor = "veltrane";
        host_.url = "";
        host_.version = "1";
        host_.get_extension = &extension;
        host_.request_restart = [](const clap_host_t*) {};
        host_.request_process = [](const clap_host_t*) {};
        host_.request_callback = [](const clap_host_t* h) { self(h).callback_requested = true; };
        void* module = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
        const auto* entry =
            module != nullptr ? static_cast<const clap_plugin_entry_t*>(::dlsym(module, "clap_entry")) : nullptr;
        if (entry == nullptr || !entry->init(path)) {
            fail(std::string("cannot load ") + path);
        }
        const auto* factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
        plugin = factory->create_plugin(factory, &host_, "org.veltrane.veltrane");
        if (plugin == nullptr || !plugin->init(plugin)) {
            fail("cannot create the plug-in");
        }
        gui = static_cast<const clap_plugin_gui_t*>(plugin->get_extension(plugin, CLAP_EXT_GUI));
        timers_ext = static_cast<const clap_plugin_timer_support_t*>(plugin->get_extension(plugin, CLAP_EXT_TIMER_SUPPORT));
        fds_ext = static_cast<const clap_plugin_posix_fd_support_t*>(
            plugin->get_extension(plugin, CLAP_EXT_POSIX_FD_SUPPORT));
        if (gui == nullptr || timers_ext == nullptr) {
            fail("the plug-in has no X11 editor");
        }
    }

    // One turn of the loop: wait for the editor's descriptor or the next timer, then run what is
    // due. Returns the time spent in the plug-in's calls.
    Clock::duration turn() {
        const Clock::time_point now = Clock::now();
        Clock::time_point next = now + std::chrono::milliseconds(100);
        for (const auto& [id, timer] : timers) {
            next = std::min(next, timer.due);
        }
        std::vector<pollfd> polled;
        for (const auto& [fd, flags] : fds) {
            polled.push_back({fd, POLLIN, 0});
        }
        // To the microsecond: a wait rounded down to whole milliseconds would spin before each timer.
        const auto wait = std::max<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(next - now).count(), 0);
        const timespec timeout{static_cast<time_t>(wait / 1000000000), static_cast<long>(wait % 1000000000)};
        (void)::ppoll(polled.data(), polled.size(), &timeout, nullptr);
        Clock::duration busy{};
        for (const pollfd& p : polled) {
            if ((p.revents & POLLIN) != 0 && fds_ext != nullptr) {
                const Clock::time_point start = Clock::now();
                fds_ext->on_fd(plugin, p.fd, CLAP_POSIX_FD_READ);
                busy += Clock::now() - start;
            }
        }
        for (auto& [id, timer] : timers) {
            const Clock::time_point t = Clock::now();
            if (timer.due <= t) {
                timer.due = t + timer.period;
                timers_ext->on_timer(plugin, id);
                busy += Clock::now() - t;
            }
        }
        if (callback_requested.exchange(false)) {
            const Clock::time_point start = Clock::now();
            plugin->on_main_thread(plugin);
            busy += Clock::now() - start;
        }
        return busy;
    }

    struct Timer {
        Clock::duration period;
        Clock::time_point due;
    };

    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_gui_t* gui = nullptr;
    const clap_plugin_timer_support_t* timers_ext = nullptr;
    const clap_plugin_posix_fd_support_t* fds_ext = nullptr;
    std::map<clap_id, Timer> timers;
    std::map<int, clap_posix_fd_flags_t> fds;
    std::atomic<bool> callback_requested{false};

private:
    static Host& self(const clap_host_t* h) { return *static_cast<Host*>(h->host_data); }

    static const void* extension(const clap_host_t*, const char* name) {
        static const clap_host_gui_t gui_ext = {
            [](const clap_host_t*) {},
            [](const clap_host_t*, uint32_t, uint32_t) { return false; },
            [](const clap_host_t*) { return false; },
            [](const clap_host_t*) { return false; },
            [](const clap_host_t*, bool) {},
        };
        static const clap_host_timer_support_t timer_ext = {
            [](const clap_host_t* h, uint32_t period, clap_id* id) {
                static clap_id next = 1;
                *id = next++;
                const auto p = std::chrono::milliseconds(std::max<uint32_t>(period, 1));
                self(h).timers[*id] = {p, Clock::now() + p};
                return true;
            },
            [](const clap_host_t* h, clap_id id) { return self(h).timers.erase(id) == 1; },
        };
        static const clap_host_posix_fd_support_t fd_ext = {
            [](const clap_host_t* h, int fd, clap_posix_fd_flags_t flags) {
                return self(h).fds.emplace(fd, flags).second;
            },
            [](const clap_host_t* h, int fd, clap_posix_fd_flags_t flags) {
                self(h).fds[fd] = flags;
                return true;
            },
            [](const clap_host_t* h, int fd) { return self(h).fds.erase(fd) == 1; },
        };
        static const clap_host_params_t params_ext = {
            [](const clap_host_t*, clap_param_rescan_flags) {},
            [](const clap_host_t*, clap_id, clap_param_clear_flags) {},
            [](const clap_host_t*) {},
        };
        if (std::strcmp(name, CLAP_EXT_GUI) == 0) {
            return &gui_ext;
        }
        if (std::strcmp(name, CLAP_EXT_TIMER_SUPPORT) == 0) {
            return &timer_ext;
        }
        if (std::strcmp(name, CLAP_EXT_POSIX_FD_SUPPORT) == 0) {
            return &fd_ext;
        }
        if (std::strcmp(name, CLAP_EXT_PARAMS) == 0) {
            return &params_ext;
        }
        return nullptr;
    }

    clap_host_t host_{};
};

// Process calls in real time on a thread of their own, as a host's audio thread makes them.
class AudioThread {
public:
    AudioThread(const clap_plugin_t* plugin, bool demo) : plugin_(plugin), demo_(demo), thread_([this] { run(); }) {}
    ~AudioThread() {
        stop_ = true;
        thread_.join();
    }

private:
    void run() {
        std::vector<float> in[2] = {std::vector<float>(block), std::vector<float>(block)};
        std::vector<float> out[2] = {std::vector<float>(block), std::vector<float>(block)};
        float* in_ptrs[2] = {in[0].data(), in[1].data()};
        float* out_ptrs[2] = {out[0].data(), out[1].data()};
        clap_audio_buffer_t in_buffer{};
        in_buffer.data32 = in_ptrs;
        in_buffer.channel_count = 2;
        clap_audio_buffer_t out_buffer{};
        out_buffer.data32 = out_ptrs;
        out_buffer.channel_count = 2;
        const clap_input_events_t no_events = {
            nullptr, [](const clap_input_events_t*) -> std::uint32_t { return 0; },
            [](const clap_input_events_t*, std::uint32_t) -> const clap_event_header_t* { return nullptr; }};
        const clap_output_events_t sink = {nullptr,
                                           [](const clap_output_events_t*, const clap_event_header_t*) { return true; }};
        clap_process_t process{};
        process.frames_count = block;
        process.audio_inputs = &in_buffer;
        process.audio_outputs = &out_buffer;
        process.audio_inputs_count = 1;
        process.audio_outputs_count = 1;
        process.in_events = &no_events;
        process.out_events = &sink;
        if (!plugin_->start_processing(plugin_)) {
            fail("start_processing failed");
        }
        constexpr std::int64_t demo_frames = 4 * 48000;
        std::int64_t position = 0;
        Clock::time_point next = Clock::now();
        while (!stop_) {
            for (std::uint32_t i = 0; i < block && demo_; ++i, position = (position + 1) % demo_frames) {
                const double db = -24.0 + 36.0 * static_cast<double>(position) / demo_frames;
                const double v = std::pow(10.0, db / 20.0) * std::sin(2.0 * M_PI * 110.0 * position / sample_rate);
                in[0][i] = in[1][i] = static_cast<float>(v);
            }
            (void)plugin_->process(plugin_, &process);
            process.steady_time += block;
            next += std::chrono::microseconds(static_cast<long>(1e6 * block / sample_rate));
            std::this_thread::sleep_until(next);
        }
        plugin_->stop_processing(plugin_);
    }

    const clap_plugin_t* plugin_;
    bool demo_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Figures {
    double cores = 0.0;
    double main_share = 0.0;
};

// One measurement, in a process of its own: prints "cores main_share".
int measure(const char* module, const std::string& state, double seconds) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        fail("no X display");
    }
    // Room for the editor at twice the usual scale (520 x 720 pixels).
    const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 600, 760, 0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, False);

    Host host(module);
    if (!host.plugin->activate(host.plugin, sample_rate, 1, 4096)) {
        fail("activate failed");
    }
    clap_window_t window{};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = parent;
    if (!host.gui->create(host.plugin, CLAP_WINDOW_API_X11, false) || !host.gui->set_parent(host.plugin, &window)) {
        fail("the editor did not open");
    }
    std::optional<AudioThread> audio;
    if (state == "silence" || state == "demo") {
        audio.emplace(host.plugin, state == "demo");
    }
    const bool drag = state == "drag";
    const char* scale_text = std::getenv("GDK_SCALE");
    const int scale = scale_text != nullptr ? std::max(1, std::atoi(scale_text)) : 1;
    auto drag_to = [&](double t) {
        // Up and down by 60 points once a second, with the button held throughout.
        const double phase = std::fmod(t, 1.0);
        const int offset = static_cast<int>(60.0 * (phase < 0.5 ? phase * 2.0 : 2.0 - phase * 2.0));
        XTestFakeMotionEvent(display, -1, gain_knob_x * scale, (gain_knob_y - offset) * scale, CurrentTime);
        XFlush(display);
    };
    // Away from the editor, or resting on the knob, which is pressed once the editor is up.
    XTestFakeMotionEvent(display, -1, drag ? gain_knob_x * scale : 900, drag ? gain_knob_y * scale : 700, CurrentTime);
    XFlush(display);

    // Settle first: the history fills, the first pictures are drawn.
    const Clock::time_point settle_end = Clock::now() + std::chrono::seconds(1);
    while (Clock::now() < settle_end) {
        (void)host.turn();
    }
    if (drag) {
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XFlush(display);
    }
    const Clock::time_point start = Clock::now();
    const double cpu_start = cpu_seconds();
    Clock::duration busy{};
    Clock::time_point last_move = start;
    while (Clock::now() - start < std::chrono::duration<double>(seconds)) {
        busy += host.turn();
        if (drag && Clock::now() - last_move >= std::chrono::milliseconds(10)) {
            last_move = Clock::now();
            drag_to(std::chrono::duration<double>(last_move - start).count());
        }
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = cpu_seconds() - cpu_start;
    if (drag) {
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XFlush(display);
    }
    audio.reset();
    host.gui->destroy(host.plugin);
    host.plugin->deactivate(host.plugin);
    host.plugin->destroy(host.plugin);
    std::printf("%.6f %.6f\n", cpu / wall, std::chrono::duration<double>(busy).count() / wall);
    XDestroyWindow(display, parent);
    XCloseDisplay(display);
    return 0;
}

std::optional<Figures> run_child(const char* self, const char* module, const char* state, double seconds) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    const std::string seconds_text = std::to_string(seconds);
    const char* argv[] = {self, "--measure", module, state, seconds_text.c_str(), nullptr};
    pid_t pid = -1;
    const bool spawned = ::posix_spawn(&pid, self, &actions, nullptr, const_cast<char**>(argv), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string text;
    char buffer[256];
    ssize_t got = 0;
    while (spawned && (got = ::read(fds[0], buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fds[0]);
    int status = 0;
    if (!spawned || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    Figures f;
    if (std::sscanf(text.c_str(), "%lf %lf", &f.cores, &f.main_share) != 2) {
        return std::nullopt;
    }
    return f;
}

double median(std::vector<double> v) {
    if (v.empty()) {
        return NAN;
    }
    std::sort(v.begin(), v.end());
    return v.size() % 2 == 1 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

int run(int argc, char** argv) {
    int repetitions = 3;
    double seconds = 3.0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--repetitions") == 0) {
            repetitions = std::max(1, std::atoi(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--seconds") == 0) {
            seconds = std::max(0.5, std::atof(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--scale") == 0) {
            // The desktop's scale, as GTK and Qt desktops announce it; the editor follows it.
            ::setenv("GDK_SCALE", argv[i + 1], 1);
        }
    }
    const char* chosen = std::getenv("VELTRANE_BENCH_CLAP");
    const std::string ours = chosen != nullptr && *chosen != '\0' ? chosen : VELTRANE_CLAP_PATH;
    const char* baseline_env = std::getenv("VELTRANE_BENCH_CLAP_BASELINE");
    std::vector<std::string> modules = {ours};
    if (baseline_env != nullptr && *baseline_env != '\0') {
        modules.emplace_back(baseline_env);
    }

    // An Xvfb of our own whatever DISPLAY says: no desktop's compositor or GPU takes part.
    ::unsetenv("DISPLAY");
    if (test::test_display().empty()) {
        fail("cannot start Xvfb");
    }
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    ::setenv("GALLIUM_DRIVER", "llvmpipe", 1);

    // cores[module][state], main[module][state]
    std::vector<std::map<std::string, std::vector<double>>> cores(modules.size()), main_share(modules.size());
    for (int r = 0; r < repetitions; ++r) {
        for (const char* state : states) {
            for (std::size_t m = 0; m < modules.size(); ++m) {
                // Alternate which build goes first, so neither always follows the other.
                const std::size_t which = (r % 2 == 0) ? m : modules.size() - 1 - m;
                const std::optional<Figures> f = run_child("/proc/self/exe", modules[which].c_str(), state, seconds);
                if (!f) {
                    std::fprintf(stderr, "editor cost: the %s run of %s failed\n", state, modules[which].c_str());
                    return 1;
                }
                cores[which][state].push_back(f->cores);
                main_share[which][state].push_back(f->main_share);
            }
        }
    }

    const char* scale = std::getenv("GDK_SCALE");
    std::printf("Editor cost under llvmpipe at desktop scale %s, %d x %.1f s per state, medians; cores = CPU of "
                "all threads per second, main = the plug-in's share of the main thread\n",
                scale != nullptr ? scale : "1", repetitions, seconds);
    std::printf("  measured: %s\n", ours.c_str());
    if (modules.size() > 1) {
        std::printf("  baseline: %s\n", modules[1].c_str());
        std::printf("%-8s %10s %8s %10s %8s %10s\n", "state", "cores", "main", "base cores", "base main", "cores/base");
    } else {
        std::printf("%-8s %10s %8s\n", "state", "cores", "main");
    }
    for (const char* state : states) {
        const double c = median(cores[0][state]);
        const double s = median(main_share[0][state]);
        if (modules.size() > 1) {
            const double bc = median(cores[1][state]);
            const double bs = median(main_share[1][state]);
            std::printf("%-8s %10.4f %7.1f%% %10.4f %8.1f%% %10.3f\n", state, c, 100.0 * s, bc, 100.0 * bs, c / bc);
        } else {
            std::printf("%-8s %10.4f %7.1f%%\n", state, c, 100.0 * s);
        }
    }
    return 0;
}

} // namespace
} // namespace veltrane::bench

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--measure") == 0) {
        return veltrane::bench::measure(argv[2], argv[3], std::atof(argv[4]));
    }
    return veltrane::bench::run(argc, argv);
}
