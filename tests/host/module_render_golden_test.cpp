// The built module, loaded through its CLAP and VST3 entry points, saves a fixed set of edits as
// the document checked in at tests/golden/saved_state.json, loads that document and renders the
// digests checked in at tests/golden/module_render.digests. Every build on every system runs the
// same checks, so a state saved by one (the Linux build wrote the files) loads in any other and
// renders the same bits there.
//
// When the output or the document is meant to change, regenerate both files and commit them:
//     VELTRANE_UPDATE_GOLDEN=1 build/debug/tests/veltrane_tests --gtest_filter='ModuleRenderGolden*'

#include "host/clap/clap_test_host.h"
#include "host/vst3/vst3_test_host.h"

#include <gtest/gtest.h>

#include <bit>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace veltrane::test {
namespace {

// Drives one plug-in through two plug-in interfaces with identical edits, input and automation,
// then compares the saved text and a hash of the rendered bits with files on disk. One test makes
// the document in each format; the other loads the document from disk into fresh instances and
// renders the scenarios block by block. The two render functions must stay in step: same seeds,
// same block splits, same hashing order. In update mode each test writes its file first and then
// reads it back through the normal check. The ids below are passed unchanged to both formats.
constexpr std::uint32_t gain_id = 3165055;
constexpr std::uint32_t clip_id = 858542119;
constexpr std::uint32_t softness_id = 1319065985;

// Normalized values with long mantissas, so that a lossy save or parse would show.
struct Edit {
    std::uint32_t id;
    double normalized;
};
const Edit saved_edits[] = {{gain_id, 0.6180339887498949}, {clip_id, 0.3141592653589793}, {softness_id, 0.7071067811865476}};

// A change the host sends while rendering, at a frame counted from the start of the render.
struct Automation {
    // Absolute position; the render functions subtract the block's start to get the offset the
    // plug-in receives.
    std::uint32_t frame;
    std::uint32_t id;
    double normalized;
};

// The name, prefixed with the format, is the lookup key in the digest file, so renaming a scenario
// means regenerating that file.
struct Scenario {
    const char* name;
    bool from_saved_state; // else the defaults
    std::vector<std::uint32_t> blocks;
    // The render loops walk this list once and never step back, so an entry out of order would
    // reach a later block, where subtracting the block's start from its smaller frame wraps
    // around. An entry at or past the total frame count is never sent.
    std::vector<Automation> automation; // in time order
};

const std::vector<Scenario>& scenarios() {
    // Uneven block sizes, single-frame ones included, put block boundaries at odd places. In the
    // last scenario blocks start at 0, 256, 512 and 612, so the change at frame 300 arrives in the
    // second block at offset 44 and the one at 520 in the third at offset 8.
    static const std::vector<Scenario> all = {
        {"defaults", false, {512, 1, 300}, {}},
        {"saved state", true, {64, 480, 1, 511}, {}},
        {"saved state with automation", true, {256, 256, 100, 33},
         {{10, gain_id, 0.9}, {300, clip_id, 0.05}, {301, softness_id, 0.0}, {520, gain_id, 0.2}}},
    };
    return all;
}

// Integer and exact float arithmetic only: every system makes the same input.
std::vector<float> input_signal(std::uint32_t frames, std::uint32_t seed) {
    std::vector<float> out(frames);
    // The seed must not be zero: the shifts and xors below would keep the state at zero for good.
    std::uint32_t state = seed;
    for (std::uint32_t i = 0; i < frames; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // The upper 23 bits of the state become the mantissa of a float in [1, 2), so subtracting
        // 1.5 gives [-0.5, 0.5). Multiplying by 6 below widens that to [-3, 3), still without
        // rounding.
        const float centred = std::bit_cast<float>(0x3f800000u | (state >> 9)) - 1.5f;
        // About one sample in 23 is the smallest denormal instead, so the digests also depend on
        // how such tiny values are handled.
        out[i] = state % 23 == 0 ? std::numeric_limits<float>::denorm_min() : 6.0f * centred;
    }
    return out;
}

std::uint32_t total_frames(const Scenario& s) {
    std::uint32_t total = 0;
    for (const std::uint32_t b : s.blocks) {
        total += b;
    }
    return total;
}

// A 64-bit FNV-1a hash over the bits of the samples, so even 0.0 and -0.0 give different digests.
// Calls to add continue from the current value, which makes the order of the channels part of the
// result.
struct Digest {
    std::uint64_t value = 14695981039346656037ull;
    void add(const std::vector<float>& samples) {
        for (const float f : samples) {
            std::uint32_t b = std::bit_cast<std::uint32_t>(f);
            // Bytes are taken lowest first by shifting, not by reading memory, so the byte order
            // of the machine does not matter.
            for (int k = 0; k < 4; ++k, b >>= 8) {
                value = (value ^ (b & 0xffu)) * 1099511628211ull;
            }
        }
    }
};

// Unset, empty and "0" mean off; any other text, even "false", turns updating on.
bool updating() {
    const char* v = std::getenv("VELTRANE_UPDATE_GOLDEN");
    return v != nullptr && *v != '\0' && std::string(v) != "0";
}

// A file that cannot be opened gives an empty string, which callers have to notice themselves.
std::string read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string saved_document() {
    std::string text = read_file(VELTRANE_GOLDEN_SAVED_STATE);
    // The update run ends the file with a newline that the plug-in's own text lacks, and a
    // checkout may turn it into CR LF; both are stripped before comparing or loading.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

std::string hex(std::uint64_t digest) {
    // Sixteen digits and the terminator. The zero padding matters, since read_digests cuts the
    // lines at fixed columns.
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, digest);
    return text;
}

std::string clap_document_after_edits() {
    ClapTestHost host;
    const auto* params = host.extension<clap_plugin_params_t>("clap.params");
    EventList events;
    for (const Edit& e : saved_edits) {
        events.param_value(0, e.id, e.normalized);
    }
    // Hands over the edits without activating the plug-in or processing any audio.
    params->flush(host.plugin(), events.list(), nullptr);
    MemoryOStream out;
    EXPECT_TRUE(host.extension<clap_plugin_state_t>("clap.state")->save(host.plugin(), out.stream()));
    // Drops the 8 bytes that precede the document in the CLAP stream, leaving text comparable with
    // the VST3 state. A shorter stream gives an empty string, so the comparison fails instead of
    // the iterators running past the end.
    return out.bytes.size() >= 8 ? std::string(out.bytes.begin() + 8, out.bytes.end()) : std::string();
}

std::string vst3_document_after_edits() {
    vst3::test::Instance instance;
    for (const Edit& e : saved_edits) {
        // The edits go in at the controller while the state is read from the component, so the
        // test also covers the path between the two, with no process call in between.
        EXPECT_EQ(instance.controller->setParamNormalized(e.id, e.normalized), vst3::kResultOk);
    }
    vst3::test::MemoryStream stream;
    EXPECT_EQ(instance.component->getState(&stream), vst3::kResultOk);
    return stream.text();
}

std::uint64_t render_clap(const Scenario& s, const std::string& document) {
    ClapTestHost host;
    if (s.from_saved_state) {
        // The file holds the bare document, so the CLAP framing is put back before loading. The
        // state is loaded before activation, as in render_vst3.
        MemoryIStream in(clap_framed(document));
        EXPECT_TRUE(host.extension<clap_plugin_state_t>("clap.state")->load(host.plugin(), in.stream()));
    }
    EXPECT_TRUE(host.activate(48000.0, 4096));
    const clap_plugin_t* p = host.plugin();
    EXPECT_TRUE(p->start_processing(p));
    const std::uint32_t total = total_frames(s);
    std::vector<float> left = input_signal(total, 0x9e3779b9u);
    std::vector<float> right = input_signal(total, 0x85ebca6bu);
    std::vector<float> out_left(total);
    std::vector<float> out_right(total);
    // Kept outside the block loop, so each block carries on with the first change not yet sent.
    auto change = s.automation.begin();
    std::uint32_t start = 0;
    for (const std::uint32_t block : s.blocks) {
        // The blocks are windows into whole-render buffers, so the output needs no gathering
        // afterwards.
        float* in_ptrs[2] = {left.data() + start, right.data() + start};
        float* out_ptrs[2] = {out_left.data() + start, out_right.data() + start};
        clap_audio_buffer_t in{};
        in.data32 = in_ptrs;
        in.channel_count = 2;
        clap_audio_buffer_t out{};
        out.data32 = out_ptrs;
        out.channel_count = 2;
        EventList events;
        for (; change != s.automation.end() && change->frame < start + block; ++change) {
            events.param_value(change->frame - start, change->id, change->normalized);
        }
        OutputRecorder recorder;
        clap_process_t process = process_over(&in, &out, block);
        process.in_events = events.list();
        process.out_events = recorder.list();
        EXPECT_NE(p->process(p, &process), CLAP_PROCESS_ERROR);
        start += block;
    }
    p->stop_processing(p);
    // The whole left channel goes first, then the whole right, so the hashing order does not
    // depend on the block sizes.
    Digest d;
    d.add(out_left);
    d.add(out_right);
    return d.value;
}

std::uint64_t render_vst3(const Scenario& s, const std::string& document) {
    using vst3::int32;
    using vst3::kResultOk;
    using vst3::ParamValue;
    vst3::test::Instance instance;
    if (s.from_saved_state) {
        vst3::test::MemoryStream stream(document);
        EXPECT_EQ(instance.component->setState(&stream), kResultOk);
    }
    instance.activate(48000.0, 4096);
    instance.processor->setProcessing(1);
    const std::uint32_t total = total_frames(s);
    // The same seeds as in render_clap, so both formats process the same samples.
    std::vector<float> left = input_signal(total, 0x9e3779b9u);
    std::vector<float> right = input_signal(total, 0x85ebca6bu);
    std::vector<float> out_left;
    std::vector<float> out_right;
    auto change = s.automation.begin();
    std::uint32_t start = 0;
    for (const std::uint32_t block : s.blocks) {
        // These buffers belong to the block, so input is copied in before the call and output
        // appended after it.
        vst3::test::StereoBlock buffers(static_cast<int32>(block), false);
        for (int c = 0; c < 2; ++c) {
            const std::vector<float>& source = c == 0 ? left : right;
            std::copy(source.begin() + start, source.begin() + start + block, buffers.in(c).begin());
        }
        // VST3 takes automation as one queue of points per parameter, so the block's changes are
        // grouped by id; within a queue they keep their time order. In the second block of the
        // automated scenario, clip_id gets a point at offset 44 and softness_id one at 45, in
        // separate queues.
        std::map<std::uint32_t, std::vector<std::pair<int32, ParamValue>>> points;
        for (; change != s.automation.end() && change->frame < start + block; ++change) {
            points[change->id].emplace_back(static_cast<int32>(change->frame - start), change->normalized);
        }
        vst3::test::ParamChanges changes;
        for (auto& [id, queue] : points) {
            changes.add(id, queue);
        }
        buffers.data().inputParameterChanges = &changes;
        EXPECT_EQ(instance.processor->process(buffers.data()), kResultOk);
        out_left.insert(out_left.end(), buffers.out(0).begin(), buffers.out(0).end());
        out_right.insert(out_right.end(), buffers.out(1).begin(), buffers.out(1).end());
        start += block;
    }
    instance.processor->setProcessing(0);
    Digest d;
    d.add(out_left);
    d.add(out_right);
    return d.value;
}

// Parses lines of 16 hex digits, two spaces and a name, which therefore starts at column 18.
// Anything under 19 characters has no room for a name and is skipped, as are comment lines. A
// missing file gives an empty map, and the test then reports the first name it looks up.
std::map<std::string, std::uint64_t> read_digests() {
    std::map<std::string, std::uint64_t> digests;
    std::ifstream in(VELTRANE_GOLDEN_MODULE_DIGESTS);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line.front() == '#' || line.size() < 19) {
            continue;
        }
        digests[line.substr(18)] = std::strtoull(line.substr(0, 16).c_str(), nullptr, 16);
    }
    return digests;
}

TEST(ModuleRenderGolden, BothFormatsSaveTheCheckedInDocumentFromTheSameEdits) {
    const std::string clap = clap_document_after_edits();
    const std::string vst3 = vst3_document_after_edits();
    EXPECT_EQ(clap, vst3);
    if (updating()) {
        // The temporary stream is closed at the end of this statement, so the check below already
        // reads the new file. A difference between the formats still fails an update run, through
        // the comparison above.
        std::ofstream(VELTRANE_GOLDEN_SAVED_STATE, std::ios::binary) << clap << '\n';
    }
    EXPECT_EQ(clap, saved_document());
}

TEST(ModuleRenderGolden, BothFormatsRenderTheCheckedInDigests) {
    const std::string document = saved_document();
    // Stops here, since an empty document would only produce misleading digests. In an update run
    // the preceding test has already rewritten this file, given the default order of tests.
    ASSERT_FALSE(document.empty()) << "no document in " << VELTRANE_GOLDEN_SAVED_STATE;
    std::vector<std::pair<std::string, std::uint64_t>> got;
    for (const Scenario& s : scenarios()) {
        got.emplace_back(std::string("clap: ") + s.name, render_clap(s, document));
        got.emplace_back(std::string("vst3: ") + s.name, render_vst3(s, document));
    }
    // Built even when not updating, because the failure message at the end prints it too.
    std::ostringstream text;
    text << "# Output digests of tests/host/module_render_golden_test.cpp; regenerate as its first lines say.\n";
    for (const auto& [name, digest] : got) {
        text << hex(digest) << "  " << name << '\n';
    }
    if (updating()) {
        std::ofstream(VELTRANE_GOLDEN_MODULE_DIGESTS, std::ios::binary) << text.str();
    }
    const std::map<std::string, std::uint64_t> expected = read_digests();
    for (const auto& [name, digest] : got) {
        const auto it = expected.find(name);
        ASSERT_NE(it, expected.end()) << "no digest for \"" << name << "\" in " << VELTRANE_GOLDEN_MODULE_DIGESTS;
        // Compared as hex text, so a failure shows the digits as they stand in the file.
        EXPECT_EQ(hex(digest), hex(it->second)) << "\"" << name << "\"";
    }
    // Lists all digests of this build after any mismatch, or after a failed expectation inside the
    // render functions, in the same form as the digest file.
    if (testing::Test::HasFailure()) {
        ADD_FAILURE() << "This build renders:\n" << text.str();
    }
}

} // namespace
} // namespace veltrane::test
