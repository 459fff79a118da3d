#include "host/clap/clap_test_host.h"
#include "support/alloc_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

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

// Where the host's buffers lie in one arena of samples, in floats from its start.
struct BufferLayout {
    const char* name;
    std::array<std::size_t, 2> in;
    std::array<std::size_t, 2> out;
    std::uint32_t input_channels = 2;
};

constexpr std::uint32_t layout_frames = 96;

// One call over the arena as `layout` lays it out. As `copied_first`, the host's input is first
// copied into its output, channel by channel, and the call works in place there: what a binding
// that copies would hand its processor.
std::vector<float> process_arena(const clap_plugin_t* p, std::vector<float> arena, const BufferLayout& layout,
                                 bool copied_first, const clap_input_events_t* events) {
    float* in[2] = {arena.data() + layout.in[0], arena.data() + layout.in[1]};
    float* out[2] = {arena.data() + layout.out[0], arena.data() + layout.out[1]};
    if (copied_first) {
        for (std::uint32_t c = 0; c < 2; ++c) {
            if (c < layout.input_channels) {
                std::memmove(out[c], in[c], layout_frames * sizeof(float));
            } else {
                std::fill(out[c], out[c] + layout_frames, 0.0f);
            }
        }
    }
    clap_audio_buffer_t in_buffer{};
    in_buffer.data32 = copied_first ? out : in;
    in_buffer.channel_count = copied_first ? 2 : layout.input_channels;
    clap_audio_buffer_t out_buffer{};
    out_buffer.data32 = out;
    out_buffer.channel_count = 2;
    clap_process_t process = process_over(&in_buffer, &out_buffer, layout_frames);
    process.in_events = events;
    EXPECT_EQ(p->process(p, &process), CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);
    return arena;
}

// The processor reads the host's input where it can; however the host's buffers lie, every
// sample of the arena must come out as if the input had been copied into the output first.
// Layouts whose buffers are apart or in place also go through sub-blocks split by events.
TEST(ClapProcess, HostBufferLayoutsGiveWhatCopyingTheInputFirstWould) {
    constexpr std::size_t a = 0;
    constexpr std::size_t b = 128;
    constexpr std::size_t c = 256;
    constexpr std::size_t d = 384;
    const BufferLayout layouts[] = {
        {"apart", {a, b}, {c, d}},
        {"in place", {a, b}, {a, b}},
        {"one channel in place", {a, b}, {a, d}},
        {"a mono source on both channels", {a, a}, {c, d}},
        {"one input channel", {a, b}, {c, d}, 1},
        {"inputs and outputs swapped", {a, b}, {b, a}},
        {"an input another channel's output", {a, b}, {b, d}},
        {"an output five samples into its input", {a, b}, {a + 5, d}},
        {"an output five samples before its input", {a + 5, b}, {a, d}},
        {"both outputs one buffer", {a, b}, {c, c}},
        {"outputs overlapping by a sample", {a, b}, {c, c + layout_frames - 1}},
        {"inputs and outputs interleaved", {a, c}, {b, d}},
        {"outputs right below the inputs", {2 * layout_frames, 3 * layout_frames}, {a, layout_frames}},
        {"an input on the other output's last sample", {3 * layout_frames, 2 * layout_frames - 1}, {layout_frames, a}},
    };
    std::vector<float> arena(512);
    for (std::size_t i = 0; i < arena.size(); ++i) {
        // Soft, loud and crossing stretches, so that every kind of group the kernel takes occurs.
        arena[i] = 2.2f * std::sin(static_cast<float>(i) * 0.07f) + 0.001f * static_cast<float>(i % 7);
    }
    ClapTestHost host;
    ClapTestHost copying_host;
    ASSERT_TRUE(host.activate());
    ASSERT_TRUE(copying_host.activate());
    EventList events;
    events.param_value(40, softness_id, 0.5); // its current value: a split, nothing else
    events.param_value(83, softness_id, 0.5);
    for (const BufferLayout& layout : layouts) {
        const std::vector<float> got = process_arena(host.plugin(), arena, layout, false, nullptr);
        const std::vector<float> want = process_arena(copying_host.plugin(), arena, layout, true, nullptr);
        EXPECT_EQ(std::memcmp(got.data(), want.data(), arena.size() * sizeof(float)), 0) << layout.name;
    }
    for (const BufferLayout& layout : {layouts[0], layouts[1], layouts[3]}) {
        const std::vector<float> got = process_arena(host.plugin(), arena, layout, false, events.list());
        const std::vector<float> want = process_arena(copying_host.plugin(), arena, layout, true, events.list());
        EXPECT_EQ(std::memcmp(got.data(), want.data(), arena.size() * sizeof(float)), 0) << layout.name << ", split";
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
