// The LV2 UI in a real X11 window, opened by a small UI host of ours the way
// LV2 hosts open one: the UI found through lilv, its binary loaded, the parent
// window, instance access, touch and resize offered as features, and the
// frame routine run from the idle interface.

#if defined(VELTRANE_LV2_BUNDLE)

#include "host/clap/clap_test_host.h"
#include "host/lv2/lv2_test_host.h"
#include "support/embedded_editor.h"
#include "support/x11_test_display.h"

#include <lv2/atom/atom.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <thread>

namespace veltrane::test {
namespace {

// The bundle's UI descriptor, from the binary lilv names for it.
const LV2UI_Descriptor& ui_descriptor() {
    // Found once and then shared by every UiHost. The library is not closed again, because the
    // descriptor and its functions live inside it.
    static const LV2UI_Descriptor* descriptor = [] {
        const Lv2World& w = lv2_world();
        LilvUIs* uis = lilv_plugin_get_uis(w.plugin);
        // Only the first UI in the bundle is considered. If there is none, the null check below
        // keeps lilv_ui_is_a from being called on it.
        const LilvUI* ui = lilv_uis_get(uis, lilv_uis_begin(uis));
        LilvNode* x11 = lilv_new_uri(w.world, LV2_UI__X11UI);
        const bool is_x11 = ui != nullptr && lilv_ui_is_a(ui, x11);
        lilv_node_free(x11);
        if (!is_x11) {
            throw std::runtime_error("the plug-in names no X11 UI");
        }
        char* path = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(ui)), nullptr);
        void* library = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
        lilv_free(path);
        // Copied into a string before lilv_uis_free, since lilv's nodes go away with the
        // collection; the URI is still needed for the comparison below.
        const std::string uri = lilv_node_as_uri(lilv_ui_get_uri(ui));
        lilv_uis_free(uis);
        if (library == nullptr) {
            throw std::runtime_error(std::string("dlopen failed: ") + ::dlerror());
        }
        const auto entry = reinterpret_cast<LV2UI_DescriptorFunction>(::dlsym(library, "lv2ui_descriptor"));
        const LV2UI_Descriptor* d = entry != nullptr ? entry(0) : nullptr;
        // Index 0 must carry the URI lilv reported and index 1 must be null, so the binary has to
        // offer exactly one UI. The null test comes first because the URI is read through d.
        if (d == nullptr || uri != d->URI || entry(1) != nullptr) {
            throw std::runtime_error("lv2ui_descriptor does not give the UI lilv names");
        }
        return d;
    }();
    return *descriptor;
}

// What the UI host offers besides touch, resize and the URID map.
struct Offers {
    bool instance_access = true;
    bool parent = true;
    // A ui:scaleFactor among the options, of this type.
    std::optional<float> scale_factor;
    const char* scale_factor_type = LV2_ATOM__Float;
};

// A UI host: one plug-in instance, its UI embedded in an X11 window of ours,
// port writes applied to the instance's control ports, touches and resize
// requests recorded. Each turn of its loop calls idle and runs one block.
class UiHost {
public:
    // One entry per write from the UI, including writes that applies_at_release holds back from
    // the instance.
    struct Write {
        std::uint32_t port;
        float value;
    };
    struct Touch {
        std::uint32_t port;
        bool grabbed;
    };

    // `urid_map` false: the instance was made without urid:map (the UI host still offers one).
    explicit UiHost(bool urid_map = true) : lv2(48000.0, 4096, urid_map) { lv2.activate(); }
    ~UiHost() { close(); }
    UiHost(const UiHost&) = delete;
    UiHost& operator=(const UiHost&) = delete;

    bool open(XWindow parent, Offers offers = {}) {
        const LV2_Feature parent_feature{LV2_UI__parent, reinterpret_cast<void*>(parent)};
        const LV2_Feature access{LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle(lv2.instance())};
        const LV2_Feature touch_feature{LV2_UI__touch, &touch_};
        const LV2_Feature resize_feature{LV2_UI__resize, &resize_};
        const LV2_Feature map{LV2_URID__map, lv2_urid_map()};
        std::vector<const LV2_Feature*> features = {&touch_feature, &resize_feature, &map};
        LV2_URID_Map* const urids = lv2_urid_map();
        const float scale_factor = offers.scale_factor.value_or(0.0f);
        const LV2_Options_Option options[] = {
            {LV2_OPTIONS_INSTANCE, 0, urids->map(urids->handle, LV2_UI__scaleFactor), sizeof scale_factor,
             urids->map(urids->handle, offers.scale_factor_type), &scale_factor},
            {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
        };
        const LV2_Feature options_feature{LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(options)};
        if (offers.scale_factor) {
            features.push_back(&options_feature);
        }
        if (offers.parent) {
            features.push_back(&parent_feature);
        }
        if (offers.instance_access) {
            features.push_back(&access);
        }
        features.push_back(nullptr);
        const LV2UI_Descriptor& d = ui_descriptor();
        LV2UI_Widget opened_widget = nullptr;
        LV2UI_Handle opened = d.instantiate(&d, "https://veltrane.org/plugins/veltrane", VELTRANE_LV2_BUNDLE "/",
                                            write, this, &opened_widget, features.data());
        if (opened == nullptr) {
            return false;
        }
        close();
        ui_ = opened;
        widget = opened_widget;
        idle_ = static_cast<const LV2UI_Idle_Interface*>(d.extension_data(LV2_UI__idleInterface));
        return true;
    }

    void close() {
        // Clearing ui_ makes a repeated call harmless, as when a test closes the UI and the
        // destructor does so again.
        if (ui_ != nullptr) {
            ui_descriptor().cleanup(ui_);
            ui_ = nullptr;
        }
    }

    void turn(const X11HostWindow& x, int turns = 1, float input = 0.0f) {
        for (int i = 0; i < turns; ++i) {
            x.sync();
            ASSERT_NE(idle_, nullptr);
            EXPECT_EQ(idle_->idle(ui_), 0);
            if (runs) {
                lv2.run(256, input);
            }
        }
    }

    void port_event(std::uint32_t port, float value) {
        // Format 0 is LV2's plain float protocol, which expects a size of exactly 4 bytes.
        ui_descriptor().port_event(ui_, port, sizeof value, 0, &value);
    }

    Lv2TestInstance lv2;
    // Like Qtractor: while a port is touched its writes wait, and only the
    // last one is applied at release.
    bool applies_at_release = false;
    // False: like Qtractor with its transport stopped, the host takes port
    // writes but does not run the instance.
    bool runs = true;
    // For an X11 UI this is the id of the UI's window, stored in a pointer type.
    LV2UI_Widget widget = nullptr;
    std::vector<Write> writes;
    std::vector<Touch> touches;
    std::vector<std::pair<int, int>> resizes;

private:
    // The controller is the `this` that open() passed to instantiate. A bare float is the one
    // format accepted, and it is read with memcpy because the buffer is an untyped pointer.
    static void write(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t format,
                      const void* buffer) {
        auto* self = static_cast<UiHost*>(controller);
        ASSERT_EQ(size, sizeof(float));
        ASSERT_EQ(format, 0u);
        float value = 0.0f;
        std::memcpy(&value, buffer, sizeof value);
        self->writes.push_back({port, value});
        // An empty touched_ equals no port, so untouched ports are written straight through. With
        // port 4 held, writes of 3 and then 5 leave the control alone and waiting_ at 5; the
        // release then applies 5.
        if (self->applies_at_release && self->touched_ == port) {
            self->waiting_ = value;
        } else {
            self->lv2.control(port) = value;
        }
    }

    LV2UI_Touch touch_{this, [](LV2UI_Feature_Handle h, uint32_t port, bool grabbed) {
                           auto* self = static_cast<UiHost*>(h);
                           self->touches.push_back({port, grabbed});
                           if (grabbed) {
                               // One port is tracked at a time: a grab of another port replaces
                               // it, and a release of a port that is not the tracked one is
                               // recorded but changes nothing else.
                               self->touched_ = port;
                           } else if (self->touched_ == port) {
                               // A grab released without a write has nothing waiting and leaves
                               // the control as it was. Both optionals are then cleared, so that
                               // the next gesture cannot apply a stale value.
                               if (self->waiting_) {
                                   self->lv2.control(port) = *self->waiting_;
                               }
                               self->touched_.reset();
                               self->waiting_.reset();
                           }
                       }};
    LV2UI_Resize resize_{this, [](LV2UI_Feature_Handle h, int w, int hh) {
                             static_cast<UiHost*>(h)->resizes.emplace_back(w, hh);
                             // Zero tells the UI that the resize was accepted.
                             return 0;
                         }};
    LV2UI_Handle ui_ = nullptr;
    const LV2UI_Idle_Interface* idle_ = nullptr;
    std::optional<std::uint32_t> touched_;
    std::optional<float> waiting_;
};

class Lv2Ui : public EmbeddedEditorTest {
protected:
    template <typename Check>
    bool drawn(UiHost& host, Check check, float input = 0.0f) {
        // Each step is a full turn, so the UI gets its idle call and the instance a block of
        // `input` together.
        return drawn_after([&] { host.turn(*x, 1, input); }, check);
    }

    void drag_gain_knob_up(bool urid_map);
};

TEST_F(Lv2Ui, EmbedsTheEditorAndShowsTheRunningInstancesScope) {
    UiHost host;
    ASSERT_TRUE(host.open(x->id()));
    const XWindow child = editor_window();
    EXPECT_EQ(reinterpret_cast<XWindow>(host.widget), child);
    EXPECT_EQ(x->size_of(child), std::make_pair(260, 360));
    EXPECT_EQ(host.resizes, (std::vector<std::pair<int, int>>{{260, 360}}));

    EXPECT_TRUE(drawn(host, [](const WindowImage& image) { return shows_layout(image) && trace_pixels(image) == 0; }))
        << "the layout, with an empty scope while the instance runs silence";

    // The input goes from silence to a constant 0.5, so trace pixels can now be expected.
    EXPECT_TRUE(drawn(host, [](const WindowImage& image) { return trace_pixels(image) > 200; }, 0.5f))
        << "the scope shows what the running instance processes";

    // The first editor stays open through this refusal, which is why it still has to be closed
    // before the next attempt.
    EXPECT_FALSE(host.open(x->id())) << "one editor per instance at a time";
    host.close();
    EXPECT_TRUE(x->children().empty());
    ASSERT_TRUE(host.open(x->id())) << "a later UI opens again";
    // No input is given, so these turns feed silence; the trace has to come from samples processed
    // before the UI was reopened.
    EXPECT_TRUE(drawn(host, [](const WindowImage& image) { return trace_pixels(image) > 200; }))
        << "and shows the history the instance kept";
}

// On a desktop at twice the usual scale: the host's ui:scaleFactor, when it
// gives a usable one, decides; otherwise the desktop's scale does.
TEST_F(Lv2Ui, OpensAtTheHostsScaleFactorElseTheDesktops) {
    const DesktopDpi desktop(*x, 192);
    struct Case {
        const char* name;
        std::optional<float> scale_factor;
        const char* type;
        int width;
        int height;
    };
    const Case cases[] = {
        {"no scale factor", std::nullopt, LV2_ATOM__Float, 520, 720},
        {"1.5", 1.5f, LV2_ATOM__Float, 390, 540},
        {"1", 1.0f, LV2_ATOM__Float, 260, 360},
        {"0, unusable", 0.0f, LV2_ATOM__Float, 520, 720},
        {"NaN, unusable", std::numeric_limits<float>::quiet_NaN(), LV2_ATOM__Float, 520, 720},
        {"1.5 as a double", 1.5f, LV2_ATOM__Double, 520, 720},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UiHost host;
        Offers offers;
        offers.scale_factor = c.scale_factor;
        offers.scale_factor_type = c.type;
        ASSERT_TRUE(host.open(x->id(), offers));
        EXPECT_EQ(x->size_of(editor_window()), std::make_pair(c.width, c.height));
        EXPECT_EQ(host.resizes, (std::vector<std::pair<int, int>>{{c.width, c.height}})) << "ui:resize in pixels";
        host.close();
    }
}

TEST_F(Lv2Ui, KnobDragTouchesAndWritesThePort) {
    for (const bool urid_map : {true, false}) {
        SCOPED_TRACE(urid_map ? "instance with urid:map" : "instance without urid:map");
        drag_gain_knob_up(urid_map);
    }
}

void Lv2Ui::drag_gain_knob_up(bool urid_map) {
    UiHost host(urid_map);
    ASSERT_TRUE(host.open(x->id()));
    const XWindow child = editor_window();
    host.turn(*x, 2);
    x->move_pointer(child, gain_knob_x, gain_knob_y);
    host.turn(*x, 2);
    x->press(1);
    host.turn(*x);
    for (int step = 1; step <= 6; ++step) {
        x->move_pointer(child, gain_knob_x, gain_knob_y - 6 * step);
        host.turn(*x);
    }
    x->release(1);
    host.turn(*x, 2);

    ASSERT_EQ(host.touches.size(), 2u);
    EXPECT_EQ(host.touches.front().port, Lv2TestInstance::gain);
    EXPECT_TRUE(host.touches.front().grabbed);
    EXPECT_EQ(host.touches.back().port, Lv2TestInstance::gain);
    EXPECT_FALSE(host.touches.back().grabbed);
    ASSERT_GE(host.writes.size(), 2u);
    float previous = 0.0f;
    for (const UiHost::Write& w : host.writes) {
        EXPECT_EQ(w.port, Lv2TestInstance::gain);
        EXPECT_GT(w.value, previous) << "dragging up raises the gain, in dB";
        previous = w.value;
    }
    if (urid_map) {
        const std::string document = host.lv2.save_document();
        EXPECT_EQ(document.find(R"("gain":{"f32":0.0})"), std::string::npos)
            << "the instance took the written value: " << document;
    }
    host.lv2.run(1024, 0.01f);
    EXPECT_GT(host.lv2.out(0)[1023], 0.01f) << "the instance hears the written gain";
}

// The instance does not see the drag's writes until release, so every frame
// must carry the whole travel so far.
TEST_F(Lv2Ui, KnobDragKeepsItsTravelWhenTheHostAppliesOnlyTheLastWriteAtRelease) {
    // Each pass builds a fresh host, so gestures, writes and the gain start from nothing again.
    for (const bool fine : {false, true}) {
        SCOPED_TRACE(fine ? "Shift" : "normal");
        UiHost host;
        host.applies_at_release = true;
        ASSERT_TRUE(host.open(x->id()));
        const XWindow child = editor_window();
        host.turn(*x, 2);
        drag_gain_knob(*x, child, 60, fine, [&] { host.turn(*x); });

        // The knob's 0 to 1 position spans -24 to +24 dB. The start at 0.5 is 0.5 * 48 - 24 = 0
        // dB, the default; a position of 0.75 would be 12 dB.
        const float expected_db = static_cast<float>(dragged_gain(0.5, 60, fine) * 48.0 - 24.0);
        ASSERT_EQ(host.touches.size(), 2u) << "one gesture";
        EXPECT_TRUE(host.touches.front().grabbed);
        EXPECT_FALSE(host.touches.back().grabbed);
        ASSERT_FALSE(host.writes.empty());
        EXPECT_NEAR(host.writes.back().value, expected_db, 1e-3f);
        // While the knob was held the writes only waited, so the control can hold this value only
        // through the release.
        EXPECT_NEAR(host.lv2.control(Lv2TestInstance::gain), expected_db, 1e-3f) << "applied at release";
        host.close();
    }
}

// The Gain knob's square as drawn once the picture stands still, with the
// pointer moved off it (a knob under the pointer is drawn lighter): one value,
// one image. Takes longer than ImGui's double-click time, so that a press
// after it is a click of its own.
std::vector<Rgb> gain_knob_pixels(UiHost& host, X11HostWindow& x, XWindow editor) {
    constexpr int reach = 32;
    const auto knob = [&] {
        const WindowImage image = x.image_of(editor);
        std::vector<Rgb> pixels;
        for (int y = gain_knob_y - reach; y <= gain_knob_y + reach; ++y) {
            for (int column = gain_knob_x - reach; column <= gain_knob_x + reach; ++column) {
                pixels.push_back(image.at(column, y));
            }
        }
        return pixels;
    };
    x.move_pointer(editor, 250, 20);
    host.turn(x, 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    std::vector<Rgb> last;
    for (int attempt = 0; attempt < 20; ++attempt) {
        host.turn(x, 2);
        std::vector<Rgb> now = knob();
        if (now == last) {
            break;
        }
        last = std::move(now);
    }
    return last;
}

// A host that does not run the instance (Qtractor stopped after playing) still
// owns the ports it takes the UI's writes into: the editor shows, and drags
// from, what it wrote or what the host reported, until the instance takes a
// value when it runs again, its own or one the host gave the port since.
TEST_F(Lv2Ui, KnobShowsWhatTheHostHoldsWhileTheInstanceIsNotRun) {
    UiHost host;
    ASSERT_TRUE(host.open(x->id()));
    const XWindow child = editor_window();
    host.turn(*x, 2);
    const std::vector<Rgb> at_default = gain_knob_pixels(host, *x, child);

    host.runs = false;
    drag_gain_knob(*x, child, 60, false, [&] { host.turn(*x); });
    ASSERT_FALSE(host.writes.empty());
    const float dragged_db = static_cast<float>(dragged_gain(0.5, 60, false) * 48.0 - 24.0);
    EXPECT_NEAR(host.writes.back().value, dragged_db, 1e-3f);
    const std::vector<Rgb> dragged = gain_knob_pixels(host, *x, child);
    EXPECT_TRUE(dragged != at_default) << "the knob sprang back to the value the instance was last run with";

    // The next drag goes on from the dragged value, not from the instance's.
    drag_gain_knob(*x, child, 30, false, [&] { host.turn(*x); });
    EXPECT_NEAR(host.writes.back().value, static_cast<float>(dragged_gain(0.5, 90, false) * 48.0 - 24.0), 1e-3f);

    // The host's own value, told by a port notice, shows while the instance is not run, and the
    // instance taking it when it runs again changes nothing on screen.
    host.lv2.control(Lv2TestInstance::gain) = -12.0f;
    host.port_event(Lv2TestInstance::gain, -12.0f);
    const std::vector<Rgb> host_value = gain_knob_pixels(host, *x, child);
    EXPECT_TRUE(host_value != dragged && host_value != at_default);
    host.runs = true;
    EXPECT_TRUE(gain_knob_pixels(host, *x, child) == host_value) << "running, the instance took the host's value";

    // Automation without a port notice: the instance takes it and the knob shows it.
    host.lv2.control(Lv2TestInstance::gain) = dragged_db;
    EXPECT_TRUE(gain_knob_pixels(host, *x, child) == dragged) << "the knob does not follow the instance";

    // Stopped again, a drag that the instance then takes looks the same before and after.
    host.runs = false;
    drag_gain_knob(*x, child, 30, false, [&] { host.turn(*x); });
    const std::vector<Rgb> stopped = gain_knob_pixels(host, *x, child);
    EXPECT_TRUE(stopped != dragged);
    host.runs = true;
    EXPECT_TRUE(gain_knob_pixels(host, *x, child) == stopped);
    host.close();
}

TEST_F(Lv2Ui, WithoutInstanceAccessOpensWithALogLineAndFollowsPortEvents) {
    UiHost host;
    // The designated initialiser changes one offer and leaves the parent window on.
    ASSERT_TRUE(host.open(x->id(), {.instance_access = false}));
    EXPECT_NE(module_log().find("LV2 host offers no instance access"), std::string::npos);
    const XWindow child = editor_window();
    host.port_event(Lv2TestInstance::gain, 12.0f);
    host.port_event(Lv2TestInstance::softness, 0.0f);
    // Two events the UI has to withstand: a value that is not a number, and below it a port the
    // plug-in does not have, as its ports end at 6.
    host.port_event(Lv2TestInstance::clip_amount, std::numeric_limits<float>::quiet_NaN());
    host.port_event(99, 1.0f);
    EXPECT_TRUE(drawn(host, [](const WindowImage& image) { return image.at(250, 20) == black; }));

    // The UI's own copy starts the drag from the reported +12 dB.
    x->move_pointer(child, gain_knob_x, gain_knob_y);
    host.turn(*x, 2);
    x->press(1);
    host.turn(*x);
    x->move_pointer(child, gain_knob_x, gain_knob_y - 12);
    host.turn(*x);
    x->release(1);
    host.turn(*x, 2);
    ASSERT_FALSE(host.writes.empty());
    // Even the first write must lie above the reported 12 dB; a drag counted from the default 0 dB
    // would have to climb all that way first.
    EXPECT_GT(host.writes.front().value, 12.0f);
    EXPECT_EQ(host.touches.size(), 2u);
    host.close();
}

TEST_F(Lv2Ui, RefusesWithoutAParentWindow) {
    UiHost host;
    // The window id is still passed in, but open() leaves the feature out of the list, so the UI
    // has no way to learn it.
    EXPECT_FALSE(host.open(x->id(), {.parent = false}));
    EXPECT_NE(module_log().find("LV2 host offers no ui:parent"), std::string::npos);
    // The refusal must not leave a half-made child window behind.
    EXPECT_TRUE(x->children().empty());
}

} // namespace
} // namespace veltrane::test

#endif
