// veltrane-preview: the editor in a window of its own, with audio playing
// through the plug-in, hosted through the CLAP entry like any host would.

#include "audio_player.h"
#include "preview_host.h"

#include "../installed_plugin.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stb/stb_image_write.h>

#include <poll.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace veltrane::preview {
namespace {

// Both the largest block announced in activate and the block size given to AudioPlayer, so the two
// cannot drift apart.
constexpr std::uint32_t block_frames = 256;

// The defaults stand for arguments that were not given: an empty input selects the demo signal,
// and an empty screenshot lets the window stay open until the user closes it.
struct Options {
    std::filesystem::path plugin = tools::installed_plugin(VELTRANE_PREVIEW_BUILT_PLUGIN);
    std::optional<std::filesystem::path> input;
    std::optional<std::filesystem::path> screenshot;
    // Read only when a screenshot path is set; --after alone changes nothing.
    double after_seconds = 2.0;
    bool help = false;
};

// The text repeats the default of after_seconds and the demo signal's range by hand, so change it
// along with them.
const char* const usage =
    "Usage: veltrane-preview [--plugin FILE.clap] [--input FILE] [--screenshot FILE.png [--after SECONDS]]\n"
    "\n"
    "Opens the plug-in's editor in a window and plays audio through the plug-in in real time\n"
    "(no sound is output): the demo signal, a 110 Hz sine sweeping from -24 to +12 dBFS, or a\n"
    "sound file, looped. Close the window to quit.\n"
    "\n"
    "Options:\n"
    "  --plugin FILE.clap     the module to host (default: ~/.clap/veltrane.clap, else\n"
    "                         /usr/lib/clap/veltrane.clap, else the one this build made)\n"
    "  --input FILE           play a sound file (WAV, FLAC, ...) instead of the demo signal\n"
    "  --screenshot FILE.png  write a picture of the window and quit\n"
    "  --after SECONDS        when to take the screenshot (default 2)\n"
    "  -h, --help             show this help\n";

// Reads left to right, and a repeated option overwrites the earlier one. Needs argc of at least 1,
// because the program name is skipped by starting at argv + 1.
Options parse(int argc, char** argv) {
    Options options;
    const std::vector<std::string> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the next argument and moves i past it, so a value is never read as an option:
        // "--input --help" names a file called --help. As args does not change, arg still refers
        // to the option afterwards.
        const auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) {
                throw PreviewError(arg + " needs a value");
            }
            return args[++i];
        };
        if (arg == "--help" || arg == "-h") {
            // Parsing goes on, so an unknown argument after --help is still an error.
            options.help = true;
        } else if (arg == "--plugin") {
            options.plugin = value();
        } else if (arg == "--input") {
            options.input = value();
        } else if (arg == "--screenshot") {
            options.screenshot = value();
        } else if (arg == "--after") {
            const std::string& text = value();
            double seconds = 0.0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
            // The end check refuses trailing text such as "2s", where parsing stops at the s.
            // Writing !(seconds >= 0.0) also refuses NaN, for which seconds < 0.0 would be false.
            // The upper bound keeps the wait at 3,600,000 ms at most, which fits poll's int
            // timeout.
            if (error != std::errc() || end != text.data() + text.size() || !(seconds >= 0.0) || seconds > 3600.0) {
                throw PreviewError("--after takes seconds between 0 and 3600, not " + text);
            }
            options.after_seconds = seconds;
        } else {
            throw PreviewError("unknown argument " + arg);
        }
    }
    return options;
}

// The host's window: a top-level window the editor embeds in.
class HostWindow {
public:
    // Returns only once the window is mapped. If the display cannot be opened there is nothing to
    // undo, and the destructor does not run after a throw from here.
    HostWindow(std::uint32_t width, std::uint32_t height) {
        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr) {
            throw PreviewError("cannot open the X display (is DISPLAY set?)");
        }
        const int screen = DefaultScreen(display_);
        window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0, width, height, 0,
                                      BlackPixel(display_, screen), BlackPixel(display_, screen));
        XStoreName(display_, window_, "veltrane-preview");
        XSizeHints* hints = XAllocSizeHints();
        // Equal minimum and maximum sizes ask the window manager not to let the user resize the
        // window.
        hints->flags = PMinSize | PMaxSize;
        hints->min_width = hints->max_width = static_cast<int>(width);
        hints->min_height = hints->max_height = static_cast<int>(height);
        XSetWMNormalHints(display_, window_, hints);
        XFree(hints);
        // With this protocol registered, the window manager's close button arrives as a
        // ClientMessage that handle_events sees. Without it the connection could simply be cut,
        // and the plug-in would not be taken down in order.
        delete_atom_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(display_, window_, &delete_atom_, 1);
        // Must come before XMapWindow: if the mask is not selected yet, MapNotify is not delivered
        // and the loop below would wait forever.
        XSelectInput(display_, window_, StructureNotifyMask);
        XMapWindow(display_, window_);
        XEvent event;
        do {
            XWindowEvent(display_, window_, StructureNotifyMask, &event);
        } while (event.type != MapNotify);
    }
    // Destroying an X window also destroys its children, so the editor inside must be gone by now;
    // preview calls gui.destroy before the window leaves scope.
    ~HostWindow() {
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    Window id() const { return window_; }
    int fd() const { return ConnectionNumber(display_); }

    // Handles the window's events; false once the user closed it.
    bool handle_events() {
        bool open = true;
        // Empties Xlib's own queue completely. Events already read from the socket no longer make
        // fd() readable, so any left here could go unnoticed while poll sleeps.
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == ClientMessage && static_cast<Atom>(event.xclient.data.l[0]) == delete_atom_) {
                open = false;
            }
        }
        return open;
    }

    void resize(std::uint32_t width, std::uint32_t height) {
        XResizeWindow(display_, window_, width, height);
        // The request would otherwise sit in Xlib's output buffer while the main loop sleeps in
        // poll.
        XFlush(display_);
    }

    // The window with the editor in it, as 8-bit RGB rows.
    std::vector<std::uint8_t> pixels(int& width, int& height) {
        XSync(display_, False);
        // The size is asked from the server because resize may have changed it since construction;
        // XGetImage fails for an area outside the window.
        XWindowAttributes attributes{};
        XGetWindowAttributes(display_, window_, &attributes);
        width = attributes.width;
        height = attributes.height;
        XImage* image = XGetImage(display_, window_, 0, 0, static_cast<unsigned int>(width),
                                  static_cast<unsigned int>(height), AllPlanes, ZPixmap);
        if (image == nullptr) {
            throw PreviewError("cannot read the window's pixels");
        }
        // Scales one colour field of any width to 0..255. With the mask 0xF800 the shift is 11 and
        // the largest field value 31, so 31 gives 255 and 16 gives 16 * 255 / 31 = 131. An 8-bit
        // field comes out unchanged.
        const auto channel = [](unsigned long pixel, unsigned long mask) {
            const int shift = std::countr_zero(mask);
            return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255 / (mask >> shift));
        };
        std::vector<std::uint8_t> rgb;
        rgb.reserve(static_cast<std::size_t>(width * height * 3));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const unsigned long pixel = XGetPixel(image, x, y);
                rgb.push_back(channel(pixel, image->red_mask));
                rgb.push_back(channel(pixel, image->green_mask));
                rgb.push_back(channel(pixel, image->blue_mask));
            }
        }
        XDestroyImage(image);
        return rgb;
    }

private:
    Display* display_ = nullptr;
    Window window_ = 0;
    Atom delete_atom_ = 0;
};

void write_screenshot(HostWindow& window, const std::filesystem::path& path) {
    int width = 0;
    int height = 0;
    const std::vector<std::uint8_t> rgb = window.pixels(width, height);
    // Rows are packed without padding, hence the stride of width * 3. A return of 0 is the
    // library's sign of failure.
    if (stbi_write_png(path.c_str(), width, height, 3, rgb.data(), width * 3) == 0) {
        throw PreviewError("cannot write " + path.string());
    }
}

// The host's main loop: X events of both windows' connections, the plug-in's
// descriptors and timers, and main-thread callbacks, until the window closes
// or the screenshot is taken.
void run(PreviewHost& host, HostWindow& window, const Options& options) {
    const clap_plugin_t* plugin = host.plugin();
    const auto started = PreviewHost::Clock::now();
    // Fixed once, counted from the start of this loop and so after the editor was embedded, not
    // from program start.
    const std::optional<PreviewHost::Clock::time_point> screenshot_at =
        options.screenshot ? std::optional(started + std::chrono::duration_cast<PreviewHost::Clock::duration>(
                                                          std::chrono::duration<double>(options.after_seconds)))
                           : std::nullopt;
    for (;;) {
        // Built anew on each pass, since callbacks may add or drop descriptors. The host's own two
        // entries come first, which is why the dispatch loop below starts at 2.
        std::vector<pollfd> watched = {{window.fd(), POLLIN, 0}, {host.wake_fd(), POLLIN, 0}};
        for (const auto& [fd, flags] : host.watched_fds()) {
            short events = 0;
            events |= (flags & CLAP_POSIX_FD_READ) != 0 ? POLLIN : 0;
            events |= (flags & CLAP_POSIX_FD_WRITE) != 0 ? POLLOUT : 0;
            watched.push_back({fd, events, 0});
        }
        // The wait ends at the earlier of the next timer and the screenshot. With neither, the
        // timeout stays -1 and poll waits for a descriptor alone.
        auto wake_at = host.next_timer();
        if (screenshot_at && (!wake_at || *screenshot_at < *wake_at)) {
            wake_at = screenshot_at;
        }
        int timeout_ms = -1;
        if (wake_at) {
            // Rounded up, because rounding down would wake the loop early and make it spin until
            // the time came: 2.3 ms left becomes 3. An overdue time is negative and is clamped to
            // 0, as poll takes a negative timeout to mean no limit.
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*wake_at - PreviewHost::Clock::now());
            timeout_ms = static_cast<int>(std::max<std::int64_t>(wait.count(), 0));
        }
        (void)::poll(watched.data(), watched.size(), timeout_ms);

        // The result of poll is not needed: revents start at 0 and each source is checked for
        // itself, so an interrupted wait just leads to another pass.
        if (!window.handle_events()) {
            return;
        }
        for (std::size_t i = 2; i < watched.size(); ++i) {
            clap_posix_fd_flags_t happened = 0;
            happened |= (watched[i].revents & POLLIN) != 0 ? CLAP_POSIX_FD_READ : 0;
            happened |= (watched[i].revents & POLLOUT) != 0 ? CLAP_POSIX_FD_WRITE : 0;
            // poll reports these two conditions even though they were not asked for in events.
            happened |= (watched[i].revents & (POLLERR | POLLHUP)) != 0 ? CLAP_POSIX_FD_ERROR : 0;
            if (happened != 0 && host.posix_fd_support() != nullptr) {
                host.posix_fd_support()->on_fd(plugin, watched[i].fd, happened);
            }
        }
        if (host.timer_support() != nullptr) {
            // The ids are a copy and the timers are already set to their next due time, so
            // on_timer may register or remove timers without disturbing this loop.
            for (const clap_id id : host.due_timers(PreviewHost::Clock::now())) {
                host.timer_support()->on_timer(plugin, id);
            }
        }
        // Called on each pass whatever woke it, because it also drains the wake descriptor, which
        // resize requests write to as well. Left undrained, it would make each later poll return
        // at once.
        if (host.take_callback_request()) {
            plugin->on_main_thread(plugin);
        }
        if (const auto size = host.take_resize_request()) {
            window.resize(size->first, size->second);
        }
        // Checked last, so timers and callbacks due in this pass have run before the picture is
        // taken.
        if (screenshot_at && PreviewHost::Clock::now() >= *screenshot_at) {
            write_screenshot(window, *options.screenshot);
            return;
        }
    }
}

// Opens the signal first, so an unreadable input file fails before the plug-in is loaded. The host
// is declared before the window and the player, and therefore outlives both.
int preview(const Options& options) {
    std::unique_ptr<Signal> signal = options.input ? file_signal(*options.input) : demo_signal();
    PreviewHost host(options.plugin);
    const clap_plugin_t* plugin = host.plugin();
    const clap_plugin_gui_t& gui = host.gui();
    if (!gui.is_api_supported(plugin, CLAP_WINDOW_API_X11, false) ||
        !gui.create(plugin, CLAP_WINDOW_API_X11, false)) {
        throw PreviewError("the plug-in offers no embedded X11 editor");
    }
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // A zero size is refused here because X does not allow windows without width or height.
    if (!gui.get_size(plugin, &width, &height) || width == 0 || height == 0) {
        gui.destroy(plugin);
        throw PreviewError("the editor reports no size");
    }
    HostWindow window(width, height);
    // Reads the sample rate while signal is still owned here; the next step moves it into the
    // player.
    if (!plugin->activate(plugin, signal->sample_rate(), 1, block_frames)) {
        gui.destroy(plugin);
        throw PreviewError("the plug-in refused to activate");
    }
    // Held in an optional so that it can be ended by reset before deactivate, not only at the end
    // of the scope.
    std::optional<AudioPlayer> player(std::in_place, plugin, std::move(signal), block_frames);

    clap_window_t parent{};
    parent.api = CLAP_WINDOW_API_X11;
    parent.x11 = window.id();
    const bool embedded = gui.set_parent(plugin, &parent);
    if (embedded) {
        (void)gui.show(plugin);
        run(host, window, options);
    }
    // The order matters: the editor goes while its parent window still exists, and the player ends
    // before deactivate, since CLAP forbids deactivating a plug-in that is still processing.
    gui.destroy(plugin);
    player.reset();
    plugin->deactivate(plugin);
    // Reported only now, so that a failed embedding goes through the same teardown as a normal
    // end.
    if (!embedded) {
        throw PreviewError("the editor did not open in the window (the plug-in's log says why)");
    }
    return 0;
}

} // namespace
} // namespace veltrane::preview

// Help goes to standard output with status 0 before a plug-in or display is touched. Exceptions
// derived from std::exception become a message on standard error and status 1.
int main(int argc, char** argv) {
    using namespace veltrane::preview;
    try {
        const Options options = parse(argc, argv);
        if (options.help) {
            std::cout << usage;
            return 0;
        }
        return preview(options);
    } catch (const PreviewError& error) {
        std::cerr << "veltrane-preview: " << error.what() << "\n";
        return 1;
    } catch (const std::exception& error) {
        std::cerr << "veltrane-preview: " << error.what() << "\n";
        return 1;
    }
}
