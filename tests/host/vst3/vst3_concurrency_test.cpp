#include "host/vst3/vst3_test_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace veltrane::vst3::test {
namespace {

// The host's two threads at once: automation arriving with process calls on the audio thread
// while the main thread reads values (running the queued notices), saves and loads state.
TEST(Vst3ProcessConcurrencyTest, AutomationOnTheAudioThreadWhileTheMainThreadReadsSavesAndLoads) {
    Instance instance;
    instance.activate(48000.0, 256);
    constexpr int blocks = 300;
    std::atomic<bool> done{false};

    std::thread audio([&] {
        StereoBlock block(256, true);
        instance.processor->setProcessing(1);
        for (int i = 0; i < blocks; ++i) {
            ParamChanges changes;
            changes.add(gain_id, {{0, (i % 10) / 10.0}, {128, (i % 7) / 7.0}});
            changes.add(softness_id, {{64, (i % 5) / 5.0}});
            block.data().inputParameterChanges = &changes;
            EXPECT_EQ(instance.processor->process(block.data()), kResultOk);
        }
        instance.processor->setProcessing(0);
        done = true;
    });

    MemoryStream document;
    ASSERT_EQ(instance.component->getState(&document), kResultOk);
    while (!done) {
        const double gain = instance.controller->getParamNormalized(gain_id);
        EXPECT_GE(gain, 0.0);
        EXPECT_LE(gain, 1.0);
        MemoryStream saved;
        EXPECT_EQ(instance.component->getState(&saved), kResultOk);
        document.position = 0;
        EXPECT_EQ(instance.component->setState(&document), kResultOk);
    }
    audio.join();
}

} // namespace
} // namespace veltrane::vst3::test
