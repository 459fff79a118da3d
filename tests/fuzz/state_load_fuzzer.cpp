// Saved states from damaged or hostile projects, through the CLAP framing: a
// refused load changes nothing, an accepted one leaves every parameter usable.

#include "fuzz_support.h"

#include "host/clap/clap_abi_process.h"
#include "host/clap/clap_abi_state.h"
#include "host/clap/clap_instance.h"

#include <array>
#include <vector>

using namespace veltrane;
using veltrane::fuzz::same_bits;

namespace {

// Taken before and after a load to show whether anything moved. The arrays are filled by table
// index, so the parameter table may hold at most three entries.
struct Snapshot {
    std::array<float, 3> current{};
    std::array<float, 3> base{};
    std::array<float, 3> normalized{};
    std::array<float, 3> smoothed{};
    EditorState::Size editor_size{};
};

Snapshot snapshot(InstanceCore& core) {
    Snapshot s;
    const auto& entries = core.table().entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        s.current[i] = entries[i].param->current_value();
        s.base[i] = entries[i].param->base_value();
        s.normalized[i] = entries[i].param->current_normalized();
        s.smoothed[i] = entries[i].param->smoother().current();
    }
    s.editor_size = core.params().editor_state->size();
    return s;
}

// Compares bits and not values, so even a change from 0 to -0 counts as a change. Including the
// smoothed value means that a refused load may not nudge a smoother either.
void check_unchanged(const Snapshot& a, const Snapshot& b) {
    for (std::size_t i = 0; i < a.current.size(); ++i) {
        VELTRANE_FUZZ_CHECK(same_bits(a.current[i], b.current[i]));
        VELTRANE_FUZZ_CHECK(same_bits(a.base[i], b.base[i]));
        VELTRANE_FUZZ_CHECK(same_bits(a.normalized[i], b.normalized[i]));
        VELTRANE_FUZZ_CHECK(same_bits(a.smoothed[i], b.smoothed[i]));
    }
    VELTRANE_FUZZ_CHECK(same_bits(a.editor_size.width, b.editor_size.width));
    VELTRANE_FUZZ_CHECK(same_bits(a.editor_size.height, b.editor_size.height));
}

void check_usable(InstanceCore& core) {
    for (const ParamTable::Entry& e : core.table().entries()) {
        const FloatRange range = e.param->range();
        // The smoother is held to the same range as the stored values, since a ramp starting from
        // a wild value would reach the audio even with a valid target.
        for (const float v : {e.param->current_value(), e.param->base_value(), e.param->smoother().current()}) {
            VELTRANE_FUZZ_CHECK(std::isfinite(v) && v >= range.min && v <= range.max);
        }
        const float n = e.param->current_normalized();
        VELTRANE_FUZZ_CHECK(std::isfinite(n) && n >= 0.0f && n <= 1.0f);
    }
    const EditorState::Size size = core.params().editor_state->size();
    VELTRANE_FUZZ_CHECK(std::isfinite(size.width) && size.width > 0.0f);
    VELTRANE_FUZZ_CHECK(std::isfinite(size.height) && size.height > 0.0f);
}

// After an accepted load the clipper must still produce bounded, finite audio.
void check_audio(const clap_plugin_t* plugin) {
    constexpr std::uint32_t frames = 64;
    // Both channels lie well outside the ceiling of 1, one on each side, so a process call that
    // left the buffer untouched would fail the checks below.
    std::vector<float> left(frames, 4.0f);
    std::vector<float> right(frames, -4.0f);
    float* channels[2] = {left.data(), right.data()};
    clap_audio_buffer_t buffer{};
    buffer.data32 = channels;
    buffer.channel_count = 2;
    clap_process_t process{};
    process.steady_time = -1;
    process.frames_count = frames;
    // Input and output share one buffer, so the plugin works in place here.
    process.audio_inputs = &buffer;
    process.audio_outputs = &buffer;
    process.audio_inputs_count = 1;
    process.audio_outputs_count = 1;
    VELTRANE_FUZZ_CHECK(plugin->process(plugin, &process) != CLAP_PROCESS_ERROR);
    for (std::uint32_t i = 0; i < frames; ++i) {
        VELTRANE_FUZZ_CHECK(std::isfinite(left[i]) && std::fabs(left[i]) <= 1.0f);
        VELTRANE_FUZZ_CHECK(std::isfinite(right[i]) && std::fabs(right[i]) <= 1.0f);
    }
}

struct InputStream {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
    // The context points back at this object, so the stream is valid only while the InputStream
    // stays where it was built.
    clap_istream_t stream{this, read};

    static int64_t read(const clap_istream_t* s, void* buffer, uint64_t size) {
        auto* self = static_cast<InputStream*>(s->ctx);
        // pos never exceeds size, so the subtraction cannot wrap. With 10 bytes and pos at 8, a
        // request for 8 gets 2 and the next one gets 0, which CLAP defines as the end of the
        // stream.
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(size), self->size - self->pos);
        // An empty input may come with a null data pointer, which memcpy must not be given.
        if (n > 0) {
            std::memcpy(buffer, self->data + self->pos, n);
        }
        self->pos += n;
        return static_cast<int64_t>(n);
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silence_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const clap_plugin_t* plugin = ClapInstance::create(fuzz::minimal_host());
    VELTRANE_FUZZ_CHECK(plugin->init(plugin));
    // Activated before the load, so the state arrives at an instance that is ready to process and
    // check_audio can run straight after it.
    VELTRANE_FUZZ_CHECK(plugin->activate(plugin, 48000.0, 1, 256));
    ClapInstance& instance = *ClapInstance::from(plugin);
    const auto* state = static_cast<const clap_plugin_state_t*>(plugin->get_extension(plugin, CLAP_EXT_STATE));

    const Snapshot before = snapshot(instance.core());
    InputStream input{data, size};
    // The return value picks the promise to test: true demands usable parameters and bounded
    // audio, false demands that the snapshot still matches.
    if (state->load(plugin, &input.stream)) {
        check_usable(instance.core());
        check_audio(plugin);
    } else {
        check_unchanged(before, snapshot(instance.core()));
    }

    plugin->deactivate(plugin);
    plugin->destroy(plugin);
    return 0;
}
