/*
 * Follows parameter edits made in the editor on their way to the host, without opening a window.
 * ClapInstance::from turns the host's plug-in pointer into the C++ instance, edits are put in with
 * queue_edit or edit_from_editor, and the params extension's flush moves them into an
 * OutputRecorder. The two inputs differ in when the parameter changes: queue_edit leaves that to
 * the flush, while edit_from_editor changes it immediately. The instance is reached directly, so
 * these hosts run in_process.
 */
#include "host/clap/clap_instance.h"
#include "host/clap/clap_test_host.h"

#include <gtest/gtest.h>

namespace veltrane::test {
namespace {

// Editor edits reach the host as gesture and value events when it flushes.
TEST(ClapGestures, DragIsSentAtFlushInOrderWithTimeZero) {
    ClapTestHost host(ClapTestHost::Where::in_process);
    auto* instance = ClapInstance::from(host.plugin());
    ASSERT_NE(instance, nullptr);
    constexpr std::uint32_t gain = 3165055;
    const auto* params = host.extension<clap_plugin_params_t>("clap.params");
    const clap_plugin_t* p = host.plugin();

    instance->queue_edit({ParamEditEvent::Kind::begin_gesture, gain, 0.0});
    for (int i = 1; i <= 20; ++i) {
        instance->queue_edit({ParamEditEvent::Kind::set_value, gain, 0.5 + i * 0.01});
    }
    instance->queue_edit({ParamEditEvent::Kind::end_gesture, gain, 0.0});
    // Each queued edit asks the host for a flush, with no merging: one begin, 20 values and one
    // end make 22 requests.
    EXPECT_EQ(host.flush_requests.load(), 22);
    double v = 0;
    params->get_value(p, gain, &v);
    EXPECT_EQ(v, 0.5) << "the parameter follows only when the host flushes";

    OutputRecorder out;
    params->flush(p, nullptr, out.list());
    ASSERT_EQ(out.events.size(), 22u);
    EXPECT_EQ(out.events.front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(out.events.back().type, CLAP_EVENT_PARAM_GESTURE_END);
    for (std::size_t i = 0; i < out.events.size(); ++i) {
        EXPECT_EQ(out.events[i].time, 0u);
        EXPECT_EQ(out.events[i].flags, CLAP_EVENT_IS_LIVE);
        EXPECT_EQ(out.events[i].param_id, gain);
        // Indices 1 to 20 hold the values, and index i matches the loop counter that queued it:
        // event 1 carries 0.51 and event 20 carries 0.70. Indices 0 and 21 are the gesture's begin
        // and end.
        if (i > 0 && i < 21) {
            EXPECT_EQ(out.events[i].type, CLAP_EVENT_PARAM_VALUE);
            EXPECT_DOUBLE_EQ(out.events[i].value, 0.5 + static_cast<double>(i) * 0.01);
        }
    }
    params->get_value(p, gain, &v);
    // The last value sent, 0.5 + 20 * 0.01, is what remains. It is compared in float precision.
    EXPECT_FLOAT_EQ(static_cast<float>(v), 0.7f);
}

// The editor's own path: the parameter takes each value at once, so a host that
// neither processes nor flushes for a while still has it in the sound, and
// sending the events later applies nothing again: a host value that came in
// between stays.
TEST(ClapGestures, EditorValuesApplyAtOnceAndAreSentWithoutApplyingAgain) {
    ClapTestHost host(ClapTestHost::Where::in_process);
    auto* instance = ClapInstance::from(host.plugin());
    constexpr std::uint32_t gain = 3165055;
    const auto* params = host.extension<clap_plugin_params_t>("clap.params");
    const clap_plugin_t* p = host.plugin();

    instance->edit_from_editor({ParamEditEvent::Kind::begin_gesture, gain, 0.0});
    instance->edit_from_editor({ParamEditEvent::Kind::set_value, gain, 0.6});
    instance->edit_from_editor({ParamEditEvent::Kind::set_value, gain, 0.7});
    instance->edit_from_editor({ParamEditEvent::Kind::end_gesture, gain, 0.0});
    EXPECT_EQ(host.flush_requests.load(), 4);
    double v = 0;
    params->get_value(p, gain, &v);
    EXPECT_FLOAT_EQ(static_cast<float>(v), 0.7f) << "before any flush";

    // The host's 0.25 goes in with the same flush that sends the older 0.6 and 0.7 out. If sending
    // applied them again, the parameter would end at 0.7.
    EventList automation;
    automation.param_value(0, gain, 0.25);
    OutputRecorder out;
    params->flush(p, automation.list(), out.list());
    ASSERT_EQ(out.events.size(), 4u);
    EXPECT_EQ(out.events[0].type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_DOUBLE_EQ(out.events[1].value, 0.6);
    EXPECT_DOUBLE_EQ(out.events[2].value, 0.7);
    EXPECT_EQ(out.events[3].type, CLAP_EVENT_PARAM_GESTURE_END);
    params->get_value(p, gain, &v);
    EXPECT_EQ(v, 0.25) << "the host's value, dispatched first, was not overwritten by the sent edits";
}

TEST(ClapGestures, FullOutputQueueDropsNewEdits) {
    ClapTestHost host(ClapTestHost::Where::in_process);
    auto* instance = ClapInstance::from(host.plugin());
    for (unsigned i = 0; i < ClapInstance::output_queue_capacity + 10; ++i) {
        instance->queue_edit({ParamEditEvent::Kind::set_value, 3165055, 0.5});
    }
    // One flush empties the full queue. Ten more edits were queued than fit, and exactly the
    // capacity comes out.
    OutputRecorder out;
    host.extension<clap_plugin_params_t>("clap.params")->flush(host.plugin(), nullptr, out.list());
    EXPECT_EQ(out.events.size(), ClapInstance::output_queue_capacity);
}

} // namespace
} // namespace veltrane::test
