/*
 * Loads the built plug-in module once per process and plays the host's side of VST3 for the tests.
 * vst3_module finds the binary, loads it and makes the entry call; make_factory and Instance build
 * on it to create and initialize a component, and activate prepares it for process calls. The
 * stream, parameter, handler and attribute objects stand in for what a host passes to a plug-in.
 * The log environment variables have to be set before the entry call, and LogWatch later reads the
 * file they name.
 */
#include "host/vst3/vst3_test_host.h"

#include "support/test_process.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace veltrane::vst3::test {
namespace {

// The module reads its log settings on the first entry call, after static initialisation.
// Another test file of this binary may pick the file first; the watch reads whichever is set.
const bool log_configured = [] {
    veltrane::test::set_environment("VELTRANE_LOG", "debug", true);
    // Static, so that the captureless exit handler below can use it. The handler is registered
    // after the string is built and therefore runs before the string is destroyed.
    static const std::string path = veltrane::test::process_log_path();
    veltrane::test::set_environment("VELTRANE_LOG_FILE", path.c_str(), false);
    // Only our own file: a log file named from outside is the developer's to keep.
    std::atexit([] { std::remove(path.c_str()); });
    return true;
}();

std::string log_path() {
    const char* path = std::getenv("VELTRANE_LOG_FILE");
    return path != nullptr ? path : "";
}

std::size_t log_size() {
    // Opening at the end makes tellg the file's size. A missing file or an empty name fails to
    // open and counts as size 0.
    std::ifstream in(log_path(), std::ios::binary | std::ios::ate);
    return in ? static_cast<std::size_t>(in.tellg()) : 0;
}

} // namespace

int live_instances() { return veltrane::test::threads_named("bg-worker"); }

const Vst3Module& vst3_module() {
    static const Vst3Module module = [] {
        (void)log_configured;
        // The installer test points this at the installed bundle instead of the build tree's.
        const char* chosen = std::getenv("VELTRANE_TEST_VST3_BUNDLE");
        const std::string bundle = chosen != nullptr && chosen[0] != '\0' ? chosen : VELTRANE_VST3_BUNDLE;
        const std::string path = bundle + "/Contents/" VELTRANE_VST3_ARCHITECTURE "/" + vst3_binary_name;
        // Static so that the library object outlives this lambda: the handle and function pointers
        // copied into m come from it.
        static const veltrane::test::LoadedLibrary library(path);
        Vst3Module m;
        m.handle = library.handle();
        m.get_factory = reinterpret_cast<GetFactoryProc>(library.symbol(kGetPluginFactoryName));
        m.clap_entry = static_cast<const clap_plugin_entry_t*>(library.symbol("clap_entry"));
#if defined(_WIN32)
        auto entry = reinterpret_cast<bool (*)()>(library.symbol("InitDll"));
        auto exit = reinterpret_cast<bool (*)()>(library.symbol("ExitDll"));
        const bool entered = entry != nullptr && entry();
#else
        auto entry = reinterpret_cast<ModuleEntryFunc>(library.symbol(kModuleEntryName));
        auto exit = reinterpret_cast<ModuleExitFunc>(library.symbol(kModuleExitName));
        const bool entered = entry != nullptr && entry(m.handle);
#endif
        if (exit == nullptr || m.get_factory == nullptr || !entered) {
            throw std::runtime_error("the module lacks an entry point or refused its entry call");
        }
        return m;
    }();
    return module;
}

// The factory call hands over a reference, which Ref adopts without another addRef and releases at
// its end.
Ref<IPluginFactory> make_factory() { return Ref<IPluginFactory>(vst3_module().get_factory()); }

Instance::Instance() {
    Ref<IPluginFactory> factory = make_factory();
    void* obj = nullptr;
    // The interface id asked for must match the static_cast below, because obj comes back as an
    // untyped pointer.
    if (factory->createInstance(class_id, IComponent::iid, &obj) != kResultOk) {
        throw std::runtime_error("createInstance failed");
    }
    component = Ref<IComponent>(static_cast<IComponent*>(obj));
    processor = query<IAudioProcessor>(component.get());
    controller = query<IEditController>(component.get());
    // No host context is given. If this throws, the members already built are destroyed and
    // release their references.
    if (component->initialize(nullptr) != kResultOk) {
        throw std::runtime_error("initialize failed");
    }
}

void Instance::activate(double sample_rate, int32 max_block, int32 mode) {
    ProcessSetup setup{mode, kSample32, max_block, sample_rate};
    // Setup comes first because VST3 allows it only while the component is inactive; if it fails,
    // setActive is not called. setProcessing is left to the test.
    if (processor->setupProcessing(setup) != kResultOk || component->setActive(1) != kResultOk) {
        throw std::runtime_error("activation failed");
    }
}

std::ptrdiff_t vtable_slot_of(const void* member_pointer, std::size_t size) {
    std::ptrdiff_t words[2] = {};
    std::memcpy(words, member_pointer, std::min(size, sizeof(words)));
#if defined(__aarch64__) || defined(__arm__)
    // Arm's C++ ABI: a member pointer holds the vtable offset in bytes, then twice the
    // this-adjustment, plus 1 for a virtual function.
    const bool is_virtual = (words[1] & 1) != 0;
    const std::ptrdiff_t offset = words[0];
#else
    // Itanium C++ ABI on x86-64: a virtual member pointer holds 1 + the vtable offset in bytes,
    // then the this-adjustment.
    const bool is_virtual = (words[0] & 1) != 0;
    const std::ptrdiff_t offset = words[0] - 1;
#endif
    if (!is_virtual) {
        // call_slot indexes the vtable with the result, so a non-virtual method has to stop here.
        throw std::logic_error("not a virtual member function");
    }
    return offset / static_cast<std::ptrdiff_t>(sizeof(void*));
}

tresult MemoryStream::read(void* buffer, int32 size, int32* done) noexcept {
    if (done != nullptr) {
        *done = 0;
    }
    if (fail_read || size < 0) {
        return kResultFalse;
    }
    // Seek may leave the position past the end, which makes this negative. With 10 bytes and a
    // size of 16, position 8 gives n = 2, while position 12 gives -2, clamped to 0. Reading at the
    // end is a success with zero bytes.
    const auto available = static_cast<int64>(bytes.size()) - position;
    auto n = static_cast<int32>(std::clamp<int64>(available, 0, size));
    // Taken off after the clamp, so a read of a single byte moves nothing and still reports
    // success.
    if (short_read && n > 0) {
        --n;
    }
    if (n > 0) {
        std::memcpy(buffer, bytes.data() + position, static_cast<std::size_t>(n));
    }
    position += n;
    if (done != nullptr) {
        *done = n;
    }
    return kResultOk;
}

tresult MemoryStream::write(void* buffer, int32 size, int32* done) noexcept {
    if (done != nullptr) {
        *done = 0;
    }
    if (fail_write || size < 0) {
        return kResultFalse;
    }
    const int32 n = short_write && size > 0 ? size - 1 : size;
    const auto end = static_cast<std::size_t>(position) + static_cast<std::size_t>(n);
    // Grows the stream but never truncates it: with 10 bytes, writing 3 at position 4 ends at 7
    // and keeps the size. A gap left by seeking past the end is filled with zeros.
    if (bytes.size() < end) {
        bytes.resize(end);
    }
    if (n > 0) {
        std::memcpy(bytes.data() + position, buffer, static_cast<std::size_t>(n));
    }
    position += n;
    if (done != nullptr) {
        *done = n;
    }
    return kResultOk;
}

tresult MemoryStream::seek(int64 pos, int32 mode, int64* result) noexcept {
    if ((mode == kIBSeekEnd && fail_seek_end) || (mode == kIBSeekSet && fail_seek_set)) {
        return kResultFalse;
    }
    int64 target = pos;
    if (mode == kIBSeekCur) {
        target += position;
    } else if (mode == kIBSeekEnd) {
        // With 10 bytes and claimed_extra 5, seeking to the end lands on 15, where a read gets
        // nothing.
        target += static_cast<int64>(bytes.size()) + claimed_extra;
    } else if (mode != kIBSeekSet) {
        return kInvalidArgument;
    }
    // A refused seek leaves the position unchanged. There is no upper limit.
    if (target < 0) {
        return kInvalidArgument;
    }
    position = target;
    if (result != nullptr) {
        *result = position;
    }
    return kResultOk;
}

tresult MemoryStream::tell(int64* pos) noexcept {
    if (fail_tell || pos == nullptr) {
        return kResultFalse;
    }
    *pos = position;
    return kResultOk;
}

tresult ParamQueue::getPoint(int32 index, int32& offset, ParamValue& value) noexcept {
    if (index < 0 || index >= getPointCount()) {
        return kInvalidArgument;
    }
    offset = points_[static_cast<std::size_t>(index)].first;
    value = points_[static_cast<std::size_t>(index)].second;
    return kResultOk;
}

IParamValueQueue* ParamChanges::getParameterData(int32 index) noexcept {
    if (index < 0 || index >= getParameterCount()) {
        return nullptr;
    }
    // The queue stays owned by this object and no reference is added. Later calls to add leave the
    // pointer valid, since a deque does not move its elements when it grows at the end.
    return &queues_[static_cast<std::size_t>(index)];
}

tresult RecordingHandler::record(const Call& call) noexcept {
    calls.push_back(call);
    return kResultOk;
}

tresult AttributeList::getInt(AttrID id, int64& value) noexcept {
    // Recorded before the lookup, so keys that are missing are logged too.
    asked.emplace_back(id, 0);
    const auto it = ints.find(id);
    if (it == ints.end()) {
        return kResultFalse;
    }
    value = it->second;
    return kResultOk;
}

tresult AttributeList::getString(AttrID id, TChar* string, uint32 size_in_bytes) noexcept {
    asked.emplace_back(id, size_in_bytes);
    const auto it = strings.find(id);
    // The size is in bytes: 128 gives 64 units, room for 63 and the terminator. Longer strings are
    // cut. Zero units are refused below, which also keeps units - 1 from wrapping around.
    const std::size_t units = size_in_bytes / sizeof(TChar);
    if (it == strings.end() || units == 0) {
        return kResultFalse;
    }
    const std::size_t n = std::min(it->second.size(), units - 1);
    std::copy_n(it->second.data(), n, string);
    string[n] = 0;
    return kResultOk;
}

StereoBlock::StereoBlock(int32 frames, bool in_place, float value) : in_place_(in_place) {
    // A negative count gives empty buffers, while numSamples below still carries the value as
    // given.
    const auto n = static_cast<std::size_t>(std::max(frames, 0));
    for (int c = 0; c < 2; ++c) {
        in_[c].assign(n, value);
        in_ptrs_[c] = in_[c].data();
        if (in_place) {
            out_ptrs_[c] = in_ptrs_[c];
        } else {
            out_[c].assign(n, 0.0f);
            out_ptrs_[c] = out_[c].data();
        }
    }
    in_bus_.numChannels = 2;
    // The bus points into this object's own arrays, which is why copying is deleted.
    in_bus_.channelBuffers32 = in_ptrs_.data();
    out_bus_.numChannels = 2;
    out_bus_.channelBuffers32 = out_ptrs_.data();
    data_.processMode = kRealtime;
    data_.symbolicSampleSize = kSample32;
    data_.numSamples = frames;
    data_.numInputs = 1;
    data_.numOutputs = 1;
    data_.inputs = &in_bus_;
    data_.outputs = &out_bus_;
}

LogWatch::LogWatch() : start_(log_size()) {}

std::string LogWatch::text() const {
    std::ifstream in(log_path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const std::string all = s.str();
    // Skips what was logged before the watch was made; a file no longer than that gives an empty
    // string.
    return all.size() > start_ ? all.substr(start_) : std::string();
}

int wait_for_live_instances(int expected, int timeout_ms) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(timeout_ms);
    // Counted once before any waiting, so even a zero timeout returns a real count.
    int count = live_instances();
    while (count != expected && steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(5));
        count = live_instances();
    }
    return count;
}

// Reads up to the first zero unit, so the field must be terminated.
std::u16string u16(const char16_t* field) { return std::u16string(field); }

} // namespace veltrane::vst3::test
