/*
 * Checks how the plug-in's state is saved and loaded through the VST3 component, using an
 * in-memory stream whose calls can be made to fail. Tests compare the saved JSON, the parameter
 * values the controller then reports and the lines the module logs. Others pin that a load either
 * applies fully or changes nothing, and that the controller's own state calls leave the
 * component's state alone. The last test carries a state from the module's CLAP entry into VST3
 * and back, adding and removing the 8 bytes that CLAP puts in front.
 */
#include "host/clap/clap_abi_events.h"
#include "host/clap/clap_abi_params.h"
#include "host/clap/clap_abi_state.h"
#include "host/vst3/vst3_test_host.h"

#include <gtest/gtest.h>

#include <string>

namespace veltrane::vst3::test {
namespace {

// Compared byte for byte with what a fresh instance saves, so key order, number format and the
// escaped quotes all count.
const std::string default_document =
    R"({"version":"0.0.2","params":{"clip_amount":{"f32":0.0},"gain":{"f32":0.0},"softness":{"f32":0.5}},)"
    R"("fields":{"editor-state":"{\"size\":{\"width\":260.0,\"height\":360.0}}"}})";

// Pastes `gain` in as raw JSON number text, in dB. The tests pin -6 dB to 0.375, 0 dB to 0.5 and
// 12 dB to 0.75, which is (dB + 24) / 48. The other two parameters are left out on purpose, so a
// load can show what happens to values the document does not mention.
std::string document_with_gain(const char* gain) {
    return std::string(R"({"version":"0.0.2","params":{"gain":{"f32":)") + gain +
           R"(}},"fields":{"editor-state":"{\"size\":{\"width\":260.0,\"height\":360.0}}"}})";
}

TEST(Vst3StateTest, AFreshInstanceSavesTheDefaultDocument) {
    // The log check below spells out 172, so a changed default document stops the test here first.
    ASSERT_EQ(default_document.size(), 172u);
    Instance instance;
    MemoryStream stream;
    // Made after the instance and before the save, so the text it returns starts with what
    // getState logs.
    const LogWatch log;
    ASSERT_EQ(instance.component->getState(&stream), kResultOk);
    EXPECT_EQ(stream.text(), default_document);
    EXPECT_NE(log.text().find("Saved state (172 bytes)"), std::string::npos) << log.text();
    EXPECT_EQ(instance.component->getState(nullptr), kInvalidArgument);
}

TEST(Vst3StateTest, TheDocumentIsWrittenAtTheStreamsPosition) {
    Instance instance;
    ASSERT_EQ(instance.controller->setParamNormalized(gain_id, 0.375), kResultOk);
    MemoryStream stream(std::string("host"));
    // Position 4 is just past "host": the save has to append there and leave the four bytes alone.
    stream.position = 4;
    ASSERT_EQ(instance.component->getState(&stream), kResultOk);
    EXPECT_EQ(stream.text().substr(0, 4), "host");
    EXPECT_NE(stream.text().find(R"("gain":{"f32":-6.0})"), std::string::npos) << stream.text();
}

TEST(Vst3StateTest, AWriteThatFailsOrFallsShortIsReported) {
    // A refused write returns an error, while a short one returns kResultOk with a count one byte
    // too low. The second case passes only if the plug-in compares the count with what it asked
    // for.
    for (const bool fail : {true, false}) {
        Instance instance;
        MemoryStream stream;
        (fail ? stream.fail_write : stream.short_write) = true;
        const LogWatch log;
        EXPECT_EQ(instance.component->getState(&stream), kResultFalse) << (fail ? "refused" : "short");
        EXPECT_EQ(log.text().find("Saved state"), std::string::npos);
    }
}

TEST(Vst3StateTest, LoadingReadsFromThePositionToTheEnd) {
    Instance instance;
    MemoryStream stream("leading bytes" + document_with_gain("12"));
    // "leading bytes" is 13 characters long, so the document starts exactly at the position.
    stream.position = 13;
    ASSERT_EQ(instance.controller->setParamNormalized(softness_id, 0.25), kResultOk);
    const LogWatch log;
    ASSERT_EQ(instance.component->setState(&stream), kResultOk);
    EXPECT_EQ(instance.controller->getParamNormalized(gain_id), 0.75);
    EXPECT_EQ(instance.controller->getParamNormalized(softness_id), 0.25) << "not in the document: kept";
    // The logged size covers the document alone; the 13 skipped bytes must not be counted.
    const std::string expected = "Loaded state (" + std::to_string(document_with_gain("12").size()) + " bytes)";
    EXPECT_NE(log.text().find(expected), std::string::npos) << log.text();
    EXPECT_EQ(instance.component->setState(nullptr), kInvalidArgument);
}

// Each case spoils one thing about a load that would otherwise set the gain to 0.75. A gain still
// at its default of 0.5 therefore shows that nothing was applied, not even in part.
TEST(Vst3StateTest, AFailingStreamOrDocumentChangesNothing) {
    struct Case {
        const char* what;
        std::string contents;
        void (*spoil)(MemoryStream&);
    };
    const std::string good = document_with_gain("12");
    const Case cases[] = {
        {"tell fails", good, [](MemoryStream& s) { s.fail_tell = true; }},
        {"seek to the end fails", good, [](MemoryStream& s) { s.fail_seek_end = true; }},
        {"seek back fails", good, [](MemoryStream& s) { s.fail_seek_set = true; }},
        {"read fails", good, [](MemoryStream& s) { s.fail_read = true; }},
        {"read falls short", good, [](MemoryStream& s) { s.short_read = true; }},
        {"position past the end", good, [](MemoryStream& s) { s.position = 1000; }},
        {"claims 1 GiB it does not hold", good, [](MemoryStream& s) { s.claimed_extra = int64{1} << 30; }},
        {"empty", "", [](MemoryStream&) {}},
        {"not a document", R"({"version":"0.0.2","params":{"gain":{"f32":12}}})", [](MemoryStream&) {}},
        {"trailing bytes", good + "x", [](MemoryStream&) {}},
    };
    for (const Case& c : cases) {
        // A new instance per case, so that a value let through by one case cannot affect the next.
        Instance instance;
        MemoryStream stream(c.contents);
        c.spoil(stream);
        EXPECT_EQ(instance.component->setState(&stream), kResultFalse) << c.what;
        EXPECT_EQ(instance.controller->getParamNormalized(gain_id), 0.5) << c.what;
    }
}

TEST(Vst3StateTest, ControllerStateIsEmptyAndKeptApartFromTheComponents) {
    Instance instance;
    MemoryStream saved;
    EXPECT_EQ(instance.controller->getState(&saved), kResultOk);
    EXPECT_TRUE(saved.bytes.empty());

    // A valid document that would move the gain to 0.75 if either controller call applied it. Both
    // must return kResultOk and still leave the stream at position 0.
    MemoryStream document(document_with_gain("12"));
    EXPECT_EQ(instance.controller->setState(&document), kResultOk);
    EXPECT_EQ(instance.controller->setComponentState(&document), kResultOk);
    EXPECT_EQ(instance.controller->getParamNormalized(gain_id), 0.5);
    EXPECT_EQ(document.position, 0) << "nothing read";
}

TEST(Vst3StateTest, LoadingWhileActiveAndProcessingSnapsToTheNewValue) {
    Instance instance;
    instance.activate();
    ASSERT_EQ(instance.processor->setProcessing(1), kResultOk);
    MemoryStream stream(document_with_gain("-24"));
    ASSERT_EQ(instance.component->setState(&stream), kResultOk);
    // In place, so the output overwrites the 0.5 input. At -24 dB the factor is about 0.063,
    // giving roughly 0.032, under the limit of 0.035; a ramp down from 0 dB would start near 0.5.
    StereoBlock block(8, true, 0.5f);
    ASSERT_EQ(instance.processor->process(block.data()), kResultOk);
    // -24 dB without a ramp: the very first sample is already attenuated by the full amount.
    EXPECT_LT(block.out(0)[0], 0.5f * 0.07f);
}

// CLAP side of the same module, just enough to set a value, save and load.
struct ClapSide {
    ClapSide() {
        const clap_plugin_entry_t* entry = vst3_module().clap_entry;
        EXPECT_TRUE(entry->init("veltrane.so"));
        auto* factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
        host.clap_version = CLAP_VERSION;
        host.name = "vst3-test";
        host.vendor = "";
        host.url = "";
        host.version = "1";
        host.get_extension = [](const clap_host_t*, const char*) -> const void* { return nullptr; };
        host.request_restart = [](const clap_host_t*) {};
        host.request_process = [](const clap_host_t*) {};
        host.request_callback = [](const clap_host_t*) {};
        plugin = factory->create_plugin(factory, &host, "org.veltrane.veltrane");
        EXPECT_TRUE(plugin->init(plugin));
        params = static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
        state = static_cast<const clap_plugin_state_t*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
    }
    // Runs before the members are destroyed, so `host`, whose address the plug-in was given, is
    // still there during destroy.
    ~ClapSide() { plugin->destroy(plugin); }

    // Sends one parameter event through flush, so no audio processing has to be started to change
    // a value.
    void set(clap_id id, double value) {
        clap_event_param_value_t event{};
        event.header = {sizeof(event), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
        event.param_id = id;
        // In CLAP, -1 in the note, port, channel and key fields is a wildcard: the value is meant
        // for the whole parameter, not for one voice.
        event.note_id = -1;
        event.port_index = -1;
        event.channel = -1;
        event.key = -1;
        event.value = value;
        // A list of exactly one event: the size is fixed at 1 and the getter ignores its index,
        // returning the event that ctx points to.
        const clap_input_events_t in = {
            &event, [](const clap_input_events_t*) -> uint32_t { return 1; },
            [](const clap_input_events_t* list, uint32_t) { return static_cast<const clap_event_header_t*>(list->ctx); }};
        params->flush(plugin, &in, nullptr);
    }

    std::string save() {
        std::string bytes;
        const clap_ostream_t out = {&bytes, [](const clap_ostream_t* s, const void* data, uint64_t size) -> int64_t {
                                        static_cast<std::string*>(s->ctx)->append(static_cast<const char*>(data), size);
                                        return static_cast<int64_t>(size);
                                    }};
        EXPECT_TRUE(state->save(plugin, &out));
        return bytes;
    }

    // Takes the bytes by value because the read callback eats them from the front. Once they are
    // used up it returns 0, which is how a CLAP stream signals its end.
    bool load(std::string bytes) {
        const clap_istream_t in = {&bytes, [](const clap_istream_t* s, void* data, uint64_t size) -> int64_t {
                                       auto& rest = *static_cast<std::string*>(s->ctx);
                                       const std::size_t n = std::min<std::size_t>(size, rest.size());
                                       std::memcpy(data, rest.data(), n);
                                       rest.erase(0, n);
                                       return static_cast<int64_t>(n);
                                   }};
        return state->load(plugin, &in);
    }

    double value(clap_id id) {
        // Starts outside the range of the values used here, so a get_value that succeeds without
        // writing is noticed.
        double v = -1.0;
        EXPECT_TRUE(params->get_value(plugin, id, &v));
        return v;
    }

    clap_host_t host{};
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
};

TEST(Vst3StateTest, StateCrossesBetweenTheFormatsOnceTheFramingIsRemoved) {
    ClapSide clap;
    clap.set(gain_id, 0.25);
    clap.set(softness_id, 0.75);
    const std::string framed = clap.save();
    ASSERT_GT(framed.size(), 8u);
    // The first of the 8 framing bytes holds the payload length. One byte is enough to compare
    // only while the document stays below 256 bytes.
    EXPECT_EQ(static_cast<unsigned char>(framed[0]), framed.size() - 8);

    Instance instance;
    MemoryStream stream(framed.substr(8));
    ASSERT_EQ(instance.component->setState(&stream), kResultOk);
    EXPECT_EQ(instance.controller->getParamNormalized(gain_id), 0.25);
    EXPECT_EQ(instance.controller->getParamNormalized(softness_id), 0.75);

    ASSERT_EQ(instance.controller->setParamNormalized(clip_amount_id, 0.5), kResultOk);
    MemoryStream saved;
    ASSERT_EQ(instance.component->getState(&saved), kResultOk);
    // Rebuilds the framing by hand: the length in the first byte and seven zeros after it, so this
    // too relies on a document shorter than 256 bytes.
    std::string back(8, '\0');
    back[0] = static_cast<char>(saved.bytes.size());
    back += saved.text();
    ASSERT_TRUE(clap.load(back));
    EXPECT_EQ(clap.value(clip_amount_id), 0.5);
    // Set on the CLAP side at the start, so it has survived the trip through VST3 and back.
    EXPECT_EQ(clap.value(gain_id), 0.25);
}

} // namespace
} // namespace veltrane::vst3::test
