#import "cocoa/cocoa_test_host.h"

#include "host/clap/clap_abi_events.h"
#include "host/clap/clap_abi_gui.h"
#include "host/clap/clap_abi_params.h"
#include "host/clap/clap_abi_process.h"
#include "host/clap/clap_abi_state.h"
#include "host/clap/clap_abi_timer_support.h"
#include "host/param_table.h"
#include "host/vst3/vst3_test_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <stdexcept>
#include <vector>

namespace veltrane::test {
namespace {

constexpr std::uint32_t gain_id = param_id_hash("gain");

const clap_plugin_factory_t& factory() {
    static const clap_plugin_factory_t* f = [] {
        const clap_plugin_entry_t* entry = vst3::test::vst3_module().clap_entry;
        if (entry == nullptr || !entry->init(VELTRANE_COCOA_MODULE)) {
            throw std::runtime_error("clap_entry missing or init failed");
        }
        return static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    }();
    return *f;
}

struct Recorded {
    std::uint16_t type;
    std::uint32_t param_id;
    double value;
};

// A Cocoa CLAP host: offers "clap.gui", "clap.params" and timer support (which
// a Cocoa editor must not need), and records what the plug-in asks.
class ClapCocoaHost {
public:
    ClapCocoaHost() {
        host_.clap_version = CLAP_VERSION;
        host_.host_data = this;
        host_.name = "veltrane-cocoa-test-host";
        host_.vendor = "test";
        host_.url = "";
        host_.version = "1";
        host_.get_extension = &extension;
        host_.request_restart = [](const clap_host_t*) {};
        host_.request_process = [](const clap_host_t*) {};
        host_.request_callback = [](const clap_host_t*) {};
        plugin_ = factory().create_plugin(&factory(), &host_, "org.veltrane.veltrane");
        if (plugin_ == nullptr || !plugin_->init(plugin_)) {
            throw std::runtime_error("create_plugin or init failed");
        }
        gui = static_cast<const clap_plugin_gui_t*>(plugin_->get_extension(plugin_, CLAP_EXT_GUI));
    }
    ~ClapCocoaHost() { plugin_->destroy(plugin_); }
    ClapCocoaHost(const ClapCocoaHost&) = delete;
    ClapCocoaHost& operator=(const ClapCocoaHost&) = delete;

    const clap_plugin_t* plugin() const { return plugin_; }

    bool open(NSView* parent) {
        clap_window_t window{};
        window.api = CLAP_WINDOW_API_COCOA;
        window.cocoa = parent;
        const bool opened = gui->create(plugin_, CLAP_WINDOW_API_COCOA, false) && gui->set_parent(plugin_, &window);
        (void)gui->show(plugin_);
        return opened;
    }
    void close() { gui->destroy(plugin_); }

    // The events the plug-in queued, as the host receives them at a flush.
    std::vector<Recorded> flush() {
        struct Out {
            clap_output_events_t list;
            std::vector<Recorded> events;
        } out{{nullptr, [](const clap_output_events_t* l, const clap_event_header_t* e) {
                  auto* self = static_cast<Out*>(l->ctx);
                  if (e->type == CLAP_EVENT_PARAM_VALUE) {
                      const auto* v = reinterpret_cast<const clap_event_param_value_t*>(e);
                      self->events.push_back({e->type, v->param_id, v->value});
                  } else {
                      const auto* g = reinterpret_cast<const clap_event_param_gesture_t*>(e);
                      self->events.push_back({e->type, g->param_id, 0.0});
                  }
                  return true;
              }},
              {}};
        out.list.ctx = &out;
        static_cast<const clap_plugin_params_t*>(plugin_->get_extension(plugin_, CLAP_EXT_PARAMS))
            ->flush(plugin_, nullptr, &out.list);
        return out.events;
    }

    bool load_state(const std::string& document) {
        struct In {
            clap_istream_t stream;
            std::string bytes;
            std::size_t at = 0;
        } in{{nullptr, [](const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t {
                 auto* self = static_cast<In*>(s->ctx);
                 const std::size_t n = std::min<std::size_t>(size, self->bytes.size() - self->at);
                 std::memcpy(buffer, self->bytes.data() + self->at, n);
                 self->at += n;
                 return static_cast<int64_t>(n);
             }},
             framed(document)};
        in.stream.ctx = &in;
        return static_cast<const clap_plugin_state_t*>(plugin_->get_extension(plugin_, CLAP_EXT_STATE))
            ->load(plugin_, &in.stream);
    }

    // One block of stereo audio at a constant level, for the scope.
    void process(float level) {
        std::vector<float> left(2048, level);
        std::vector<float> right(2048, level);
        float* channels[2] = {left.data(), right.data()};
        clap_audio_buffer_t buffer{};
        buffer.data32 = channels;
        buffer.channel_count = 2;
        clap_process_t p{};
        p.frames_count = 2048;
        p.steady_time = -1;
        p.audio_inputs = &buffer;
        p.audio_outputs = &buffer;
        p.audio_inputs_count = 1;
        p.audio_outputs_count = 1;
        ASSERT_NE(plugin_->process(plugin_, &p), CLAP_PROCESS_ERROR);
    }

    const clap_plugin_gui_t* gui = nullptr;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> resize_requests;
    std::map<clap_id, std::uint32_t> timers;
    int flush_requests = 0;
    std::vector<Recorded> flushed; // what the flushes the plug-in asked for sent

private:
    static ClapCocoaHost* self(const clap_host_t* h) { return static_cast<ClapCocoaHost*>(h->host_data); }

    // The state stream's framing, as the plug-in writes it.
    static std::string framed(const std::string& document) {
        std::string bytes;
        const auto put_size = [&](std::uint64_t n) {
            for (int i = 0; i < 8; ++i) {
                bytes.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
            }
        };
        put_size(document.size());
        return bytes + document;
    }

    static const void* extension(const clap_host_t*, const char* id) {
        static const clap_host_params_t params = {
            [](const clap_host_t*, clap_param_rescan_flags) {},
            [](const clap_host_t*, clap_id, clap_param_clear_flags) {},
            [](const clap_host_t* host) {
                // Flushes at once when asked, so the parameter follows the drag frame by frame.
                self(host)->flush_requests++;
                for (const Recorded& e : self(host)->flush()) {
                    self(host)->flushed.push_back(e);
                }
            },
        };
        static const clap_host_gui_t gui = {
            [](const clap_host_t*) {},
            [](const clap_host_t* host, uint32_t w, uint32_t hh) {
                self(host)->resize_requests.emplace_back(w, hh);
                return true;
            },
            [](const clap_host_t*) { return false; },
            [](const clap_host_t*) { return false; },
            [](const clap_host_t*, bool) {},
        };
        static const clap_host_timer_support_t timer_support = {
            [](const clap_host_t* host, uint32_t period, clap_id* timer) {
                *timer = static_cast<clap_id>(self(host)->timers.size() + 1);
                self(host)->timers[*timer] = period;
                return true;
            },
            [](const clap_host_t* host, clap_id timer) { return self(host)->timers.erase(timer) == 1; },
        };
        if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) {
            return &params;
        }
        if (std::strcmp(id, CLAP_EXT_GUI) == 0) {
            return &gui;
        }
        if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) {
            return &timer_support;
        }
        return nullptr;
    }

    clap_host_t host_{};
    const clap_plugin_t* plugin_ = nullptr;
};

bool shows_layout(const CocoaHostWindow& window) {
    return veltrane::test::shows_layout(window.image(0, 0, 260, 360));
}

TEST(CocoaClapGui, AdvertisesAndAcceptsTheEmbeddedCocoaViewOnly) {
    CocoaHostWindow window;
    ClapCocoaHost host;
    const clap_plugin_t* p = host.plugin();
    const clap_plugin_gui_t* gui = host.gui;
    ASSERT_NE(gui, nullptr);
    struct Api {
        const char* api;
        bool floating;
        bool supported;
    };
    for (const Api a : {Api{"cocoa", false, true}, Api{"cocoa", true, false}, Api{"x11", false, false},
                        Api{"win32", false, false}, Api{"wayland", true, false}}) {
        SCOPED_TRACE(std::string(a.api) + (a.floating ? " floating" : " embedded"));
        EXPECT_EQ(gui->is_api_supported(p, a.api, a.floating), a.supported);
        EXPECT_EQ(gui->create(p, a.api, a.floating), a.supported);
    }
    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE(gui->get_preferred_api(p, &api, &floating));
    EXPECT_STREQ(api, "cocoa");
    EXPECT_FALSE(floating);
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    ASSERT_TRUE(gui->get_size(p, &w, &h));
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(260u, 360u)) << "logical points";
    EXPECT_FALSE(gui->set_scale(p, 2.0)) << "Cocoa scales by itself; hosts give no scale";
    ASSERT_TRUE(gui->get_size(p, &w, &h));
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(260u, 360u));

    struct Parent {
        const char* what;
        const char* api;
        void* view;
    };
    for (const Parent refused : {Parent{"an X11 parent", "x11", static_cast<void*>(window.content())},
                                 Parent{"a null view", "cocoa", nullptr}}) {
        SCOPED_TRACE(refused.what);
        clap_window_t parent{};
        parent.api = refused.api;
        parent.cocoa = refused.view;
        EXPECT_FALSE(gui->set_parent(p, &parent));
        EXPECT_EQ([[window.content() subviews] count], 0u);
    }

    ASSERT_TRUE(host.open(window.content()));
    EXPECT_FALSE(gui->create(p, "cocoa", false)) << "a second window";
    clap_window_t second{};
    second.api = CLAP_WINDOW_API_COCOA;
    second.cocoa = window.content();
    EXPECT_FALSE(gui->set_parent(p, &second)) << "a second window";
    EXPECT_EQ([[window.content() subviews] count], 1u) << "the first window stays";
    host.close();
    EXPECT_EQ([[window.content() subviews] count], 0u);
    EXPECT_TRUE(gui->create(p, "cocoa", false)) << "after destroy";

    {
        ClapCocoaHost destroyed_open;
        ASSERT_TRUE(destroyed_open.open(window.content()));
    }
    EXPECT_EQ([[window.content() subviews] count], 0u) << "destroying the instance closes its view";
}

TEST(CocoaClapGui, OpensAChildViewThatDrawsTheLayoutOnItsOwnTimer) {
    CocoaHostWindow window;
    ClapCocoaHost host;
    ASSERT_TRUE(host.open(window.content()));
    NSView* child = editor_view(window.content());
    ASSERT_NE(child, nil);
    const NSRect frame = frame_from_top(child);
    EXPECT_EQ(NSMinX(frame), 0.0);
    EXPECT_EQ(NSMinY(frame), 0.0) << "at the parent's top-left corner";
    EXPECT_EQ(NSWidth(frame), 260.0);
    EXPECT_EQ(NSHeight(frame), 360.0);
    EXPECT_TRUE([child isFlipped]);
    EXPECT_EQ(class_name(child).rfind("VeltraneEditorView_0_0_2_", 0), 0u)
        << class_name(child) << ": the class name carries the version and the build's tag";
    EXPECT_TRUE(host.timers.empty()) << "the view runs its own timer, not the host's";
    EXPECT_TRUE(frame_timer_running(child));

    EXPECT_TRUE(pump_until([&] { return shows_layout(window); }))
        << "scope background and black window where the layout puts them";
    host.close();
    EXPECT_EQ(editor_view(window.content()), nil);
}

TEST(CocoaClapGui, TheFrameTimerStopsWhileTheHostHasRemovedTheView) {
    CocoaHostWindow window;
    NSView* holder = [[NSView alloc] initWithFrame:[window.content() bounds]];
    [window.content() addSubview:holder];
    ClapCocoaHost host;
    ASSERT_TRUE(host.open(holder));
    NSView* child = editor_view(holder);
    ASSERT_TRUE(wait_frames(child, 3)) << "the timer runs frames";

    ASSERT_TRUE(pump_until([&] { return shows_layout(window); }));
    [holder retain];
    [holder removeFromSuperview];
    EXPECT_FALSE(frame_timer_running(child));
    EXPECT_TRUE(pump_until([&] { return window.image(120, scope_top + 30, 1, 1).at(0, 0) != scope_background; }))
        << "the GL surface leaves the screen with the view";
    const unsigned long frames = frame_count(child);
    pump(20);
    EXPECT_EQ(frame_count(child), frames) << "no frames while out of the window";

    [window.content() addSubview:holder];
    [holder release];
    EXPECT_TRUE(frame_timer_running(child));
    EXPECT_TRUE(wait_frames(child, 3)) << "frames again once back in the window";
    EXPECT_TRUE(pump_until([&] { return shows_layout(window); }));

    host.close();
    EXPECT_EQ([[holder subviews] count], 0u) << "nothing left behind";
    [holder removeFromSuperview];
    [holder release];
}

TEST(CocoaClapGui, KnobDragsReachTheHostAtFlushShiftIsFineAndDoubleClickResets) {
    CocoaHostWindow window;
    ClapCocoaHost host;
    ASSERT_TRUE(host.open(window.content()));
    NSView* child = editor_view(window.content());
    ASSERT_TRUE(wait_frames(child));

    std::vector<Recorded>& events = host.flushed;
    // Six steps of 6 points upwards, with and without Shift, each from the default.
    struct Drag {
        bool shift;
        double reached;
    };
    for (const Drag drag : {Drag{false, 0.5 + 36 * 0.005}, Drag{true, 0.5 + 36 * 0.0015}}) {
        SCOPED_TRACE(drag.shift ? "with Shift" : "without Shift");
        const NSEventModifierFlags flags = drag.shift ? NSShiftKeyMask : 0;
        events.clear();
        window.mouse(NSLeftMouseDown, gain_knob_x, gain_knob_y, flags);
        ASSERT_TRUE(wait_frames(child, 2));
        for (int step = 1; step <= 6; ++step) {
            window.mouse(NSLeftMouseDragged, gain_knob_x, gain_knob_y - 6 * step, flags);
            ASSERT_TRUE(wait_frames(child, 2));
        }
        window.mouse(NSLeftMouseUp, gain_knob_x, gain_knob_y - 36, flags);
        ASSERT_TRUE(wait_frames(child, 2));

        ASSERT_GE(events.size(), 3u);
        EXPECT_GT(host.flush_requests, 0);
        EXPECT_EQ(events.front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
        EXPECT_EQ(events.back().type, CLAP_EVENT_PARAM_GESTURE_END);
        double previous = 0.5;
        for (std::size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(events[i].param_id, gain_id);
            if (i > 0 && i + 1 < events.size()) {
                ASSERT_EQ(events[i].type, CLAP_EVENT_PARAM_VALUE);
                EXPECT_GE(events[i].value, previous) << "dragging up raises the gain";
                previous = events[i].value;
            }
        }
        EXPECT_NEAR(previous, drag.reached, 1e-4) << "36 points up";

        // A double click puts the default back, as one gesture.
        events.clear();
        for (int click = 1; click <= 2; ++click) {
            window.mouse(NSLeftMouseDown, gain_knob_x, gain_knob_y, 0, click);
            ASSERT_TRUE(wait_frames(child, 1));
            window.mouse(NSLeftMouseUp, gain_knob_x, gain_knob_y, 0, click);
            ASSERT_TRUE(wait_frames(child, 1));
        }
        ASSERT_TRUE(wait_frames(child, 2));
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events[0].type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
        EXPECT_EQ(events[1].type, CLAP_EVENT_PARAM_VALUE);
        EXPECT_EQ(events[1].value, 0.5) << "a double click resets to the default";
        EXPECT_EQ(events[2].type, CLAP_EVENT_PARAM_GESTURE_END);
        pump(60); // past the double-click time, so the next press starts afresh
    }
    host.close();
}

TEST(CocoaClapGui, StateLoadWhileOpenAsksTheHostToResize) {
    CocoaHostWindow window;
    ClapCocoaHost host;
    ASSERT_TRUE(host.open(window.content()));
    ASSERT_TRUE(host.load_state(R"({"version":"0.0.2","params":{},"fields":{"editor-state":)"
                                R"("{\"size\":{\"width\":400.0,\"height\":300.0}}"}})"));
    ASSERT_EQ(host.resize_requests.size(), 1u);
    EXPECT_EQ(host.resize_requests[0], std::make_pair(400u, 300u)) << "logical points";
    EXPECT_EQ(NSWidth([editor_view(window.content()) frame]), 260.0) << "the open view keeps its size";
    host.close();
    ASSERT_TRUE(host.open(window.content()));
    EXPECT_EQ(NSWidth([editor_view(window.content()) frame]), 400.0) << "the next view opens at the restored size";
    EXPECT_EQ(NSHeight([editor_view(window.content()) frame]), 300.0);
    host.close();
}

TEST(CocoaClapGui, HistoryOutlivesTheViewAndTwoInstancesDrawIndependently) {
    CocoaHostWindow first_window(40, 40);
    CocoaHostWindow second_window(540, 40);
    ClapCocoaHost loud;
    ClapCocoaHost quiet;
    for (ClapCocoaHost* host : {&loud, &quiet}) {
        const clap_plugin_t* p = host->plugin();
        ASSERT_TRUE(p->activate(p, 48000.0, 1, 4096));
        ASSERT_TRUE(p->start_processing(p));
    }
    ASSERT_TRUE(loud.open(first_window.content()));
    ASSERT_TRUE(quiet.open(second_window.content()));
    const auto editor = [](const CocoaHostWindow& w) { return w.image(0, 0, 260, 360); };
    EXPECT_TRUE(pump_until([&] { return shows_layout(first_window) && shows_layout(second_window); }));
    EXPECT_EQ(trace_pixels(editor(first_window)), 0) << "a new instance's scope is empty";

    loud.process(0.5f);
    EXPECT_TRUE(pump_until([&] { return trace_pixels(editor(first_window)) > 200; }));
    EXPECT_TRUE(wait_frames(editor_view(second_window.content()), 3));
    EXPECT_EQ(trace_pixels(editor(second_window)), 0) << "the other instance draws its own empty scope";

    loud.close();
    ASSERT_TRUE(loud.open(first_window.content()));
    EXPECT_TRUE(pump_until([&] { return trace_pixels(editor(first_window)) > 200; }))
        << "the reopened view shows the kept frame history";
    loud.close();
    quiet.close();
    for (ClapCocoaHost* host : {&loud, &quiet}) {
        const clap_plugin_t* p = host->plugin();
        p->stop_processing(p);
        p->deactivate(p);
    }
}

} // namespace
} // namespace veltrane::test
