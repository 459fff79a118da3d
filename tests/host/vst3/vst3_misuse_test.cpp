// VST3 hosts that pass null where the interfaces take references or
// pointers, indices out of range, calls out of order or from another thread:
// every such call is refused with a result code or ignored, and nothing
// crashes, hangs or leaks (the suite also runs under ASan).

#include "host/vst3/vst3_abi_view.h"
#include "host/vst3/vst3_test_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

namespace veltrane::vst3::test {
namespace {

// A call that must not succeed; returns the result it got.
struct Refusal {
    // Names the call in the failure message, since the lambda itself cannot be printed.
    const char* what;
    // The call is stored and made later by expect_all_refused, so whatever it captures by
    // reference has to live until then.
    std::function<tresult()> call;
};

void expect_all_refused(const std::vector<Refusal>& cases) {
    for (const Refusal& c : cases) {
        // Passes on any code other than kResultOk, be it kResultFalse, kInvalidArgument or
        // kNoInterface. kResultTrue has the same value as kResultOk, so answering true counts as
        // accepting the call.
        EXPECT_NE(c.call(), kResultOk) << c.what;
    }
}

TEST(Vst3Misuse, NullWhereTheInterfacesTakeReferencesOrPointers) {
    Instance instance;
    IComponent* component = instance.component.get();
    IAudioProcessor* processor = instance.processor.get();
    IEditController* controller = instance.controller.get();
    Ref<IUnitInfo> units = query<IUnitInfo>(component);
    Ref<IMidiMapping> midi = query<IMidiMapping>(component);
    Ref<INoteExpressionController> notes = query<INoteExpressionController>(component);
    Ref<ChannelContext::IInfoListener> listener = query<ChannelContext::IInfoListener>(component);
    Ref<IPluginFactory> factory = make_factory();
    // Stops here if an interface is missing, because the lambdas below call through these
    // references without checking them.
    ASSERT_TRUE(units && midi && notes && listener && factory);

    // A valid output for the case that leaves out the id, so that the id is the one thing wrong
    // with that call.
    void* obj = &obj;
    const std::vector<Refusal> cases = {
        {"queryInterface without output", [&] { return component->queryInterface(IComponent::iid, nullptr); }},
        {"queryInterface without id", [&] { return component->queryInterface(nullptr, &obj); }},
        {"factory queryInterface without output", [&] { return factory->queryInterface(IPluginFactory::iid, nullptr); }},
        {"getFactoryInfo", [&] { return factory->getFactoryInfo(nullptr); }},
        {"getControllerClassId", [&] { return component->getControllerClassId(nullptr); }},
        {"getRoutingInfo",
         [&] {
             // The method takes references, and C++ has no way to write a null one in an ordinary
             // call. call_slot takes pointers in their place, and the casts give each null the
             // type the method's parameter has.
             return call_slot<tresult>(component, &IComponent::getRoutingInfo, static_cast<RoutingInfo*>(nullptr),
                                       static_cast<RoutingInfo*>(nullptr));
         }},
        {"component setState", [&] { return component->setState(nullptr); }},
        {"component getState", [&] { return component->getState(nullptr); }},
        {"setBusArrangements",
         [&] { return processor->setBusArrangements(nullptr, 1, nullptr, 1); }},
        {"getParamStringByValue",
         [&] {
             return call_slot<tresult>(controller, &IEditController::getParamStringByValue, gain_id, 0.5,
                                       static_cast<TChar*>(nullptr));
         }},
        {"getParamValueByString without text",
         [&] {
             ParamValue v = 0.0;
             // The output is valid and only the text is null, so a refusal has to come from the
             // check on the text.
             return call_slot<tresult>(controller, &IEditController::getParamValueByString, gain_id,
                                       static_cast<TChar*>(nullptr), &v);
         }},
        {"getUnitInfo",
         [&] { return call_slot<tresult>(units.get(), &IUnitInfo::getUnitInfo, int32{0}, static_cast<UnitInfo*>(nullptr)); }},
        {"getProgramListInfo",
         [&] {
             return call_slot<tresult>(units.get(), &IUnitInfo::getProgramListInfo, int32{0},
                                       static_cast<ProgramListInfo*>(nullptr));
         }},
        {"getProgramName", [&] { return units->getProgramName(0, 0, nullptr); }},
        {"getMidiControllerAssignment",
         [&] {
             // The braces give each argument its exact type, because int16 and int32 would
             // otherwise both arrive as plain int.
             return call_slot<tresult>(midi.get(), &IMidiMapping::getMidiControllerAssignment, int32{0}, int16{0},
                                       CtrlNumber{7}, static_cast<ParamID*>(nullptr));
         }},
        {"getNoteExpressionInfo",
         [&] {
             return call_slot<tresult>(notes.get(), &INoteExpressionController::getNoteExpressionInfo, int32{0},
                                       int16{0}, int32{0}, static_cast<NoteExpressionTypeInfo*>(nullptr));
         }},
        {"getNoteExpressionValueByString",
         [&] {
             // Text and output are both null here, so this case does not tell which of the two was
             // noticed.
             return call_slot<tresult>(notes.get(), &INoteExpressionController::getNoteExpressionValueByString,
                                       int32{0}, int16{0}, NoteExpressionTypeID{kVolumeTypeID},
                                       static_cast<const TChar*>(nullptr), static_cast<NoteExpressionValue*>(nullptr));
         }},
        {"setChannelContextInfos", [&] { return listener->setChannelContextInfos(nullptr); }},
    };
    expect_all_refused(cases);
    // Answered, not refused: the controller keeps no state, and the view's name is not examined.
    EXPECT_EQ(controller->setComponentState(nullptr), kResultOk);
    // Null and a view are both accepted as answers; a view that is returned belongs to the caller
    // and would leak without the release.
    if (IPlugView* view = controller->createView(nullptr)) {
        view->release();
    }
    EXPECT_EQ(controller->setComponentHandler(nullptr), kResultOk) << "clearing the handler is allowed";

    // The instance is still whole: it sets up, activates and processes.
    instance.activate();
    StereoBlock block(64, false, 0.5f);
    EXPECT_EQ(processor->process(block.data()), kResultOk);
    // The last sample of the block. The number is the midpoint of the input 0.5 and tanh(0.5) =
    // 0.4621172, which fits a softness at its default of 0.5; a parameter changed by one of the
    // refused calls would shift it.
    EXPECT_NEAR(block.out(0)[63], 0.4810586f, 1e-6f);
}

TEST(Vst3Misuse, IndicesOutOfRangeAreRefused) {
    Instance instance;
    IComponent* component = instance.component.get();
    IAudioProcessor* processor = instance.processor.get();
    IEditController* controller = instance.controller.get();
    constexpr int32 big = std::numeric_limits<int32>::max();
    constexpr int32 small = std::numeric_limits<int32>::min();
    // Declared before the list of cases, because the lambdas below write to these three by
    // reference when they are run.
    BusInfo bus{};
    SpeakerArrangement arrangement = 0;
    ParameterInfo info{};
    std::vector<Refusal> cases;
    // The component has one audio bus per direction, so 1 is the first index past the end. The two
    // extremes catch range checks that do arithmetic on the index and overflow.
    for (const int32 index : {1, -1, big, small}) {
        for (const BusDirection dir : {BusDirection{kInput}, BusDirection{kOutput}}) {
            // dir and index are captured by value because the loop variables are gone by the time
            // the call is made; bus is captured by reference because it outlives the list.
            cases.push_back({"getBusInfo audio", [=, &bus] { return component->getBusInfo(kAudio, dir, index, bus); }});
            cases.push_back({"activateBus audio", [=] { return component->activateBus(kAudio, dir, index, 1); }});
            cases.push_back({"getBusArrangement", [=, &arrangement] { return processor->getBusArrangement(dir, index, arrangement); }});
        }
    }
    // Starts at 3 because the three parameters have indices 0 to 2.
    for (const int32 index : {3, -1, big, small}) {
        cases.push_back({"getParameterInfo", [=, &info] { return controller->getParameterInfo(index, info); }});
    }
    for (const BusDirection dir : {BusDirection{kInput}, BusDirection{kOutput}}) {
        // There are no event buses, so even index 0 is out of range, in both directions.
        cases.push_back({"getBusInfo event", [=, &bus] { return component->getBusInfo(kEvent, dir, 0, bus); }});
        // 7 is used as a media type the component does not know; it must be turned down instead of
        // being handled as audio.
        cases.push_back({"getBusInfo unknown media", [=, &bus] { return component->getBusInfo(7, dir, 0, bus); }});
        cases.push_back({"activateBus event", [=] { return component->activateBus(kEvent, dir, 0, 1); }});
    }
    expect_all_refused(cases);
    EXPECT_EQ(component->getBusCount(kEvent, kInput), 0);
    EXPECT_EQ(component->getBusCount(7, kOutput), 0);
    // The pointers are valid here and the counts are negative, so a check for null alone would not
    // catch it.
    EXPECT_EQ(processor->setBusArrangements(&arrangement, -1, &arrangement, -1), kInvalidArgument);
}

// One host call per step. flush is also a process call, but with a sample count of -64.
enum class Step { setup, activate, deactivate, start, stop, process, flush, initialize, terminate };

struct Lifecycle {
    const char* name;
    std::vector<Step> steps;
};

// Sequences a careless host may send. A process call while active works; any
// other is refused with the buffers untouched.
TEST(Vst3Misuse, LifecycleOutOfOrderIsSurvived) {
    using enum Step;
    // Each sequence runs on an instance of its own. Most contain a process step, whose outcome
    // follows from the steps before it: in the third, the first process is refused because only
    // setProcessing has been called, and the second works once setActive has followed. The last
    // one ends while processing is on, so the instance is destroyed in that state.
    const std::vector<Lifecycle> cases = {
        {"setActive(false) without setProcessing(false)", {setup, activate, start, process, deactivate, process}},
        {"setProcessing(true) twice", {setup, activate, start, start, process, stop, stop, process}},
        {"setProcessing before setActive", {setup, start, process, activate, process}},
        {"setActive(true) twice", {setup, activate, activate, process, deactivate}},
        {"setActive(false) twice", {setup, activate, deactivate, deactivate, process}},
        {"setActive(false) before any setActive(true)", {deactivate, setup, process}},
        {"setupProcessing while active", {setup, activate, setup, process}},
        {"terminate twice", {setup, activate, process, terminate, terminate}},
        {"initialize twice", {initialize, setup, activate, process}},
        {"negative numSamples", {setup, activate, flush, process}},
        {"released while processing", {setup, activate, start, process}},
    };
    for (const Lifecycle& c : cases) {
        SCOPED_TRACE(c.name);
        Instance instance;
        // The test's own record of whether process should work. It follows setActive alone;
        // setProcessing does not enter into it, which is why a process after two stops is still
        // expected to succeed.
        bool active = false;
        for (const Step step : c.steps) {
            switch (step) {
            case setup: {
                ProcessSetup s{kRealtime, kSample32, 256, 48000.0};
                EXPECT_EQ(instance.processor->setupProcessing(s), kResultOk);
                break;
            }
            // A second activation may be answered with something other than kResultOk without
            // ending the first, so an instance that was active stays recorded as active.
            case activate: active = instance.component->setActive(1) == kResultOk || active; break;
            // The answer is ignored because a repeated or early deactivation may be refused; the
            // instance is inactive afterwards in either case.
            case deactivate: (void)instance.component->setActive(0); active = false; break;
            // The answers of this and the next steps are not examined. What is checked is that the
            // process calls after them still behave.
            case start: (void)instance.processor->setProcessing(1); break;
            case stop: (void)instance.processor->setProcessing(0); break;
            case initialize: (void)instance.component->initialize(nullptr); break;
            case terminate: (void)instance.component->terminate(); break;
            case flush: {
                StereoBlock block(-64, false, 0.5f);
                const tresult result = instance.processor->process(block.data());
                // A negative count is accepted as a block without samples when active, and turned
                // down for being inactive otherwise.
                EXPECT_EQ(result, active ? kResultOk : kResultFalse);
                break;
            }
            case process: {
                StereoBlock block(64, false, 0.5f);
                const tresult result = instance.processor->process(block.data());
                if (active) {
                    EXPECT_EQ(result, kResultOk);
                    // The same expected output as in the null test, which shows that the odd order
                    // of calls has not altered the signal path or the parameters.
                    EXPECT_NEAR(block.out(0)[63], 0.4810586f, 1e-6f);
                } else {
                    EXPECT_EQ(result, kResultFalse);
                    // The input is 0.5, so a zero in the output means that nothing was processed
                    // or copied into it.
                    EXPECT_EQ(block.out(0)[0], 0.0f);
                }
                break;
            }
            }
        }
    }
}

// Asked on a fresh instance, before setupProcessing has given a sample rate or block size, since a
// host may query these early.
TEST(Vst3Misuse, LatencyAndTailBeforeSetUpAreZero) {
    Instance instance;
    EXPECT_EQ(instance.processor->getLatencySamples(), 0u);
    EXPECT_EQ(instance.processor->getTailSamples(), 0u);
}

// State calls from a thread that is not the one that created the component
// are answered all the same; the notices they post wait for the next
// main-thread call.
TEST(Vst3Misuse, StateFromAnotherThreadStillWorks) {
    Instance instance;
    instance.activate();
    // A value other than the default, so that the saved state can be told from that of an
    // untouched instance.
    ASSERT_EQ(instance.controller->setParamNormalized(gain_id, 0.75), kResultOk);
    MemoryStream stream;
    // Starts as an error, so the check fails unless the thread stored a result. The join in the
    // same statement makes the read afterwards free of a race.
    tresult saved = kInternalError;
    std::thread([&] { saved = instance.component->getState(&stream); }).join();
    ASSERT_EQ(saved, kResultOk);
    // Moves the parameter away from the saved value; otherwise a setState that did nothing would
    // pass.
    ASSERT_EQ(instance.controller->setParamNormalized(gain_id, 0.25), kResultOk);
    // Saving left the position at the end of the written data, so loading has to start from the
    // beginning again.
    stream.position = 0;
    tresult loaded = kInternalError;
    std::thread([&] { loaded = instance.component->setState(&stream); }).join();
    EXPECT_EQ(loaded, kResultOk);
    // Exact comparison works because 0.75 has an exact float form. This read is made on the
    // creating thread, after the load on the other one has finished.
    EXPECT_EQ(instance.controller->getParamNormalized(gain_id), 0.75);
}

// A NaN from the host would reach the audio through the softness blend: it is
// refused and the parameter keeps its value, whether it comes in a processing
// queue or through setParamNormalized. Infinities are limited to 0..1.
TEST(Vst3Misuse, NonNumberHostValuesLeaveParametersUnchanged) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        ParamID id;
        double value;
        // For a NaN this is the parameter's default, 0.5 or 1.0 for clip_amount_id, as the
        // instance is new. For an infinity it is the nearer end of the range: 1.0 for plus, 0.0
        // for minus.
        double expected;
    };
    // The negative NaN differs from the other in its sign bit, which a check made on the bit
    // pattern could miss.
    const Case cases[] = {
        {gain_id, nan, 0.5}, {clip_amount_id, nan, 1.0}, {softness_id, nan, 0.5}, {softness_id, -nan, 0.5},
        {gain_id, inf, 1.0}, {softness_id, -inf, 0.0},
    };
    // The two routes into the parameters are tried with the same values and must end in the same
    // result.
    for (const bool in_queue : {true, false}) {
        for (const Case& c : cases) {
            // Names the combination in a failure message, since twelve of them share the
            // assertions below.
            SCOPED_TRACE(testing::Message() << "id " << c.id << " value " << c.value
                                            << (in_queue ? " in a queue" : " by setParamNormalized"));
            // Made anew for each case so that the parameters start from their defaults, on which
            // the NaN expectations rest.
            Instance instance;
            instance.activate();
            StereoBlock block(512, false, 0.5f);
            // Declared outside the branch because the block holds its address until the process
            // call below.
            ParamChanges changes;
            if (in_queue) {
                // One point at sample offset 0, so the value would affect the block from its
                // start.
                changes.add(c.id, {{0, c.value}});
                block.data().inputParameterChanges = &changes;
            } else {
                (void)instance.controller->setParamNormalized(c.id, c.value);
            }
            // Bad values must not make the call fail: the audio is processed with the parameters
            // that remain.
            ASSERT_EQ(instance.processor->process(block.data()), kResultOk);
            EXPECT_EQ(instance.controller->getParamNormalized(c.id), c.expected);
            for (int ch = 0; ch < 2; ++ch) {
                for (const float y : block.out(ch)) {
                    // Looks at both channels in full, since a NaN that got into the processing
                    // might appear late in the block or in one channel. isfinite rules out NaN and
                    // infinity, and the limit of 1 must hold for the limited gain and softness
                    // values as well.
                    ASSERT_TRUE(std::isfinite(y) && std::fabs(y) <= 1.0f) << y;
                }
            }
        }
    }
}

} // namespace
} // namespace veltrane::vst3::test
