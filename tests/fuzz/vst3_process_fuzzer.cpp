// The VST3 side of a careless host: setState streams that are damaged or lie
// about their size, then processing calls with parameter queues holding any
// ids, offsets (negative, past the block, out of order) and values (NaN and
// infinities included), points the queue refuses to give, and any block size
// up to 2048 with in-place, separate or missing buffers. A refused state
// changes nothing; whenever the samples handed in are finite, the output is
// finite and within the ceiling.

#include "fuzz_support.h"

#include "host/vst3/vst3_abi_param_changes.h"
#include "host/vst3/vst3_abi_processor.h"
#include "host/vst3/vst3_abi_stream.h"
#include "host/vst3/vst3_component.h"

#include <array>
#include <deque>
#include <vector>

using namespace veltrane;
using namespace veltrane::vst3;

namespace {

// Given to setupProcessing as the largest block and used by run_block to bound the buffers, so the
// two stay in agreement.
constexpr std::uint32_t max_frames = 2048;
constexpr std::size_t max_blocks = 6;
constexpr float ceiling = 1.0f;
constexpr std::array<ParamID, 3> param_hashes = {param_id_hash("gain"), param_id_hash("clip_amount"),
                                                 param_id_hash("softness")};

// Host objects live on the fuzzer's stack: reference counts are kept, nothing is deleted.
template <typename I>
class StackObject : public I {
public:
    // Answers for FUnknown and the one interface I. Any other id sets the result to null, so a
    // caller never keeps an old pointer after a refusal.
    tresult queryInterface(const TUID interface_id, void** obj) noexcept override {
        if (obj == nullptr) {
            return kInvalidArgument;
        }
        if (iid_equal(interface_id, FUnknown::iid) || iid_equal(interface_id, I::iid)) {
            *obj = static_cast<I*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // The count is a constant 1, so no release by the plugin ends the object's life; its scope
    // does. The plugin must not hold on to such a pointer after the call.
    uint32 addRef() noexcept override { return 1; }
    uint32 release() noexcept override { return 1; }

protected:
    // Protected and not virtual, so nobody can delete an object through this base.
    ~StackObject() = default;
};

// A read stream over the input whose end may be claimed further out than its bytes go.
class InputStream final : public StackObject<IBStream> {
public:
    InputStream(const std::uint8_t* data, std::size_t size, std::size_t claimed_extra)
        : data_(data), size_(size), claimed_end_(static_cast<int64>(size + claimed_extra)) {}

    tresult read(void* buffer, int32 n, int32* done) noexcept override {
        // A position past the real bytes counts as nothing left, which happens after a seek into
        // the claimed part.
        const int64 available = pos_ < static_cast<int64>(size_) ? static_cast<int64>(size_) - pos_ : 0;
        const int32 k = n < 0 ? 0 : static_cast<int32>(std::min<int64>(n, available));
        if (k > 0) {
            std::memcpy(buffer, data_ + pos_, static_cast<std::size_t>(k));
        }
        // A short read still returns kResultOk, so only the count in done reveals it. With 100
        // bytes and 30 claimed extra, a read at 120 succeeds with 0 bytes.
        pos_ += k;
        if (done != nullptr) {
            *done = k;
        }
        return kResultOk;
    }
    tresult write(void*, int32, int32*) noexcept override { return kResultFalse; }
    tresult seek(int64 pos, int32 mode, int64* result) noexcept override {
        // Seeking from the end uses the claimed end: a plugin that measures the stream by seek and
        // tell gets 130 in that same case, though only 100 bytes can be read.
        const int64 base = mode == kIBSeekSet ? 0 : (mode == kIBSeekCur ? pos_ : claimed_end_);
        // A position before the start is refused and the old one kept, so pos_ never becomes
        // negative and read can use it as an index.
        if (base + pos < 0) {
            return kResultFalse;
        }
        pos_ = base + pos;
        if (result != nullptr) {
            *result = pos_;
        }
        return kResultOk;
    }
    tresult tell(int64* pos) noexcept override {
        if (pos == nullptr) {
            return kInvalidArgument;
        }
        *pos = pos_;
        return kResultOk;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    int64 claimed_end_;
    int64 pos_ = 0;
};

struct Point {
    int32 offset;
    ParamValue value;
    bool refused;
};

class Queue final : public StackObject<IParamValueQueue> {
public:
    ParamID id = 0;
    std::vector<Point> points;

    ParamID getParameterId() noexcept override { return id; }
    int32 getPointCount() noexcept override { return static_cast<int32>(points.size()); }
    tresult getPoint(int32 index, int32& offset, ParamValue& value) noexcept override {
        // Refused points are still included in getPointCount, so the plugin has to check each
        // result. On refusal offset and value are left as the caller had them.
        if (index < 0 || static_cast<std::size_t>(index) >= points.size() || points[index].refused) {
            return kResultFalse;
        }
        offset = points[index].offset;
        value = points[index].value;
        return kResultOk;
    }
    tresult addPoint(int32, ParamValue, int32&) noexcept override { return kResultFalse; }
};

class Changes final : public StackObject<IParameterChanges> {
public:
    // A deque keeps the queues in place as more are added, so references and pointers to earlier
    // ones stay good.
    std::deque<Queue> queues;
    std::vector<bool> hidden; // getParameterData answers null for these

    int32 getParameterCount() noexcept override { return static_cast<int32>(queues.size()); }
    IParamValueQueue* getParameterData(int32 index) noexcept override {
        // hidden is indexed like queues and needs one entry for each of them. A hidden queue is
        // still counted by getParameterCount.
        if (index < 0 || static_cast<std::size_t>(index) >= queues.size() || hidden[index]) {
            return nullptr;
        }
        return &queues[index];
    }
    IParamValueQueue* addParameterData(const ParamID&, int32&) noexcept override { return nullptr; }
};

struct Snapshot {
    std::array<float, 3> base{};
    std::array<float, 3> current{};
    EditorState::Size size{};
};

Snapshot snapshot(InstanceCore& core) {
    Snapshot s;
    // Relies on the table holding at least three parameters.
    for (std::size_t i = 0; i < 3; ++i) {
        s.base[i] = core.table().entries()[i].param->base_value();
        s.current[i] = core.table().entries()[i].param->current_value();
    }
    s.size = core.params().editor_state->size();
    return s;
}

// Reads a four-byte head, a length and a lie, then offers the bytes behind it to setState. On
// return data and size have moved past what was used, so the caller can build a new reader for the
// blocks.
void load_state(fuzz::ByteReader& r, const std::uint8_t*& data, std::size_t& size, Vst3Component& c) {
    // The length is cut to what is there: with 50 bytes left, a request for 1000 becomes 46.
    const std::size_t length = std::min<std::size_t>(r.take<std::uint16_t>(), size > 4 ? size - 4 : 0);
    const std::size_t lie = r.take<std::uint16_t>() & 0x0FFF;
    const std::uint8_t* document = data + 4;
    // Only multiples of three extend the claimed end: a lie of 300 claims 300 extra bytes, while
    // 301 leaves the stream honest.
    InputStream stream(document, length, lie % 3 == 0 ? lie : 0);
    const Snapshot before = snapshot(c.core());
    const tresult result = static_cast<IComponent&>(c).setState(&stream);
    const Snapshot after = snapshot(c.core());
    if (result == kResultOk) {
        for (std::size_t i = 0; i < 3; ++i) {
            const FloatRange range = c.core().table().entries()[i].param->range();
            VELTRANE_FUZZ_CHECK(std::isfinite(after.base[i]) && after.base[i] >= range.min && after.base[i] <= range.max);
        }
    } else {
        for (std::size_t i = 0; i < 3; ++i) {
            VELTRANE_FUZZ_CHECK(fuzz::same_bits(before.base[i], after.base[i]));
            VELTRANE_FUZZ_CHECK(fuzz::same_bits(before.current[i], after.current[i]));
        }
        VELTRANE_FUZZ_CHECK(before.size == after.size);
    }
    data += 4 + length;
    // The min keeps the unsigned size from wrapping when fewer than four bytes were left.
    size -= std::min(size, 4 + length);
}

bool same_samples(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// Builds the parameter queues and buffers for one process call, makes it, and checks the channels
// against a copy taken just before. Finiteness is judged per block, so a NaN kept inside the
// component shows up in a later finite block.
void run_block(fuzz::ByteReader& r, Vst3Component& c) {
    const auto raw_frames = r.take<std::uint16_t>();
    const auto layout = r.take<std::uint8_t>();
    const std::uint32_t frames = raw_frames % (max_frames + 1);
    // The negative case uses the raw number while the buffers keep the reduced one: 5000 gives
    // buffers of 5000 % 2049 = 902 frames and, with bit 7 set, a sample count of -5000.
    const int32 num_samples = (layout & 0x80) != 0 ? -static_cast<int32>(raw_frames) : static_cast<int32>(frames);
    const bool in_place = (layout & 0x01) != 0;
    const bool has_input = (layout & 0x02) == 0;
    const bool has_output = (layout & 0x04) == 0;
    const bool has_changes = (layout & 0x08) == 0;
    const bool raw_samples = (layout & 0x10) != 0;
    // Bit values 0, 1, 2, 3 become 2, 3, 0, 1 channels, so zeros from an exhausted reader mean
    // stereo.
    const int32 output_channels = ((layout >> 5) & 0x03) ^ 0x02;

    Changes changes;
    const std::size_t queue_count = r.take<std::uint8_t>() % 9;
    for (std::size_t q = 0; q < queue_count; ++q) {
        Queue& queue = changes.queues.emplace_back();
        const auto selector = r.take<std::uint8_t>();
        // Several queues may carry the same id, as nothing here removes duplicates.
        queue.id = selector < 240 ? param_hashes[selector % 3] : r.take<std::uint32_t>();
        // Selectors 230 to 239 name a known parameter whose queue is then withheld. Pushed once
        // per queue to keep hidden in step with queues.
        changes.hidden.push_back(selector >= 230 && selector < 240);
        const std::size_t point_count = r.take<std::uint8_t>() % 17;
        for (std::size_t p = 0; p < point_count; ++p) {
            const auto flags = r.take<std::uint8_t>();
            Point point{};
            // Short offsets run from 0 to 2099, some of them past the longest block; the others
            // may be any 32-bit number, negative ones included. Points stay in the order drawn.
            point.offset = (flags & 0x01) != 0 ? r.take<std::int32_t>() : static_cast<int32>(r.take<std::uint16_t>() % 2100);
            point.value = (flags & 0x02) != 0 ? r.take<double>() : r.take<std::uint8_t>() / 255.0;
            // Both bits are needed, so about a quarter of the flag values make a refused point.
            point.refused = (flags & 0x04) != 0 && (flags & 0x08) != 0;
            queue.points.push_back(point);
        }
    }

    std::array<std::vector<float>, 4> in;
    std::array<std::vector<float>, 4> out;
    std::array<float*, 4> in_ptrs{};
    std::array<float*, 4> out_ptrs{};
    // The low bit is forced on because a zero seed would stay zero through every shift and
    // exclusive-or.
    std::uint32_t seed = r.take<std::uint32_t>() | 1u;
    auto next_sample = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return (static_cast<float>(seed & 0xFFFF) / 32768.0f - 1.0f) * 8.0f;
    };
    for (std::size_t ch = 0; ch < 4; ++ch) {
        in[ch].resize(frames);
        out[ch].resize(frames);
        for (std::uint32_t i = 0; i < frames; ++i) {
            in[ch][i] = next_sample();
            out[ch][i] = next_sample();
        }
        in_ptrs[ch] = in[ch].data();
        out_ptrs[ch] = out[ch].data();
    }
    bool finite_input = true;
    if (raw_samples && frames > 0) {
        const std::uint32_t ch = r.take<std::uint8_t>() % 4;
        const std::uint32_t i = r.take<std::uint16_t>() % frames;
        const auto v = r.take<float>();
        // Written to both sets so that the value reaches the component whether or not the call is
        // in place.
        in[ch][i] = v;
        out[ch][i] = v;
        finite_input = std::isfinite(v);
    }
    const std::array<std::vector<float>, 4> out_before = out;

    AudioBusBuffers in_bus{};
    in_bus.numChannels = 2;
    in_bus.channelBuffers32 = in_place ? out_ptrs.data() : in_ptrs.data();
    AudioBusBuffers out_bus{};
    out_bus.numChannels = output_channels;
    out_bus.channelBuffers32 = out_ptrs.data();
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = num_samples;
    data.numInputs = has_input ? 1 : 0;
    data.numOutputs = has_output ? 1 : 0;
    data.inputs = has_input ? &in_bus : nullptr;
    data.outputs = has_output ? &out_bus : nullptr;
    data.inputParameterChanges = has_changes ? &changes : nullptr;

    VELTRANE_FUZZ_CHECK(c.process(data) == kResultOk);

    for (std::size_t ch = 0; ch < 4; ++ch) {
        // A channel may change only if it is one of the first two, is declared, and the sample
        // count is positive. Everything else must match the copy bit for bit, including each
        // channel of a call with a negative count.
        const bool processed = has_output && num_samples > 0 && static_cast<int32>(ch) < std::min(output_channels, 2);
        if (!processed) {
            VELTRANE_FUZZ_CHECK(same_samples(out[ch], out_before[ch]));
            continue;
        }
        if (!finite_input) {
            continue;
        }
        // frames equals num_samples here, since a positive count comes only from the branch that
        // uses frames.
        for (std::uint32_t i = 0; i < frames; ++i) {
            VELTRANE_FUZZ_CHECK(std::isfinite(out[ch][i]) && std::fabs(out[ch][i]) <= ceiling);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silence_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::array<double, 4> rates = {48000.0, 44100.0, 96000.0, 8000.0};
    // A new component for each input keeps one run from affecting the next. It is given up through
    // release at the end and not by delete.
    auto* component = new Vst3Component();
    VELTRANE_FUZZ_CHECK(component->initialize(nullptr) == kResultOk);
    fuzz::ByteReader head(data, size);
    const auto setup_byte = head.take<std::uint8_t>();
    ProcessSetup setup{kRealtime, kSample32, static_cast<int32>(max_frames), rates[setup_byte % rates.size()]};
    // VST3 expects this order: the setup while inactive, then setActive, then setProcessing.
    VELTRANE_FUZZ_CHECK(component->setupProcessing(setup) == kResultOk);
    VELTRANE_FUZZ_CHECK(component->setActive(1) == kResultOk);
    if ((setup_byte & 0x80) != 0) {
        VELTRANE_FUZZ_CHECK(component->setProcessing(1) == kResultOk);
    }
    const std::uint8_t* rest = size > 0 ? data + 1 : data;
    std::size_t rest_size = size > 0 ? size - 1 : 0;
    // The state is loaded while the component is active, and before any block, so the blocks run
    // on whatever values it left.
    if ((setup_byte & 0x40) != 0) {
        fuzz::ByteReader r(rest, rest_size);
        load_state(r, rest, rest_size, *component);
    }

    // Built only now, because load_state may have moved rest past the saved state.
    fuzz::ByteReader r(rest, rest_size);
    for (std::size_t block = 0; block < max_blocks && !r.empty(); ++block) {
        run_block(r, *component);
    }

    (void)component->setProcessing(0);
    (void)component->setActive(0);
    (void)component->terminate();
    component->release();
    return 0;
}
