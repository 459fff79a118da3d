/*
 * Checks the plug-in from the outside, through the C tables a CLAP host sees: the module entry,
 * the factory it hands out, the single descriptor, and the extension queries of a created
 * instance. clap_module() supplies the entry and clap_factory() the factory. Tests that need a
 * live instance build a ClapTestHost and call through its plugin(), always passing the instance
 * pointer back as the first argument. The text logged for unknown extension queries is read back
 * through module_log().
 */
#include "host/clap/clap_test_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace veltrane::test {
namespace {

TEST(ClapEntry, OffersOnlyThePluginFactory) {
    const clap_plugin_entry_t& entry = clap_module();
    EXPECT_EQ(entry.clap_version.major, 1u);
    EXPECT_EQ(entry.clap_version.minor, 2u);
    EXPECT_EQ(entry.clap_version.revision, 2u);
    EXPECT_TRUE(entry.init("/elsewhere")) << "a second init is harmless";
    EXPECT_NE(entry.get_factory("clap.plugin-factory"), nullptr);
    // Near misses of the real id: one character more, one character less, another factory's name
    // and the empty string. An id has to match over its whole length, so comparing only a prefix
    // would wrongly accept "clap.plugin-factory2".
    for (const char* id : {"clap.plugin-factory2", "clap.preset-discovery-factory/2", "", "clap.plugin-factor"}) {
        EXPECT_EQ(entry.get_factory(id), nullptr) << id;
    }
    EXPECT_EQ(entry.get_factory(nullptr), nullptr);
}

TEST(ClapEntry, DescriptorCarriesTheIdentity) {
    const clap_plugin_factory_t& f = clap_factory();
    EXPECT_EQ(f.get_plugin_count(&f), 1u);
    // With a count of 1 the only valid index is 0, so 1 is the first one past the end.
    EXPECT_EQ(f.get_plugin_descriptor(&f, 1), nullptr);
    const clap_plugin_descriptor_t* d = f.get_plugin_descriptor(&f, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->clap_version.major, 1u);
    EXPECT_EQ(d->clap_version.minor, 2u);
    EXPECT_EQ(d->clap_version.revision, 2u);
    EXPECT_STREQ(d->id, "org.veltrane.veltrane");
    EXPECT_STREQ(d->name, "veltrane");
    EXPECT_STREQ(d->vendor, "Halvek");
    EXPECT_STREQ(d->version, "0.0.2");
    EXPECT_STREQ(d->description, "A clipper: adjustable gain, clip amount, and softness.");
    EXPECT_STREQ(d->url, d->manual_url);
    EXPECT_STREQ(d->url, d->support_url);
    ASSERT_NE(d->features, nullptr);
    EXPECT_STREQ(d->features[0], "audio-effect");
    EXPECT_STREQ(d->features[1], "distortion");
    EXPECT_STREQ(d->features[2], "stereo");
    // The list carries no length; a host walks it until the null pointer, which therefore has to
    // follow the third string directly.
    EXPECT_EQ(d->features[3], nullptr);
}

TEST(ClapEntry, CreatesOnlyTheExactPluginId) {
    ClapTestHost host; // a valid host for the refused attempts too
    const clap_plugin_factory_t& f = clap_factory();
    for (const char* id : {"org.veltrane.veltran", "org.veltrane.veltrane2", "", "ORG.VELTRANE.VELTRANE"}) {
        EXPECT_EQ(f.create_plugin(&f, nullptr, id), nullptr) << id;
    }
    EXPECT_NE(host.plugin(), nullptr);
    EXPECT_STREQ(host.plugin()->desc->id, "org.veltrane.veltrane");
}

TEST(ClapEntry, AnswersExactlyTheOfferedExtensions) {
    ClapTestHost host;
    const clap_plugin_t* p = host.plugin();
    for (const char* id : {"clap.audio-ports", "clap.audio-ports-config", "clap.latency", "clap.params",
                           "clap.remote-controls/2", "clap.render", "clap.state", "clap.tail",
                           "clap.track-info/1"}) {
        EXPECT_NE(p->get_extension(p, id), nullptr) << id;
    }
    for (const char* id : {"clap.note-ports", "clap.voice-info", "clap.params2", "clap.state.x"}) {
        EXPECT_EQ(p->get_extension(p, id), nullptr) << id;
    }
    const std::string weird = std::string("clap.weird\x01") + "\"";
    EXPECT_EQ(p->get_extension(p, weird.c_str()), nullptr);
    const std::string log = module_log();
    EXPECT_NE(log.find("Host tried to query unknown extension \"clap.note-ports\""), std::string::npos) << log;
    // Without the C++ escaping, the log must hold the id in quotes with byte 0x01 spelled as the
    // four characters \x01 and the inner quote as \", so a strange id cannot break up the log
    // line.
    EXPECT_NE(log.find("\"clap.weird\\x01\\\"\""), std::string::npos) << "non-printable bytes are escaped";
}

TEST(ClapEntry, NullPluginDataIsRefused) {
    ClapTestHost host;
    // A shallow copy keeps the real function pointers and loses only the instance data. The
    // original stays intact for the host to destroy.
    clap_plugin_t copy = *host.plugin();
    copy.plugin_data = nullptr;
    EXPECT_FALSE(copy.init(&copy));
    EXPECT_FALSE(copy.activate(&copy, 48000, 1, 512));
    EXPECT_EQ(copy.get_extension(&copy, "clap.params"), nullptr);
    EXPECT_EQ(copy.process(&copy, nullptr), CLAP_PROCESS_ERROR);
    // Here the instance is real and only the process structure is missing, a separate reason for
    // the same error.
    EXPECT_EQ(host.plugin()->process(host.plugin(), nullptr), CLAP_PROCESS_ERROR);
}

} // namespace
} // namespace veltrane::test
