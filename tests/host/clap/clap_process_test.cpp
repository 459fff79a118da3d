#include "host/clap/clap_test_host.h"
#include "support/alloc_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace veltrane::test {
namespace {

constexpr std::uint32_t gain_id = 3165055;
constexpr std::uint32_t softness_id = 1319065985;
// A quiet input keeps the curve near-transparent, so the output tracks the gain.
constexpr float quiet = 0.01f;

float gain_db(float out) { return 20.0f * std::log10(out / quiet); }

TEST(ClapProcess, RefusedBeforeActivationWithBuffersUntouched) {
    ClapTestHost host;
    StereoProcess block(64, 0.5f, false);
    EXPECT_EQ(host.plugin()->process(host.plugin(), &block.process()), CLAP_PROCESS_ERROR);
    EXPECT_EQ(block.out(0)[0], 0.0f);
}

TEST(ClapProcess, SeparateInPlaceAndMissingInputGiveTheSameClip) {
    ClapTestHost host;
    ASSERT_TRUE(host.activate());
    const clap_plugin_t* p = host.plugin();
    StereoProcess separate(32, 0.5f, false);
    StereoProcess in_place(32, 0.5f, true);
    StereoProcess no_input(32, 0.5f, true);
    no_input.drop_input();
    for (StereoProcess* b : {&separate, &in_place, &no_input}) {
        EXPECT_EQ(p->process(p, &b->process()), CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);
        for (int c = 0; c < 2; ++c) {
            for (float y : b->out(c)) {
                ASSERT_NEAR(y, 0.4810586f, 1e-6f);
            }
        }
    }
}

TEST(ClapProcess, ParameterEventsApplyAtTheirSamplePosition) {
    ClapTestHost host;
    ASSERT_TRUE(host.activate(48000.0));
    const clap_plugin_t* p = host.plugin();
    EventList events;
    events.param_value(0, softness_id, 0.0);        // hard clipping: exactly transparent below the ceiling
    events.param_value(100, gain_id, 0.625);        // +6 dB from sample 100
    events.param_mod(300, softness_id, 0.0);        // a no-op change still splits the block
    StereoProcess block(512, quiet, false);
    block.process().in_events = events.list();
    ASSERT_EQ(p->process(p, &block.process()), CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);
    // softness ramps from 0.5 to 0 over the first 480 samples, but at this
    // level the two clippers agree to within float precision
    for (int i = 0; i < 100; ++i) {
        ASSERT_NEAR(block.out(0)[i], quiet, 5e-7f) << i;
    }
    EXPECT_NEAR(gain_db(block.out(0)[100]), 0.0125f, 2e-3f);
    EXPECT_NEAR(gain_db(block.out(0)[101]), 0.025f, 2e-3f);
    EXPECT_EQ(block.out(0), block.out(1));
}

TEST(ClapProcess, EventsPastTheBlockOrOutOfOrderStayInside) {
    ClapTestHost host;
    ASSERT_TRUE(host.activate(48000.0));
    const clap_plugin_t* p = host.plugin();
    EventList events;
    events.param_value(300, gain_id, 0.5);
    events.param_value(10, gain_id, 1.0);   // out of order: applied at once
    events.param_value(9000, gain_id, 0.0); // past the block: applied at its end
    StereoProcess block(512, quiet, false);
    block.process().in_events = events.list();
    ASSERT_EQ(p->process(p, &block.process()), CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);
    double v = -1;
    host.extension<clap_plugin_params_t>("clap.params")->get_value(p, gain_id, &v);
    EXPECT_EQ(v, 0.0) << "every event was applied, the last one last";
}

TEST(ClapProcess, HostValueAboveOneSetsTheMaximum) {
    ClapTestHost host;
    ASSERT_TRUE(host.activate());
    const clap_plugin_t* p = host.plugin();
    EventList events;
    events.param_value(0, gain_id, 1.5);
    StereoProcess block(1, quiet, false);
    block.process().in_events = events.list();
    p->process(p, &block.process());
    char text[32];
    double v = 0;
    const auto* params = host.extension<clap_plugin_params_t>("clap.params");
    params->get_value(p, gain_id, &v);
    params->value_to_text(p, gain_id, v, text, sizeof text);
    EXPECT_STREQ(text, "24.00 dB");
}

TEST(ClapProcess, UnhandledEventsAreLoggedOffTheAudioThread) {
    ClapTestHost host;
    ASSERT_TRUE(host.activate());
    const clap_plugin_t* p = host.plugin();
    EventList events;
    clap_event_param_gesture_t gesture{};
    gesture.header = {sizeof gesture, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_GESTURE_BEGIN, 0};
    events.raw(gesture.header, sizeof gesture);
    clap_event_param_value_t foreign{};
    foreign.header = {sizeof foreign, 0, 77, CLAP_EVENT_PARAM_VALUE, 0};
    events.raw(foreign.header, sizeof foreign);
    StereoProcess block(16, quiet, false);
    block.process().in_events = events.list();
    p->process(p, &block.process());
    EXPECT_GT(host.callback_requests.load(), 0);
    p->on_main_thread(p);
    const std::string log = module_log();
    EXPECT_NE(log.find("Unhandled CLAP event type 7 for namespace 0"), std::string::npos);
    EXPECT_NE(log.find("Unhandled CLAP event type 5 for namespace 77"), std::string::npos);
}

TEST(ClapProcess, TasksPostedOffTheMainThreadWaitAndAFullQueueDrops) {
    ClapTestHost host;
    ASSERT_TRUE(host.activate());
    const clap_plugin_t* p = host.plugin();
    host.main_thread_answer = false;
    // Each changed value posts one value-changed task.
    EventList events;
    for (int i = 0; i < 4100; ++i) {
        events.param_value(0, gain_id, (i % 2) ? 0.25 : 0.75);
    }
    StereoProcess block(8, quiet, false);
    block.process().in_events = events.list();
    std::thread audio([&] { p->process(p, &block.process()); });
    audio.join();
    EXPECT_EQ(host.callback_requests.load(), 4096) << "the 4 tasks past the capacity were dropped";
    host.main_thread_answer = true;
    p->on_main_thread(p);
}

TEST(ClapProcess, ProcessingAllocatesNothing) {
    ClapTestHost host;
    ASSERT_TRUE(host.activate(44100.0, 512));
    const clap_plugin_t* p = host.plugin();
    host.main_thread_answer = false; // notices go to the task queue, as on a real audio thread
    EventList events;
    for (std::uint32_t t = 0; t < 512; t += 37) {
        events.param_value(t, gain_id, t / 512.0);
        events.param_mod(t + 5, softness_id, 0.1);
    }
    StereoProcess block(512, 0.8f, false);
    block.process().in_events = events.list();
    OutputRecorder out;
    out.events.reserve(1024);
    block.process().out_events = out.list();
    AllocationScope scope;
    for (int i = 0; i < 100; ++i) { // fills the scope ring and keeps going
        p->process(p, &block.process());
    }
    EXPECT_EQ(scope.allocations(), 0u);
}

} // namespace
} // namespace veltrane::test
