/*
 * Plays an editor's drag on a component's edit handle and checks what reaches the host's handler
 * and when the parameter itself changes. The drag helper sends begin, the values and end; a
 * RecordingHandler keeps what arrives as a list of calls. The tests differ in whether a handler is
 * set and whether processing is on, which decides if a value is dropped, applied at once or left
 * to the host. The last test posts tasks from two threads and checks which thread delivers them.
 */
#include "host/vst3/vst3_component.h"
#include "host/vst3/vst3_test_host.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace veltrane::vst3::test {
namespace {

// The edit handle is reached by the editor, not by hosts, so it is driven on a component of
// this binary's own copy of the binding.
struct ComponentDeleter {
    // Gives back the reference held by the pointer instead of deleting, because the component is
    // reference counted and others may still hold it.
    void operator()(Vst3Component* c) const { c->release(); }
};
using ComponentPtr = std::unique_ptr<Vst3Component, ComponentDeleter>;

using Call = RecordingHandler::Call;

// With a handler set, n values make n + 2 recorded calls: begin, one per value, end.
void drag(ParamEditHandle& handle, const FloatParameter& param, std::initializer_list<float> values) {
    handle.begin_edit(param);
    for (const float v : values) {
        handle.set_normalized(param, v);
    }
    handle.end_edit(param);
}

TEST(Vst3EditHandleTest, WithoutAHandlerADragChangesNothing) {
    ComponentPtr component(new Vst3Component());
    FloatParameter& gain = component->core().params().gain;
    drag(component->edit_handle(), gain, {0.6f, 0.7f});
    // Still the default, although 0.6 and 0.7 were sent.
    EXPECT_EQ(gain.current_normalized(), 0.5f);
}

TEST(Vst3EditHandleTest, ADragReachesTheHandlerAndAppliesAtOnceWhenNotProcessing) {
    RecordingHandler handler; // outlives the component, which releases it at the end
    ComponentPtr component(new Vst3Component());
    ASSERT_EQ(component->setComponentHandler(&handler), kResultOk);
    FloatParameter& gain = component->core().params().gain;
    drag(component->edit_handle(), gain, {0.6f, 0.75f});
    // The handler records doubles, so 0.6f is written as a float on purpose: widened, it differs
    // from the double 0.6. For 0.75 both are exact. Begin and end carry no value and are recorded
    // with 0.0.
    const std::vector<Call> expected = {
        {'b', gain_id, 0.0}, {'p', gain_id, 0.6f}, {'p', gain_id, 0.75}, {'e', gain_id, 0.0}};
    EXPECT_EQ(handler.calls, expected);
    EXPECT_EQ(gain.current_normalized(), 0.75f);
}

TEST(Vst3EditHandleTest, WhileProcessingTheValueWaitsForTheHost) {
    RecordingHandler handler; // outlives the component, which releases it at the end
    ComponentPtr component(new Vst3Component());
    ASSERT_EQ(component->setComponentHandler(&handler), kResultOk);
    ProcessSetup setup{kRealtime, kSample32, 256, 48000.0};
    ASSERT_EQ(component->setupProcessing(setup), kResultOk);
    ASSERT_EQ(component->setActive(1), kResultOk);
    // Processing is switched on last, after set-up and activation; this is the state that
    // separates this test from the previous one.
    ASSERT_EQ(component->setProcessing(1), kResultOk);
    FloatParameter& softness = component->core().params().softness;
    drag(component->edit_handle(), softness, {0.9f});
    // The handler was told 0.9, but no process call has brought that value back, so the parameter
    // keeps its default.
    EXPECT_EQ(softness.current_normalized(), 0.5f);
    ASSERT_EQ(handler.calls.size(), 3u);
    EXPECT_EQ(handler.calls[1], (Call{'p', softness_id, 0.9f}));
}

TEST(Vst3TaskConcurrencyTest, RestartRequestsFromOtherThreadsWaitForTheNextMainThreadCall) {
    RecordingHandler handler; // outlives the component, which releases it at the end
    ComponentPtr component(new Vst3Component());
    ASSERT_EQ(component->setComponentHandler(&handler), kResultOk);
    std::thread other([&] { EXPECT_TRUE(component->post_task({HostTask::Kind::restart_request, 0, 0.0f, kLatencyChanged})); });
    // Joining first makes it certain the request was posted, and lets this thread read the
    // recorded calls without a race.
    other.join();
    EXPECT_TRUE(handler.calls.empty());
    (void)component->getParamNormalized(gain_id);
    // The unrelated parameter read above ran the waiting task. The restart flags are recorded in
    // the value field, hence the cast to double.
    EXPECT_EQ(handler.calls, (std::vector<Call>{{'r', 0, static_cast<double>(kLatencyChanged)}}));

    EXPECT_TRUE(component->post_task({HostTask::Kind::restart_request, 0, 0.0f, kParamValuesChanged}));
    EXPECT_EQ(handler.calls.size(), 2u) << "on the main thread the task runs at once";
}

} // namespace
} // namespace veltrane::vst3::test
