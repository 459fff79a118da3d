/*
 * Drives the plug-in's state extension through a small test host and compares what it saves and
 * loads with JSON documents framed by an 8-byte length. The fixture creates one plug-in instance
 * per test, sets parameters through flush, and reads them back either normalized through get_value
 * or as plain values in the saved text. Bad input has to leave the saved state as it was, while
 * out-of-range values are limited and the load still succeeds. The last test loads during
 * processing and checks the audio.
 */
#include "host/clap/clap_test_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace veltrane::test {
namespace {

constexpr std::uint32_t gain_id = 3165055;
constexpr std::uint32_t clip_id = 858542119;
constexpr std::uint32_t softness_id = 1319065985;

const std::string default_document =
    R"({"version":"0.0.2","params":{"clip_amount":{"f32":0.0},"gain":{"f32":0.0},"softness":{"f32":0.5}},)"
    R"("fields":{"editor-state":"{\"size\":{\"width\":260.0,\"height\":360.0}}"}})";

class ClapState : public ::testing::Test {
protected:
    // Cuts off the 8-byte length prefix, so callers search and compare the JSON text alone.
    std::string save() {
        MemoryOStream out;
        EXPECT_TRUE(state->save(p, out.stream()));
        EXPECT_GE(out.bytes.size(), 8u);
        return std::string(out.bytes.begin() + 8, out.bytes.end());
    }
    bool load(std::vector<std::uint8_t> bytes, std::size_t max_read = SIZE_MAX) {
        MemoryIStream in(std::move(bytes), max_read);
        return state->load(p, in.stream());
    }
    double value(std::uint32_t id) {
        // -1 lies outside the normalized values expected here, so a get_value that writes nothing
        // fails the comparison.
        double v = -1;
        params->get_value(p, id, &v);
        return v;
    }
    // Sends one event at time 0 through flush, so the new value can be read or saved without a
    // process call.
    void set(std::uint32_t id, double v) {
        EventList events;
        events.param_value(0, id, v);
        params->flush(p, events.list(), nullptr);
    }

    // Must be declared before the pointers below, since members are initialized in declaration
    // order and all three are obtained from it.
    ClapTestHost host;
    const clap_plugin_t* p = host.plugin();
    const clap_plugin_state_t* state = host.extension<clap_plugin_state_t>("clap.state");
    const clap_plugin_params_t* params = host.extension<clap_plugin_params_t>("clap.params");
};

TEST_F(ClapState, DefaultStateIsTheFramedDocument) {
    // Pins the literal's length, on which the 180 bytes and the logged 172 below depend.
    ASSERT_EQ(default_document.size(), 172u);
    MemoryOStream out;
    ASSERT_TRUE(state->save(p, out.stream()));
    EXPECT_EQ(out.bytes, clap_framed(default_document));
    EXPECT_EQ(out.bytes.size(), 180u);
    EXPECT_NE(module_log().find("Saved state (172 bytes)"), std::string::npos);
}

TEST_F(ClapState, SavesPlainBaseValues) {
    set(gain_id, 0.375);
    set(softness_id, 0.25);
    const std::string doc = save();
    // Gain spans 48 dB from -24, so 0.375 is saved as 0.375 * 48 - 24 = -6.
    EXPECT_NE(doc.find(R"("gain":{"f32":-6.0})"), std::string::npos) << doc;
    EXPECT_NE(doc.find(R"("softness":{"f32":0.25})"), std::string::npos) << doc;
}

TEST_F(ClapState, RoundTripsThroughAnotherInstance) {
    set(gain_id, 0.75);
    set(clip_id, 0.5);
    MemoryOStream out;
    ASSERT_TRUE(state->save(p, out.stream()));
    ClapTestHost other;
    MemoryIStream in(out.bytes, 3); // a stream that hands out a few bytes at a time
    ASSERT_TRUE(other.extension<clap_plugin_state_t>("clap.state")->load(other.plugin(), in.stream()));
    double v = 0;
    other.extension<clap_plugin_params_t>("clap.params")->get_value(other.plugin(), gain_id, &v);
    EXPECT_EQ(v, 0.75);
    // The load must tell the host that values changed, or the host would go on showing the old
    // ones.
    EXPECT_GT(other.rescans.load(), 0);
    EXPECT_NE(module_log().find("Loaded state (" + std::to_string(out.bytes.size() - 8) + " bytes)"), std::string::npos);
}

TEST_F(ClapState, PartialDocumentsChangeOnlyWhatTheyName) {
    set(softness_id, 0.25);
    // Neither the other version number nor the unknown parameter fails the load. Gain 12 is read
    // back as (12 + 24) / 48 = 0.75.
    ASSERT_TRUE(load(clap_framed(R"({"version":"9.9.9","params":{"gain":{"f32":12},"drive":{"f32":1.0},)"
                                 R"("clip_amount":{"i32":3}},"fields":{"other":"x"}})")));
    EXPECT_EQ(value(gain_id), 0.75);
    EXPECT_EQ(value(clip_id), 1.0);
    // Softness is not named, so it keeps 0.25 and does not return to its default of 0.5.
    EXPECT_EQ(value(softness_id), 0.25);
    EXPECT_NE(module_log().find("Unknown serialized field name: other (this may not be accurate when using nested "
                                "param structs)"),
              std::string::npos);
}

TEST_F(ClapState, BadInputLeavesTheInstanceUnchanged) {
    set(gain_id, 0.25);
    const std::string before = save();
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<std::uint8_t> short_stream = clap_framed(default_document);
    short_stream[0] = 200; // says 200, holds 172
    std::vector<std::uint8_t> huge = clap_framed(default_document);
    // This is the top byte of the little-endian length, which becomes 0x7F000000000000AC, far more
    // than could be allocated.
    huge[7] = 0x7F;
    // The trailing "x" is counted in its prefix, so the JSON parser has to reject it, not the
    // length check. Leaving out "fields" altogether is refused, unlike leaving out single
    // parameters.
    const Case cases[] = {
        {"empty stream", {}},
        {"short prefix", {172, 0, 0}},
        {"prefix longer than the stream", short_stream},
        {"absurd prefix", huge},
        {"not JSON", clap_framed("{\"version\":")},
        {"missing fields", clap_framed(R"({"version":"0.0.2","params":{"gain":{"f32":3.0}}})")},
        {"null value", clap_framed(R"({"version":"0.0.2","params":{"gain":{"f32":null}},"fields":{}})")},
        {"trailing bytes", clap_framed(default_document + "x")},
        {"empty document", clap_framed("")},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(load(c.bytes)) << c.what;
        EXPECT_EQ(save(), before) << c.what;
    }
}

TEST_F(ClapState, DamagedValuesAndSizesAreLimited) {
    ASSERT_TRUE(load(clap_framed(
        R"({"version":"0.0.2","params":{"clip_amount":{"f32":1e6},"gain":{"f32":-1e30},"softness":{"f32":7}},)"
        R"("fields":{"editor-state":"{\"size\":{\"width\":1e9,\"height\":300.0}}"}})")));
    EXPECT_EQ(value(clip_id), 1.0);
    EXPECT_EQ(value(gain_id), 0.0);
    EXPECT_EQ(value(softness_id), 1.0);
    // The width alone is out of range, yet the height of 300 is dropped with it and the default
    // pair stays.
    EXPECT_NE(save().find(R"(\"width\":260.0,\"height\":360.0)"), std::string::npos) << "unusable size ignored";

    ASSERT_TRUE(load(clap_framed(R"({"version":"0.0.2","params":{},"fields":{"editor-state":)"
                                 R"("{\"size\":{\"width\":400.0,\"height\":300.0}}"}})")));
    EXPECT_NE(save().find(R"(\"width\":400.0,\"height\":300.0)"), std::string::npos);
}

TEST_F(ClapState, FailingWriteFailsTheSave) {
    MemoryOStream out;
    // The first write succeeds and the second fails. The stream takes only part of larger writes,
    // so a whole save cannot fit into one.
    out.fail_after_writes = 1;
    EXPECT_FALSE(state->save(p, out.stream()));
    EXPECT_FALSE(state->save(p, nullptr));
}

TEST_F(ClapState, LoadWhileProcessingJumpsWithoutARamp) {
    ASSERT_TRUE(host.activate(48000.0));
    ASSERT_TRUE(p->start_processing(p));
    ASSERT_TRUE(load(clap_framed(R"({"version":"0.0.2","params":{"gain":{"f32":6.0},"softness":{"f32":0.0}},)"
                                 R"("fields":{}})")));
    StereoProcess block(4, 0.01f, false);
    p->process(p, &block.process());
    // 6 dB is a factor of 10^(6/20) = 10^0.3, about 1.995, and must already apply to the first
    // frame.
    EXPECT_NEAR(block.out(0)[0], 0.01f * std::pow(10.0f, 0.3f), 1e-6f);
    // With constant input, a gain ramp would make frames 0 and 3 differ.
    EXPECT_EQ(block.out(0)[0], block.out(0)[3]);
    // CLAP wants processing stopped before deactivation, and deactivation before the fixture
    // destroys the plug-in.
    p->stop_processing(p);
    p->deactivate(p);
}

} // namespace
} // namespace veltrane::test
