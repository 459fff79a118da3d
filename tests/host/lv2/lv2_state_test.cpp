// State through the LV2 state interface and through lilv's own state
// machinery: the same JSON document as CLAP and VST3, in both directions, and
// documents that do not read leave the instance as it was.

#if defined(VELTRANE_LV2_BUNDLE)

#include "clip_curve.h"
#include "host/clap/clap_abi_params.h"
#include "host/clap/clap_test_host.h"
#include "host/lv2/lv2_test_host.h"
#include "host/param_table.h"

#include <lv2/atom/atom.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace veltrane::test {
namespace {

// More than the 480 frames that a 10 ms ramp takes at 48 kHz, so the last frame of such a block
// shows the final value.
constexpr std::uint32_t settle_frames = 1024;

// Softness is a fraction here and in the document, but a percentage on the control port: 25 on the
// port is 0.25 here.
float expected(float input, float gain_db, float clip_db, float softness) {
    return clip_sample(input * decibels_to_gain(gain_db), decibels_to_gain(clip_db), softness);
}

// The output a settled instance gives for `input`.
float settled_output(Lv2TestInstance& lv2, float input) {
    // The run also makes the instance read its ports, so this call is what applies a port change
    // made just before it. The ramp plays out within the block, and only the last frame is
    // returned.
    lv2.run(settle_frames, input);
    return lv2.out(0)[settle_frames - 1];
}

// What the module logs while `action` runs.
template <typename Action>
std::string logged_during(Action action) {
    // The module log accumulates across calls, so remembering its length and cutting there leaves
    // just what the action added.
    const std::size_t before = module_log().size();
    action();
    return module_log().substr(before);
}

// CLAP's stream has 8 bytes ahead of the JSON. They are dropped here so that the rest can be
// compared with the LV2 document byte for byte.
std::string clap_document(ClapTestHost& host) {
    MemoryOStream out;
    EXPECT_TRUE(host.extension<clap_plugin_state_t>(CLAP_EXT_STATE)->save(host.plugin(), out.stream()));
    return std::string(out.bytes.begin() + 8, out.bytes.end());
}

TEST(Lv2State, SavesTheDocumentClapSavesAsOneAtomString) {
    ClapTestHost clap;
    Lv2TestInstance lv2;
    const std::optional<Lv2TestInstance::Stored> stored = lv2.save();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->key, lv2_urid("https://veltrane.org/plugins/veltrane#state"));
    EXPECT_EQ(stored->type, lv2_urid(LV2_ATOM__String));
    EXPECT_EQ(stored->flags, static_cast<std::uint32_t>(LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE));
    EXPECT_EQ(stored->value.size(), 173u) << "the 172-byte default document and its NUL";
    // The stored size counts the terminating NUL, which CLAP's document lacks, so it is appended
    // before comparing.
    EXPECT_EQ(stored->value, clap_document(clap) + '\0');

    // Units differ between port and document: gain stays in dB, while 25 % softness is saved as
    // 0.25. The short run after activation lets the instance read the ports before the save.
    lv2.control(Lv2TestInstance::gain) = -6.0f;
    lv2.control(Lv2TestInstance::softness) = 25.0f;
    lv2.activate();
    lv2.run(16, 0.0f);
    const std::string document = lv2.save_document();
    EXPECT_NE(document.find(R"("gain":{"f32":-6.0})"), std::string::npos) << document;
    EXPECT_NE(document.find(R"("softness":{"f32":0.25})"), std::string::npos) << document;
    // The logged size leaves out the NUL: 172 here against the 173 bytes stored for the default
    // document.
    EXPECT_NE(module_log().find("Saved state (172 bytes)"), std::string::npos);
}

// A document saved through CLAP loads through LV2 and wins over the host's
// unchanged control ports; LV2's document loads through CLAP.
TEST(Lv2State, ClapAndLv2ReadEachOthersDocuments) {
    ClapTestHost clap;
    EventList events;
    // CLAP values are normalized over the range: 0.625 * 48 - 24 = +6 dB for gain, and 0.75 * 24 -
    // 24 = -6 dB for the clip amount.
    events.param_value(0, param_id_hash("gain"), 0.625);       // +6 dB
    events.param_value(0, param_id_hash("clip_amount"), 0.75); // -6 dB
    events.param_value(0, param_id_hash("softness"), 0.25);
    clap.extension<clap_plugin_params_t>(CLAP_EXT_PARAMS)->flush(clap.plugin(), events.list(), nullptr);
    const std::string from_clap = clap_document(clap);

    // The two orders differ in what could undo the restore: activation, which takes up the port
    // values, or the next run of an instance that has already read its ports.
    for (const bool restore_before_activation : {true, false}) {
        SCOPED_TRACE(restore_before_activation ? "restored before activation" : "restored while active");
        Lv2TestInstance lv2;
        if (!restore_before_activation) {
            lv2.activate();
            lv2.run(64, 0.5f);
        }
        ASSERT_EQ(lv2.restore(from_clap + '\0'), LV2_STATE_SUCCESS);
        if (restore_before_activation) {
            lv2.activate();
        }
        // The ports still hold 0 dB, 0 dB and 50 %. Reading them again must not count as a change,
        // or the defaults would replace the restored values.
        EXPECT_EQ(settled_output(lv2, 0.5f), expected(0.5f, 6.0f, -6.0f, 0.25f));
        EXPECT_EQ(lv2.save_document(), from_clap);

        // Only gain changes, so the clip amount and softness must still come from the document: -6
        // dB and 0.25.
        lv2.control(Lv2TestInstance::gain) = -3.0f;
        EXPECT_EQ(settled_output(lv2, 0.5f), expected(0.5f, -3.0f, -6.0f, 0.25f))
            << "a port the host changes after the restore applies again";
    }

    Lv2TestInstance lv2;
    lv2.control(Lv2TestInstance::gain) = 12.0f;
    lv2.control(Lv2TestInstance::softness) = 75.0f;
    lv2.activate();
    lv2.run(16, 0.0f);
    ClapTestHost reader;
    // The LV2 document is bare JSON, so clap_framed prepares it for CLAP's stream, which has bytes
    // ahead of the text.
    MemoryIStream in(clap_framed(lv2.save_document()));
    ASSERT_TRUE(reader.extension<clap_plugin_state_t>(CLAP_EXT_STATE)->load(reader.plugin(), in.stream()));
    const auto* params = reader.extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    double value = 0.0;
    ASSERT_TRUE(params->get_value(reader.plugin(), param_id_hash("gain"), &value));
    // Normalized again: (12 + 24) / 48 = 0.75 for gain. Softness of 75 % gives the same number by
    // its own scale.
    EXPECT_EQ(value, 0.75);
    ASSERT_TRUE(params->get_value(reader.plugin(), param_id_hash("softness"), &value));
    EXPECT_EQ(value, 0.75);
}

TEST(Lv2State, DocumentsThatDoNotReadChangeNothing) {
    // Names gain alone; the check at the end of the test shows that the clip amount and softness
    // then have their defaults, 0 dB and 0.5.
    const std::string good =
        R"({"version":"0.0.2","params":{"gain":{"f32":12.0}},"fields":{}})";
    struct Case {
        const char* name;
        std::string value;
        LV2_URID type;
        LV2_State_Status status;
    };
    // Each row breaks one thing. The one without "fields" is well-formed JSON and still refused,
    // and the last is the complete document under the wrong atom type, which is reported as a bad
    // type and not as an unknown error.
    const Case cases[] = {
        {"empty", std::string(1, '\0'), lv2_urid(LV2_ATOM__String), LV2_STATE_ERR_UNKNOWN},
        {"cut short", good.substr(0, 40), lv2_urid(LV2_ATOM__String), LV2_STATE_ERR_UNKNOWN},
        {"no fields", R"({"version":"0.0.2","params":{"gain":{"f32":12.0}}})", lv2_urid(LV2_ATOM__String),
         LV2_STATE_ERR_UNKNOWN},
        {"trailing bytes", good + "x", lv2_urid(LV2_ATOM__String), LV2_STATE_ERR_UNKNOWN},
        {"not a string", good, lv2_urid(LV2_ATOM__Chunk), LV2_STATE_ERR_BAD_TYPE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lv2TestInstance lv2;
        // Neither the default 0 dB nor the 12 dB of the document, so a reset to defaults and a
        // partly applied document would both change the output.
        lv2.control(Lv2TestInstance::gain) = -6.0f;
        lv2.activate();
        const float before = settled_output(lv2, 0.5f);
        const std::string document_before = lv2.save_document();
        const std::string log = logged_during([&] { EXPECT_EQ(lv2.restore(c.value, c.type), c.status); });
        EXPECT_NE(log.find("[veltrane warn] The restored LV2 state"), std::string::npos) << log;
        EXPECT_NE(log.find("nothing changed"), std::string::npos) << log;
        EXPECT_EQ(settled_output(lv2, 0.5f), before);
        EXPECT_EQ(lv2.save_document(), document_before);
    }

    Lv2TestInstance lv2;
    // Passed without a terminating NUL, unlike the CLAP document restored earlier, so both forms
    // have to load. This also proves that the cases above fail for their defects and not for the
    // document they are built from.
    ASSERT_EQ(lv2.restore(good), LV2_STATE_SUCCESS) << "the same document, whole, loads";
    lv2.activate();
    EXPECT_EQ(settled_output(lv2, 0.5f), expected(0.5f, 12.0f, 0.0f, 0.5f));
}

// Hosts restore states that hold port values only (jalv at every start): that is
// no fault, so nothing changes and nothing is logged above debug level.
TEST(Lv2State, APortOnlyRestoreChangesNothingQuietly) {
    for (const bool active : {false, true}) {
        SCOPED_TRACE(active ? "while active" : "before activation");
        Lv2TestInstance lv2;
        lv2.control(Lv2TestInstance::gain) = 6.0f;
        if (active) {
            lv2.activate();
            lv2.run(16, 0.0f);
        }
        const std::string document_before = lv2.save_document();
        const std::string log = logged_during([&] { EXPECT_EQ(lv2.restore_ports_only(), LV2_STATE_SUCCESS); });
        for (const char* level : {"[veltrane error]", "[veltrane warn]", "[veltrane info]"}) {
            EXPECT_EQ(log.find(level), std::string::npos) << log;
        }
        EXPECT_EQ(lv2.save_document(), document_before);
        lv2.activate();
        // The port's 6 dB must still apply. After a restore that brings a document, unchanged
        // ports give way to it; one without a document must not have that effect.
        EXPECT_EQ(settled_output(lv2, 0.5f), expected(0.5f, 6.0f, 0.0f, 0.5f));
    }
}

// Without urid:map the plug-in has no key to keep its document under: its state
// interface saves and restores nothing, says so once at info level, and the
// instance keeps what its ports say.
TEST(Lv2State, WithoutAUridMapSavesAndRestoresNothingAndSaysSoOnce) {
    // The last argument leaves out urid:map.
    Lv2TestInstance lv2(48000.0, 4096, false);
    lv2.control(Lv2TestInstance::clip_amount) = -6.0f;
    lv2.activate();
    const std::string log = logged_during([&] {
        // Two rounds of save and restore make four occasions for the message, which may appear
        // only once. The restore reports success although the document is ignored, so a host does
        // not take this for a failure.
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(lv2.save(), std::nullopt) << "nothing stored";
            EXPECT_EQ(lv2.restore(R"({"version":"0.0.2","params":{"gain":{"f32":12.0}},"fields":{}})"),
                      LV2_STATE_SUCCESS);
        }
    });
    const std::string said = "[veltrane info] The LV2 host offers no urid:map";
    const std::size_t at = log.find(said);
    EXPECT_NE(at, std::string::npos) << log;
    // Searching from one past the first hit finds a repeat. Had there been no hit, at + 1 wraps to
    // 0 and this search comes up empty as well, so only the check above fails.
    EXPECT_EQ(log.find(said, at + 1), std::string::npos) << "said once: " << log;
    EXPECT_EQ(log.find("[veltrane warn]"), std::string::npos) << log;
    // Gain stays at the port's 0 dB, not the 12 dB of the ignored document, and the clip amount
    // set before activation is kept.
    EXPECT_EQ(settled_output(lv2, 0.5f), expected(0.5f, 0.0f, -6.0f, 0.5f));
}

// lilv's own state: port values and our property saved to Turtle text, read
// back and restored into a new instance, as lilv-based hosts keep presets.
TEST(Lv2State, LilvStateRoundTrip) {
    const Lv2World& w = lv2_world();
    Lv2TestInstance source;
    source.control(Lv2TestInstance::gain) = 9.0f;
    source.control(Lv2TestInstance::clip_amount) = -12.0f;
    source.control(Lv2TestInstance::softness) = 10.0f;
    source.activate();
    const float heard = settled_output(source, 0.4f);
    ASSERT_EQ(heard, expected(0.4f, 9.0f, -12.0f, 0.1f));

    // lilv calls this for the value of a control port, with the source instance as user data. The
    // pointer it returns leads to the instance's own port value, which outlives the call.
    const auto port_value = [](const char* symbol, void* user, uint32_t* size, uint32_t* type) -> const void* {
        auto& lv2 = *static_cast<Lv2TestInstance*>(user);
        const std::string s = symbol;
        // Any symbol other than the first two is taken for softness, here and in set_value, so a
        // further control port would need a case of its own in both.
        const std::uint32_t port = s == "gain" ? Lv2TestInstance::gain
                                   : s == "clip_amount" ? Lv2TestInstance::clip_amount
                                                        : Lv2TestInstance::softness;
        *size = sizeof(float);
        *type = lv2_urid(LV2_ATOM__Float);
        return &lv2.control(port);
    };
    // Collects both kinds of state: the port values through port_value, and the plug-in's document
    // through its state interface. The directories are null, as this state has no files.
    LilvState* state = lilv_state_new_from_instance(w.plugin, source.instance(), lv2_urid_map(), nullptr, nullptr,
                                                    nullptr, nullptr, port_value, &source,
                                                    LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
    ASSERT_NE(state, nullptr);
    // The text is an allocation of its own, so the state can be freed straight away. It must be
    // released with lilv_free, after it has been parsed again below.
    char* text = lilv_state_to_string(w.world, lv2_urid_map(), lv2_urid_unmap(), state, "urn:veltrane:test-state",
                                      nullptr);
    lilv_state_free(state);
    ASSERT_NE(text, nullptr);
    const std::string turtle = text;
    EXPECT_NE(turtle.find("veltrane.org/plugins/veltrane#state"), std::string::npos) << turtle;
    EXPECT_NE(turtle.find(R"("gain":{"f32":9.0})"), std::string::npos) << turtle;

    LilvState* reread = lilv_state_new_from_string(w.world, lv2_urid_map(), text);
    lilv_free(text);
    ASSERT_NE(reread, nullptr);
    Lv2TestInstance target;
    // The counterpart of port_value. Size and type are checked first because exactly one float is
    // copied into the port; anything else is ignored.
    const auto set_value = [](const char* symbol, void* user, const void* value, uint32_t size, uint32_t type) {
        auto& lv2 = *static_cast<Lv2TestInstance*>(user);
        if (size != sizeof(float) || type != lv2_urid(LV2_ATOM__Float)) {
            return;
        }
        const std::string s = symbol;
        const std::uint32_t port = s == "gain" ? Lv2TestInstance::gain
                                   : s == "clip_amount" ? Lv2TestInstance::clip_amount
                                                        : Lv2TestInstance::softness;
        std::memcpy(&lv2.control(port), value, sizeof(float));
    };
    // Runs before activation, so the target takes up the restored settings from its first sample.
    // The ports and the document carry the same values and cannot contradict each other.
    lilv_state_restore(reread, target.instance(), set_value, &target, 0, nullptr);
    lilv_state_free(reread);
    target.activate();
    // Exact equality holds only if the text form lost no precision in any of the three values.
    EXPECT_EQ(settled_output(target, 0.4f), heard);
    EXPECT_EQ(target.save_document(), source.save_document());
}

} // namespace
} // namespace veltrane::test

#endif
