// The editor in a real Win32 window under Wine: a host window of the test's own, the module's
// CLAP "win32" and VST3 "HWND" editors embedded in it, pointer and keys through xdotool on the X
// server that Wine draws on, pixels read back through a GL context of the
// test's own on the editor's window: under Wine a GL child window's pixels never reach the X
// screen, so they cannot be taken from it.

#include "host/clap/clap_abi_gui.h"
#include "host/clap/clap_test_host.h"
#include "host/param_table.h"
#include "host/vst3/vst3_abi_view.h"
#include "host/vst3/vst3_test_host.h"
#include "support/editor_layout.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <GL/gl.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace veltrane::test {
namespace {

constexpr std::uint32_t gain_id = param_id_hash("gain");

// The host's window: a borderless top-level window, so that its client area starts at its origin.
class HostWindow {
public:
    HostWindow() {
        static const ATOM registered = [] {
            WNDCLASSEXW description{};
            description.cbSize = sizeof description;
            description.lpfnWndProc = DefWindowProcW;
            description.hInstance = GetModuleHandleW(nullptr);
            description.lpszClassName = L"veltrane-test-host";
            return RegisterClassExW(&description);
        }();
        if (registered == 0) {
            throw std::runtime_error("RegisterClassExW failed");
        }
        window_ = CreateWindowExW(0, L"veltrane-test-host", L"veltrane test host", WS_POPUP | WS_VISIBLE, 40, 40,
                                  600, 500, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (window_ == nullptr) {
            throw std::runtime_error("CreateWindowExW failed");
        }
        SetForegroundWindow(window_);
        SetFocus(window_);
        pump(5);
    }
    ~HostWindow() { DestroyWindow(window_); }
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    HWND handle() const { return window_; }
    HWND editor() const { return GetWindow(window_, GW_CHILD); }

    // One turn of the host's message loop: everything queued, the plug-in's timer included.
    static void pump(int milliseconds = 20) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        do {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            Sleep(1);
        } while (std::chrono::steady_clock::now() < until);
    }

private:
    HWND window_ = nullptr;
};

std::pair<int, int> client_size(HWND window) {
    RECT r{};
    GetClientRect(window, &r);
    return {r.right - r.left, r.bottom - r.top};
}

// The editor window's last finished frame, read with a context of our own on its pixel format.
std::optional<WindowImage> read_pixels(HWND editor) {
    if (editor == nullptr) {
        return std::nullopt;
    }
    const auto [width, height] = client_size(editor);
    const HDC dc = GetDC(editor);
    const HGLRC context = wglCreateContext(dc);
    std::optional<WindowImage> image;
    if (context != nullptr && wglMakeCurrent(dc, context)) {
        std::vector<unsigned char> rgba(static_cast<std::size_t>(width * height * 4));
        // Wine draws a GL child window into an off-screen drawable that every context on the
        // window shares; its front buffer reads back black, while the back buffer keeps the
        // frame last swapped (llvmpipe swaps by copying).
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        std::vector<Rgb> pixels(static_cast<std::size_t>(width * height));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const unsigned char* p = &rgba[static_cast<std::size_t>(((height - 1 - y) * width + x) * 4)];
                pixels[static_cast<std::size_t>(y * width + x)] = Rgb{p[0], p[1], p[2]};
            }
        }
        image.emplace(width, height, std::move(pixels));
        wglMakeCurrent(nullptr, nullptr);
    }
    if (context != nullptr) {
        wglDeleteContext(context);
    }
    ReleaseDC(editor, dc);
    return image;
}

template <typename Check>
bool drawn(HWND editor, Check check) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        HostWindow::pump();
        const std::optional<WindowImage> image = read_pixels(editor);
        if (image && check(*image)) {
            return true;
        }
    }
    return false;
}

// A person's hand: xdotool, a program of the Linux side that Wine starts like any other,
// moves the X server's pointer and presses its keys, and Wine turns that into Windows input.
// Wine's screen is the X screen, so screen coordinates are the same on both sides.
// Wine starts a Unix program without a handle to wait on: each step waits instead until Wine
// has seen its effect. Nor does it fill in the handles of PROCESS_INFORMATION: they are whatever
// its stack held, often a handle of this process (such as the registry key through which Wine
// reads the display configuration, without which the next host window never reaches the X
// server and gets no input), so they are never closed.
bool xdotool(const std::string& arguments) {
    const std::wstring program = L"Z:\\usr\\bin\\xdotool";
    std::wstring command = program + L" " + std::wstring(arguments.begin(), arguments.end());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return false;
    }
    return true;
}

template <typename Seen>
bool seen_by_wine(Seen seen) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (seen()) {
            return true;
        }
        HostWindow::pump(5);
    }
    return false;
}

bool have_xdotool() { return GetFileAttributesW(L"Z:\\usr\\bin\\xdotool") != INVALID_FILE_ATTRIBUTES; }

void move_pointer(HWND editor, int x, int y) {
    POINT at{x, y};
    ClientToScreen(editor, &at);
    ASSERT_TRUE(xdotool("mousemove " + std::to_string(at.x) + " " + std::to_string(at.y)));
    EXPECT_TRUE(seen_by_wine([&] {
        POINT now{};
        return GetCursorPos(&now) && now.x == at.x && now.y == at.y;
    })) << "pointer at " << x << ", " << y;
}

void press(const char* down, const char* up, int virtual_key, bool pressed) {
    ASSERT_TRUE(xdotool(pressed ? down : up));
    EXPECT_TRUE(seen_by_wine([&] { return (GetAsyncKeyState(virtual_key) < 0) == pressed; })) << (pressed ? down : up);
}

void left_button(bool down) { press("mousedown 1", "mouseup 1", VK_LBUTTON, down); }

void shift_key(bool down) { press("keydown shift", "keyup shift", VK_SHIFT, down); }

// The drag of the X11 tests: rest on the Gain knob, press, 10-point steps upwards (downwards for
// negative points) with a turn of the loop after each, release.
void drag_gain_knob(HWND editor, int points, bool fine) {
    move_pointer(editor, gain_knob_x, gain_knob_y);
    HostWindow::pump(40);
    if (fine) {
        shift_key(true);
        HostWindow::pump();
    }
    left_button(true);
    HostWindow::pump();
    const int direction = points < 0 ? -1 : 1;
    for (int moved = 10; moved <= direction * points; moved += 10) {
        move_pointer(editor, gain_knob_x, gain_knob_y - direction * moved);
        HostWindow::pump();
    }
    left_button(false);
    if (fine) {
        shift_key(false);
    }
    HostWindow::pump(40);
}

// A CLAP host offering "clap.gui" (its resize requests recorded) and nothing to pace the editor
// with: the Win32 shell runs its own timer.
class Win32GuiHost {
public:
    Win32GuiHost() {
        host_.clap_version = CLAP_VERSION;
        host_.host_data = this;
        host_.name = "veltrane-win32-test-host";
        host_.vendor = "test";
        host_.url = "";
        host_.version = "1";
        host_.get_extension = [](const clap_host_t*, const char* id) -> const void* {
            static const clap_host_gui_t host_gui = {
                [](const clap_host_t*) {},
                [](const clap_host_t* h, uint32_t width, uint32_t height) {
                    static_cast<Win32GuiHost*>(h->host_data)->resize_requests.emplace_back(width, height);
                    return true;
                },
                [](const clap_host_t*) { return false; },
                [](const clap_host_t*) { return false; },
                [](const clap_host_t*, bool) {},
            };
            return std::string_view(id) == CLAP_EXT_GUI ? &host_gui : nullptr;
        };
        host_.request_restart = [](const clap_host_t*) {};
        host_.request_process = [](const clap_host_t*) {};
        host_.request_callback = [](const clap_host_t*) {};
        plugin_ = clap_factory().create_plugin(&clap_factory(), &host_, "org.veltrane.veltrane");
        if (plugin_ == nullptr || !plugin_->init(plugin_)) {
            throw std::runtime_error("create_plugin or init failed");
        }
        gui = static_cast<const clap_plugin_gui_t*>(plugin_->get_extension(plugin_, CLAP_EXT_GUI));
        params = static_cast<const clap_plugin_params_t*>(plugin_->get_extension(plugin_, CLAP_EXT_PARAMS));
    }
    ~Win32GuiHost() { plugin_->destroy(plugin_); }
    Win32GuiHost(const Win32GuiHost&) = delete;
    Win32GuiHost& operator=(const Win32GuiHost&) = delete;

    const clap_plugin_t* plugin() const { return plugin_; }
    bool open(HWND parent) {
        clap_window_t window{};
        window.api = CLAP_WINDOW_API_WIN32;
        window.win32 = parent;
        return gui->create(plugin_, CLAP_WINDOW_API_WIN32, false) && gui->set_parent(plugin_, &window);
    }
    void close() { gui->destroy(plugin_); }
    std::vector<OutputRecorder::Event> flush() {
        OutputRecorder out;
        params->flush(plugin_, nullptr, out.list());
        return out.events;
    }
    double gain() const {
        double value = -1.0;
        params->get_value(plugin_, gain_id, &value);
        return value;
    }

    const clap_plugin_gui_t* gui = nullptr;
    const clap_plugin_params_t* params = nullptr;
    std::vector<std::pair<uint32_t, uint32_t>> resize_requests;

private:
    clap_host_t host_{};
    const clap_plugin_t* plugin_ = nullptr;
};

TEST(Win32Editor, OpensAtItsSizeAndDrawsTheLayoutThenClosesAndReopens) {
    HostWindow host_window;
    Win32GuiHost host;
    uint32_t width = 0;
    uint32_t height = 0;
    EXPECT_TRUE(host.gui->is_api_supported(host.plugin(), CLAP_WINDOW_API_WIN32, false));
    EXPECT_FALSE(host.gui->is_api_supported(host.plugin(), CLAP_WINDOW_API_X11, false));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first opening" : "reopened");
        ASSERT_TRUE(host.open(host_window.handle()));
        ASSERT_TRUE(host.gui->get_size(host.plugin(), &width, &height));
        EXPECT_EQ(std::make_pair(width, height), std::make_pair(260u, 360u));
        const HWND editor = host_window.editor();
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(GetParent(editor), host_window.handle());
        EXPECT_EQ(client_size(editor), std::make_pair(260, 360));
        EXPECT_TRUE(drawn(editor, shows_layout)) << "scope background and black window where the layout puts them";
        host.close();
        EXPECT_EQ(host_window.editor(), nullptr) << "closing destroys the child window";
    }
    clap_window_t x11{};
    x11.api = CLAP_WINDOW_API_X11;
    x11.x11 = 1;
    EXPECT_TRUE(host.gui->create(host.plugin(), CLAP_WINDOW_API_WIN32, false));
    EXPECT_FALSE(host.gui->set_parent(host.plugin(), &x11)) << "Windows embeds in Win32 parents only";
    host.gui->destroy(host.plugin());
}

// Without a word from the host, the host window's DPI sets the scale: Wine's default is 96; the
// suite runs this again with the prefix's LogPixels at 144 (VELTRANE_TEST_DESKTOP_DPI says which).
TEST(Win32Editor, WithoutAHostScaleTheWindowsDpiSetsTheScale) {
    const char* dpi_text = std::getenv("VELTRANE_TEST_DESKTOP_DPI");
    const int dpi = dpi_text != nullptr ? std::atoi(dpi_text) : 96;
    const float scale = static_cast<float>(dpi) / 96.0f;
    const auto pixels = [scale](int points) { return static_cast<uint32_t>(std::lround(points * scale)); };
    HostWindow host_window;
    Win32GuiHost host;
    ASSERT_TRUE(host.open(host_window.handle()));
    uint32_t width = 0;
    uint32_t height = 0;
    ASSERT_TRUE(host.gui->get_size(host.plugin(), &width, &height));
    EXPECT_EQ(std::make_pair(width, height), std::make_pair(pixels(260), pixels(360))) << dpi << " dpi";
    EXPECT_EQ(client_size(host_window.editor()), std::make_pair(static_cast<int>(width), static_cast<int>(height)));
    EXPECT_TRUE(drawn(host_window.editor(), [scale](const WindowImage& image) { return shows_layout_at(image, scale); }));
    host.close();
}

// A host that tells the display's scale (150 %, as Windows hosts do through set_scale): the
// window is the editor's size times the scale in pixels, drawn at that scale, a change while
// open resizes it through the host, and a drag's points are the editor's own.
TEST(Win32Editor, DrawsAtTheHostsScaleAndResizesWhenItChanges) {
    HostWindow host_window;
    {
        Win32GuiHost host;
        EXPECT_TRUE(host.gui->create(host.plugin(), CLAP_WINDOW_API_WIN32, false));
        EXPECT_TRUE(host.gui->set_scale(host.plugin(), 1.0));
        clap_window_t window{};
        window.api = CLAP_WINDOW_API_WIN32;
        window.win32 = host_window.handle();
        ASSERT_TRUE(host.gui->set_parent(host.plugin(), &window));
        ASSERT_TRUE(drawn(host_window.editor(), shows_layout));

        EXPECT_TRUE(host.gui->set_scale(host.plugin(), 1.5)) << "the host's scale changes while the window is open";
        EXPECT_EQ(client_size(host_window.editor()), std::make_pair(390, 540));
        ASSERT_EQ(host.resize_requests.size(), 1u) << "the host is asked to fit its window";
        EXPECT_EQ(host.resize_requests[0], std::make_pair(390u, 540u));
        EXPECT_TRUE(drawn(host_window.editor(), [](const WindowImage& image) { return shows_layout_at(image, 1.5f); }));

        EXPECT_TRUE(host.gui->set_scale(host.plugin(), 1.0)) << "and back, to a smaller window";
        EXPECT_EQ(client_size(host_window.editor()), std::make_pair(260, 360));
        ASSERT_EQ(host.resize_requests.size(), 2u);
        EXPECT_EQ(host.resize_requests[1], std::make_pair(260u, 360u));
        EXPECT_TRUE(drawn(host_window.editor(), shows_layout));
        host.close();
    }
    Win32GuiHost host;
    ASSERT_TRUE(host.gui->create(host.plugin(), CLAP_WINDOW_API_WIN32, false));
    EXPECT_TRUE(host.gui->set_scale(host.plugin(), 1.5));
    clap_window_t window{};
    window.api = CLAP_WINDOW_API_WIN32;
    window.win32 = host_window.handle();
    ASSERT_TRUE(host.gui->set_parent(host.plugin(), &window));
    uint32_t width = 0;
    uint32_t height = 0;
    ASSERT_TRUE(host.gui->get_size(host.plugin(), &width, &height));
    EXPECT_EQ(std::make_pair(width, height), std::make_pair(390u, 540u));
    const HWND editor = host_window.editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(client_size(editor), std::make_pair(390, 540));
    EXPECT_TRUE(drawn(editor, [](const WindowImage& image) { return shows_layout_at(image, 1.5f); }))
        << "the layout's probes at 1.5 times their positions";
    if (have_xdotool()) {
        move_pointer(editor, gain_knob_x * 3 / 2, gain_knob_y * 3 / 2);
        HostWindow::pump(40);
        left_button(true);
        HostWindow::pump();
        for (int moved = 10; moved <= 60; moved += 10) {
            move_pointer(editor, gain_knob_x * 3 / 2, (gain_knob_y - moved) * 3 / 2);
            HostWindow::pump();
        }
        left_button(false);
        HostWindow::pump(40);
        EXPECT_NEAR(host.gain(), dragged_gain(0.5, 60, false), 1e-6) << "90 pixels at 1.5 are 60 points";
    }
    host.close();
}

TEST(Win32Editor, KeepsDrawingTheScopeWhileAudioRuns) {
    HostWindow host_window;
    Win32GuiHost host;
    const clap_plugin_t* p = host.plugin();
    ASSERT_TRUE(p->activate(p, 48000.0, 1, 256));
    ASSERT_TRUE(p->start_processing(p));
    ASSERT_TRUE(host.open(host_window.handle()));
    const HWND editor = host_window.editor();
    std::atomic<bool> running{true};
    std::thread audio([&] {
        std::uint32_t phase = 0;
        while (running.load()) {
            StereoProcess block(256, 0.0f, false);
            for (int c = 0; c < 2; ++c) {
                float* in = block.process().audio_inputs[0].data32[c];
                for (int i = 0; i < 256; ++i) {
                    in[i] = 0.9f * std::sin(static_cast<float>(phase + static_cast<std::uint32_t>(i)) * 0.05f);
                }
            }
            phase += 256;
            (void)p->process(p, &block.process());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    EXPECT_TRUE(drawn(editor, [](const WindowImage& image) { return trace_pixels(image) > 50; }))
        << "the scope's trace appears while audio runs";
    running = false;
    audio.join();
    host.close();
    p->stop_processing(p);
    p->deactivate(p);
}

// Real input through Wine: one gesture that moves Gain by 0.005 a point (0.0015 with Shift), also
// past the editor's edge, where only the capture keeps the moves coming, and a double click that
// puts it back to its default.
TEST(Win32Editor, DragsWithCaptureGiveOneExactGestureAndADoubleClickResets) {
    if (!have_xdotool()) {
        GTEST_SKIP() << "xdotool missing (tools/setup-debian.sh --windows installs it)";
    }
    struct Case {
        const char* name;
        int points;
        bool fine;
    };
    const Case cases[] = {
        {"60 points up", 60, false},
        {"60 points up with Shift", 60, true},
        {"200 points down with Shift, 38 of them below the editor", -200, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostWindow host_window;
        Win32GuiHost host;
        ASSERT_TRUE(host.open(host_window.handle()));
        const HWND editor = host_window.editor();
        ASSERT_TRUE(drawn(editor, shows_layout));
        drag_gain_knob(editor, c.points, c.fine);
        const std::vector<OutputRecorder::Event> events = host.flush();
        const double expected = dragged_gain(0.5, c.points, c.fine);
        EXPECT_NEAR(host.gain(), expected, 1e-6);
        ASSERT_GE(events.size(), 3u);
        EXPECT_EQ(events.front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
        EXPECT_EQ(events.back().type, CLAP_EVENT_PARAM_GESTURE_END);
        for (std::size_t i = 1; i + 1 < events.size(); ++i) {
            EXPECT_EQ(events[i].type, CLAP_EVENT_PARAM_VALUE) << "one gesture, " << i;
        }
        EXPECT_NEAR(events[events.size() - 2].value, expected, 1e-6);

        move_pointer(editor, gain_knob_x, gain_knob_y);
        HostWindow::pump(40);
        for (int click = 0; click < 2; ++click) {
            left_button(true);
            HostWindow::pump();
            left_button(false);
            HostWindow::pump();
        }
        HostWindow::pump(40);
        const std::vector<OutputRecorder::Event> reset = host.flush();
        EXPECT_EQ(host.gain(), 0.5) << "a double click resets to the default";
        ASSERT_FALSE(reset.empty());
        EXPECT_EQ(reset.back().type, CLAP_EVENT_PARAM_GESTURE_END);
        host.close();
    }
}

TEST(Win32Editor, Vst3ViewAttachesToAnHwndAndDrawsAtTheHostsScale) {
    using namespace vst3;
    HostWindow host_window;
    vst3::test::Instance instance;
    IPlugView* view = instance.controller->createView("editor");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeHWND), kResultTrue);
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultFalse);
    ASSERT_EQ(view->attached(host_window.handle(), kPlatformTypeHWND), kResultOk);
    ViewRect rect{};
    ASSERT_EQ(view->getSize(&rect), kResultOk);
    EXPECT_EQ(std::make_pair(rect.right - rect.left, rect.bottom - rect.top), std::make_pair(260, 360));
    const HWND editor = host_window.editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(client_size(editor), std::make_pair(260, 360));
    EXPECT_TRUE(drawn(editor, shows_layout));
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(host_window.editor(), nullptr);

    // Windows hosts tell the scale with setContentScaleFactor, before attaching or after.
    void* found = nullptr;
    ASSERT_EQ(view->queryInterface(IPlugViewContentScaleSupport::iid, &found), kResultOk);
    auto* scaling = static_cast<IPlugViewContentScaleSupport*>(found);
    EXPECT_EQ(scaling->setContentScaleFactor(1.5f), kResultOk);
    ASSERT_EQ(view->attached(host_window.handle(), kPlatformTypeHWND), kResultOk);
    ASSERT_EQ(view->getSize(&rect), kResultOk);
    EXPECT_EQ(std::make_pair(rect.right - rect.left, rect.bottom - rect.top), std::make_pair(390, 540));
    EXPECT_EQ(client_size(host_window.editor()), std::make_pair(390, 540));
    EXPECT_TRUE(drawn(host_window.editor(), [](const WindowImage& image) { return shows_layout_at(image, 1.5f); }));
    EXPECT_EQ(view->removed(), kResultOk);
    scaling->release();
    view->release();
}

} // namespace
} // namespace veltrane::test
