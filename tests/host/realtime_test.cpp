// The audio thread's calls, over every path they can take, neither allocate
// nor lock, under CLAP and VST3: sample-accurate splits and ramps on all parameters, modulation,
// transport and unhandled events, separate, in-place and missing buffers, a
// full scope ring, a full task queue, a full output event queue, reset and
// start/stop of processing. The counters only see the calling thread, so
// whatever the host's other threads do cannot disturb them.

#include "host/clap/clap_instance.h"
#include "host/clap/clap_test_host.h"
#include "host/vst3/vst3_param_changes.h"
#include "host/vst3/vst3_test_host.h"
#include "support/alloc_counter.h"
#include "support/lock_counter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <deque>
#include <thread>
#include <vector>

namespace veltrane::test {
namespace {

constexpr std::uint32_t gain_id = 3165055;
constexpr std::uint32_t clip_amount_id = 858542119;
constexpr std::uint32_t softness_id = 1319065985;
constexpr std::uint32_t block_frames = 1024;

// Takes every event and keeps only a count, so that the host side of the
// output list allocates nothing either.
struct CountingOutput {
    std::uint32_t pushed = 0;
    clap_output_events_t list{this, push};
    static bool push(const clap_output_events_t* l, const clap_event_header_t*) {
        ++static_cast<CountingOutput*>(l->ctx)->pushed;
        return true;
    }
};

// Event lists built before the measured region: each carries ramps on all
// three parameters at scattered positions (every change splits the block),
// two changes at one position, modulation, a transport event, note and
// unknown events, and one position past the block.
std::vector<EventList> varied_event_lists() {
    std::vector<EventList> lists(6);
    for (std::size_t k = 0; k < lists.size(); ++k) {
        EventList& e = lists[k];
        clap_event_transport_t transport{};
        transport.header = {sizeof(transport), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
        transport.flags = CLAP_TRANSPORT_IS_PLAYING;
        transport.tempo = 120.0;
        e.raw(transport.header, sizeof(transport));
        for (std::uint32_t t = 1; t < block_frames; t += 17 + static_cast<std::uint32_t>(k)) {
            const double v = ((t / 17 + k) % 2 == 0) ? 0.2 : 0.8;
            e.param_value(t, gain_id, v);
            e.param_value(t, clip_amount_id, 1.0 - v);
            if (t % 3 == 0) {
                e.param_mod(t + 1, softness_id, v - 0.5);
            }
        }
        e.param_value(500, softness_id, 0.1 * static_cast<double>(k));
        e.param_value(500, softness_id, 0.9);
        clap_event_note_t note{};
        note.header = {sizeof(note), 600, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_ON, 0};
        e.raw(note.header, sizeof(note));
        clap_event_header_t unknown{sizeof(clap_event_header_t), 700, 99, 3, 0};
        e.raw(unknown, sizeof(unknown));
        e.param_value(block_frames + 40, gain_id, 0.5);
    }
    return lists;
}

// One processing call in each buffer arrangement a host may use.
struct Buffers {
    StereoProcess separate{block_frames, 0.7f, false};
    StereoProcess in_place{block_frames, 0.7f, true};
    StereoProcess no_input{block_frames, 0.7f, true};
    Buffers() { no_input.drop_input(); }
    StereoProcess& pick(std::size_t i) {
        StereoProcess* all[] = {&separate, &in_place, &no_input};
        return *all[i % 3];
    }
};

void expect_real_time(const AllocationScope& allocations, const LockScope& locks) {
    EXPECT_EQ(allocations.allocations(), 0u);
    if (LockScope::available()) {
        EXPECT_EQ(locks.locks(), 0u);
    }
}

TEST(RealTime, ClapProcessingThroughTheModuleAllocatesAndLocksNothing) {
    ClapTestHost host;
    ASSERT_TRUE(host.activate(48000.0, block_frames));
    const clap_plugin_t* p = host.plugin();
    host.main_thread_answer = false; // notices go to the task queue, as from a real audio thread
    std::vector<EventList> events = varied_event_lists();
    Buffers buffers;
    CountingOutput out;

    constexpr int blocks = 96; // 98304 frames: the undrained scope ring fills after 32
    {
        AllocationScope allocations;
        LockScope locks;
        ASSERT_TRUE(p->start_processing(p));
        for (int b = 0; b < blocks; ++b) {
            clap_process_t& q = buffers.pick(static_cast<std::size_t>(b)).process();
            q.in_events = events[static_cast<std::size_t>(b) % events.size()].list();
            q.out_events = &out.list;
            ASSERT_NE(p->process(p, &q), CLAP_PROCESS_ERROR);
            if (b == blocks / 2) {
                p->reset(p);
            }
        }
        p->stop_processing(p);
        expect_real_time(allocations, locks);
    }
    EXPECT_GE(host.callback_requests.load(), 4096) << "the task queue was filled";
    for (int c = 0; c < 2; ++c) {
        for (const float y : buffers.separate.out(c)) {
            ASSERT_TRUE(std::isfinite(y) && std::fabs(y) <= 1.0f);
        }
    }
    host.main_thread_answer = true;
    p->on_main_thread(p);
}

// In this process, to reach the editor's edit queue: the queue is filled past
// its capacity, and processing and flushing drain it into the host's list
// while the task queue is full as well.
TEST(RealTime, FullQueuesAndFlushAllocateAndLockNothing) {
    ClapTestHost host(ClapTestHost::Where::in_process);
    ASSERT_TRUE(host.activate(48000.0, block_frames));
    const clap_plugin_t* p = host.plugin();
    ClapInstance& instance = *ClapInstance::from(p);
    const auto* params = static_cast<const clap_plugin_params_t*>(p->get_extension(p, CLAP_EXT_PARAMS));
    host.main_thread_answer = false;
    std::vector<EventList> events = varied_event_lists();
    Buffers buffers;
    CountingOutput out;

    constexpr int blocks = 48;
    constexpr int edits = ClapInstance::output_queue_capacity + 100;
    {
        AllocationScope allocations;
        LockScope locks;
        ASSERT_TRUE(p->start_processing(p));
        for (int b = 0; b < blocks; ++b) {
            if (b % 16 == 8) {
                for (int i = 0; i < edits; ++i) {
                    const auto kind = static_cast<ParamEditEvent::Kind>(i % 3);
                    instance.queue_edit({kind, softness_id, (i % 7) / 7.0});
                }
            }
            clap_process_t& q = buffers.pick(static_cast<std::size_t>(b)).process();
            q.in_events = events[static_cast<std::size_t>(b) % events.size()].list();
            q.out_events = &out.list;
            ASSERT_NE(p->process(p, &q), CLAP_PROCESS_ERROR);
        }
        p->stop_processing(p);
        for (int i = 0; i < edits; ++i) {
            instance.queue_edit({ParamEditEvent::Kind::set_value, gain_id, (i % 5) / 5.0});
        }
        params->flush(p, events[0].list(), &out.list);
        expect_real_time(allocations, locks);
    }
    EXPECT_EQ(out.pushed, 4 * ClapInstance::output_queue_capacity) << "each drain stopped at the queue's capacity";

    std::vector<ScopeFrame> history;
    instance.core().scope_consumer().drain_into(history);
    EXPECT_EQ(history.size(), Veltrane::scope_capacity) << "the scope ring was full";
    std::size_t tasks = 0;
    HostTask task;
    while (instance.core().tasks().pop(task)) {
        ++tasks;
    }
    EXPECT_EQ(tasks, HostTaskQueue::capacity) << "the task queue was full";
}

// Counts on a thread of its own: the component takes the thread that created
// it for the main thread, so from this one every notice goes to the task queue.
struct AudioThreadCounts {
    std::size_t allocations = 0;
    std::size_t locks = 0;
};

template <typename Body>
AudioThreadCounts on_audio_thread(Body body) {
    AudioThreadCounts counts;
    std::thread audio([&] {
        AllocationScope allocations;
        LockScope locks;
        body();
        counts.allocations = allocations.allocations();
        counts.locks = locks.locks();
    });
    audio.join();
    return counts;
}

TEST(RealTime, Vst3ProcessingThroughTheBundleAllocatesAndLocksNothing) {
    namespace v3 = veltrane::vst3;
    v3::test::Instance instance;
    instance.activate(48000.0, block_frames);
    v3::IAudioProcessor& processor = *instance.processor;

    // Up to the change list's reserved 1024 points per call: ramps on all
    // three parameters, points out of order, before the block and past it.
    std::vector<v3::test::ParamChanges> calls(6);
    std::size_t points = 0;
    for (std::size_t k = 0; k < calls.size(); ++k) {
        for (const std::uint32_t id : {gain_id, clip_amount_id, softness_id}) {
            std::vector<std::pair<v3::int32, v3::ParamValue>> ramp;
            for (v3::int32 s = 0; s < static_cast<v3::int32>(block_frames); s += 9 + static_cast<v3::int32>(k)) {
                ramp.emplace_back(s, ((s / 9 + static_cast<v3::int32>(k + id)) % 2 == 0) ? 0.2 : 0.8);
            }
            ramp.emplace_back(5, 0.5);
            ramp.emplace_back(-1, 0.4);
            ramp.emplace_back(static_cast<v3::int32>(block_frames) + 7, 0.6);
            points = std::max(points, ramp.size() * 3);
            calls[k].add(id, std::move(ramp));
        }
    }
    ASSERT_LE(points, v3::Vst3ParamChangeList::reserved_changes);
    std::deque<v3::test::StereoBlock> blocks;
    blocks.emplace_back(static_cast<v3::int32>(block_frames), false, 0.7f);
    blocks.emplace_back(static_cast<v3::int32>(block_frames), true, 0.7f);
    blocks.emplace_back(0, false, 0.7f); // a parameter-only call of 0 samples
    v3::test::StereoBlock& no_output = blocks.emplace_back(static_cast<v3::int32>(block_frames), false, 0.7f);
    no_output.data().numOutputs = 0;

    constexpr int rounds = 96; // the undrained scope ring fills after 32 blocks
    const AudioThreadCounts counts = on_audio_thread([&] {
        (void)processor.setProcessing(1);
        for (int b = 0; b < rounds; ++b) {
            v3::test::StereoBlock& block = blocks[static_cast<std::size_t>(b) % blocks.size()];
            block.data().inputParameterChanges = &calls[static_cast<std::size_t>(b) % calls.size()];
            (void)processor.process(block.data());
        }
        (void)processor.setProcessing(0);
    });
    EXPECT_EQ(counts.allocations, 0u);
    if (LockScope::available()) {
        EXPECT_EQ(counts.locks, 0u);
    }
    for (int c = 0; c < 2; ++c) {
        for (const float y : blocks[0].out(c)) {
            ASSERT_TRUE(std::isfinite(y) && std::fabs(y) <= 1.0f);
        }
    }

    // Past the reserved room the list grows once, on that call only; the grown
    // list is kept, and growing takes no lock.
    v3::test::ParamChanges many;
    std::vector<std::pair<v3::int32, v3::ParamValue>> dense;
    for (v3::int32 s = 0; s < static_cast<v3::int32>(v3::Vst3ParamChangeList::reserved_changes) + 1; ++s) {
        dense.emplace_back(s % static_cast<v3::int32>(block_frames), (s % 10) / 10.0);
    }
    many.add(gain_id, std::move(dense));
    blocks[0].data().inputParameterChanges = &many;
    const AudioThreadCounts growing = on_audio_thread([&] { (void)processor.process(blocks[0].data()); });
    const AudioThreadCounts grown = on_audio_thread([&] { (void)processor.process(blocks[0].data()); });
    EXPECT_GT(growing.allocations, 0u);
    EXPECT_EQ(grown.allocations, 0u);
    if (LockScope::available()) {
        EXPECT_EQ(growing.locks, 0u);
        EXPECT_EQ(grown.locks, 0u);
    }
}

// The counters themselves: a test that passes because nothing is counted proves nothing.
TEST(RealTime, CountersSeeTheModulesAllocationsAndLocks) {
    ClapTestHost host;
    const clap_plugin_t* p = host.plugin();
    const auto* state = static_cast<const clap_plugin_state_t*>(p->get_extension(p, CLAP_EXT_STATE));
    MemoryOStream saved;
    saved.bytes.reserve(4096);
    AllocationScope allocations;
    LockScope locks;
    ASSERT_TRUE(state->save(p, saved.stream())); // builds the document and writes a log line
    EXPECT_GT(allocations.allocations(), 0u);
    if (LockScope::available()) {
        EXPECT_GT(locks.locks(), 0u);
    }
}

} // namespace
} // namespace veltrane::test
