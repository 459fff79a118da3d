// One LV2 instance with the threads of a real session: the audio thread running
// blocks with control values that change (NaN and out-of-range ones among them),
// an editor thread draining the scope ring and reading values as the UI does
// through instance access, and the main thread saving and restoring states
// while the audio thread is held, as LV2 keeps state apart from run. Run under
// ThreadSanitizer in CI.

#if defined(VELTRANE_LV2_BUNDLE)

#include "host/lv2/lv2_instance.h"
#include "host/lv2/lv2_test_host.h"
#include "support/audio_gate.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <thread>
#include <vector>

namespace veltrane::test {
namespace {

constexpr std::uint32_t max_block = 512;

TEST(Lv2Concurrency, RunWhileTheEditorDrainsAndTheHostSavesAndRestores) {
    Lv2Instance instance(48000.0f, lv2_urid_map());
    std::array<float, 3> controls{0.0f, 0.0f, 50.0f};
    std::array<std::vector<float>, 2> in{std::vector<float>(max_block), std::vector<float>(max_block)};
    std::array<std::vector<float>, 2> out{std::vector<float>(max_block), std::vector<float>(max_block)};
    for (std::uint32_t c = 0; c < 2; ++c) {
        instance.connect_port(c, in[c].data());
        instance.connect_port(c + 2, out[c].data());
    }
    for (std::uint32_t i = 0; i < 3; ++i) {
        instance.connect_port(4 + i, &controls[i]);
    }
    instance.activate();

    AudioGate gate;
    std::atomic<bool> done{false};
    std::atomic<int> bad_samples{0};
    std::atomic<int> blocks{0};
    std::atomic<std::size_t> drained{0};

    std::thread audio([&] {
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        while (!done.load()) {
            gate.checkpoint();
            const std::uint32_t frames = rng() % (max_block + 1);
            const float level = unit(rng) * 8.0f - 4.0f;
            for (auto& channel : in) {
                std::fill(channel.begin(), channel.end(), level);
            }
            // Hosts write control ports on the audio thread, between blocks.
            switch (rng() % 6) {
            case 0: controls[0] = std::numeric_limits<float>::quiet_NaN(); break;
            case 1: controls[1] = unit(rng) * 100.0f - 50.0f; break;
            default: controls[rng() % 3] = unit(rng) * 48.0f - 24.0f; break;
            }
            instance.run(frames);
            for (const auto& channel : out) {
                for (std::uint32_t i = 0; i < frames; ++i) {
                    // The highest clip amount, 0 dB, makes a ceiling of exactly 1.
                    if (!(std::fabs(channel[i]) <= 1.0f)) {
                        bad_samples.fetch_add(1);
                    }
                }
            }
            blocks.fetch_add(1);
        }
    });

    std::thread editor([&] {
        const ScopeConsumer consumer = instance.core().scope_consumer();
        std::vector<ScopeFrame> history;
        while (!done.load()) {
            consumer.drain_into(history);
            drained.store(history.size());
            for (const ParamListEntry& e : instance.core().params().param_list()) {
                (void)e.param->current_value();
            }
            std::this_thread::yield();
        }
    });

    struct Store {
        std::string value;
    };
    for (int round = 0; round < 200; ++round) {
        gate.hold();
        Store saved;
        ASSERT_EQ(instance.save(
                      [](LV2_State_Handle h, uint32_t, const void* v, size_t size, uint32_t, uint32_t) {
                          static_cast<Store*>(h)->value.assign(static_cast<const char*>(v), size);
                          return LV2_STATE_SUCCESS;
                      },
                      &saved),
                  LV2_STATE_SUCCESS);
        ASSERT_EQ(instance.restore(
                      [](LV2_State_Handle h, uint32_t, size_t* size, uint32_t* type, uint32_t* flags) -> const void* {
                          const auto& s = *static_cast<const Store*>(h);
                          *size = s.value.size();
                          *type = lv2_urid("http://lv2plug.in/ns/ext/atom#String");
                          *flags = 0;
                          return s.value.data();
                      },
                      &saved),
                  LV2_STATE_SUCCESS);
        gate.release();
        std::this_thread::yield();
    }
    while (blocks.load() < 400) {
        std::this_thread::yield();
    }
    done.store(true);
    audio.join();
    editor.join();
    instance.deactivate();
    EXPECT_EQ(bad_samples.load(), 0);
    EXPECT_GT(drained.load(), 0u);
}

} // namespace
} // namespace veltrane::test

#endif
