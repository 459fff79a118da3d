/*
 * Hosts one VST3 effect in this process for offline stereo rendering. Load opens the module,
 * creates the component, fixes its buses and lists its parameters; then come settings or a saved
 * state, activate, process for each block, and deactivate. Every acquired pointer and completed
 * step is recorded in a member at once, so close can undo a load or activation that stopped
 * halfway. Failures reported by the plug-in are thrown as exceptions, while the callbacks it makes
 * into the host return result codes.
 */
#include "vst3_backend.h"

#include "render_error.h"
#include "state_file.h"

#include "host/vst3/vst3_abi_stream.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>

namespace veltrane::render {

using namespace veltrane::vst3;

namespace {

#if defined(__x86_64__)
// The name of the folder under Contents that holds the binary for the architecture this host is
// built for; a plug-in built for another one could not be loaded into the process.
constexpr char bundle_architecture[] = "x86_64-linux";
#elif defined(__aarch64__)
constexpr char bundle_architecture[] = "aarch64-linux";
#elif defined(__i386__)
constexpr char bundle_architecture[] = "i386-linux";
#else
#error "No VST3 bundle folder name is known for this architecture."
#endif

// Shared by the host objects handed to the plug-in. It adds no reference, because these objects
// belong to the host and are not freed by counting. A failed query clears the result pointer, so
// the caller cannot pick up a stale one.
template <typename Interface>
bool answer_query(Interface* self, const TUID interface_id, void** obj) noexcept {
    if (obj == nullptr) {
        return false;
    }
    if (iid_equal(interface_id, FUnknown::iid) || iid_equal(interface_id, Interface::iid)) {
        *obj = self;
        return true;
    }
    *obj = nullptr;
    return false;
}

// Invalid UTF-8 (overlong forms, surrogates, truncated sequences) gives nothing.
std::optional<std::u16string> utf16_from_utf8(std::string_view text) {
    // Indexed by sequence length: the lowest code point that really needs that many bytes.
    // Anything smaller is an overlong form.
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The leading one bits of the first byte give the length: 110 for two bytes, 1110 for
        // three, 11110 for four. A stray continuation byte matches none and yields 0.
        const std::size_t length = lead < 0x80           ? 1
                                   : (lead >> 5) == 0x06 ? 2
                                   : (lead >> 4) == 0x0E ? 3
                                   : (lead >> 3) == 0x1E ? 4
                                                         : 0;
        // Comparing with the bytes left keeps the inner loop from reading past the end of the
        // text.
        if (length == 0 || length > text.size() - i) {
            return std::nullopt;
        }
        // The shifted mask keeps only the payload bits of the lead byte: 0x1F for two bytes, 0x0F
        // for three, 0x07 for four.
        char32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return std::nullopt;
            }
            // For C3 A9 the lead leaves 3, and (3 << 6) | 0x29 gives U+00E9.
            code = (code << 6) | (next & 0x3Fu);
        }
        // C0 80 decodes to 0, below the 0x80 that two bytes require, and is refused here.
        if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return std::nullopt;
        }
        if (code >= 0x10000) {
            // Code points above U+FFFF need a surrogate pair. U+1F600 leaves 0xF600, whose upper
            // ten bits give D83D and lower ten DE00.
            code -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
        i += length;
    }
    return out;
}

// Reads a fixed-size field up to its terminating 0; a lone surrogate becomes U+FFFD.
std::string utf8_from_utf16(const char16* field, std::size_t capacity) {
    std::string out;
    for (std::size_t i = 0; i < capacity && field[i] != 0; ++i) {
        char32_t code = field[i];
        const bool high = code >= 0xD800 && code <= 0xDBFF;
        // The next unit is looked at only within the capacity, so a high surrogate in the last
        // slot counts as lone.
        if (high && i + 1 < capacity && field[i + 1] >= 0xDC00 && field[i + 1] <= 0xDFFF) {
            // The reverse of the split in utf16_from_utf8: D83D DE00 gives 0x10000 + 0xF400 +
            // 0x200 = U+1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (field[i + 1] - 0xDC00u);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD;
        }
        // The ranges choose one to four output bytes. U+20AC, for example, falls into the
        // three-byte branch and becomes E2 82 AC.
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

// Taking the array by reference supplies its size, so a field filled to the last byte without a
// terminating zero is still read within bounds.
template <std::size_t N>
std::string field_text(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// The stream of one getState or setState call, on the caller's stack.
class MemoryStream final : public IBStream {
public:
    MemoryStream() = default;
    // Used for loading: the stream owns its own copy of the document, and reading starts at its
    // first byte.
    explicit MemoryStream(std::vector<std::uint8_t> contents) : bytes(std::move(contents)) {}

    tresult queryInterface(const TUID interface_id, void** obj) noexcept override {
        return answer_query<IBStream>(this, interface_id, obj) ? kResultOk : kNoInterface;
    }
    // The count is constant because the stack frame decides the lifetime; release never deletes,
    // and a plug-in must not keep the pointer after its call returns.
    uint32 addRef() noexcept override { return 1; }
    uint32 release() noexcept override { return 1; }

    tresult read(void* buffer, int32 size, int32* done) noexcept override {
        if (buffer == nullptr || size < 0) {
            return kInvalidArgument;
        }
        // Clamping makes a read at the end short but successful: with 100 bytes, position 90 and
        // size 32 it yields 10. A position beyond the end gives a negative remainder, which
        // becomes 0.
        const auto count = static_cast<std::size_t>(
            std::clamp<std::int64_t>(static_cast<std::int64_t>(bytes.size()) - position, 0, size));
        if (count > 0) {
            std::memcpy(buffer, bytes.data() + position, count);
        }
        position += static_cast<std::int64_t>(count);
        if (done != nullptr) {
            *done = static_cast<int32>(count);
        }
        return kResultOk;
    }

    tresult write(void* buffer, int32 size, int32* done) noexcept override {
        if (buffer == nullptr || size < 0) {
            return kInvalidArgument;
        }
        // The method is noexcept and is called from plug-in code, so a failed allocation has to
        // become a result code instead of an exception.
        try {
            const auto end = static_cast<std::size_t>(position) + static_cast<std::size_t>(size);
            // Writing inside the existing data overwrites it; only a write past the end grows the
            // vector. After a seek beyond the end, resize fills the gap with zeros.
            if (end > bytes.size()) {
                bytes.resize(end);
            }
            std::memcpy(bytes.data() + position, buffer, static_cast<std::size_t>(size));
        } catch (...) {
            return kOutOfMemory;
        }
        // Reached only after a successful copy, so a failed write leaves the position where it
        // was.
        position += size;
        if (done != nullptr) {
            *done = size;
        }
        return kResultOk;
    }

    tresult seek(int64 offset, int32 mode, int64* result) noexcept override {
        // An unknown mode maps to -1 and is refused by the next test. Counting from the end,
        // offset -4 in 10 bytes gives position 6.
        const int64 base = mode == kIBSeekSet   ? 0
                           : mode == kIBSeekCur ? position
                           : mode == kIBSeekEnd ? static_cast<int64>(bytes.size())
                                                : -1;
        // Only positions before the start are refused. One past the end is allowed, and both read
        // and write cope with it.
        if (base < 0 || base + offset < 0) {
            return kInvalidArgument;
        }
        position = base + offset;
        if (result != nullptr) {
            *result = position;
        }
        return kResultOk;
    }

    tresult tell(int64* pos) noexcept override {
        if (pos == nullptr) {
            return kInvalidArgument;
        }
        *pos = position;
        return kResultOk;
    }

    std::vector<std::uint8_t> bytes;
    int64 position = 0;
};

// A successful query hands over a reference, so whoever receives the pointer must release it. A
// null result covers both a refusal and a success code without an object.
template <typename Interface>
Interface* query(FUnknown* object) {
    void* out = nullptr;
    if (object->queryInterface(Interface::iid, &out) != kResultOk || out == nullptr) {
        return nullptr;
    }
    return static_cast<Interface*>(out);
}

} // namespace

vst3::tresult RenderHostApplication::queryInterface(const vst3::TUID interface_id, void** obj) noexcept {
    return answer_query<IHostApplication>(this, interface_id, obj) ? kResultOk : kNoInterface;
}

vst3::tresult RenderHostApplication::getName(vst3::String128 name) noexcept {
    if (name == nullptr) {
        return kInvalidArgument;
    }
    constexpr std::string_view ours = "veltrane-render";
    // The name is plain ASCII, so each char widens directly to one UTF-16 unit; its 15 characters
    // and the zero fit easily into a String128.
    std::copy(ours.begin(), ours.end(), name);
    name[ours.size()] = 0;
    return kResultOk;
}

// Hosts make messages and attribute lists here for plug-ins with a separate controller, which
// this host does not run.
vst3::tresult RenderHostApplication::createInstance(vst3::TUID, vst3::TUID, void** obj) noexcept {
    // The result is cleared so that a plug-in ignoring the return code sees null instead of an old
    // pointer.
    if (obj != nullptr) {
        *obj = nullptr;
    }
    return kNoInterface;
}

vst3::tresult RenderComponentHandler::queryInterface(const vst3::TUID interface_id, void** obj) noexcept {
    return answer_query<IComponentHandler>(this, interface_id, obj) ? kResultOk : kNoInterface;
}

// Also cleans up after a load that threw, since load itself undoes nothing.
Vst3Backend::~Vst3Backend() { close(); }

// The order matters: each step uses what the one before stored, from the factory through the
// component to its processor and controller.
void Vst3Backend::load(const std::filesystem::path& module) {
    std::filesystem::path bundle = module;
    // A trailing slash leaves an empty file name, and open_library would then derive an empty
    // binary name from the stem.
    if (bundle.filename().empty()) {
        bundle = bundle.parent_path();  // "veltrane.vst3/"
    }
    open_library(bundle);
    create_component(bundle.string());
    set_up_buses();
    list_parameters();
}

void Vst3Backend::open_library(const std::filesystem::path& bundle) {
    // The overloads taking an error code report an unreadable path as false, so it ends in a
    // RenderError with a clear message instead of a filesystem exception.
    std::error_code error;
    if (!std::filesystem::exists(bundle, error)) {
        throw RenderError("plug-in not found: " + bundle.string());
    }
    // A bundle is a folder; a single file is the shared object itself, as very old plug-ins shipped.
    std::filesystem::path binary = bundle;
    if (std::filesystem::is_directory(bundle, error)) {
        // On x86-64, "veltrane.vst3" leads to Contents/x86_64-linux/veltrane.so, so a renamed
        // bundle folder no longer matches its binary.
        const std::filesystem::path inside =
            std::filesystem::path("Contents") / bundle_architecture / (bundle.stem().string() + ".so");
        binary = bundle / inside;
        if (!std::filesystem::is_regular_file(binary, error)) {
            throw RenderError("the bundle " + bundle.string() + " has no " + inside.string());
        }
    }
    // dlopen searches the system library folders for a name without a slash; an absolute path
    // rules that out.
    const std::string path = std::filesystem::absolute(binary).string();
    // RTLD_NOW resolves functions at once, so a missing one fails here and not in the middle of a
    // render. RTLD_LOCAL keeps the plug-in's symbols from serving libraries loaded later.
    library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) {
        throw RenderError("cannot load " + path + ": " + dlerror());
    }
    const auto get_factory = reinterpret_cast<GetFactoryProc>(dlsym(library_, kGetPluginFactoryName));
    const auto module_entry = reinterpret_cast<ModuleEntryFunc>(dlsym(library_, kModuleEntryName));
    const auto module_exit = reinterpret_cast<ModuleExitFunc>(dlsym(library_, kModuleExitName));
    if (get_factory == nullptr) {
        throw RenderError(path + " is not a VST3 plug-in (no GetPluginFactory)");
    }
    // Linux hosts refuse a module without both hooks, so a plug-in that works anywhere has them.
    if (module_entry == nullptr || module_exit == nullptr) {
        throw RenderError(path + " lacks ModuleEntry or ModuleExit");
    }
    // The entry hook has to succeed before the factory is requested.
    if (!module_entry(library_)) {
        throw RenderError(path + ": ModuleEntry failed");
    }
    // Stored only once the entry hook has succeeded, because close calls the exit hook whenever
    // this is set.
    module_exit_ = module_exit;
    factory_ = get_factory();
    if (factory_ == nullptr) {
        throw RenderError(path + ": GetPluginFactory returned no factory");
    }
}

void Vst3Backend::create_component(const std::string& where) {
    const int32 count = factory_->countClasses();
    int32 index = 0;
    PClassInfo info{};
    for (; index < count; ++index) {
        // The first class in the audio effect category is taken; other kinds in the same module
        // are skipped, as are entries whose information cannot be read.
        if (factory_->getClassInfo(index, &info) == kResultOk &&
            field_text(info.category) == kVstAudioEffectClass) {
            break;
        }
    }
    // This also catches a factory that lists no classes at all.
    if (index == count) {
        throw RenderError(where + " contains no audio effect");
    }
    name_ = field_text(info.name);
    // Only the newer factory interface gives a version. Without it version_ stays empty and
    // description leaves it out.
    if (IPluginFactory2* factory2 = query<IPluginFactory2>(factory_)) {
        PClassInfo2 info2{};
        if (factory2->getClassInfo2(index, &info2) == kResultOk) {
            version_ = field_text(info2.version);
        }
        // Gives back the reference obtained by query; factory_ keeps its own.
        factory2->release();
    }

    void* object = nullptr;
    if (factory_->createInstance(info.cid, IComponent_iid, &object) != kResultOk || object == nullptr) {
        throw RenderError(where + ": cannot create the plug-in " + name_);
    }
    // Kept before initialize is tried, so that close releases the component even if that fails.
    component_ = static_cast<IComponent*>(object);
    if (component_->initialize(&host_application_) != kResultOk) {
        throw RenderError(where + ": the plug-in failed to initialise");
    }
    // close calls terminate only when this is set, so a component that failed to initialise is
    // released without it.
    initialised_ = true;

    // Processor and controller are further interfaces of the component, but each query holds its
    // own reference and close releases each one separately.
    processor_ = query<IAudioProcessor>(component_);
    if (processor_ == nullptr) {
        throw RenderError(where + ": the plug-in has no audio processor");
    }
    controller_ = query<IEditController>(component_);
    if (controller_ == nullptr) {
        throw RenderError(where + ": the plug-in keeps its parameters in a separate controller, which "
                                  "veltrane-render does not support");
    }
    // A plug-in that takes no handler is still usable. The flag makes close detach only a handler
    // that was accepted.
    if (controller_->setComponentHandler(&component_handler_) == kResultOk) {
        handler_set_ = true;
    }
}

// Buses are arranged and switched on while the component is inactive; activate relies on this
// having been done.
void Vst3Backend::set_up_buses() {
    for (const BusDirection direction : {kInput, kOutput}) {
        const char* which = direction == kInput ? "input" : "output";
        // The contents are not used; being able to fetch them shows that the main bus, index 0,
        // exists.
        BusInfo bus{};
        if (component_->getBusCount(kAudio, direction) < 1 ||
            component_->getBusInfo(kAudio, direction, 0, bus) != kResultOk) {
            throw RenderError(std::string("the plug-in has no audio ") + which);
        }
    }
    // Both directions are proposed together as one stereo bus each, which matches the two channel
    // pointers per side that process passes.
    SpeakerArrangement input = SpeakerArr::kStereo;
    SpeakerArrangement output = SpeakerArr::kStereo;
    if (processor_->setBusArrangements(&input, 1, &output, 1) != kResultTrue) {
        throw RenderError("the plug-in does not take stereo in and out; only stereo plug-ins are supported");
    }
    // Arranging a bus does not switch it on; each direction needs its own activation.
    for (const BusDirection direction : {kInput, kOutput}) {
        if (component_->activateBus(kAudio, direction, 0, 1) != kResultOk) {
            throw RenderError("the plug-in refused to switch on its main audio buses");
        }
    }
    // process hands over float buffers only, so a plug-in without 32-bit support is turned away at
    // load time.
    if (processor_->canProcessSampleSize(kSample32) != kResultTrue) {
        throw RenderError("the plug-in cannot process 32-bit samples");
    }
}

void Vst3Backend::list_parameters() {
    const int32 count = controller_->getParameterCount();
    for (int32 i = 0; i < count; ++i) {
        ParameterInfo info{};
        // Parameters whose information cannot be read are left out, and looking one up by name
        // later reports it as missing.
        if (controller_->getParameterInfo(i, info) == kResultOk) {
            parameters_.push_back({utf8_from_utf16(info.title, std::size(info.title)),
                                   utf8_from_utf16(info.units, std::size(info.units)), info.id});
        }
    }
}

// The title must match exactly, including case, and the first of several equal titles wins. The
// reference stays valid until close clears the list.
const Vst3Backend::Parameter& Vst3Backend::find_parameter(std::string_view name) const {
    const auto found =
        std::find_if(parameters_.begin(), parameters_.end(), [&](const Parameter& p) { return p.title == name; });
    if (found == parameters_.end()) {
        throw RenderError("the plug-in has no parameter named \"" + std::string(name) + "\"");
    }
    return *found;
}

std::string Vst3Backend::description() const {
    if (component_ == nullptr) {
        return "(no plug-in)";
    }
    return name_ + (version_.empty() ? "" : " " + version_) + " (VST3)";
}

// The text goes through the plug-in's own parser, so it may be anything the plug-in understands
// for that parameter. The normalised value that comes back is then set on the controller.
void Vst3Backend::set_parameter(std::string_view name, std::string_view text) {
    if (active_) {
        throw RenderError("parameters are set before activation");
    }
    const Parameter& parameter = find_parameter(name);
    const std::string display(text);
    // Text that cannot be accepted is a UsageError, whereas a value the plug-in parsed but then
    // would not set is a RenderError.
    const auto refused = [&] {
        return UsageError("the plug-in does not accept '" + display + "' as a value for " + parameter.title);
    };
    const std::optional<std::u16string> wide = utf16_from_utf8(text);
    String128 field{};
    // Using >= reserves one unit for the terminator: with 128 units at most 127 may be text, and
    // the zero-initialised field supplies the final 0.
    if (!wide || wide->size() >= std::size(field)) {
        throw refused();
    }
    std::copy(wide->begin(), wide->end(), field);
    ParamValue value = 0.0;
    // The finite check keeps a NaN or infinity from the plug-in's parser out of its parameters.
    if (controller_->getParamValueByString(parameter.id, field, value) != kResultOk || !std::isfinite(value)) {
        throw refused();
    }
    // The component is its own controller, so this reaches the processor. Before activation no
    // smoother ramps, so the value holds from the first rendered sample.
    if (controller_->setParamNormalized(parameter.id, value) != kResultOk) {
        throw RenderError("the plug-in refused the value '" + display + "' for " + parameter.title);
    }
}

// Shows what the plug-in now holds, not what was asked for: the current normalised value passes
// through its own formatter. The units are appended without a separator of their own.
std::string Vst3Backend::parameter_text(std::string_view name) const {
    const Parameter& parameter = find_parameter(name);
    String128 text{};
    if (controller_->getParamStringByValue(parameter.id, controller_->getParamNormalized(parameter.id), text) !=
        kResultOk) {
        throw RenderError("the plug-in cannot show the value of " + parameter.title);
    }
    return utf8_from_utf16(text, std::size(text)) + parameter.units;
}

// The plug-in writes its raw state into a growing memory stream, and the length prefix is added
// afterwards, when the size is known.
std::vector<std::uint8_t> Vst3Backend::save_state() const {
    MemoryStream stream;
    if (component_->getState(&stream) != kResultOk) {
        throw RenderError("the plug-in failed to save its state");
    }
    return framed_state({reinterpret_cast<const char*>(stream.bytes.data()), stream.bytes.size()});
}

void Vst3Backend::load_state(const std::vector<std::uint8_t>& bytes) {
    // The prefix is checked before the plug-in is touched, so a malformed file leaves its current
    // settings alone.
    const std::string_view document = framed_document(bytes);
    MemoryStream stream({document.begin(), document.end()});
    if (component_->setState(&stream) != kResultOk) {
        throw RenderError("the plug-in rejected the state");
    }
    // Hosts hand the controller the same bytes next; here it is the same object.
    stream.position = 0;
    if (controller_->setComponentState(&stream) != kResultOk) {
        throw RenderError("the plug-in's controller rejected the state");
    }
}

// The setup must precede setActive, because plug-ins allocate for the given rate and block size
// when they become active. max_block_frames is therefore the upper limit for each later process
// call.
void Vst3Backend::activate(double sample_rate, std::uint32_t max_block_frames) {
    ProcessSetup setup{kOffline, kSample32, static_cast<int32>(max_block_frames), sample_rate};
    if (processor_->setupProcessing(setup) != kResultOk) {
        throw RenderError("the plug-in cannot run at " + std::to_string(sample_rate) + " Hz");
    }
    if (component_->setActive(1) != kResultOk) {
        throw RenderError("the plug-in refused to activate");
    }
    // Set before processing starts, so that deactivate switches the component off again even if
    // the next step is refused.
    active_ = true;
    // Some plug-ins leave setProcessing unimplemented; they process all the same.
    const tresult started = processor_->setProcessing(1);
    if (started != kResultOk && started != kNotImplemented) {
        throw RenderError("the plug-in refused to start processing");
    }
    // Also set when the call is unimplemented; deactivate then makes the matching call and ignores
    // its result.
    processing_ = true;
}

// Needs a prior activate, and frames no larger than the block size given there. Both arrays hold
// two channel pointers to separate, non-interleaved buffers. Only pointers are passed on, so the
// plug-in writes straight into the caller's output.
void Vst3Backend::process(const float* const input[2], float* const output[2], std::uint32_t frames) {
    // The input buffer type is not const; the plug-in reads it only.
    float* in_channels[2] = {const_cast<float*>(input[0]), const_cast<float*>(input[1])};
    float* out_channels[2] = {output[0], output[1]};
    AudioBusBuffers in_bus{};
    in_bus.numChannels = 2;
    in_bus.channelBuffers32 = in_channels;
    AudioBusBuffers out_bus{};
    out_bus.numChannels = 2;
    out_bus.channelBuffers32 = out_channels;
    // Fields not set below stay zero. No parameter changes travel with the audio, which is why
    // values have to be set beforehand.
    ProcessData data{};
    data.processMode = kOffline;
    data.symbolicSampleSize = kSample32;
    data.numSamples = static_cast<int32>(frames);
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &in_bus;
    data.outputs = &out_bus;
    if (processor_->process(data) != kResultOk) {
        throw RenderError("the plug-in reported a processing error");
    }
}

// Undoes activate in reverse order. The flags make a repeated call, or one after a partial
// activation, harmless.
void Vst3Backend::deactivate() {
    if (processing_) {
        processor_->setProcessing(0);
        processing_ = false;
    }
    if (active_) {
        component_->setActive(0);
        active_ = false;
    }
}

// Takes everything down in the reverse order of load and clears each member as it goes, so it
// works after a partial load and can run twice, as when the destructor follows an explicit call.
void Vst3Backend::close() noexcept {
    // Processor and controller are obtained only through the component, so without it there is
    // nothing of theirs to release.
    if (component_ != nullptr) {
        deactivate();
        if (handler_set_) {
            // The handler is a member of this object; detaching it keeps the plug-in from calling
            // it during or after terminate.
            controller_->setComponentHandler(nullptr);
            handler_set_ = false;
        }
        // terminate comes after processing has stopped but before the references are released,
        // while the object is still alive.
        if (initialised_) {
            component_->terminate();
            initialised_ = false;
        }
        if (controller_ != nullptr) {
            controller_->release();
            controller_ = nullptr;
        }
        if (processor_ != nullptr) {
            processor_->release();
            processor_ = nullptr;
        }
        component_->release();
        component_ = nullptr;
    }
    parameters_.clear();
    // The factory lives in the module, so it has to go before the exit hook runs.
    if (factory_ != nullptr) {
        factory_->release();
        factory_ = nullptr;
    }
    // The hook's code is inside the library and must run while that is still loaded.
    if (module_exit_ != nullptr) {
        module_exit_();
        module_exit_ = nullptr;
    }
    // Unloading comes last: the code of every object released above, including its release
    // methods, is in this library.
    if (library_ != nullptr) {
        dlclose(library_);
        library_ = nullptr;
    }
}

} // namespace veltrane::render
