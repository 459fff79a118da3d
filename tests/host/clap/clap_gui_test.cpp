/*
 * Drives the plug-in's CLAP GUI against an X11 display and checks sizes, scaling, embedding, knob
 * input, state loads and teardown. GuiHost plays the host: the plug-in's calls land in the static
 * tables of extension(), which find their GuiHost through host_data and record timers, descriptor
 * and requests in its fields for the tests to read. A test opens the editor, simulates input and
 * gives the plug-in turns through run_loop, or through on_main_thread when the host offers no
 * timers, before it looks at pixels or collects parameter edits. The fixtures add the wait for a
 * drawn picture and, for one group, a desktop at 192 dpi.
 */
#include "host/clap/clap_abi_gui.h"
#include "host/clap/clap_abi_posix_fd_support.h"
#include "host/clap/clap_abi_timer_support.h"
#include "host/clap/clap_test_host.h"
#include "host/param_table.h"
#include "support/embedded_editor.h"
#include "support/x11_test_display.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <thread>

namespace veltrane::test {
namespace {

constexpr std::uint32_t gain_id = param_id_hash("gain");

// A CLAP host with an X11 window of its own that embeds the editor. It offers
// "clap.gui" and, unless told otherwise, timers and descriptor watching, and
// records what the plug-in asks of them.
class GuiHost {
public:
    // With callbacks_only, extension() answers null for timers and descriptors, which leaves
    // request_callback as the plug-in's way to get main-thread turns.
    enum class Offers { timers_and_fds, callbacks_only };

    // The host struct is filled in before create_plugin, because the plug-in receives its address
    // and may call back through it from then on. A failure throws, so no test runs with a
    // half-made instance.
    explicit GuiHost(Offers offers = Offers::timers_and_fds) : offers_(offers) {
        host_.clap_version = CLAP_VERSION;
        host_.host_data = this;
        host_.name = "veltrane-gui-test-host";
        host_.vendor = "test";
        host_.url = "";
        host_.version = "1";
        host_.get_extension = &extension;
        host_.request_restart = [](const clap_host_t*) {};
        host_.request_process = [](const clap_host_t*) {};
        host_.request_callback = [](const clap_host_t* h) { self(h)->callback_requests++; };
        plugin_ = clap_factory().create_plugin(&clap_factory(), &host_, "org.veltrane.veltrane");
        if (plugin_ == nullptr || !plugin_->init(plugin_)) {
            throw std::runtime_error("create_plugin or init failed");
        }
        // Extensions are looked up after init, as CLAP does not allow a host to call get_extension
        // on a plug-in before it.
        gui = ext<clap_plugin_gui_t>(CLAP_EXT_GUI);
    }
    // The pointer is null here when destroy_plugin already ran, and the check keeps the instance
    // from being destroyed twice.
    ~GuiHost() {
        if (plugin_ != nullptr) {
            plugin_->destroy(plugin_);
        }
    }
    // The plug-in holds the address of host_, and host_data holds the address of this object, so a
    // copy would share the instance while its callbacks still reached the original.
    GuiHost(const GuiHost&) = delete;
    GuiHost& operator=(const GuiHost&) = delete;

    const clap_plugin_t* plugin() const { return plugin_; }
    // The cast is unchecked, so the caller must name the struct that belongs to the id. An
    // extension the plug-in lacks comes back as null.
    template <typename Ext>
    const Ext* ext(const char* id) const {
        return static_cast<const Ext*>(plugin_->get_extension(plugin_, id));
    }
    // Ends the instance while the GuiHost lives on, so a test can see what the plug-in
    // unregistered on its way out. Neither ext() nor the calls built on it may be used afterwards,
    // since they go through plugin_.
    void destroy_plugin() {
        plugin_->destroy(plugin_);
        plugin_ = nullptr;
    }

    // False means that either step was refused; after a refused create, set_parent is not tried.
    // Tests may call create themselves first, for example to set a scale, because create succeeds
    // again as long as no window is open.
    bool open(XWindow parent) {
        clap_window_t window{};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = parent;
        return gui->create(plugin_, CLAP_WINDOW_API_X11, false) && gui->set_parent(plugin_, &window);
    }
    void close() { gui->destroy(plugin_); }

    // What a host's loop does in one turn: hand over the X events that arrived
    // and fire the timers.
    void run_loop(const X11HostWindow& x, int turns = 1) {
        x.sync();
        for (int i = 0; i < turns; ++i) {
            if (fd) {
                pollfd wait{*fd, POLLIN, 0};
                // Waits up to 20 ms for X traffic, so an idle turn is short but not instant. When
                // nothing arrives the timers below still fire.
                if (::poll(&wait, 1, 20) == 1) {
                    ext<clap_plugin_posix_fd_support_t>(CLAP_EXT_POSIX_FD_SUPPORT)->on_fd(plugin_, *fd,
                                                                                         CLAP_POSIX_FD_READ);
                }
            }
            // on_timer must not unregister the timer it is called for: the callback would erase
            // the map element this loop stands on.
            for (const auto& [id, period] : timers) {
                ext<clap_plugin_timer_support_t>(CLAP_EXT_TIMER_SUPPORT)->on_timer(plugin_, id);
            }
        }
    }

    // No input events are passed, so what comes back are the edits the plug-in itself had waiting
    // for the host.
    std::vector<OutputRecorder::Event> flush() {
        OutputRecorder out;
        ext<clap_plugin_params_t>(CLAP_EXT_PARAMS)->flush(plugin_, nullptr, out.list());
        return out.events;
    }

    bool load_state(const std::string& document) {
        MemoryIStream in(clap_framed(document));
        return ext<clap_plugin_state_t>(CLAP_EXT_STATE)->load(plugin_, in.stream());
    }

    const clap_plugin_gui_t* gui = nullptr;
    std::map<clap_id, std::uint32_t> timers; // live timers and their periods
    // Holds one descriptor: a second registration would replace the first. Empty means that
    // nothing is being watched, and run_loop then skips the poll.
    std::optional<int> fd;
    clap_posix_fd_flags_t fd_flags = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> resize_requests;
    // Atomic because CLAP lets a plug-in request a callback from any thread, and the editor's
    // pacing thread does so when the host has no timers.
    std::atomic<int> callback_requests{0};
    std::atomic<int> flush_requests{0};

private:
    static GuiHost* self(const clap_host_t* h) { return static_cast<GuiHost*>(h->host_data); }

    // The tables are static and shared by every GuiHost, so their lambdas capture nothing and
    // reach the right host through host_data. The returned pointers stay valid for the rest of the
    // program, and an unknown id gives null.
    static const void* extension(const clap_host_t* h, const char* id) {
        static const clap_host_params_t params = {
            [](const clap_host_t*, clap_param_rescan_flags) {},
            [](const clap_host_t*, clap_id, clap_param_clear_flags) {},
            [](const clap_host_t* host) { self(host)->flush_requests++; },
        };
        static const clap_host_gui_t gui = {
            [](const clap_host_t*) {},
            [](const clap_host_t* host, uint32_t w, uint32_t hh) {
                // The request is recorded and granted, but no window is resized here. A test that
                // sees a new child size is therefore seeing the plug-in's own work.
                self(host)->resize_requests.emplace_back(w, hh);
                return true;
            },
            [](const clap_host_t*) { return false; },
            [](const clap_host_t*) { return false; },
            [](const clap_host_t*, bool) {},
        };
        static const clap_host_timer_support_t timer_support = {
            [](const clap_host_t* host, uint32_t period, clap_id* timer) {
                // The counter is shared across hosts, so an id handed out by one GuiHost is not
                // reused by a later one in the same process.
                static clap_id next = 100;
                *timer = next++;
                self(host)->timers[*timer] = period;
                return true;
            },
            [](const clap_host_t* host, clap_id timer) { return self(host)->timers.erase(timer) == 1; },
        };
        static const clap_host_posix_fd_support_t fd_support = {
            [](const clap_host_t* host, int fd, clap_posix_fd_flags_t flags) {
                self(host)->fd = fd;
                self(host)->fd_flags = flags;
                return true;
            },
            [](const clap_host_t*, int, clap_posix_fd_flags_t) { return true; },
            [](const clap_host_t* host, int fd) {
                // Compared before the reset, which would otherwise make every answer false. The
                // entry is cleared even when the descriptor does not match.
                const bool known = self(host)->fd == fd;
                self(host)->fd.reset();
                return known;
            },
        };
        // Decided per host on each query, since the tables themselves are common to both kinds of
        // host.
        const bool loops = self(h)->offers_ == Offers::timers_and_fds;
        if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) {
            return &params;
        }
        if (std::strcmp(id, CLAP_EXT_GUI) == 0) {
            return &gui;
        }
        if (loops && std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) {
            return &timer_support;
        }
        if (loops && std::strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT) == 0) {
            return &fd_support;
        }
        return nullptr;
    }

    Offers offers_;
    clap_host_t host_{};
    const clap_plugin_t* plugin_ = nullptr;
};

class ClapGui : public EmbeddedEditorTest {
protected:
    // Gives drawn_after one host turn as its step, so the editor can handle events and timers
    // while the check waits for its picture.
    template <typename Check>
    bool drawn(GuiHost& host, Check check) {
        return drawn_after([&] { host.run_loop(*x); }, check);
    }
};

TEST_F(ClapGui, AnswersForTheX11EmbeddedWindowOnly) {
    GuiHost host;
    const clap_plugin_t* p = host.plugin();
    const clap_plugin_gui_t* gui = host.gui;
    ASSERT_NE(gui, nullptr);
    EXPECT_NE(host.ext<clap_plugin_timer_support_t>(CLAP_EXT_TIMER_SUPPORT), nullptr);
    EXPECT_NE(host.ext<clap_plugin_posix_fd_support_t>(CLAP_EXT_POSIX_FD_SUPPORT), nullptr);

    struct Api {
        const char* api;
        bool floating;
        bool supported;
    };
    // The supported pair comes first, so the refused ones are also tried after a successful
    // create. Each pair must get the same answer from is_api_supported and from create.
    for (const Api a : {Api{"x11", false, true}, Api{"x11", true, false}, Api{"cocoa", false, false},
                        Api{"win32", false, false}, Api{"wayland", false, false}, Api{"wayland", true, false}}) {
        SCOPED_TRACE(std::string(a.api) + (a.floating ? " floating" : " embedded"));
        EXPECT_EQ(gui->is_api_supported(p, a.api, a.floating), a.supported);
        EXPECT_EQ(gui->create(p, a.api, a.floating), a.supported);
    }
    const char* api = nullptr;
    // Starts as true so that the check below proves the plug-in wrote the value.
    bool floating = true;
    ASSERT_TRUE(gui->get_preferred_api(p, &api, &floating));
    EXPECT_STREQ(api, "x11");
    EXPECT_FALSE(floating);

    std::uint32_t w = 0;
    std::uint32_t h = 0;
    ASSERT_TRUE(gui->get_size(p, &w, &h));
    EXPECT_EQ(w, 260u);
    EXPECT_EQ(h, 360u);
    EXPECT_FALSE(gui->can_resize(p));
    clap_gui_resize_hints_t hints{};
    EXPECT_FALSE(gui->get_resize_hints(p, &hints));
    w = 400;
    h = 300;
    // adjust_size accepts the proposal and leaves it as it was, although set_size then refuses
    // those same 400 by 300 pixels.
    EXPECT_TRUE(gui->adjust_size(p, &w, &h));
    EXPECT_EQ(w, 400u);
    EXPECT_EQ(h, 300u);
    EXPECT_FALSE(gui->set_size(p, 400, 300));
    EXPECT_FALSE(gui->show(p));
    EXPECT_FALSE(gui->hide(p));
    clap_window_t window{};
    window.api = "x11";
    EXPECT_FALSE(gui->set_transient(p, &window));
    gui->suggest_title(p, "ignored");
    gui->destroy(p);
    ASSERT_TRUE(gui->get_size(p, &w, &h));
    EXPECT_EQ(w, 260u) << "a refused set_size changes nothing";
}

// X11 sizes are pixels: a host's scale makes them the editor's points times
// the scale, and scales no screen has are refused, changing nothing.
TEST_F(ClapGui, HostScalesAreCheckedAndSizesAreItsPixels) {
    GuiHost host;
    const clap_plugin_t* p = host.plugin();
    const clap_plugin_gui_t* gui = host.gui;
    ASSERT_TRUE(gui->create(p, "x11", false));
    constexpr double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        double scale;
        bool taken;
        std::uint32_t width;
        std::uint32_t height;
    };
    // The order matters, because the scale persists between rows. 1.25 gives 260 * 1.25 = 325 by
    // 360 * 1.25 = 450, and each refused scale after it must still report that size. The closing
    // 1.0 shows that a valid scale is taken again after the refusals.
    for (const Case c : {Case{2.0, true, 520, 720}, Case{1.5, true, 390, 540}, Case{1.25, true, 325, 450},
                         Case{std::numeric_limits<double>::quiet_NaN(), false, 325, 450},
                         Case{infinity, false, 325, 450}, Case{-infinity, false, 325, 450},
                         Case{0.0, false, 325, 450}, Case{-2.0, false, 325, 450}, Case{0.1, false, 325, 450},
                         Case{1e6, false, 325, 450}, Case{1.0, true, 260, 360}}) {
        SCOPED_TRACE(c.scale);
        EXPECT_EQ(gui->set_scale(p, c.scale), c.taken);
        std::uint32_t w = 0;
        std::uint32_t h = 0;
        ASSERT_TRUE(gui->get_size(p, &w, &h));
        EXPECT_EQ(std::make_pair(w, h), std::make_pair(c.width, c.height));
        EXPECT_TRUE(gui->set_size(p, w, h)) << "the size it reports is one it takes";
        // One pixel more is refused, so set_size accepts the current size and not merely something
        // near it.
        EXPECT_FALSE(gui->set_size(p, w + 1, h));
    }
    gui->destroy(p);
}

// A desktop at twice the usual scale (Xft.dpi 192), and a host window that
// holds the editor at that scale.
class ClapGuiAt192Dpi : public ClapGui {
protected:
    void SetUp() override {
        ClapGui::SetUp();
        // The base set-up may skip the test, and then nothing more is made. Otherwise x must be
        // replaced before desktop, which is built from *x.
        if (!IsSkipped()) {
            x.emplace(640, 800);
            desktop.emplace(*x, 192);
        }
    }
    // Ends the desktop setting while the object it was built from still exists.
    void TearDown() override { desktop.reset(); }

    static std::pair<std::uint32_t, std::uint32_t> size_of(const GuiHost& host) {
        std::uint32_t w = 0;
        std::uint32_t h = 0;
        EXPECT_TRUE(host.gui->get_size(host.plugin(), &w, &h));
        return {w, h};
    }

    std::optional<DesktopDpi> desktop;
};

TEST_F(ClapGuiAt192Dpi, OpensAtTheDesktopScaleAndDragsInPoints) {
    GuiHost host;
    const clap_plugin_t* p = host.plugin();
    ASSERT_TRUE(host.gui->create(p, "x11", false));
    // The size already follows the desktop scale after create, before set_parent: 260 * 2 by 360 *
    // 2.
    EXPECT_EQ(size_of(host), std::make_pair(520u, 720u)) << "before any window";
    ASSERT_TRUE(host.open(x->id()));
    const XWindow child = editor_window();
    EXPECT_EQ(x->size_of(child), std::make_pair(520, 720));
    EXPECT_TRUE(drawn(host, [](const WindowImage& image) { return shows_layout_at(image, 2); }));

    drag_gain_knob(*x, child, 60, false, [&] { host.run_loop(*x); }, 2);
    double value = 0.0;
    ASSERT_TRUE(host.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS)->get_value(p, gain_id, &value));
    // The expected value is computed without a scale. If the editor counted pixels instead of
    // points, the same drag at scale 2 would move the gain by a different amount.
    EXPECT_NEAR(value, dragged_gain(0.5, 60, false), 1e-5) << "60 points of travel, as at scale 1";
    host.close();
}

TEST_F(ClapGuiAt192Dpi, HostScaleTakesPrecedenceAndAChangeWhileOpenGoesThroughTheHost) {
    GuiHost host;
    const clap_plugin_t* p = host.plugin();
    ASSERT_TRUE(host.gui->create(p, "x11", false));
    // Set between create and set_parent, so the window is made at the host's scale from the start
    // and no resize request is needed.
    ASSERT_TRUE(host.gui->set_scale(p, 1.0));
    ASSERT_TRUE(host.open(x->id()));
    const XWindow child = editor_window();
    EXPECT_EQ(x->size_of(child), std::make_pair(260, 360)) << "the host's scale, not the desktop's";
    EXPECT_TRUE(host.resize_requests.empty());

    ASSERT_TRUE(host.gui->set_scale(p, 2.0));
    ASSERT_EQ(host.resize_requests.size(), 1u);
    EXPECT_EQ(host.resize_requests[0], std::make_pair(520u, 720u));
    // GuiHost only notes the request, so the child reaching 520 by 720 with its layout at scale 2
    // comes from the plug-in during the loop turns.
    EXPECT_TRUE(drawn(host, [](const WindowImage& image) {
        return image.width() == 520 && image.height() == 720 && shows_layout_at(image, 2);
    }));
    EXPECT_EQ(size_of(host), std::make_pair(520u, 720u));
    ASSERT_TRUE(host.gui->set_scale(p, 2.0));
    EXPECT_EQ(host.resize_requests.size(), 1u) << "the same scale again asks for nothing";
    EXPECT_FALSE(host.gui->set_scale(p, 0.0));
    EXPECT_EQ(x->size_of(child), std::make_pair(520, 720));
    host.close();
}

TEST_F(ClapGui, EmbedsTheEditorAndDrawsItsLayout) {
    GuiHost host;
    ASSERT_TRUE(host.open(x->id()));
    ASSERT_EQ(host.timers.size(), 1u);
    // The editor asks for a period of 15 ms, and for read events alone on its descriptor.
    EXPECT_EQ(host.timers.begin()->second, 15u);
    ASSERT_TRUE(host.fd.has_value());
    EXPECT_EQ(host.fd_flags, CLAP_POSIX_FD_READ);

    const XWindow child = editor_window();
    EXPECT_EQ(x->size_of(child), std::make_pair(260, 360));
    EXPECT_TRUE(x->has_property(child, "_XEMBED_INFO"));

    EXPECT_TRUE(drawn(host, shows_layout)) << "scope background and black window where the layout puts them";
    host.close();
}

TEST_F(ClapGui, OneWindowAtATimeAndClosingLeavesNothingBehind) {
    GuiHost host;
    const clap_plugin_t* p = host.plugin();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(host.open(x->id()));
        host.run_loop(*x, 2);
        // This refusal must leave the open window alone, as must the second set_parent below,
        // hence the count of children afterwards.
        EXPECT_FALSE(host.gui->create(p, "x11", false)) << "create while a window is open";
        clap_window_t second{};
        second.api = CLAP_WINDOW_API_X11;
        second.x11 = x->id();
        EXPECT_FALSE(host.gui->set_parent(p, &second));
        EXPECT_EQ(x->children().size(), 1u) << "the first window stays";

        host.close();
        EXPECT_TRUE(x->children().empty());
        EXPECT_TRUE(host.timers.empty());
        EXPECT_FALSE(host.fd.has_value());
        // Shows that closing frees the slot for a new editor. The open at the top of the next
        // round calls create once more, which is accepted because no window was made in between.
        EXPECT_TRUE(host.gui->create(p, "x11", false));
    }

    clap_window_t cocoa{};
    cocoa.api = CLAP_WINDOW_API_COCOA;
    // Any non-null pointer serves here. With the handle filled in and no window open, the refusal
    // has to come from the API name.
    cocoa.cocoa = &cocoa;
    EXPECT_FALSE(host.gui->set_parent(p, &cocoa)) << "Linux embeds in X11 parents only";

    ASSERT_TRUE(host.open(x->id()));
    host.run_loop(*x);
    // Destroyed with the window still open, without gui->destroy first. The plug-in has to
    // unregister its timer and descriptor itself for the checks below to hold.
    host.destroy_plugin();
    EXPECT_TRUE(x->children().empty()) << "destroying the instance closes its window";
    EXPECT_TRUE(host.timers.empty());
    EXPECT_FALSE(host.fd.has_value());
}

TEST_F(ClapGui, KnobDragAndDoubleClickReachTheHostAtFlush) {
    GuiHost host;
    ASSERT_TRUE(host.open(x->id()));
    const XWindow child = editor_window();
    host.run_loop(*x, 2);
    x->move_pointer(child, gain_knob_x, gain_knob_y);
    host.run_loop(*x, 2);

    std::vector<OutputRecorder::Event> events;
    // The instance is not activated in this test, so flush is the one way its edits reach the
    // host. Events are gathered over many flushes and then judged as one sequence.
    const auto keep = [&] {
        for (const OutputRecorder::Event& e : host.flush()) {
            events.push_back(e);
        }
    };
    x->press(1);
    host.run_loop(*x);
    // Each step moves the pointer 6 pixels further up, 36 in all, with a loop turn and a flush in
    // between, so the edits arrive in portions during the drag.
    for (int step = 1; step <= 6; ++step) {
        x->move_pointer(child, gain_knob_x, gain_knob_y - 6 * step);
        host.run_loop(*x);
        keep();
    }
    x->release(1);
    host.run_loop(*x, 2);
    keep();

    // One begin, one end and at least two values. The loop below skips the first and last events
    // and demands strictly rising values from the default of 0.5.
    ASSERT_GE(events.size(), 4u);
    EXPECT_GT(host.flush_requests.load(), 0);
    EXPECT_EQ(events.front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(events.back().type, CLAP_EVENT_PARAM_GESTURE_END);
    double previous = 0.5;
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].param_id, gain_id);
        if (i > 0 && i + 1 < events.size()) {
            ASSERT_EQ(events[i].type, CLAP_EVENT_PARAM_VALUE);
            EXPECT_GT(events[i].value, previous) << "dragging up raises the gain";
            previous = events[i].value;
        }
    }

    events.clear();
    // The drag ended 36 pixels above the knob's centre, so the pointer goes back before the
    // clicks.
    x->move_pointer(child, gain_knob_x, gain_knob_y);
    host.run_loop(*x);
    for (int click = 0; click < 2; ++click) {
        x->press(1);
        host.run_loop(*x);
        x->release(1);
        host.run_loop(*x);
    }
    host.run_loop(*x);
    keep();
    // Exactly three events for two clicks: the first click must not add a gesture or a value of
    // its own.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(events[1].type, CLAP_EVENT_PARAM_VALUE);
    EXPECT_EQ(events[1].value, 0.5) << "a double-click resets to the default";
    EXPECT_EQ(events[2].type, CLAP_EVENT_PARAM_GESTURE_END);
    host.close();
}

// Hosts that take the editor's edits late: one whose transport stopped after it
// had processed, and which then neither processes nor flushes whatever the
// plug-in asks (as Qtractor does), and one that flushes only every 100 ms. The
// drag keeps its whole travel, the parameter holds it at release, and the
// host's next process or flush carries the one gesture, in order.
TEST_F(ClapGui, KnobDragKeepsItsTravelWhenTheHostFlushesLateOrNever) {
    enum class Flushes { never_while_stopped, every_100_ms };
    struct Case {
        Flushes flushes;
        bool fine;
    };
    for (const Case tc : {Case{Flushes::never_while_stopped, false}, Case{Flushes::never_while_stopped, true},
                          Case{Flushes::every_100_ms, false}}) {
        SCOPED_TRACE(std::string(tc.flushes == Flushes::every_100_ms ? "every 100 ms" : "never while stopped") +
                     (tc.fine ? ", Shift" : ""));
        GuiHost host;
        const clap_plugin_t* p = host.plugin();
        const auto* params = host.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
        ASSERT_TRUE(p->activate(p, 48000.0, 1, 256));
        ASSERT_TRUE(p->start_processing(p));
        std::vector<OutputRecorder::Event> events;
        // Stands for one audio block and keeps whatever the plug-in sent out with it. The block is
        // 256 frames, the maximum given to activate.
        const auto process = [&] {
            StereoProcess block(256, 0.25f, false);
            OutputRecorder out;
            block.process().out_events = out.list();
            EXPECT_NE(p->process(p, &block.process()), CLAP_PROCESS_ERROR);
            events.insert(events.end(), out.events.begin(), out.events.end());
        };
        // Runs before the editor opens and must emit no events, since the first one collected is
        // later required to be the gesture's begin.
        process();
        ASSERT_TRUE(host.open(x->id()));
        const XWindow child = editor_window();
        host.run_loop(*x, 2);

        auto last_flush = std::chrono::steady_clock::now();
        // The callback runs as the drag proceeds. In the never_while_stopped cases it gives the
        // editor its turns and takes no events, so the whole gesture waits inside the plug-in.
        drag_gain_knob(*x, child, 60, tc.fine, [&] {
            host.run_loop(*x);
            if (tc.flushes == Flushes::every_100_ms &&
                std::chrono::steady_clock::now() - last_flush >= std::chrono::milliseconds(100)) {
                const std::vector<OutputRecorder::Event> flushed = host.flush();
                events.insert(events.end(), flushed.begin(), flushed.end());
                last_flush = std::chrono::steady_clock::now();
            }
        });
        const double expected = dragged_gain(0.5, 60, tc.fine);
        double value = 0.0;
        ASSERT_TRUE(params->get_value(p, gain_id, &value));
        // Read before the remaining events are fetched, so the value cannot depend on the host
        // having taken them.
        EXPECT_NEAR(value, expected, 1e-5) << "the parameter holds the whole drag at release";

        // Collects what is still waiting: the entire gesture when the host never flushed, or what
        // came after the last flush.
        process();
        ASSERT_GE(events.size(), 3u);
        EXPECT_EQ(events.front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
        EXPECT_EQ(events.back().type, CLAP_EVENT_PARAM_GESTURE_END);
        double previous = 0.5;
        // Covers the values between begin and end. Equal neighbours are allowed, but a second
        // begin or end inside the gesture fails the type check. The last value left in previous
        // must be the full drag.
        for (std::size_t i = 1; i + 1 < events.size(); ++i) {
            ASSERT_EQ(events[i].type, CLAP_EVENT_PARAM_VALUE) << "one gesture, " << i;
            EXPECT_EQ(events[i].param_id, gain_id);
            EXPECT_GE(events[i].value, previous) << "in the order sent, " << i;
            previous = events[i].value;
        }
        EXPECT_NEAR(previous, expected, 1e-5);
        ASSERT_TRUE(params->get_value(p, gain_id, &value));
        EXPECT_NEAR(value, expected, 1e-5) << "sending the events changed nothing";
        host.close();
        p->stop_processing(p);
        p->deactivate(p);
    }
}

TEST_F(ClapGui, StateLoadWhileOpenAsksTheHostToResize) {
    GuiHost host;
    ASSERT_TRUE(host.open(x->id()));
    // The editor state is a JSON document stored as a string inside the outer one, which is why
    // its quotes are escaped even in a raw literal.
    ASSERT_TRUE(host.load_state(R"({"version":"0.0.2","params":{},"fields":{"editor-state":)"
                                R"("{\"size\":{\"width\":400.0,\"height\":300.0}}"}})"));
    ASSERT_EQ(host.resize_requests.size(), 1u);
    EXPECT_EQ(host.resize_requests[0], std::make_pair(400u, 300u));
    EXPECT_EQ(x->size_of(editor_window()), std::make_pair(260, 360)) << "the open window keeps its size";
    host.close();

    ASSERT_TRUE(host.load_state(R"({"version":"0.0.2","params":{},"fields":{"editor-state":)"
                                R"("{\"size\":{\"width\":300.5,\"height\":200.4}}"}})"));
    EXPECT_EQ(host.resize_requests.size(), 1u) << "no request without a window";
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    ASSERT_TRUE(host.gui->get_size(host.plugin(), &w, &h));
    // 300.5 becomes 301, where rounding halves to even would give 300, and 200.4 becomes 200,
    // where rounding up would give 201.
    EXPECT_EQ(w, 301u) << "halves round away from zero";
    EXPECT_EQ(h, 200u);
    ASSERT_TRUE(host.open(x->id()));
    EXPECT_EQ(x->size_of(editor_window()), std::make_pair(301, 200)) << "the next window opens at the restored size";
    host.close();
}

TEST_F(ClapGui, ReopenedWindowShowsTheKeptFrameHistory) {
    GuiHost host;
    const clap_plugin_t* p = host.plugin();
    ASSERT_TRUE(p->activate(p, 48000.0, 1, 4096));
    ASSERT_TRUE(p->start_processing(p));
    ASSERT_TRUE(host.open(x->id()));
    EXPECT_TRUE(drawn(host, [](const WindowImage& image) { return trace_pixels(image) == 0; }))
        << "a new instance's scope is empty";

    // A constant input of 0.5 gives the scope something to draw; before this block it must show no
    // trace pixels at all.
    StereoProcess block(2048, 0.5f, false);
    ASSERT_NE(p->process(p, &block.process()), CLAP_PROCESS_ERROR);
    EXPECT_TRUE(drawn(host, [](const WindowImage& image) { return trace_pixels(image) > 200; }));

    host.close();
    // Nothing is processed between closing and reopening, so a trace in the new window must come
    // from frames kept by the instance.
    ASSERT_TRUE(host.open(x->id()));
    EXPECT_TRUE(drawn(host, [](const WindowImage& image) { return trace_pixels(image) > 200; }))
        << "the history outlives the window";
    host.close();
    p->stop_processing(p);
    p->deactivate(p);
}

TEST_F(ClapGui, HostWithoutTimersGetsPacedMainThreadCallbacks) {
    GuiHost host(GuiHost::Offers::callbacks_only);
    const clap_plugin_t* p = host.plugin();
    ASSERT_TRUE(host.open(x->id()));
    const XWindow child = editor_window();
    const auto scope_drawn = [&] { return x->image_of(child).at(120, scope_top + 30) == scope_background; };
    // The first picture may be drawn after the pacer's first request: the turns go on until a
    // second one came too.
    bool drew = false;
    // At most 100 turns of 15 ms, about 1.5 seconds. It stops early once the scope background has
    // been seen and a second callback request has arrived; requiring both keeps a fast first
    // picture from ending the loop before the pacing has shown itself.
    for (int turn = 0; turn < 100 && !(drew && host.callback_requests.load() > 1); ++turn) {
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        p->on_main_thread(p);
        x->sync();
        drew = drew || scope_drawn();
    }
    EXPECT_TRUE(drew) << "the frame routine runs in on_main_thread";
    EXPECT_GT(host.callback_requests.load(), 1);

    host.close();
    EXPECT_TRUE(x->children().empty());
    // Counted after the close, so requests made while the window was open do not matter. The 60 ms
    // wait spans four of the 15 ms turns used above, and a single further request in that time
    // fails the test.
    const int after_close = host.callback_requests.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(host.callback_requests.load(), after_close) << "the pacing thread is gone";
}

// Without an X server, or with a parent that does not exist, set_parent fails
// and the host process lives on (Xlib's default error handler would end it).
TEST_F(ClapGui, UnusableParentsAreRefusedCleanly) {
    const std::string display = test_display();
    GuiHost host;
    ::setenv("DISPLAY", ":4095", 1);
    // The result is kept and checked later, so that DISPLAY is restored before any expectation is
    // evaluated.
    const bool opened = host.open(x->id());
    ::setenv("DISPLAY", display.c_str(), 1);
    EXPECT_FALSE(opened);
    EXPECT_NE(module_log().find("no connection to the X server \":4095\""), std::string::npos);

    EXPECT_FALSE(host.open(0x3ffffffe)) << "no such window";
    EXPECT_NE(module_log().find("no child window could be made in the parent window"), std::string::npos);
    // Both refused attempts must have left nothing registered with the host.
    EXPECT_TRUE(host.timers.empty());
    EXPECT_FALSE(host.fd.has_value());

    // The same instance opens normally once the display and parent are valid, so the failures left
    // no lasting state that blocks it.
    EXPECT_TRUE(host.open(x->id())) << "a later parent opens";
    host.close();
}

} // namespace
} // namespace veltrane::test
