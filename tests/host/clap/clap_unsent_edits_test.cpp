#include "host/clap/clap_instance.h"
#include "host/clap/clap_test_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace veltrane::test {
namespace {

constexpr std::uint32_t gain = 3165055;
constexpr std::uint32_t block = 512;
constexpr float input_level = 0.05f;

// One block of a steady input through an active, processing instance.
std::vector<float> render_block(const clap_plugin_t* p, const clap_input_events_t* events = nullptr,
                                std::uint32_t frames = block) {
    StereoProcess run(frames, input_level, false);
    run.process().in_events = events;
    EXPECT_EQ(p->process(p, &run.process()), CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);
    return run.out(0);
}

std::vector<float> reload_and_render(const std::vector<std::uint8_t>& saved) {
    ClapTestHost reloaded;
    const clap_plugin_t* p = reloaded.plugin();
    MemoryIStream in(saved);
    EXPECT_TRUE(reloaded.extension<clap_plugin_state_t>(CLAP_EXT_STATE)->load(p, in.stream()));
    EXPECT_TRUE(reloaded.activate());
    EXPECT_TRUE(p->start_processing(p));
    return render_block(p);
}

// Gain set by the host and its ramp run out.
std::vector<float> render_with_gain(double normalized) {
    ClapTestHost reference;
    const clap_plugin_t* p = reference.plugin();
    EXPECT_TRUE(reference.activate());
    EXPECT_TRUE(p->start_processing(p));
    EventList set;
    set.param_value(0, gain, normalized);
    (void)render_block(p, set.list(), 4800);
    return render_block(p);
}

struct HostHabit {
    const char* name;
    bool flushes_after_the_drag;
};

void PrintTo(const HostHabit& habit, std::ostream* out) { *out << habit.name; }

class ClapUnsentEdits : public testing::TestWithParam<HostHabit> {};

// A host such as Qtractor with its transport stopped: it has processed, then neither processes nor
// flushes after the drag, and saves by asking each value and the state; it never plays again. It
// learns of the drag by a values rescan and mark_dirty, what it saves reloads with the new value,
// and a later flush sends none of the told edits. A host that flushes in time gets the events alone.
TEST_P(ClapUnsentEdits, HostThatDoesNotFlushLearnsOfTheDragAndSavesIt) {
    const HostHabit habit = GetParam();
    ClapTestHost host(ClapTestHost::Where::in_process, {.timers = true, .state = true});
    const clap_plugin_t* p = host.plugin();
    auto* instance = ClapInstance::from(p);
    const auto* params = host.extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    ASSERT_TRUE(host.activate());
    ASSERT_TRUE(p->start_processing(p));
    const std::vector<float> before = render_block(p);

    constexpr double dragged = 0.8;
    instance->edit_from_editor({ParamEditEvent::Kind::begin_gesture, gain, 0.0});
    for (const double value : {0.6, 0.7, dragged}) {
        instance->edit_from_editor({ParamEditEvent::Kind::set_value, gain, value});
    }
    instance->edit_from_editor({ParamEditEvent::Kind::end_gesture, gain, 0.0});
    OutputRecorder early;
    if (habit.flushes_after_the_drag) {
        params->flush(p, nullptr, early.list());
    }
    host.run_timers();
    EXPECT_EQ(host.values_rescans.load(), 0) << "told before the host had its chance to flush";
    std::this_thread::sleep_for(ClapInstance::unsent_edit_wait + std::chrono::milliseconds(20));
    host.run_timers();
    host.run_timers();

    const int told = habit.flushes_after_the_drag ? 0 : 1;
    EXPECT_EQ(host.values_rescans.load(), told);
    EXPECT_EQ(host.dirty_marks.load(), told);
    EXPECT_EQ(early.events.size(), habit.flushes_after_the_drag ? 5u : 0u);
    double value = 0.0;
    ASSERT_TRUE(params->get_value(p, gain, &value));
    EXPECT_EQ(value, static_cast<double>(static_cast<float>(dragged)));
    MemoryOStream saved;
    ASSERT_TRUE(host.extension<clap_plugin_state_t>(CLAP_EXT_STATE)->save(p, saved.stream()));

    const std::vector<float> reloaded = reload_and_render(saved.bytes);
    EXPECT_NE(reloaded, before);
    EXPECT_EQ(reloaded, render_with_gain(static_cast<float>(dragged)));

    OutputRecorder late;
    params->flush(p, nullptr, late.list());
    EXPECT_TRUE(late.events.empty()) << "an edit was sent twice, or after the host was told of it";
}

const HostHabit habits[] = {{"NeverFlushes", false}, {"FlushesInTime", true}};

INSTANTIATE_TEST_SUITE_P(Hosts, ClapUnsentEdits, testing::ValuesIn(habits),
                         [](const testing::TestParamInfo<HostHabit>& habit_info) { return habit_info.param.name; });

// The timer watching for unsent edits lasts until the instance ends, and a gesture still held is
// never told: its begin would be lost to the host.
TEST(ClapUnsentEdits, HeldGestureIsLeftToTheHostAndTheTimerEndsWithTheInstance) {
    const auto host = std::make_unique<ClapTestHost>(ClapTestHost::Where::in_process,
                                                     ClapTestHost::Offers{.timers = true, .state = true});
    auto* instance = ClapInstance::from(host->plugin());
    instance->edit_from_editor({ParamEditEvent::Kind::begin_gesture, gain, 0.0});
    instance->edit_from_editor({ParamEditEvent::Kind::set_value, gain, 0.7});
    instance->edit_from_editor({ParamEditEvent::Kind::end_gesture, gain, 0.0});
    instance->edit_from_editor({ParamEditEvent::Kind::begin_gesture, gain, 0.0});
    instance->edit_from_editor({ParamEditEvent::Kind::set_value, gain, 0.75});
    ASSERT_EQ(host->timers.size(), 1u);
    std::this_thread::sleep_for(ClapInstance::unsent_edit_wait + std::chrono::milliseconds(20));
    host->run_timers();
    EXPECT_EQ(host->values_rescans.load(), 0);
    EXPECT_EQ(host->dirty_marks.load(), 0);

    OutputRecorder out;
    host->extension<clap_plugin_params_t>(CLAP_EXT_PARAMS)->flush(host->plugin(), nullptr, out.list());
    EXPECT_EQ(out.events.size(), 5u);
    host->destroy_plugin();
    EXPECT_TRUE(host->timers.empty());
}

} // namespace
} // namespace veltrane::test
