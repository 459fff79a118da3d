// The threads of a real session at once, on one instance: the audio thread
// processing random blocks with random parameter events, the main thread
// saving and loading states, queueing edits, running tasks and (while the
// audio thread is held, as CLAP never flushes during processing) flushing, and
// the editor's thread draining the scope ring and applying knob edits. Run under ThreadSanitizer in CI.

#include "host/clap/clap_instance.h"
#include "host/clap/clap_test_host.h"
#include "support/audio_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace veltrane::test {
namespace {

constexpr std::uint32_t param_ids[] = {3165055, 858542119, 1319065985};
constexpr std::uint32_t max_block = 512;
// The highest clip amount is 0 dB: a ceiling of exactly 1, which holds even
// while a state load snaps the smoothers in the middle of a ramp.
constexpr float ceiling = 1.0f;

std::string document_with(float gain, float clip_amount, float softness, float width) {
    auto n = [](float v) { return std::to_string(v); };
    return R"({"version":"0.0.2","params":{"clip_amount":{"f32":)" + n(clip_amount) + R"(},"gain":{"f32":)" + n(gain) +
           R"(},"softness":{"f32":)" + n(softness) + R"(}},"fields":{"editor-state":"{\"size\":{\"width\":)" +
           n(width) + R"(,\"height\":360.0}}"}})";
}

TEST(ClapConcurrency, AudioMainAndEditorThreadsTogether) {
    ClapTestHost host(ClapTestHost::Where::in_process);
    const clap_plugin_t* p = host.plugin();
    ClapInstance& instance = *ClapInstance::from(p);
    const auto* params = static_cast<const clap_plugin_params_t*>(p->get_extension(p, CLAP_EXT_PARAMS));
    const auto* state = static_cast<const clap_plugin_state_t*>(p->get_extension(p, CLAP_EXT_STATE));
    ASSERT_TRUE(host.activate(48000.0, max_block));
    // Every thread is "not the main thread" to the plug-in, so each notice goes
    // through the task queue and on_main_thread below.
    host.main_thread_answer = false;

    AudioGate gate;
    std::atomic<bool> done{false};
    std::atomic<int> bad_samples{0};
    std::atomic<int> audio_blocks{0};
    std::atomic<std::size_t> drained{0};

    std::thread audio([&] {
        std::mt19937 rng(1);
        std::uniform_int_distribution<std::uint32_t> frames_of(0, max_block);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        if (!p->start_processing(p)) {
            bad_samples.fetch_add(1);
        }
        while (!done.load()) {
            gate.checkpoint();
            const std::uint32_t frames = frames_of(rng);
            StereoProcess block(frames, static_cast<float>(unit(rng) * 8.0 - 4.0), rng() % 2 == 0);
            EventList events;
            std::uint32_t t = 0;
            while (frames > 0 && rng() % 4 != 0) {
                t = std::min<std::uint32_t>(frames - 1, t + rng() % 64);
                const std::uint32_t id = param_ids[rng() % 3];
                if (rng() % 5 == 0) {
                    events.param_mod(t, id, unit(rng) - 0.5);
                } else {
                    events.param_value(t, id, unit(rng));
                }
            }
            OutputRecorder out;
            block.process().in_events = events.list();
            block.process().out_events = out.list();
            if (p->process(p, &block.process()) == CLAP_PROCESS_ERROR) {
                bad_samples.fetch_add(1);
            }
            for (int c = 0; c < 2; ++c) {
                for (const float y : block.out(c)) {
                    if (!std::isfinite(y) || std::fabs(y) > ceiling) {
                        bad_samples.fetch_add(1);
                    }
                }
            }
            audio_blocks.fetch_add(1);
        }
        p->stop_processing(p);
    });

    std::thread editor([&] {
        ScopeConsumer consumer = instance.core().scope_consumer();
        std::vector<ScopeFrame> history;
        std::mt19937 rng(2);
        while (!done.load()) {
            const std::size_t before = history.size();
            consumer.drain_into(history);
            drained.fetch_add(history.size() - before);
            if (history.size() > 8192) {
                history.erase(history.begin(), history.end() - 8192);
            }
            // A knob drag from the editor, its value applied here while the
            // audio thread may be in the middle of a block.
            const std::uint32_t id = param_ids[rng() % 3];
            instance.edit_from_editor({ParamEditEvent::Kind::begin_gesture, id, 0.0});
            instance.edit_from_editor({ParamEditEvent::Kind::set_value, id, (rng() % 100) / 100.0});
            instance.edit_from_editor({ParamEditEvent::Kind::end_gesture, id, 0.0});
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });

    std::mt19937 rng(3);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int iterations = 0;
    for (; iterations < 400 && std::chrono::steady_clock::now() < deadline; ++iterations) {
        MemoryOStream saved;
        EXPECT_TRUE(state->save(p, saved.stream()));
        const std::vector<std::uint8_t> document =
            rng() % 2 == 0 ? saved.bytes
                           : clap_framed(document_with(static_cast<float>(rng() % 49) - 24.0f,
                                                       -static_cast<float>(rng() % 25),
                                                       static_cast<float>(rng() % 101) / 100.0f,
                                                       static_cast<float>(200 + rng() % 300)));
        MemoryIStream in(document);
        EXPECT_TRUE(state->load(p, in.stream()));

        double value = 0.0;
        char text[32];
        EXPECT_TRUE(params->get_value(p, param_ids[rng() % 3], &value));
        EXPECT_TRUE(params->value_to_text(p, param_ids[0], value, text, sizeof(text)));
        instance.queue_edit({ParamEditEvent::Kind::set_value, param_ids[rng() % 3], (rng() % 100) / 100.0});

        if (iterations % 8 == 0) {
            gate.hold();
            EventList events;
            events.param_value(0, param_ids[rng() % 3], (rng() % 100) / 100.0);
            OutputRecorder out;
            params->flush(p, events.list(), out.list());
            gate.release();
        }
        p->on_main_thread(p);
    }
    // Let the audio thread run a little past the main thread's last load.
    while (audio_blocks.load() < 50) {
        std::this_thread::yield();
    }
    done.store(true);
    audio.join();
    editor.join();
    p->on_main_thread(p);

    EXPECT_GT(iterations, 10);
    EXPECT_GT(drained.load(), 0u);
    EXPECT_EQ(bad_samples.load(), 0);
}

// With the producer held back so the ring can never overflow, every frame the
// audio thread publishes reaches the editor exactly once and in order.
TEST(ClapConcurrency, ScopeFramesArriveOnceAndInOrder) {
    ClapTestHost host(ClapTestHost::Where::in_process);
    const clap_plugin_t* p = host.plugin();
    ClapInstance& instance = *ClapInstance::from(p);
    ASSERT_TRUE(host.activate(48000.0, max_block));
    host.main_thread_answer = false;

    // At the defaults the gain is exactly 1, so each pre-clip value is the
    // input sample itself: a frame counter scaled by a power of two.
    constexpr float step = 1.0f / 1048576.0f;
    constexpr std::size_t total = 200000;
    const std::size_t capacity = Veltrane::scope_capacity;
    std::atomic<std::size_t> consumed{0};
    std::atomic<bool> produced_all{false};

    std::thread audio([&] {
        std::mt19937 rng(4);
        std::size_t produced = 0;
        (void)p->start_processing(p);
        while (produced < total) {
            const auto frames = static_cast<std::uint32_t>(std::min<std::size_t>(1 + rng() % max_block, total - produced));
            while (produced + frames > consumed.load() + capacity) {
                std::this_thread::yield();
            }
            StereoProcess block(frames, 0.0f, rng() % 2 == 0);
            for (std::uint32_t i = 0; i < frames; ++i) {
                const float x = static_cast<float>(produced + i) * step;
                block.process().audio_inputs->data32[0][i] = x;
                block.process().audio_inputs->data32[1][i] = -x;
            }
            (void)p->process(p, &block.process());
            produced += frames;
        }
        p->stop_processing(p);
        produced_all.store(true);
    });

    ScopeConsumer consumer = instance.core().scope_consumer();
    std::vector<ScopeFrame> history;
    std::size_t next = 0;
    std::size_t out_of_order = 0;
    for (;;) {
        const bool last_round = produced_all.load();
        history.clear();
        consumer.drain_into(history);
        for (const ScopeFrame& f : history) {
            if (f.pre_clip != static_cast<float>(next) * step) {
                ++out_of_order;
            }
            ++next;
        }
        consumed.store(next);
        if (last_round) {
            break;
        }
        std::this_thread::yield();
    }
    audio.join();
    EXPECT_EQ(next, total);
    EXPECT_EQ(out_of_order, 0u);
}

} // namespace
} // namespace veltrane::test
