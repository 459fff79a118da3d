#pragma once

#include "host/clap/clap_abi_core.h"
#include "host/vst3/vst3_abi_attributes.h"
#include "host/vst3/vst3_abi_component.h"
#include "host/vst3/vst3_abi_controller.h"
#include "host/vst3/vst3_abi_factory.h"
#include "host/vst3/vst3_abi_param_changes.h"
#include "host/vst3/vst3_abi_processor.h"
#include "host/vst3/vst3_abi_stream.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace veltrane::vst3::test {

// The built bundle's shared object, loaded once per test process the way VST3 hosts load it:
// dlopen and ModuleEntry on Linux, LoadLibraryW and InitDll on Windows, then GetPluginFactory
// per factory wanted.
struct Vst3Module {
    void* handle = nullptr;
    GetFactoryProc get_factory = nullptr;
    // The same object's CLAP entry, for state that crosses formats.
    const clap_plugin_entry_t* clap_entry = nullptr;
};
const Vst3Module& vst3_module();
#if defined(_WIN32)
inline constexpr const char* vst3_binary_name = "veltrane.vst3";
#else
inline constexpr const char* vst3_binary_name = "veltrane.so";
#endif

inline constexpr TUID class_id = {'v', 'e', 'l', 't', 'r', 'a', 'n', 'e', 'p', 'e', 'r', 'p', 'l', 'u', 'g', 'i'};
inline constexpr ParamID gain_id = 3165055;
inline constexpr ParamID clip_amount_id = 858542119;
inline constexpr ParamID softness_id = 1319065985;

// Holds one reference and drops it at the end of its life.
template <typename T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T* adopted) : p_(adopted) {}
    Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~Ref() {
        if (p_ != nullptr) {
            p_->release();
        }
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

template <typename T, typename From>
Ref<T> query(From* object) {
    void* out = nullptr;
    if (object == nullptr || object->queryInterface(T::iid, &out) != kResultOk) {
        return Ref<T>();
    }
    return Ref<T>(static_cast<T*>(out));
}

Ref<IPluginFactory> make_factory();

// One instance as hosts see it: the component, asked for its other faces.
struct Instance {
    Instance();
    // setupProcessing then setActive(true).
    void activate(double sample_rate = 48000.0, int32 max_block = 4096, int32 mode = kRealtime);

    Ref<IComponent> component;
    Ref<IAudioProcessor> processor;
    Ref<IEditController> controller;
};

// Calls a method through its vtable slot with pointer arguments, as a C host would; the way to
// pass null where the C++ declaration has a reference.
std::ptrdiff_t vtable_slot_of(const void* member_pointer, std::size_t size);
template <typename R, typename I, typename Method, typename... Args>
R call_slot(I* object, Method method, Args... args) {
    const std::ptrdiff_t slot = vtable_slot_of(&method, sizeof(method));
    void* const* vtable = *reinterpret_cast<void* const* const*>(object);
    return reinterpret_cast<R (*)(I*, Args...)>(vtable[slot])(object, args...);
}

// FUnknown for objects the test owns on its stack: counts references, deletes nothing.
template <typename I>
class HostObject : public I {
public:
    tresult queryInterface(const TUID interface_id, void** obj) noexcept override {
        if (iid_equal(interface_id, FUnknown::iid) || iid_equal(interface_id, I::iid)) {
            *obj = static_cast<I*>(this);
            addRef();
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 addRef() noexcept override { return ++references; }
    uint32 release() noexcept override { return --references; }

    // The test's own reference counts as one.
    uint32 references = 1;

protected:
    ~HostObject() = default;
};

// An in-memory IBStream with a shared read/write position and injectable failures.
class MemoryStream final : public HostObject<IBStream> {
public:
    MemoryStream() = default;
    explicit MemoryStream(const std::string& contents) : bytes(contents.begin(), contents.end()) {}

    tresult read(void* buffer, int32 size, int32* done) noexcept override;
    tresult write(void* buffer, int32 size, int32* done) noexcept override;
    tresult seek(int64 pos, int32 mode, int64* result) noexcept override;
    tresult tell(int64* pos) noexcept override;

    std::string text() const { return std::string(bytes.begin(), bytes.end()); }

    std::vector<std::uint8_t> bytes;
    int64 position = 0;
    bool fail_tell = false;
    bool fail_seek_end = false;
    bool fail_seek_set = false;
    bool fail_read = false;
    bool fail_write = false;
    // Reports success but moves one byte less than asked.
    bool short_read = false;
    bool short_write = false;
    int64 claimed_extra = 0; // a stream that says it is longer than it is
};

class ParamQueue final : public HostObject<IParamValueQueue> {
public:
    ParamQueue(ParamID id, std::vector<std::pair<int32, ParamValue>> points) : id_(id), points_(std::move(points)) {}

    ParamID getParameterId() noexcept override { return id_; }
    int32 getPointCount() noexcept override { return static_cast<int32>(points_.size()); }
    tresult getPoint(int32 index, int32& offset, ParamValue& value) noexcept override;
    tresult addPoint(int32, ParamValue, int32&) noexcept override { return kResultFalse; }

private:
    ParamID id_;
    std::vector<std::pair<int32, ParamValue>> points_;
};

class ParamChanges final : public HostObject<IParameterChanges> {
public:
    void add(ParamID id, std::vector<std::pair<int32, ParamValue>> points) { queues_.emplace_back(id, std::move(points)); }

    int32 getParameterCount() noexcept override { return static_cast<int32>(queues_.size()); }
    IParamValueQueue* getParameterData(int32 index) noexcept override;
    IParamValueQueue* addParameterData(const ParamID&, int32&) noexcept override { return nullptr; }

private:
    std::deque<ParamQueue> queues_;
};

class RecordingHandler final : public HostObject<IComponentHandler> {
public:
    struct Call {
        char kind; // 'b'egin, 'p'erform, 'e'nd, 'r'estart
        ParamID id;
        ParamValue value;
        friend bool operator==(const Call&, const Call&) = default;
    };

    tresult beginEdit(ParamID id) noexcept override { return record({'b', id, 0.0}); }
    tresult performEdit(ParamID id, ParamValue value) noexcept override { return record({'p', id, value}); }
    tresult endEdit(ParamID id) noexcept override { return record({'e', id, 0.0}); }
    tresult restartComponent(int32 flags) noexcept override { return record({'r', 0, static_cast<double>(flags)}); }

    std::vector<Call> calls;

private:
    tresult record(const Call& call) noexcept;
};

class AttributeList final : public HostObject<IAttributeList> {
public:
    tresult setInt(AttrID, int64) noexcept override { return kResultFalse; }
    tresult getInt(AttrID id, int64& value) noexcept override;
    tresult setFloat(AttrID, double) noexcept override { return kResultFalse; }
    tresult getFloat(AttrID, double&) noexcept override { return kResultFalse; }
    tresult setString(AttrID, const TChar*) noexcept override { return kResultFalse; }
    tresult getString(AttrID id, TChar* string, uint32 size_in_bytes) noexcept override;
    tresult setBinary(AttrID, const void*, uint32) noexcept override { return kResultFalse; }
    tresult getBinary(AttrID, const void*&, uint32&) noexcept override { return kResultFalse; }

    std::map<std::string, int64> ints;
    std::map<std::string, std::u16string> strings;
    // Every key asked for, with the buffer size offered for strings (0 for integers).
    std::vector<std::pair<std::string, uint32>> asked;
};

// Two channels in, two out, and the ProcessData pointing at them.
class StereoBlock {
public:
    StereoBlock(int32 frames, bool in_place, float value = 0.25f);
    StereoBlock(const StereoBlock&) = delete;
    StereoBlock& operator=(const StereoBlock&) = delete;

    ProcessData& data() { return data_; }
    std::vector<float>& in(int c) { return in_[c]; }
    std::vector<float>& out(int c) { return in_place_ ? in_[c] : out_[c]; }

private:
    bool in_place_;
    std::array<std::vector<float>, 2> in_;
    std::array<std::vector<float>, 2> out_;
    std::array<float*, 2> in_ptrs_{};
    std::array<float*, 2> out_ptrs_{};
    AudioBusBuffers in_bus_{};
    AudioBusBuffers out_bus_{};
    ProcessData data_{};
};

// What the module wrote to its diagnostic log since the watch was made. The test process
// sends the log to a file at debug level.
class LogWatch {
public:
    LogWatch();
    std::string text() const;

private:
    std::size_t start_;
};

// Instances alive in the process, counted by their "bg-worker" threads. The waiting form polls
// until the count is `expected` or the time is up, and returns the last count seen.
int live_instances();
int wait_for_live_instances(int expected, int timeout_ms = 5000);

std::u16string u16(const char16_t* field);

} // namespace veltrane::vst3::test
