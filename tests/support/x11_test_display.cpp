/*
 * Gives the tests an X display and drives it as a person would. test_display settles once per
 * process which server to use, starting an Xvfb if needed, and X11Connection opens a connection of
 * its own to that server. Input goes in through XTest and is followed by a sync, so a call returns
 * after the server has handled it; what windows show is read back with XGetImage. X11HostWindow
 * adds a mapped window on such a connection, and DesktopDpi swaps the root window's resource text
 * for its lifetime.
 */
#include "support/x11_test_display.h"

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

extern char** environ;

namespace veltrane::test {

// Never closed, and visible outside this file so that the compiler keeps it:
// the leak checker must find the connection, and Mesa's state through it.
Display* gl_keeper = nullptr;

namespace {

// An Xvfb that picks a free display number itself (-displayfd) and reports it
// through a pipe; stopped when the test program ends. -noreset keeps it from
// restarting, and refusing connections meanwhile, whenever a test's last
// window closes. The screen holds a host's windows at twice the usual scale.
class Xvfb {
public:
    Xvfb() {
        int pipe_fds[2];
        if (::pipe(pipe_fds) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child keeps the write end, which it needs for -displayfd, and drops the read end.
        // Its output goes to /dev/null, so it stays out of the test log.
        posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        std::string fd_text = std::to_string(pipe_fds[1]);
        std::string args[] = {"Xvfb", "-displayfd", fd_text, "-screen", "0", "1920x1200x24", "-nolisten", "tcp", "-noreset"};
        char* argv[std::size(args) + 1] = {};
        // The pointers refer to the strings in `args`, which must outlive the spawn. The array has
        // one more entry than `args`, left null, as the argument list has to end.
        for (std::size_t i = 0; i < std::size(args); ++i) {
            argv[i] = args[i].data();
        }
        const bool spawned = ::posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv, environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe_fds[1]);
        // With the parent's write end closed, the read below sees the end of the pipe if the
        // server dies before reporting.
        if (!spawned) {
            pid_ = -1;
            ::close(pipe_fds[0]);
            return;
        }
        std::string number;
        pollfd wait{pipe_fds[0], POLLIN, 0};
        char c = 0;
        // Reads the number byte by byte up to the newline: 99 gives ":99". Each byte may take 10
        // seconds; a timeout or an early end leaves the loop with what has arrived, and with
        // nothing read the name stays empty.
        while (::poll(&wait, 1, 10000) == 1 && ::read(pipe_fds[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        ::close(pipe_fds[0]);
        if (!number.empty()) {
            name_ = ":" + number;
        }
    }
    ~Xvfb() {
        // kill with -1 would signal every process it may, so only a started server is stopped.
        // Waiting for it leaves no zombie.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

bool reachable(const char* name) {
    Display* display = XOpenDisplay(name);
    if (display == nullptr) {
        return false;
    }
    XCloseDisplay(display);
    return true;
}

int channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0) {
        return 0;
    }
    // Shifts the mask down to bit 0 and scales the value to 0..255. A five-bit mask has a top of
    // 31, so 16 becomes 16 * 255 / 31 = 131; an eight-bit one leaves the value as it is.
    const int shift = std::countr_zero(mask);
    const unsigned long value = (pixel & mask) >> shift;
    const unsigned long top = mask >> shift;
    return static_cast<int>(value * 255 / top);
}

} // namespace

// Mesa loads its driver (and LLVM with it) with a process's first GLX
// connection and unloads it with the last, and each editor window has a
// connection of its own. Once unloaded, the driver's own memory can no longer
// be traced and the leak checker reports it, with stacks it cannot name. One
// connection held for the whole test program and the driver's libraries
// pinned keep them loaded to the end, as in a host that draws with OpenGL.
void keep_gl_driver_loaded(const std::string& name) {
    gl_keeper = XOpenDisplay(name.c_str());
    if (gl_keeper != nullptr) {
        (void)glXQueryExtensionsString(gl_keeper, DefaultScreen(gl_keeper));
    }
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) {
            const std::string_view path = info->dlpi_name != nullptr ? info->dlpi_name : "";
            // RTLD_NOLOAD opens only libraries already in the process, so this has to follow the
            // GLX call that loads the driver; RTLD_NODELETE then marks them to stay.
            for (const std::string_view part : {"_dri.so", "libLLVM", "libGLX_mesa", "libglapi"}) {
                if (path.find(part) != std::string_view::npos) {
                    (void)::dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
                }
            }
            return 0;
        },
        nullptr);
}

const std::string& test_display() {
    // Runs once, on the first call, and later calls return the same string. A DISPLAY that is set
    // but does not answer is passed over for an Xvfb.
    static const std::string name = [] {
        std::string chosen;
        if (const char* given = std::getenv("DISPLAY"); given != nullptr && *given != '\0' && reachable(given)) {
            chosen = given;
        } else {
            static const Xvfb server;
            if (!server.name().empty()) {
                ::setenv("DISPLAY", server.name().c_str(), 1);
            }
            chosen = server.name();
        }
        if (!chosen.empty()) {
            keep_gl_driver_loaded(chosen);
        }
        return chosen;
    }();
    return name;
}

X11Connection::X11Connection() {
    display_ = XOpenDisplay(test_display().c_str());
    if (display_ == nullptr) {
        throw std::runtime_error("no X display for the test");
    }
}

X11Connection::~X11Connection() { XCloseDisplay(display_); }

XWindow X11Connection::root() const { return DefaultRootWindow(display_); }

std::vector<XWindow> X11Connection::children_of(XWindow window) const {
    XSync(display_, False);
    Window root = 0;
    Window parent = 0;
    Window* list = nullptr;
    unsigned int count = 0;
    std::vector<XWindow> result;
    if (XQueryTree(display_, window, &root, &parent, &list, &count) != 0 && list != nullptr) {
        result.assign(list, list + count);
        XFree(list);
    }
    return result;
}

XWindow X11Connection::parent_of(XWindow window) const {
    Window root = 0;
    Window parent = 0;
    Window* list = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display_, window, &root, &parent, &list, &count) == 0) {
        return 0;
    }
    if (list != nullptr) {
        XFree(list);
    }
    return parent;
}

std::pair<int, int> X11Connection::size_of(XWindow window) const {
    // Starts zeroed, so a window that vanished measures 0 by 0 while an error handler that returns
    // is installed.
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, window, &attributes);
    return {attributes.width, attributes.height};
}

std::string X11Connection::name_of(XWindow window) const {
    XTextProperty property{};
    std::string name;
    if (XGetWMName(display_, window, &property) != 0 && property.value != nullptr) {
        name.assign(reinterpret_cast<const char*>(property.value), property.nitems);
        XFree(property.value);
    }
    return name;
}

std::vector<XWindow> X11Connection::find_windows(const std::string& name) const {
    return find_windows_where([&](const std::string& candidate) { return candidate == name; });
}

std::vector<XWindow> X11Connection::find_windows_named_from(const std::string& prefix) const {
    return find_windows_where([&](const std::string& candidate) { return candidate.starts_with(prefix); });
}

std::vector<XWindow>
X11Connection::find_windows_where(const std::function<bool(const std::string&)>& name_fits) const {
    // Windows come and go while another program runs: errors about vanished ones are expected.
    const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    std::vector<XWindow> found;
    std::vector<XWindow> pending{root()};
    while (!pending.empty()) {
        const XWindow window = pending.back();
        pending.pop_back();
        XWindowAttributes attributes{};
        // A window that is gone or not viewable is passed over with everything under it; the root
        // is looked at without asking.
        if (window != root() &&
            (XGetWindowAttributes(display_, window, &attributes) == 0 || attributes.map_state != IsViewable)) {
            continue;
        }
        if (name_fits(name_of(window))) {
            found.push_back(window);
        }
        const std::vector<XWindow> children = children_of(window);
        // Pushed in reverse because the stack pops from the back: children A, B, C go in as C, B,
        // A, and A with its subtree comes first.
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    // Xlib reports errors asynchronously. The sync brings in those still under way while the quiet
    // handler is in place; without it they could reach the previous one, which by default ends the
    // program.
    XSync(display_, False);
    XSetErrorHandler(previous);
    return found;
}

std::optional<std::string> X11Connection::desktop_resources() const {
    const Atom atom = XInternAtom(display_, "RESOURCE_MANAGER", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The length is in 32-bit units, so up to 4 MiB are read. A missing property comes back as
    // Success with type None, hence the checks of type and format; data allocated even then is
    // freed.
    if (XGetWindowProperty(display_, DefaultRootWindow(display_), atom, 0, 1 << 20, False, XA_STRING, &type, &format,
                           &count, &after, &data) != Success ||
        type != XA_STRING || format != 8) {
        if (data != nullptr) {
            XFree(data);
        }
        return std::nullopt;
    }
    std::string text(reinterpret_cast<const char*>(data), count);
    XFree(data);
    return text;
}

void X11Connection::set_desktop_resources(const std::optional<std::string>& resources) {
    const Atom atom = XInternAtom(display_, "RESOURCE_MANAGER", False);
    if (resources) {
        XChangeProperty(display_, DefaultRootWindow(display_), atom, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(resources->data()), static_cast<int>(resources->size()));
    } else {
        XDeleteProperty(display_, DefaultRootWindow(display_), atom);
    }
    XSync(display_, False);
}

DesktopDpi::DesktopDpi(X11Connection& x, int dpi) : x_(x), resources_(x.desktop_resources()) {
    // The value is copied before unsetenv, which may invalidate the pointer from getenv. The
    // destructor puts it back only if there was one.
    if (const char* value = std::getenv("GDK_SCALE")) {
        gdk_scale_ = value;
        ::unsetenv("GDK_SCALE");
    }
    x_.set_desktop_resources("Xft.antialias:\t1\nXft.dpi:\t" + std::to_string(dpi) + "\n");
}

DesktopDpi::~DesktopDpi() {
    x_.set_desktop_resources(resources_);
    if (gdk_scale_) {
        ::setenv("GDK_SCALE", gdk_scale_->c_str(), 1);
    }
}

bool X11Connection::has_property(XWindow window, const char* name) const {
    // True asks only for an atom that exists already. A name no client has interned cannot be on a
    // window, and the question does not create it.
    const Atom atom = XInternAtom(display_, name, True);
    if (atom == None) {
        return false;
    }
    int count = 0;
    Atom* atoms = XListProperties(display_, window, &count);
    bool found = false;
    for (int i = 0; i < count; ++i) {
        found = found || atoms[i] == atom;
    }
    if (atoms != nullptr) {
        XFree(atoms);
    }
    return found;
}

WindowImage X11Connection::image_of(XWindow window) const {
    XSync(display_, False);
    const auto [width, height] = size_of(window);
    // XGetImage wants the window viewable and the area asked for on the screen; otherwise the
    // server answers with an error.
    XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned int>(width),
                              static_cast<unsigned int>(height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        throw std::runtime_error("XGetImage failed");
    }
    std::vector<Rgb> pixels;
    pixels.reserve(static_cast<std::size_t>(width * height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            pixels.push_back(
                {channel(pixel, image->red_mask), channel(pixel, image->green_mask), channel(pixel, image->blue_mask)});
        }
    }
    XDestroyImage(image);
    return WindowImage(width, height, std::move(pixels));
}

void X11Connection::move_pointer(XWindow window, int x, int y) {
    int root_x = 0;
    int root_y = 0;
    Window child = 0;
    // XTest takes positions on the root window, so the point is translated from the window's own
    // coordinates first. Screen -1 means the one the pointer is on.
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &root_x, &root_y, &child);
    XTestFakeMotionEvent(display_, -1, root_x, root_y, CurrentTime);
    sync();
}

void X11Connection::press(unsigned int button) {
    XTestFakeButtonEvent(display_, button, True, CurrentTime);
    sync();
}

void X11Connection::release(unsigned int button) {
    XTestFakeButtonEvent(display_, button, False, CurrentTime);
    sync();
}

void X11Connection::key_chord(const std::vector<std::string>& keys) {
    std::vector<unsigned int> codes;
    for (const std::string& key : keys) {
        codes.push_back(XKeysymToKeycode(display_, XStringToKeysym(key.c_str())));
    }
    for (const unsigned int code : codes) {
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
    }
    // Reverse order keeps modifiers down around the key: Control_L, s go down in that order, then
    // s comes up before Control_L.
    for (auto code = codes.rbegin(); code != codes.rend(); ++code) {
        XTestFakeKeyEvent(display_, *code, False, CurrentTime);
    }
    sync();
}

void X11Connection::focus(XWindow window) {
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    sync();
}

void X11Connection::ask_to_close(XWindow window) {
    // The message has the form that window-manager protocols use: WM_PROTOCOLS as its type and
    // WM_DELETE_WINDOW in the first 32-bit item. It only asks; the window's client decides whether
    // to close.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    sync();
}

void X11Connection::shift(bool down) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, XK_Shift_L), down ? True : False, CurrentTime);
    sync();
}

// Flushes the requests and waits for the server to process them; False keeps received events in
// the queue.
void X11Connection::sync() const { XSync(display_, False); }

X11HostWindow::X11HostWindow(int width, int height) {
    const int screen = DefaultScreen(display_);
    window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0, static_cast<unsigned int>(width),
                                  static_cast<unsigned int>(height), 0, BlackPixel(display_, screen),
                                  BlackPixel(display_, screen));
    // Selected before mapping, or the MapNotify could be missed and the loop below would wait for
    // ever. Other structure events that arrive first are read and dropped.
    XSelectInput(display_, window_, StructureNotifyMask);
    XMapWindow(display_, window_);
    XEvent event;
    do {
        XWindowEvent(display_, window_, StructureNotifyMask, &event);
    } while (event.type != MapNotify);
}

// Runs before the base class closes the connection that the window needs.
X11HostWindow::~X11HostWindow() { XDestroyWindow(display_, window_); }

} // namespace veltrane::test
