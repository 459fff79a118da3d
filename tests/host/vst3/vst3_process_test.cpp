/*
 * Sends audio blocks and parameter queues through the processor and checks buses, call order,
 * sample-accurate changes, buffer handling and memory use. A block is processed only after
 * setupProcessing and then setActive(1); Instance::activate brings an instance to that point.
 * Timing is measured from the audio, by finding where two renders part, while final values are
 * read back from the controller after process. A block refers to its change list, context and
 * buffers by pointer, so these must stay alive until process returns.
 */
#include "host/vst3/vst3_test_host.h"
#include "support/alloc_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <thread>

namespace veltrane::vst3::test {
namespace {

using Points = std::vector<std::pair<int32, ParamValue>>;

// One parameter's points in the order the host would send them, which need not be sorted by
// offset.
struct HostQueue {
    ParamID id;
    Points points;
};

// Processes one block of `frames` at a quiet level on a fresh, active instance and returns
// the left output.
std::vector<float> render(int32 frames, const std::vector<HostQueue>& queues, float level = 0.25f) {
    // A new instance for each render keeps parameter values and processing state from leaking
    // between the two runs that first_effect compares. The check on process below has to be an
    // EXPECT, because a failing ASSERT returns without a value and doesn't compile in a function
    // that returns one.
    Instance instance;
    instance.activate();
    instance.processor->setProcessing(1);
    StereoBlock block(frames, false, level);
    ParamChanges changes;
    for (const HostQueue& q : queues) {
        changes.add(q.id, q.points);
    }
    block.data().inputParameterChanges = &changes;
    EXPECT_EQ(instance.processor->process(block.data()), kResultOk);
    return block.out(0);
}

// The first sample at which a block with these changes differs from one without: where the
// first change took effect.
std::optional<std::size_t> first_effect(int32 frames, const std::vector<HostQueue>& queues) {
    // Both runs get the same constant input, so the queues are the only difference. The samples
    // are compared exactly, without a tolerance, so even the smallest change in gain counts as an
    // effect.
    const std::vector<float> plain = render(frames, {});
    const std::vector<float> changed = render(frames, queues);
    const auto diff = std::mismatch(plain.begin(), plain.end(), changed.begin());
    // Identical output yields nullopt, which equals no sample index, so a change that never took
    // effect fails its case instead of passing as position 0.
    if (diff.first == plain.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(diff.first - plain.begin());
}

TEST(Vst3ProcessTest, Buses) {
    Instance instance;
    IComponent& c = *instance.component;
    EXPECT_EQ(c.getBusCount(kAudio, kInput), 1);
    EXPECT_EQ(c.getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(c.getBusCount(kEvent, kInput), 0);
    EXPECT_EQ(c.getBusCount(kEvent, kOutput), 0);

    for (const BusDirection dir : {kInput, kOutput}) {
        BusInfo info;
        std::memset(&info, 0xAB, sizeof(info));
        ASSERT_EQ(c.getBusInfo(kAudio, dir, 0, info), kResultOk);
        EXPECT_EQ(info.mediaType, kAudio);
        EXPECT_EQ(info.direction, dir);
        EXPECT_EQ(info.channelCount, 2);
        EXPECT_EQ(u16(info.name), dir == kInput ? u"Input" : u"Output");
        EXPECT_EQ(info.busType, kMain);
        EXPECT_EQ(info.flags, BusInfo::kDefaultActive);
    }
    BusInfo info{};
    EXPECT_EQ(c.getBusInfo(kAudio, kInput, 1, info), kInvalidArgument);
    EXPECT_EQ(c.getBusInfo(kEvent, kInput, 0, info), kInvalidArgument);
    EXPECT_EQ(c.getBusInfo(kAudio, 2, 0, info), kInvalidArgument);
    EXPECT_EQ(call_slot<tresult>(&c, &IComponent::getBusInfo, kAudio, kInput, int32{0}, static_cast<BusInfo*>(nullptr)),
              kInvalidArgument);

    EXPECT_EQ(c.activateBus(kAudio, kInput, 0, 1), kResultOk);
    EXPECT_EQ(c.activateBus(kAudio, kOutput, 0, 0), kResultOk);
    EXPECT_EQ(c.activateBus(kAudio, kOutput, 1, 1), kInvalidArgument);
    EXPECT_EQ(c.activateBus(kEvent, kInput, 0, 1), kInvalidArgument);

    RoutingInfo in{kAudio, 0, 1};
    // The nines show that the call writes the result in both outcomes: a copy of the audio route
    // when it succeeds, and zeros when the event route is refused.
    RoutingInfo out{9, 9, 9};
    EXPECT_EQ(c.getRoutingInfo(in, out), kResultOk);
    EXPECT_EQ(out.mediaType, kAudio);
    EXPECT_EQ(out.busIndex, 0);
    EXPECT_EQ(out.channel, 1);
    in = {kEvent, 0, 0};
    out = {9, 9, 9};
    EXPECT_EQ(c.getRoutingInfo(in, out), kResultFalse);
    EXPECT_EQ(out.mediaType, 0);
    EXPECT_EQ(out.busIndex, 0);
    EXPECT_EQ(out.channel, 0);
    EXPECT_EQ(call_slot<tresult>(&c, &IComponent::getRoutingInfo, &in, static_cast<RoutingInfo*>(nullptr)),
              kInvalidArgument);
}

TEST(Vst3ProcessTest, BusArrangements) {
    Instance instance;
    IAudioProcessor& p = *instance.processor;
    struct Case {
        const char* what;
        std::vector<SpeakerArrangement> inputs;
        std::vector<SpeakerArrangement> outputs;
        tresult expected;
    };
    const SpeakerArrangement stereo = SpeakerArr::kStereo;
    // What counts is one bus each way with two speakers on it, not which two: the surround pair
    // passes, while stereo plus a center speaker makes three and is refused. A wrong number of
    // buses is kResultFalse too, unlike the null array and the negative count below, which are
    // kInvalidArgument.
    const Case cases[] = {
        {"stereo", {stereo}, {stereo}, kResultOk},
        {"surround pair", {SpeakerArr::kStereoSurround}, {SpeakerArr::kStereoSurround}, kResultOk},
        {"mono input", {SpeakerArr::kMono}, {stereo}, kResultFalse},
        {"three speakers out", {stereo}, {stereo | kSpeakerC}, kResultFalse},
        {"two output buses", {stereo}, {stereo, stereo}, kResultFalse},
        {"no input bus", {}, {stereo}, kResultFalse},
    };
    for (const Case& c : cases) {
        std::vector<SpeakerArrangement> in = c.inputs;
        std::vector<SpeakerArrangement> out = c.outputs;
        in.reserve(1); // an empty bus list still comes as an array, not as null
        EXPECT_EQ(p.setBusArrangements(in.data(), static_cast<int32>(in.size()), out.data(),
                                       static_cast<int32>(out.size())),
                  c.expected)
            << c.what;
    }
    SpeakerArrangement arr = stereo;
    EXPECT_EQ(p.setBusArrangements(nullptr, 1, &arr, 1), kInvalidArgument);
    EXPECT_EQ(p.setBusArrangements(&arr, -1, &arr, 1), kInvalidArgument);

    for (const BusDirection dir : {kInput, kOutput}) {
        // Clearing arr proves that the call writes it. The last arrangement accepted above was the
        // surround pair, yet both buses still report plain stereo, so accepting a layout does not
        // change the one reported.
        arr = 0;
        EXPECT_EQ(p.getBusArrangement(dir, 0, arr), kResultOk);
        EXPECT_EQ(arr, SpeakerArr::kStereo);
    }
    EXPECT_EQ(p.getBusArrangement(kInput, 1, arr), kInvalidArgument);
    EXPECT_EQ(p.getBusArrangement(5, 0, arr), kInvalidArgument);
    EXPECT_EQ(call_slot<tresult>(&p, &IAudioProcessor::getBusArrangement, kOutput, int32{0},
                                 static_cast<SpeakerArrangement*>(nullptr)),
              kInvalidArgument);
}

TEST(Vst3ProcessTest, SampleSizesLatencyAndTail) {
    Instance instance;
    EXPECT_EQ(instance.processor->canProcessSampleSize(kSample32), kResultOk);
    EXPECT_EQ(instance.processor->canProcessSampleSize(kSample64), kResultFalse);
    EXPECT_EQ(instance.processor->canProcessSampleSize(7), kResultFalse);
    EXPECT_EQ(instance.processor->getLatencySamples(), 0u);
    EXPECT_EQ(instance.processor->getTailSamples(), kNoTail);
    instance.activate();
    StereoBlock block(64, true);
    ASSERT_EQ(instance.processor->process(block.data()), kResultOk);
    EXPECT_EQ(instance.processor->getTailSamples(), kNoTail);
}

TEST(Vst3ProcessTest, NothingRunsBeforeSetUpAndActivation) {
    Instance instance;
    EXPECT_EQ(instance.component->setActive(1), kResultFalse) << "no setupProcessing yet";
    // The null checks come before the state checks: process is refused as kInvalidArgument here,
    // although an inactive instance answers a valid block with kResultFalse.
    EXPECT_EQ(call_slot<tresult>(instance.processor.get(), &IAudioProcessor::setupProcessing,
                                 static_cast<ProcessSetup*>(nullptr)),
              kInvalidArgument);
    EXPECT_EQ(call_slot<tresult>(instance.processor.get(), &IAudioProcessor::process,
                                 static_cast<ProcessData*>(nullptr)),
              kInvalidArgument);

    StereoBlock block(32, false, 0.5f);
    std::fill(block.out(0).begin(), block.out(0).end(), 7.0f);
    EXPECT_EQ(instance.processor->process(block.data()), kResultFalse);
    EXPECT_TRUE(std::all_of(block.out(0).begin(), block.out(0).end(), [](float v) { return v == 7.0f; }))
        << "the refused call leaves the buffers alone";

    // The block of 32 samples fits within the maximum of 512 given here. Each step is followed by
    // a process call, so the test shows that setup alone isn't enough and that deactivating closes
    // the way again.
    ProcessSetup setup{kOffline, kSample32, 512, 44100.0};
    ASSERT_EQ(instance.processor->setupProcessing(setup), kResultOk);
    EXPECT_EQ(instance.processor->process(block.data()), kResultFalse) << "set up but not active";
    ASSERT_EQ(instance.component->setActive(1), kResultOk);
    EXPECT_EQ(instance.processor->process(block.data()), kResultOk);
    ASSERT_EQ(instance.component->setActive(0), kResultOk);
    EXPECT_EQ(instance.processor->process(block.data()), kResultFalse);
}

TEST(Vst3ProcessTest, ParameterPointsTakeEffectAtTheirPositionWithinTheBlock) {
    struct Case {
        const char* what;
        std::vector<HostQueue> queues;
        std::size_t first;
    };
    // Offsets outside 0 to 511 land on the last sample, and this includes negative ones: both 600
    // and -5 take effect at 511. With several queues the earliest offset decides, so 200 wins
    // although the gain queue comes first. The ramp leaves the first 64 samples untouched, so
    // nothing is interpolated from the block start towards its first point.
    const Case cases[] = {
        {"at the start", {{gain_id, {{0, 0.75}}}}, 0},
        {"inside", {{gain_id, {{100, 0.75}}}}, 100},
        {"at the last sample", {{gain_id, {{511, 0.75}}}}, 511},
        {"beyond the block", {{gain_id, {{600, 0.75}}}}, 511},
        {"negative offset", {{gain_id, {{-5, 0.75}}}}, 511},
        {"earliest of several queues", {{gain_id, {{300, 0.75}}}, {clip_amount_id, {{200, 0.5}}}}, 200},
        {"a ramp", {{gain_id, {{64, 0.55}, {128, 0.6}, {192, 0.65}}}}, 64},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(first_effect(512, c.queues), c.first) << c.what;
    }
}

TEST(Vst3ProcessTest, ChangesAtOnePositionApplyInTheHostsOrder) {
    Instance instance;
    instance.activate();
    StereoBlock block(256, true);
    ParamChanges changes;
    // Points are applied by position, and equal positions keep the order in which they were added.
    // Gain therefore goes to 0.9 and then 0.6 at sample 100, and ends at 0.6. Softness has both
    // its points moved to 255, so the later 0.2 stays.
    changes.add(gain_id, {{100, 0.9}, {100, 0.6}});
    changes.add(softness_id, {{300, 0.1}, {-1, 0.2}}); // both at the last sample, host order kept
    changes.add(clip_amount_id, {{50, 0.25}});
    block.data().inputParameterChanges = &changes;
    ASSERT_EQ(instance.processor->process(block.data()), kResultOk);
    EXPECT_FLOAT_EQ(instance.controller->getParamNormalized(gain_id), 0.6);
    EXPECT_FLOAT_EQ(instance.controller->getParamNormalized(softness_id), 0.2);
    EXPECT_FLOAT_EQ(instance.controller->getParamNormalized(clip_amount_id), 0.25);
}

TEST(Vst3ProcessTest, WithoutAudioTheChangesStillApply) {
    struct Case {
        const char* what;
        int32 frames;
        bool outputs;
    };
    for (const Case& c : {Case{"zero samples", 0, true}, Case{"no output buffers", 128, false}}) {
        Instance instance;
        instance.activate();
        StereoBlock block(c.frames, false, 0.5f);
        std::fill(block.out(0).begin(), block.out(0).end(), 7.0f);
        if (!c.outputs) {
            block.data().numOutputs = 0;
            block.data().outputs = nullptr;
        }
        ParamChanges changes;
        // The points are deliberately out of order. With 128 frames they are sorted, so 0.75 at 0
        // is followed by 0.25 at 40, which remains.
        changes.add(gain_id, {{40, 0.25}, {0, 0.75}});
        block.data().inputParameterChanges = &changes;
        EXPECT_EQ(instance.processor->process(block.data()), kResultOk) << c.what;
        // An empty block puts both points at 0, where the host's order decides.
        EXPECT_EQ(instance.controller->getParamNormalized(gain_id), c.frames == 0 ? 0.75 : 0.25) << c.what;
        EXPECT_TRUE(std::all_of(block.out(0).begin(), block.out(0).end(), [](float v) { return v == 7.0f; }))
            << c.what;
        // With no output to write to, the processor must not fall back to working in the host's
        // input buffer.
        EXPECT_TRUE(std::all_of(block.in(0).begin(), block.in(0).end(), [](float v) { return v == 0.5f; }))
            << c.what;
    }
}

TEST(Vst3ProcessTest, SeparateAndInPlaceBuffersGiveTheSameClippedOutput) {
    std::vector<float> outputs[2];
    for (const bool in_place : {false, true}) {
        Instance instance;
        instance.activate();
        StereoBlock block(256, in_place);
        for (int c = 0; c < 2; ++c) {
            for (std::size_t i = 0; i < 256; ++i) {
                // An amplitude of 2 goes well past the 0 dB ceiling of 1.0, so clipping is sure to
                // occur. Adding the channel number to the phase makes the two channels differ.
                block.in(c)[i] = 2.0f * std::sin(0.05f * static_cast<float>(i) + static_cast<float>(c));
            }
        }
        // The copy has to be taken before process, which overwrites the samples when input and
        // output share a buffer.
        const std::vector<float> input = block.in(1);
        ASSERT_EQ(instance.processor->process(block.data()), kResultOk);
        EXPECT_LE(*std::max_element(block.out(1).begin(), block.out(1).end()), 1.0f) << "clipped at 0 dB";
        EXPECT_NE(block.out(1), input);
        if (!in_place) {
            EXPECT_EQ(block.in(1), input) << "the input is not written";
        }
        outputs[in_place] = block.out(1);
    }
    EXPECT_EQ(outputs[0], outputs[1]);
}

TEST(Vst3ProcessTest, MissingInputBufferIsProcessedInPlaceAndTransportIsAccepted) {
    Instance instance;
    instance.activate();
    StereoBlock separate(128, false, 3.0f);
    StereoBlock without_input(128, false);
    // With no input bus, the samples already in the output buffers serve as the input. They get
    // the same 3.0 that the reference block has in its separate input, so the two outputs must
    // match.
    std::fill(without_input.out(0).begin(), without_input.out(0).end(), 3.0f);
    std::fill(without_input.out(1).begin(), without_input.out(1).end(), 3.0f);
    without_input.data().numInputs = 0;
    without_input.data().inputs = nullptr;
    ProcessContext context{};
    context.state = ProcessContext::kPlaying | ProcessContext::kTempoValid | ProcessContext::kTimeSigValid;
    context.sampleRate = 48000.0;
    context.tempo = 120.0;
    context.timeSigNumerator = 3;
    context.timeSigDenominator = 4;
    without_input.data().processContext = &context;
    ASSERT_EQ(instance.processor->process(without_input.data()), kResultOk);

    // The reference runs without a process context, so equal output also shows that tempo and time
    // signature leave the sound alone.
    Instance reference;
    reference.activate();
    ASSERT_EQ(reference.processor->process(separate.data()), kResultOk);
    EXPECT_EQ(without_input.out(0), separate.out(0));
}

// Processing runs on its own thread, as in a host, so notices go through the task queue.
std::size_t allocations_while_processing(Instance& instance, std::vector<ParamChanges>& calls) {
    std::size_t counted = 0;
    std::thread audio([&] {
        StereoBlock block(512, false);
        instance.processor->setProcessing(1);
        // Counting starts only after the block is built and processing is switched on, so
        // allocations made by that preparation stay out of the result.
        veltrane::test::AllocationScope scope;
        for (ParamChanges& changes : calls) {
            block.data().inputParameterChanges = &changes;
            (void)instance.processor->process(block.data());
        }
        // The count is taken while the scope is still open, and the join below makes it ready to
        // read on the calling thread.
        counted = scope.allocations();
    });
    audio.join();
    return counted;
}

TEST(Vst3ProcessTest, ProcessingAllocatesNothingUpTo1024Points) {
    Instance instance;
    instance.activate(48000.0, 512);
    std::vector<ParamChanges> calls(40);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        Points ramp;
        for (int32 s = 0; s < 512; s += 16) {
            ramp.emplace_back(s, 0.3 + 0.4 * static_cast<double>((s + static_cast<int32>(i)) % 97) / 97.0);
        }
        // This order forces real sorting: 400 comes before 10, two points share offset 10, and -3
        // moves to the last sample. With the 32 ramp points and one clip point, each of these
        // calls carries 37 points.
        Points late_first = {{400, 0.2}, {10, 0.8}, {10, 0.7}, {-3, 0.1}};
        calls[i].add(gain_id, ramp);
        calls[i].add(softness_id, late_first);
        calls[i].add(clip_amount_id, {{static_cast<int32>(i * 11 % 512), 0.5 + 0.01 * static_cast<double>(i)}});
    }
    Points full;
    // Exactly 1024 points in descending order, the largest list that must not allocate. Point s
    // sits at offset 1023 - s, so s = 0 to 512 all end up on sample 511. The last of them, s =
    // 512, has the value 12 / 100 = 0.12, which is the final gain.
    for (int32 s = 0; s < 1024; ++s) {
        full.emplace_back(1023 - s, static_cast<double>(s % 100) / 100.0);
    }
    calls.emplace_back().add(gain_id, full);

    EXPECT_EQ(allocations_while_processing(instance, calls), 0u);
    // Points from offset 511 up all land on the last sample; the host's last of them wins.
    EXPECT_FLOAT_EQ(instance.controller->getParamNormalized(gain_id), 0.12);
}

TEST(Vst3ProcessTest, MoreThan1024PointsIsTheOneCaseThatAllocates) {
    Instance instance;
    instance.activate(48000.0, 512);
    std::vector<ParamChanges> calls(2);
    Points many;
    // One point over the limit. The offsets wrap at 512, so they all lie inside the block and the
    // count alone causes the allocation.
    for (int32 s = 0; s < 1025; ++s) {
        many.emplace_back(s % 512, 0.5);
    }
    calls[0].add(gain_id, many);
    calls[1].add(gain_id, many);
    std::vector<ParamChanges> first(1);
    first[0].add(gain_id, many);
    // This run must come first, since it makes the list grow. The next one uses a new thread but
    // the same instance, so finding no allocations shows that the larger list belongs to the
    // instance and outlasts the call.
    EXPECT_GT(allocations_while_processing(instance, first), 0u);
    EXPECT_EQ(allocations_while_processing(instance, calls), 0u) << "the grown list is kept";
}

} // namespace
} // namespace veltrane::vst3::test
