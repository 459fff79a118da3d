// Processing calls from a careless host: event lists with any types, spaces,
// sizes and times, host values including NaN and infinities, any block size up
// to 2048, in-place or separate buffers, missing buses and odd channel counts.
// Whenever the samples handed in are finite, the output is finite and within
// the ceiling, and channels beyond the two declared are left alone.

#include "fuzz_support.h"

#include "host/clap/clap_abi_events.h"
#include "host/clap/clap_abi_params.h"
#include "host/clap/clap_abi_process.h"
#include "host/clap/clap_instance.h"

#include <array>
#include <vector>

using namespace veltrane;

namespace {

// Announced to activate as the largest block and used by run_block to bound its frame counts, so
// both sides of that agreement change together here.
constexpr std::uint32_t max_frames = 2048;
constexpr std::size_t max_blocks = 8;
constexpr std::size_t max_events = 48;
// The highest clip amount is 0 dB, a ceiling of 1.
constexpr float ceiling = 1.0f;

constexpr std::array<std::uint32_t, 3> param_hashes = {param_id_hash("gain"), param_id_hash("clip_amount"),
                                                       param_id_hash("softness")};

// Each event in its own allocation of exactly its declared size, so that
// reading past what the host declared is an address-sanitizer report.
class FuzzEvents {
public:
    void add(const void* event, std::uint32_t declared_size) {
        // A shrunken event may declare as little as 0 bytes, yet the plugin has to read the header
        // to learn the size. A declared 5 therefore still gets room for a whole header.
        const std::size_t n = std::max<std::size_t>(declared_size, sizeof(clap_event_header_t));
        std::vector<std::uint8_t> bytes(n);
        std::memcpy(bytes.data(), event, std::min<std::size_t>(n, event_storage));
        events_.push_back(std::move(bytes));
    }
    // An empty byte vector stands for a null event: size still counts it, while get answers null
    // at its index.
    void add_null() { events_.emplace_back(); }
    const clap_input_events_t* list() const { return &list_; }

    static constexpr std::size_t event_storage = 128;
    static_assert(sizeof(clap_event_transport_t) <= event_storage);

private:
    std::vector<std::vector<std::uint8_t>> events_;
    // The list carries this object's own address as its context, so a FuzzEvents has to stay where
    // it was constructed while the list is in use.
    clap_input_events_t list_{const_cast<FuzzEvents*>(this), size, get};

    static uint32_t size(const clap_input_events_t* l) {
        return static_cast<uint32_t>(static_cast<const FuzzEvents*>(l->ctx)->events_.size());
    }
    static const clap_event_header_t* get(const clap_input_events_t* l, uint32_t i) {
        const auto& events = static_cast<const FuzzEvents*>(l->ctx)->events_;
        if (i >= events.size() || events[i].empty()) {
            return nullptr;
        }
        return reinterpret_cast<const clap_event_header_t*>(events[i].data());
    }
};

// A host output list that refuses every n-th event.
struct RefusingOutput {
    // Zero accepts everything and 1 refuses everything; 3 accepts two events, refuses the third,
    // and so on.
    std::uint32_t refuse_every = 0;
    std::uint32_t seen = 0;
    clap_output_events_t list{this, push};

    static bool push(const clap_output_events_t* l, const clap_event_header_t* e) {
        auto* self = static_cast<RefusingOutput*>(l->ctx);
        VELTRANE_FUZZ_CHECK(e != nullptr && e->size >= sizeof(clap_event_header_t));
        ++self->seen;
        return self->refuse_every == 0 || self->seen % self->refuse_every != 0;
    }
};

// Bitwise, so that a NaN the host handed in compares equal to itself.
bool same_samples(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// Turns the next bytes into a host event, a null entry or a queued editor edit. The common fields
// are drawn before the kind is examined, so they use up input even where a case ignores them.
// Reordering the draws changes what every stored input means.
void decode_event(fuzz::ByteReader& r, FuzzEvents& events, ClapInstance& instance) {
    const auto kind = r.take<std::uint8_t>();
    // Bit 7 of kind allows any 32-bit time. Otherwise the time is 0 to 2111, which can still lie
    // past the block. Nothing sorts the events, so times may also run backwards.
    const auto time = (kind & 0x80) != 0 ? r.take<std::uint32_t>() : r.take<std::uint16_t>() % (max_frames + 64);
    const auto selector = r.take<std::uint8_t>();
    // Selectors 0 to 239 fall evenly on the three known parameters, so plenty of events get past
    // the id lookup; 240 to 255 draw an arbitrary id.
    const std::uint32_t id = selector < 240 ? param_hashes[selector % 3] : r.take<std::uint32_t>();
    const auto value = r.take<double>();
    const auto size_byte = r.take<std::uint8_t>();
    const std::uint16_t space = (kind & 0x40) != 0 ? r.take<std::uint16_t>() : CLAP_CORE_EVENT_SPACE_ID;

    alignas(8) std::array<std::uint8_t, FuzzEvents::event_storage> storage{};
    auto* header = reinterpret_cast<clap_event_header_t*>(storage.data());
    std::uint32_t size = 0;
    switch (kind & 0x0F) {
    case 0: case 1: case 2: case 3: {
        auto* e = reinterpret_cast<clap_event_param_value_t*>(storage.data());
        e->header.type = CLAP_EVENT_PARAM_VALUE;
        e->param_id = id;
        // In CLAP, -1 is the wildcard in these fields, so the event addresses the whole parameter
        // and not a single voice.
        e->note_id = e->port_index = e->channel = e->key = -1;
        e->value = value;
        size = sizeof(*e);
        break;
    }
    case 4: case 5: {
        auto* e = reinterpret_cast<clap_event_param_mod_t*>(storage.data());
        e->header.type = CLAP_EVENT_PARAM_MOD;
        e->param_id = id;
        e->note_id = e->port_index = e->channel = e->key = -1;
        e->amount = value;
        size = sizeof(*e);
        break;
    }
    case 6: {
        auto* e = reinterpret_cast<clap_event_transport_t*>(storage.data());
        e->header.type = CLAP_EVENT_TRANSPORT;
        e->flags = static_cast<std::uint32_t>(id);
        e->tempo = value;
        e->tsig_num = static_cast<std::uint16_t>(selector);
        e->tsig_denom = 0;
        size = sizeof(*e);
        break;
    }
    case 7:
        header->type = static_cast<std::uint16_t>(selector % 13);
        size = FuzzEvents::event_storage;
        break;
    case 8:
        header->type = static_cast<std::uint16_t>(id);
        size = sizeof(clap_event_header_t);
        break;
    case 9:
        events.add_null();
        return;
    case 10: {
        // An edit from the editor, sent to the host at the next drain.
        ParamEditEvent edit;
        edit.kind = static_cast<ParamEditEvent::Kind>(selector % 3);
        edit.hash = id;
        edit.value = value;
        // The edit goes to the instance and not into the event list, so it arrives even when the
        // block passes no input events.
        instance.queue_edit(edit);
        return;
    }
    default: {
        auto* e = reinterpret_cast<clap_event_param_value_t*>(storage.data());
        e->header.type = CLAP_EVENT_PARAM_VALUE;
        e->param_id = id;
        // The size byte doubles as an ordinary value from 0 to 1: 51 gives 0.2. From 192 up, the
        // same byte also overrides the declared size below.
        e->value = static_cast<double>(size_byte) / 255.0;
        size = sizeof(*e);
        break;
    }
    }
    header->time = time;
    header->space_id = space;
    header->flags = 0;
    // A host that declares a smaller (or larger) size than the event really has.
    header->size = (size_byte & 0xC0) == 0xC0 ? (size_byte & 0x3F) : size;
    // The declared size decides the allocation too. Size byte 0xC5 declares 5 bytes, so a plugin
    // that casts to the full struct without checking reads past the buffer.
    events.add(storage.data(), header->size);
}

// Deterministic sample values, so that a crash reproduces from its input.
struct SampleSource {
    // Must not be zero: the shifts and exclusive-ors would keep it at zero and each sample would
    // be -8.
    std::uint32_t state;
    float next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // The low 16 bits map to -8 up to just under 8. For 0xC000, 49152 / 32768 - 1 is 0.5,
        // giving a sample of 4, well above the ceiling, so the clipper has work to do.
        return (static_cast<float>(state & 0xFFFF) / 32768.0f - 1.0f) * 8.0f;
    }
};

// Builds one process call, makes it, and compares the buffers with a copy taken just before.
// Finiteness is judged per block, so a NaN that lingered in the plugin from an earlier block fails
// the checks of a later finite one.
void run_block(fuzz::ByteReader& r, const clap_plugin_t* plugin, ClapInstance& instance) {
    const std::uint32_t frames = r.take<std::uint16_t>() % (max_frames + 1);
    const auto layout = r.take<std::uint8_t>();
    const auto options = r.take<std::uint8_t>();
    const bool in_place = (layout & 0x01) != 0;
    // For the buses and event lists a set bit takes something away, so an exhausted reader, which
    // yields zeros, still describes a call that has them.
    const bool has_input = (layout & 0x02) == 0;
    const bool has_output = (layout & 0x04) == 0;
    const std::uint32_t input_channels = (layout >> 3) & 0x03;
    const std::uint32_t output_channels = ((layout >> 5) & 0x03) ^ 0x02; // 2 unless the bits say otherwise
    const bool raw_samples = (options & 0x01) != 0;
    const bool with_out_events = (options & 0x02) == 0;
    const bool with_in_events = (options & 0x04) == 0;

    FuzzEvents events;
    const std::size_t event_count = r.take<std::uint8_t>() % (max_events + 1);
    for (std::size_t i = 0; i < event_count; ++i) {
        decode_event(r, events, instance);
    }

    // At most three channels are declared, so the fourth is always surplus. It has real memory
    // behind it so that a stray write lands in a buffer that is compared afterwards.
    constexpr std::uint32_t channel_storage = 4;
    std::array<std::vector<float>, channel_storage> in;
    std::array<std::vector<float>, channel_storage> out;
    std::array<float*, channel_storage> in_ptrs{};
    std::array<float*, channel_storage> out_ptrs{};
    SampleSource source{r.take<std::uint32_t>() | 1u};
    for (std::uint32_t c = 0; c < channel_storage; ++c) {
        in[c].resize(frames);
        out[c].resize(frames);
        for (std::uint32_t i = 0; i < frames; ++i) {
            in[c][i] = source.next();
            out[c][i] = source.next();
        }
        in_ptrs[c] = in[c].data();
        out_ptrs[c] = out[c].data();
    }
    bool finite_input = true;
    if (raw_samples && frames > 0) {
        // Each value goes to the same place in both sets, so it reaches the plugin with or without
        // in_place. One NaN or infinity lifts the output checks for this block, while huge finite
        // values keep them on.
        for (int k = 0; k < 4; ++k) {
            const std::uint32_t c = r.take<std::uint8_t>() % channel_storage;
            const std::uint32_t i = r.take<std::uint16_t>() % frames;
            const auto v = r.take<float>();
            in[c][i] = v;
            out[c][i] = v;
            finite_input = finite_input && std::isfinite(v);
        }
    }
    const std::array<std::vector<float>, channel_storage> out_before = out;

    clap_audio_buffer_t in_buffer{};
    in_buffer.data32 = in_place ? out_ptrs.data() : in_ptrs.data();
    in_buffer.channel_count = input_channels;
    clap_audio_buffer_t out_buffer{};
    out_buffer.data32 = out_ptrs.data();
    out_buffer.channel_count = output_channels;

    RefusingOutput output;
    output.refuse_every = options >> 4;
    clap_process_t process{};
    process.steady_time = -1;
    process.frames_count = frames;
    process.audio_inputs = has_input ? &in_buffer : nullptr;
    process.audio_inputs_count = has_input ? 1 : 0;
    process.audio_outputs = has_output ? &out_buffer : nullptr;
    process.audio_outputs_count = has_output ? 1 : 0;
    process.in_events = with_in_events ? events.list() : nullptr;
    process.out_events = with_out_events ? &output.list : nullptr;

    VELTRANE_FUZZ_CHECK(plugin->process(plugin, &process) != CLAP_PROCESS_ERROR);

    // Without an output bus nothing may be written, even when in_place passed the out buffers as
    // input.
    if (!has_output) {
        for (std::uint32_t c = 0; c < channel_storage; ++c) {
            VELTRANE_FUZZ_CHECK(same_samples(out[c], out_before[c]));
        }
        return;
    }
    for (std::uint32_t c = 0; c < channel_storage; ++c) {
        // With three channels declared, channel 2 must come back bit for bit; with one declared,
        // channel 1 must.
        if (c >= 2 || c >= output_channels) {
            VELTRANE_FUZZ_CHECK(same_samples(out[c], out_before[c]));
            continue;
        }
        if (!finite_input) {
            continue;
        }
        // This holds without an input bus as well. The buffers began as noise reaching 8, so
        // leaving them untouched would hardly pass.
        for (std::uint32_t i = 0; i < frames; ++i) {
            VELTRANE_FUZZ_CHECK(std::isfinite(out[c][i]));
            VELTRANE_FUZZ_CHECK(std::fabs(out[c][i]) <= ceiling);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silence_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ByteReader r(data, size);
    constexpr std::array<double, 6> rates = {48000.0, 44100.0, 96000.0, 8000.0, 192000.0, 22050.0};
    const auto setup = r.take<std::uint8_t>();

    const clap_plugin_t* plugin = ClapInstance::create(fuzz::minimal_host());
    VELTRANE_FUZZ_CHECK(plugin->init(plugin));
    ClapInstance& instance = *ClapInstance::from(plugin);
    const auto* params = static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
    VELTRANE_FUZZ_CHECK(plugin->activate(plugin, rates[setup % rates.size()], 1, max_frames));
    // With this bit clear, process runs without start_processing. The bit also counts towards the
    // rate: a setup of 0x80 is 128, and 128 % 6 picks 96000.
    if ((setup & 0x80) != 0) {
        VELTRANE_FUZZ_CHECK(plugin->start_processing(plugin));
    }

    // A block that begins on the last bytes is completed with zeros; only the start of a new block
    // needs input.
    for (std::size_t block = 0; block < max_blocks && !r.empty(); ++block) {
        run_block(r, plugin, instance);
        const auto between = r.take<std::uint8_t>();
        if ((between & 0x01) != 0) {
            plugin->reset(plugin);
        }
        if ((between & 0x02) != 0) {
            FuzzEvents events;
            decode_event(r, events, instance);
            RefusingOutput output;
            params->flush(plugin, events.list(), &output.list);
        }
        if ((between & 0x04) != 0) {
            plugin->on_main_thread(plugin);
        }
    }

    plugin->stop_processing(plugin);
    plugin->deactivate(plugin);
    plugin->on_main_thread(plugin);
    plugin->destroy(plugin);
    return 0;
}
