// Hosts that pass NULL, indices out of range, calls out of order or from the
// wrong thread: every such call gives the standard's failure value or is
// ignored, and nothing crashes, hangs or leaks (the suite also runs under ASan).

#include "host/clap/clap_abi_audio_ports.h"
#include "host/clap/clap_abi_audio_ports_config.h"
#include "host/clap/clap_abi_gui.h"
#include "host/clap/clap_abi_latency.h"
#include "host/clap/clap_abi_remote_controls.h"
#include "host/clap/clap_abi_render.h"
#include "host/clap/clap_abi_tail.h"
#include "host/clap/clap_abi_track_info.h"
#include "host/clap/clap_test_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

namespace veltrane::test {
namespace {

// Written as plain numbers so that a change to the ids breaks these tests: hosts store parameter
// ids with automation, and a changed id would detach it.
constexpr std::uint32_t gain_id = 3165055;
constexpr std::uint32_t clip_amount_id = 858542119;
constexpr std::uint32_t softness_id = 1319065985;
// Matches none of the three parameters, so a call that uses it must be refused for the id alone.
constexpr std::uint32_t unknown_id = 12345;

// A call that must be refused; true when it gave the failure value.
struct Refusal {
    const char* what;
    // Takes the plug-in as an argument, so one list of cases can run against different bad
    // pointers. The captured tables and buffers stay with the test and must outlive the list.
    std::function<bool(const clap_plugin_t*)> refused;
};

template <typename Ext>
const Ext* ext(const clap_plugin_t* p, const char* id) {
    // Unchecked cast: Ext must be the struct that belongs to the id. Null when the extension is
    // not offered.
    return static_cast<const Ext*>(p->get_extension(p, id));
}

void expect_all_refused(const std::vector<Refusal>& cases, const clap_plugin_t* p) {
    for (const Refusal& c : cases) {
        // EXPECT rather than ASSERT, so that one wrong answer does not hide the remaining cases.
        EXPECT_TRUE(c.refused(p)) << c.what;
    }
}

TEST(ClapMisuse, EntryAndFactoryRefuseNullAndOutOfRange) {
    const clap_plugin_entry_t& entry = clap_module();
    const clap_plugin_factory_t& f = clap_factory();

    EXPECT_EQ(entry.get_factory(nullptr), nullptr);
    EXPECT_EQ(f.get_plugin_count(nullptr), 0u);
    // The first index past the end, the next one, and the largest signed and unsigned values. The
    // last would turn into -1 if it were read as a signed int, and -1 passes a plain "less than
    // count" test.
    for (const std::uint32_t index : {1u, 2u, 0x7FFFFFFFu, std::numeric_limits<std::uint32_t>::max()}) {
        EXPECT_EQ(f.get_plugin_descriptor(&f, index), nullptr) << index;
    }
    EXPECT_EQ(f.get_plugin_descriptor(nullptr, 0), nullptr);
    EXPECT_EQ(f.create_plugin(nullptr, nullptr, "org.veltrane.veltrane"), nullptr);
    EXPECT_EQ(f.create_plugin(&f, nullptr, "org.veltrane.veltrane"), nullptr);
    // With a host structure present, the refusals below rest on the plug-in id.
    clap_host_t bare{};
    bare.clap_version = CLAP_VERSION;
    EXPECT_EQ(f.create_plugin(&f, &bare, nullptr), nullptr);
    EXPECT_EQ(f.create_plugin(&f, &bare, ""), nullptr);
}

TEST(ClapMisuse, EntryDeinitTwiceIsHarmless) {
    const clap_plugin_entry_t& entry = clap_module();
    entry.deinit();
    entry.deinit();
    // Leaves the module initialised again after the two deinit calls; the host created next
    // depends on it. A null path is accepted.
    ASSERT_TRUE(entry.init(nullptr));
    ClapTestHost host;
    EXPECT_TRUE(host.activate());
}

// A host with no extensions and every callback NULL: the plug-in must not call through them.
TEST(ClapMisuse, HostWithoutCallbacksIsNeverCalledThrough) {
    // Zero initialisation makes get_extension and the three request functions null. Each step
    // below that would normally notify the host has to check for that first.
    clap_host_t bare{};
    bare.clap_version = CLAP_VERSION;
    bare.name = "bare";
    bare.vendor = "";
    bare.url = "";
    bare.version = "0";
    const clap_plugin_factory_t& f = clap_factory();
    const clap_plugin_t* p = f.create_plugin(&f, &bare, "org.veltrane.veltrane");
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->init(p));
    ASSERT_TRUE(p->activate(p, 48000.0, 1, 64));
    EventList events;
    events.param_value(3, gain_id, 0.75);
    // Space id 42 is not CLAP's core event space 0, so the type number 1 must not be read as a
    // core event. The time 5 comes after the parameter change at 3, as event lists have to be
    // sorted by time.
    clap_event_header_t unknown{sizeof(clap_event_header_t), 5, 42, 1, 0};
    events.raw(unknown, sizeof(unknown)); // asks for a main-thread callback
    StereoProcess block(64, 0.25f, false);
    block.process().in_events = events.list();
    EXPECT_NE(p->process(p, &block.process()), CLAP_PROCESS_ERROR);
    ext<clap_plugin_render_t>(p, CLAP_EXT_RENDER)->set(p, CLAP_RENDER_OFFLINE); // asks for a restart
    // The state saved here is loaded straight back, so the load succeeds and reaches the point
    // where a host would be told about new values.
    MemoryOStream saved;
    EXPECT_TRUE(ext<clap_plugin_state_t>(p, CLAP_EXT_STATE)->save(p, saved.stream()));
    MemoryIStream in(saved.bytes);
    EXPECT_TRUE(ext<clap_plugin_state_t>(p, CLAP_EXT_STATE)->load(p, in.stream()));
    // Runs the work that was waiting for the main thread, again with no host function to call.
    p->on_main_thread(p);
    p->deactivate(p);
    // Created here without ClapTestHost, so this test has to destroy the instance itself.
    p->destroy(p);
}

// Every plug-in function and every extension function, called with a NULL
// plug-in and with one whose plugin_data is gone.
TEST(ClapMisuse, EveryFunctionRefusesAMissingPlugin) {
    ClapTestHost host;
    // Supplies the function pointers and extension tables only. The calls below go through it but
    // pass a bad pointer as the instance.
    const clap_plugin_t* real = host.plugin();
    const auto* ports = ext<clap_plugin_audio_ports_t>(real, CLAP_EXT_AUDIO_PORTS);
    const auto* configs = ext<clap_plugin_audio_ports_config_t>(real, CLAP_EXT_AUDIO_PORTS_CONFIG);
    const auto* latency = ext<clap_plugin_latency_t>(real, CLAP_EXT_LATENCY);
    const auto* params = ext<clap_plugin_params_t>(real, CLAP_EXT_PARAMS);
    const auto* remote = ext<clap_plugin_remote_controls_t>(real, CLAP_EXT_REMOTE_CONTROLS);
    const auto* render = ext<clap_plugin_render_t>(real, CLAP_EXT_RENDER);
    const auto* state = ext<clap_plugin_state_t>(real, CLAP_EXT_STATE);
    const auto* tail = ext<clap_plugin_tail_t>(real, CLAP_EXT_TAIL);
    const auto* track = ext<clap_plugin_track_info_t>(real, CLAP_EXT_TRACK_INFO);
    for (const void* table : {static_cast<const void*>(ports), static_cast<const void*>(configs),
                              static_cast<const void*>(latency), static_cast<const void*>(params),
                              static_cast<const void*>(remote), static_cast<const void*>(render),
                              static_cast<const void*>(state), static_cast<const void*>(tail),
                              static_cast<const void*>(track)}) {
        // The cases below use these tables without checking them, so a missing one has to end the
        // test here.
        ASSERT_NE(table, nullptr);
    }

    // One set of buffers serves all cases and both runs. They begin empty or zero and must stay
    // so, since a refused call may not write to them.
    StereoProcess block(16, 0.5f, false);
    EventList events;
    events.param_value(0, gain_id, 0.9);
    OutputRecorder out;
    MemoryOStream saved;
    MemoryIStream loaded(clap_framed("{}"));
    clap_audio_port_info_t port{};
    clap_audio_ports_config_t config{};
    clap_param_info_t info{};
    clap_remote_controls_page_t page{};
    double value = 0.0;
    char text[64] = {};

    const std::vector<Refusal> cases = {
        {"init", [&](auto p) { return !real->init(p); }},
        {"activate", [&](auto p) { return !real->activate(p, 48000.0, 1, 64); }},
        {"start_processing", [&](auto p) { return !real->start_processing(p); }},
        {"process", [&](auto p) { return real->process(p, &block.process()) == CLAP_PROCESS_ERROR; }},
        {"get_extension", [&](auto p) { return real->get_extension(p, CLAP_EXT_PARAMS) == nullptr; }},
        {"stop, reset, deactivate, on_main_thread, destroy",
         [&](auto p) {
             // These functions return nothing, so passing means only that the calls come back.
             // destroy is among them and must not free the real instance.
             real->stop_processing(p);
             real->reset(p);
             real->deactivate(p);
             real->on_main_thread(p);
             real->destroy(p);
             return true;
         }},
        {"audio-ports count", [&](auto p) { return ports->count(p, true) == 0 && ports->count(p, false) == 0; }},
        {"audio-ports get", [&](auto p) { return !ports->get(p, 0, true, &port); }},
        {"audio-ports-config count", [&](auto p) { return configs->count(p) == 0; }},
        {"audio-ports-config get", [&](auto p) { return !configs->get(p, 0, &config); }},
        {"audio-ports-config select", [&](auto p) { return !configs->select(p, 0); }},
        {"latency get", [&](auto p) { return latency->get(p) == 0; }},
        {"params count", [&](auto p) { return params->count(p) == 0; }},
        {"params get_info", [&](auto p) { return !params->get_info(p, 0, &info); }},
        {"params get_value", [&](auto p) { return !params->get_value(p, gain_id, &value); }},
        {"params value_to_text", [&](auto p) { return !params->value_to_text(p, gain_id, 0.5, text, sizeof(text)); }},
        {"params text_to_value", [&](auto p) { return !params->text_to_value(p, gain_id, "3", &value); }},
        {"params flush",
         [&](auto p) {
             // The list holds a gain change to 0.9; the call has no return value, so the empty
             // output stands in for one.
             params->flush(p, events.list(), out.list());
             return out.events.empty();
         }},
        {"remote-controls", [&](auto p) { return remote->count(p) == 0 && !remote->get(p, 0, &page); }},
        {"render", [&](auto p) { return !render->has_hard_realtime_requirement(p) && !render->set(p, CLAP_RENDER_OFFLINE); }},
        {"state save", [&](auto p) { return !state->save(p, saved.stream()) && saved.bytes.empty(); }},
        {"state load", [&](auto p) { return !state->load(p, loaded.stream()); }},
        {"tail get", [&](auto p) { return tail->get(p) == 0; }},
        {"track-info changed",
         [&](auto p) {
             track->changed(p);
             return true;
         }},
    };
    // A copy of the real table with the instance data removed. It is a different case from NULL:
    // the structure can be read, and only the inner pointer gives the reason to refuse.
    clap_plugin_t orphan = *real;
    orphan.plugin_data = nullptr;
    const clap_plugin_t* const missing[] = {nullptr, &orphan};
    for (const clap_plugin_t* bad : missing) {
        SCOPED_TRACE(bad == nullptr ? "NULL plugin" : "plugin_data NULL");
        expect_all_refused(cases, bad);
    }
    // The output buffer starts at zero and the input is 0.5, so a block that had been processed
    // would leave a nonzero sample.
    EXPECT_EQ(block.out(0)[0], 0.0f);
    // Also shows that the destroy and deactivate calls above did not reach the real instance
    // through the copy.
    EXPECT_TRUE(host.activate()) << "the real instance is untouched";
}

TEST(ClapMisuse, NullOutputsAndOutOfRangeIndicesAreRefused) {
    ClapTestHost host;
    // Activated first, so that a refusal comes from the bad argument and not from an inactive
    // plug-in.
    ASSERT_TRUE(host.activate());
    const clap_plugin_t* p = host.plugin();
    const auto* ports = ext<clap_plugin_audio_ports_t>(p, CLAP_EXT_AUDIO_PORTS);
    const auto* configs = ext<clap_plugin_audio_ports_config_t>(p, CLAP_EXT_AUDIO_PORTS_CONFIG);
    const auto* params = ext<clap_plugin_params_t>(p, CLAP_EXT_PARAMS);
    const auto* remote = ext<clap_plugin_remote_controls_t>(p, CLAP_EXT_REMOTE_CONTROLS);
    const auto* state = ext<clap_plugin_state_t>(p, CLAP_EXT_STATE);
    constexpr std::uint32_t max_index = std::numeric_limits<std::uint32_t>::max();

    // Valid targets for the cases with a bad index or id: there the index or id is the only thing
    // wrong.
    clap_audio_port_info_t port{};
    clap_audio_ports_config_t config{};
    clap_param_info_t info{};
    clap_remote_controls_page_t page{};
    // A value no normalized parameter can have, so any write by a refused call shows. Several
    // cases share it, and the check after the list covers them together.
    double value = -7.0;
    char text[32] = {};
    // The stream structures exist but have no read or write function. Checking only the structure
    // pointer would lead to a call through null.
    clap_ostream_t no_write{nullptr, nullptr};
    clap_istream_t no_read{nullptr, nullptr};
    // 0xC3 opens a two-byte UTF-8 sequence and needs a following byte from 0x80 to 0xBF; '(' is
    // 0x28, so the text is malformed and must not be parsed as a number.
    const char invalid_utf8[] = {'\xC3', '(', '\0'};

    // The indices tried are the first past the end and the largest possible: 1 for the single port
    // in each direction and the single configuration, 3 for the three parameters.
    const std::vector<Refusal> cases = {
        {"process without clap_process_t", [&](auto q) { return q->process(q, nullptr) == CLAP_PROCESS_ERROR; }},
        {"get_extension without id", [&](auto q) { return q->get_extension(q, nullptr) == nullptr; }},
        {"audio-ports get NULL", [&](auto q) { return !ports->get(q, 0, true, nullptr) && !ports->get(q, 0, false, nullptr); }},
        {"audio-ports get index",
         [&](auto q) { return !ports->get(q, 1, true, &port) && !ports->get(q, max_index, false, &port); }},
        {"audio-ports-config get NULL", [&](auto q) { return !configs->get(q, 0, nullptr); }},
        {"audio-ports-config get index", [&](auto q) { return !configs->get(q, 1, &config) && !configs->get(q, max_index, &config); }},
        {"audio-ports-config select id", [&](auto q) { return !configs->select(q, 1) && !configs->select(q, CLAP_INVALID_ID); }},
        {"params get_info NULL", [&](auto q) { return !params->get_info(q, 0, nullptr); }},
        {"params get_info index",
         [&](auto q) { return !params->get_info(q, 3, &info) && !params->get_info(q, max_index, &info); }},
        {"params get_value NULL", [&](auto q) { return !params->get_value(q, gain_id, nullptr); }},
        {"params get_value id", [&](auto q) { return !params->get_value(q, unknown_id, &value) && value == -7.0; }},
        {"params value_to_text NULL", [&](auto q) { return !params->value_to_text(q, gain_id, 0.5, nullptr, 16); }},
        {"params value_to_text id", [&](auto q) { return !params->value_to_text(q, unknown_id, 0.5, text, sizeof(text)); }},
        {"params text_to_value NULL text", [&](auto q) { return !params->text_to_value(q, gain_id, nullptr, &value); }},
        {"params text_to_value NULL value", [&](auto q) { return !params->text_to_value(q, gain_id, "3", nullptr); }},
        {"params text_to_value id", [&](auto q) { return !params->text_to_value(q, unknown_id, "3", &value); }},
        {"params text_to_value UTF-8", [&](auto q) { return !params->text_to_value(q, gain_id, invalid_utf8, &value); }},
        {"params flush NULL lists",
         [&](auto q) {
             params->flush(q, nullptr, nullptr);
             return true;
         }},
        {"remote-controls get", [&](auto q) { return !remote->get(q, 0, nullptr) && !remote->get(q, max_index, &page); }},
        {"state save NULL", [&](auto q) { return !state->save(q, nullptr) && !state->save(q, &no_write); }},
        {"state load NULL", [&](auto q) { return !state->load(q, nullptr) && !state->load(q, &no_read); }},
    };
    expect_all_refused(cases, p);
    EXPECT_EQ(value, -7.0) << "no refused call wrote its output";

    // An input event list without functions is treated as empty.
    clap_input_events_t hollow{nullptr, nullptr, nullptr};
    StereoProcess block(32, 0.5f, false);
    block.process().in_events = &hollow;
    EXPECT_NE(p->process(p, &block.process()), CLAP_PROCESS_ERROR);
    params->flush(p, &hollow, nullptr);
    // The same for the output side: the list exists but has no function to push with. The call
    // only has to return.
    clap_output_events_t refusing{nullptr, nullptr};
    params->flush(p, nullptr, &refusing);
}

// The editor extension, where it is offered: NULL arguments and calls without a window.
TEST(ClapMisuse, GuiRefusesNullAndCallsWithoutAWindow) {
    ClapTestHost host;
    const clap_plugin_t* p = host.plugin();
    const auto* gui = ext<clap_plugin_gui_t>(p, CLAP_EXT_GUI);
    // A build without the editor answers null here, and the cases below would go through that
    // pointer.
    if (gui == nullptr) {
        GTEST_SKIP() << "this build offers no editor";
    }
    const char* api = nullptr;
    bool floating = false;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    clap_gui_resize_hints_t hints{};
    clap_window_t window{};
    // Spelled out although the braces already clear it: a window without an API name is part of
    // what set_parent and set_transient are given.
    window.api = nullptr;

    const std::vector<Refusal> null_plugin = {
        {"is_api_supported", [&](auto q) { return !gui->is_api_supported(q, "x11", false); }},
        {"get_preferred_api", [&](auto q) { return !gui->get_preferred_api(q, &api, &floating); }},
        {"create", [&](auto q) { return !gui->create(q, "x11", false); }},
        {"set_scale", [&](auto q) { return !gui->set_scale(q, 2.0); }},
        {"get_size", [&](auto q) { return !gui->get_size(q, &w, &h); }},
        {"can_resize", [&](auto q) { return !gui->can_resize(q); }},
        {"get_resize_hints", [&](auto q) { return !gui->get_resize_hints(q, &hints); }},
        {"adjust_size", [&](auto q) { return !gui->adjust_size(q, &w, &h); }},
        {"set_size", [&](auto q) { return !gui->set_size(q, 260, 360); }},
        {"set_parent", [&](auto q) { return !gui->set_parent(q, &window); }},
        {"set_transient", [&](auto q) { return !gui->set_transient(q, &window); }},
        {"show", [&](auto q) { return !gui->show(q); }},
        {"hide", [&](auto q) { return !gui->hide(q); }},
        {"suggest_title, destroy",
         [&](auto q) {
             gui->suggest_title(q, "title");
             gui->destroy(q);
             return true;
         }},
    };
    // Each case here uses otherwise usable arguments where it can, so the missing instance is what
    // gets refused.
    expect_all_refused(null_plugin, nullptr);

    // Now the instance is real and the arguments are missing. The order matters for "set_parent
    // without create": no create before it in this list may succeed, and the only one has a null
    // API name.
    const std::vector<Refusal> null_arguments = {
        {"is_api_supported NULL", [&](auto q) { return !gui->is_api_supported(q, nullptr, false); }},
        {"get_preferred_api NULL", [&](auto q) { return !gui->get_preferred_api(q, nullptr, nullptr); }},
        {"create NULL api", [&](auto q) { return !gui->create(q, nullptr, false); }},
        {"get_size NULL", [&](auto q) { return !gui->get_size(q, nullptr, nullptr); }},
        {"get_resize_hints NULL", [&](auto q) { return !gui->get_resize_hints(q, nullptr); }},
        {"adjust_size NULL", [&](auto q) { return !gui->adjust_size(q, nullptr, nullptr); }},
        {"set_parent NULL", [&](auto q) { return !gui->set_parent(q, nullptr); }},
        {"set_transient NULL", [&](auto q) { return !gui->set_transient(q, nullptr); }},
        {"set_parent without create", [&](auto q) { return !gui->set_parent(q, &window); }},
        {"suggest_title NULL, hide and destroy without create",
         [&](auto q) {
             // hide and a repeated destroy are harmless when no editor was created. The result of
             // hide is dropped, as this case only asks that the calls return.
             gui->suggest_title(q, nullptr);
             (void)gui->hide(q);
             gui->destroy(q);
             gui->destroy(q);
             return true;
         }},
    };
    expect_all_refused(null_arguments, p);
}

enum class Step { activate, deactivate, start, stop, reset, process };

// Steps run in order on a fresh instance, so a sequence starts inactive and owes nothing to the
// one before it.
struct Lifecycle {
    const char* name;
    std::vector<Step> steps;
};

// Sequences a careless host may send. A process call while active works; any
// other is refused with the buffers untouched.
TEST(ClapMisuse, LifecycleOutOfOrderIsSurvived) {
    using enum Step;
    // For example, "start_processing before activate" expects its first process to be refused and
    // the second, after activate, to work. "deactivate without stop_processing" is the reverse:
    // the first works and the second is refused.
    const std::vector<Lifecycle> cases = {
        {"process after deactivate", {activate, deactivate, process}},
        {"deactivate without stop_processing", {activate, start, process, deactivate, process}},
        {"start_processing twice", {activate, start, start, process, stop, stop, process}},
        {"stop_processing without start", {activate, stop, process}},
        {"deactivate twice", {activate, deactivate, deactivate, process}},
        {"deactivate before any activate", {deactivate, stop, process}},
        {"activate twice", {activate, activate, process, deactivate}},
        {"start_processing before activate", {start, process, activate, process}},
        {"reset before activate", {reset, activate, reset, process}},
        {"reactivate while processing", {activate, start, deactivate, activate, start, process}},
        {"destroy while processing", {activate, start, process}},
    };
    for (const Lifecycle& c : cases) {
        SCOPED_TRACE(c.name);
        // Created for each sequence and destroyed at the end of the pass in whatever state the
        // steps left it. The last sequence relies on this: its destroy comes while processing is
        // still started.
        ClapTestHost host;
        const clap_plugin_t* p = host.plugin();
        // Tracks what the test expects, not what the plug-in reports. Only activate and deactivate
        // change it, so a process call is expected to work in an active instance even when
        // start_processing was never called.
        bool active = false;
        for (const Step step : c.steps) {
            switch (step) {
            // The call stands on the left of || so that it is made even when already active. A
            // second activate may return false, and the instance still counts as active.
            case activate: active = p->activate(p, 48000.0, 1, 256) || active; break;
            case deactivate: p->deactivate(p); active = false; break;
            case start: (void)p->start_processing(p); break;
            case stop: p->stop_processing(p); break;
            case reset: p->reset(p); break;
            case process: {
                // New buffers for each call, so a zero output proves that this call wrote nothing,
                // and a nonzero one cannot stem from an earlier step.
                StereoProcess block(64, 0.5f, false);
                const clap_process_status status = p->process(p, &block.process());
                if (active) {
                    EXPECT_NE(status, CLAP_PROCESS_ERROR);
                    // What a constant input of 0.5 gives with the default parameters, read at the
                    // last of the 64 frames. The same number in each sequence shows that the odd
                    // call order left the sound unchanged.
                    EXPECT_NEAR(block.out(0)[63], 0.4810586f, 1e-6f);
                } else {
                    EXPECT_EQ(status, CLAP_PROCESS_ERROR);
                    // The first sample still has its initial zero, so the refusal came before any
                    // output was written.
                    EXPECT_EQ(block.out(0)[0], 0.0f);
                }
                break;
            }
            }
        }
    }
}

TEST(ClapMisuse, LatencyAndTailBeforeActivationAreZero) {
    ClapTestHost host;
    const clap_plugin_t* p = host.plugin();
    EXPECT_EQ(ext<clap_plugin_latency_t>(p, CLAP_EXT_LATENCY)->get(p), 0u);
    EXPECT_EQ(ext<clap_plugin_tail_t>(p, CLAP_EXT_TAIL)->get(p), 0u);
}

// Main-thread calls made from another thread: answered, and the notices they
// cause wait for the host's main-thread callback.
TEST(ClapMisuse, MainThreadCallsFromAnotherThreadStillWork) {
    ClapTestHost host;
    const clap_plugin_t* p = host.plugin();
    ASSERT_TRUE(host.activate());
    const auto* state = ext<clap_plugin_state_t>(p, CLAP_EXT_STATE);
    const auto* params = ext<clap_plugin_params_t>(p, CLAP_EXT_PARAMS);
    // From here the test host says "not the main thread" when asked. It is set before the thread
    // starts, so the plug-in sees it from the first call.
    host.main_thread_answer = false;
    bool saved = false;
    bool loaded = false;
    bool texts = false;
    // The thread only stores results; the checks are made after the join, when the plain bools can
    // be read without a data race.
    std::thread other([&] {
        MemoryOStream out;
        saved = state->save(p, out.stream());
        // Loads what was just saved, so the load is valid and causes the rescan notice that is
        // checked below.
        MemoryIStream in(out.bytes);
        loaded = state->load(p, in.stream());
        char text[32];
        double v = 0.0;
        texts = params->value_to_text(p, gain_id, 0.5, text, sizeof(text)) && params->text_to_value(p, gain_id, "3", &v);
    });
    other.join();
    EXPECT_TRUE(saved);
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(texts);
    // Loading outside the main thread turns the notice into a request for a callback.
    EXPECT_GT(host.callback_requests.load(), 0);
    EXPECT_EQ(host.rescans.load(), 0) << "the rescan waits for the main thread";
    host.main_thread_answer = true;
    // The test makes the callback the host was asked for. Exactly one rescan follows, so the
    // notice was neither lost nor sent twice.
    p->on_main_thread(p);
    EXPECT_EQ(host.rescans.load(), 1);
}

// A NaN from the host would pass the limiting in apply_normalized and, through
// the softness blend, turn the audio into NaN: it is refused and the parameter
// keeps its value. Infinities are values outside 0..1 and are limited.
TEST(ClapMisuse, NonNumberHostValuesLeaveParametersUnchanged) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::uint32_t id;
        bool modulation;
        double value;
        double expected; // normalized, after the event
    };
    // The NaN rows expect the defaults: 0.5 for gain and softness, 1.0 for clip amount. The
    // infinite rows expect the nearer end of the range. Modulation counts towards the value read
    // back: softness 0.5 plus infinity is limited to 1.0, and clip amount 1.0 minus infinity to
    // 0.0.
    const Case cases[] = {
        {gain_id, false, nan, 0.5},        {clip_amount_id, false, nan, 1.0}, {softness_id, false, nan, 0.5},
        {softness_id, false, -nan, 0.5},   {gain_id, true, nan, 0.5},         {clip_amount_id, true, nan, 1.0},
        {softness_id, true, nan, 0.5},     {gain_id, false, inf, 1.0},        {softness_id, false, -inf, 0.0},
        {softness_id, true, inf, 1.0},     {clip_amount_id, true, -inf, 0.0},
    };
    // Events reach the parameters by two ways, the process call and flush, and each has to refuse
    // NaN.
    for (const bool through_flush : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "id " << c.id << (c.modulation ? " mod " : " value ") << c.value
                                            << (through_flush ? " by flush" : " by process"));
            // A fresh instance for each case; the expected defaults would not hold after an
            // earlier case had moved a parameter.
            ClapTestHost host;
            ASSERT_TRUE(host.activate());
            const clap_plugin_t* p = host.plugin();
            const auto* params = ext<clap_plugin_params_t>(p, CLAP_EXT_PARAMS);
            EventList events;
            if (c.modulation) {
                events.param_mod(0, c.id, c.value);
            } else {
                events.param_value(0, c.id, c.value);
            }
            StereoProcess block(512, 0.5f, false);
            if (through_flush) {
                // The change is applied before the block here and inside it otherwise. Both ways
                // then process the same audio, so a NaN kept anywhere would reach the output.
                params->flush(p, events.list(), nullptr);
            } else {
                block.process().in_events = events.list();
            }
            ASSERT_NE(p->process(p, &block.process()), CLAP_PROCESS_ERROR);
            double value = -1.0;
            ASSERT_TRUE(params->get_value(p, c.id, &value));
            // Exact comparison is meant: a refused value leaves the default as it was, and a
            // limited one lands exactly on 0 or 1.
            EXPECT_EQ(value, c.expected);
            for (int ch = 0; ch < 2; ++ch) {
                for (const float y : block.out(ch)) {
                    ASSERT_TRUE(std::isfinite(y) && std::fabs(y) <= 1.0f) << y;
                }
            }
        }
    }
}

// Buses and buffers that are missing or malformed: nothing outside the
// declared channels and the block is touched, parameter changes still apply.
TEST(ClapMisuse, MissingOrMalformedBuffersAreSurvived) {
    ClapTestHost host;
    // A maximum of 64 frames, so that the case with 4096 frames really exceeds it.
    ASSERT_TRUE(host.activate(48000.0, 64));
    const clap_plugin_t* p = host.plugin();
    const auto* params = ext<clap_plugin_params_t>(p, CLAP_EXT_PARAMS);

    struct Case {
        const char* name;
        // Gets the process structure, already complete, and a list of channel pointers that it can
        // damage and install. The list belongs to the loop and lives through the process call.
        std::function<void(clap_process_t&, std::vector<float*>&)> spoil;
    };
    const std::vector<Case> cases = {
        {"input count without array", [](clap_process_t& q, auto&) { q.audio_inputs = nullptr; }},
        {"output count without array", [](clap_process_t& q, auto&) { q.audio_outputs = nullptr; }},
        {"no output bus", [](clap_process_t& q, auto&) { q.audio_outputs_count = 0; }},
        {"output data32 NULL", [](clap_process_t& q, auto&) {
             // The cast is allowed because the loop points the bus at its own non-const copy
             // before this runs.
             const_cast<clap_audio_buffer_t*>(q.audio_outputs)->data32 = nullptr; }},
        {"one output channel NULL", [](clap_process_t& q, std::vector<float*>& ptrs) {
             ptrs[1] = nullptr;
             const_cast<clap_audio_buffer_t*>(q.audio_outputs)->data32 = ptrs.data(); }},
        {"one input channel NULL", [](clap_process_t& q, std::vector<float*>& ptrs) {
             // The list holds the output channels, so input channel 0 is missing while input
             // channel 1 shares its memory with output channel 1, as in in-place processing.
             ptrs[0] = nullptr;
             const_cast<clap_audio_buffer_t*>(q.audio_inputs)->data32 = ptrs.data(); }},
        {"zero output channels", [](clap_process_t& q, auto&) {
             const_cast<clap_audio_buffer_t*>(q.audio_outputs)->channel_count = 0; }},
        {"block above the activated maximum", [](clap_process_t& q, auto&) { q.frames_count = 4096; }},
        {"zero frames", [](clap_process_t& q, auto&) { q.frames_count = 0; }},
    };
    // One instance serves all cases, so the gain has to change each time: 0.75 in the first, 0.25
    // in the second, and so on. Repeating a value would let a lost event go unnoticed.
    double gain = 0.25;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The buffers hold 4096 frames although most cases use 64. The case that raises the frame
        // count thus stays within real memory.
        StereoProcess block(4096, 0.5f, false);
        clap_process_t& q = block.process();
        q.frames_count = 64;
        std::vector<float*> ptrs = {block.out(0).data(), block.out(1).data()};
        // Copies of the bus structures, which the case may damage without touching those of the
        // StereoProcess.
        clap_audio_buffer_t in_copy = *q.audio_inputs;
        clap_audio_buffer_t out_copy = *q.audio_outputs;
        q.audio_inputs = &in_copy;
        q.audio_outputs = &out_copy;
        EventList events;
        gain = gain == 0.25 ? 0.75 : 0.25;
        // Frame 10 lies inside the 64-frame block but past the end of the one with zero frames,
        // where the change is still expected to apply.
        events.param_value(10, gain_id, gain);
        q.in_events = events.list();
        // Comes last, so that nothing set up above undoes the damage.
        c.spoil(q, ptrs);
        EXPECT_NE(p->process(p, &q), CLAP_PROCESS_ERROR);
        double now = -1.0;
        ASSERT_TRUE(params->get_value(p, gain_id, &now));
        EXPECT_EQ(now, gain) << "the change applies even where no audio is processed";
        // Looks at all 4096 frames, not only the 64 that were asked for, so stray values written
        // past the block are noticed too.
        for (int ch = 0; ch < 2; ++ch) {
            for (const float y : block.out(ch)) {
                ASSERT_TRUE(std::isfinite(y) && std::fabs(y) <= 1.0f);
            }
        }
    }
}

} // namespace
} // namespace veltrane::test
