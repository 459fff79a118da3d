/*
 * Loads a CLAP module, takes one plug-in instance through its life cycle and turns refusals into
 * exceptions. The order is load, then state and parameters, then activate, process block by block,
 * and deactivate; close undoes in reverse whatever had been reached. Events and state bytes cross
 * the C interface through small structs whose address travels in a ctx pointer. A plug-in's
 * request for its main thread only sets a flag, which is answered after the calls that may have
 * raised it.
 */
#include "clap_backend.h"

#include "render_error.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace veltrane::render {
namespace {

// The parameter events of one params flush.
struct ParamEventList {
    // get hands out pointers into this vector, so it must not change or go away while the plug-in
    // reads the list.
    std::vector<clap_event_param_value_t> events;

    static uint32_t CLAP_ABI size(const clap_input_events_t* list) noexcept {
        return static_cast<uint32_t>(static_cast<const ParamEventList*>(list->ctx)->events.size());
    }
    static const clap_event_header_t* CLAP_ABI get(const clap_input_events_t* list, uint32_t index) noexcept {
        const auto& events = static_cast<const ParamEventList*>(list->ctx)->events;
        return index < events.size() ? &events[index].header : nullptr;
    }
};

uint32_t CLAP_ABI no_events_size(const clap_input_events_t*) noexcept { return 0; }
const clap_event_header_t* CLAP_ABI no_events_get(const clap_input_events_t*, uint32_t) noexcept { return nullptr; }
// Parameters are set before activation, so every block is processed with an empty event list.
const clap_input_events_t no_input_events{nullptr, no_events_size, no_events_get};

// Gestures and values the plug-in reports back have no one to go to in an offline render.
bool CLAP_ABI discard_event(const clap_output_events_t*, const clap_event_header_t*) noexcept { return true; }
const clap_output_events_t discarded_output_events{nullptr, discard_event};

// Collects a saved state. The plug-in may write it in several pieces; each is appended whole, so
// the returned count equals the size asked for.
struct ByteSink {
    std::vector<std::uint8_t> bytes;

    static int64_t CLAP_ABI write(const clap_ostream_t* stream, const void* buffer, uint64_t size) noexcept {
        auto* self = static_cast<ByteSink*>(stream->ctx);
        // An exception must not escape into the plug-in through this noexcept callback; a failed
        // allocation becomes -1, CLAP's write error.
        try {
            const auto* first = static_cast<const std::uint8_t*>(buffer);
            self->bytes.insert(self->bytes.end(), first, first + size);
        } catch (...) {
            return -1;
        }
        return static_cast<int64_t>(size);
    }
};

// Feeds a stored state to the plug-in piece by piece. It refers to the caller's bytes, which must
// outlive the load call.
struct ByteSource {
    const std::vector<std::uint8_t>& bytes;
    std::size_t position = 0;

    static int64_t CLAP_ABI read(const clap_istream_t* stream, void* buffer, uint64_t size) noexcept {
        auto* self = static_cast<ByteSource*>(stream->ctx);
        // position does not pass the size, so the subtraction cannot wrap. 10 bytes read 8 at a
        // time give 8, then 2, then 0, which marks the end of the stream.
        const std::size_t count =
            static_cast<std::size_t>(std::min<uint64_t>(size, self->bytes.size() - self->position));
        std::memcpy(buffer, self->bytes.data() + self->position, count);
        self->position += count;
        return static_cast<int64_t>(count);
    }
};

} // namespace

ClapBackend::ClapBackend() {
    host_.clap_version = CLAP_VERSION;
    // Lets the static callbacks find this object. The plug-in keeps the address of host_, so the
    // object has to stay where it is for as long as the instance lives.
    host_.host_data = this;
    host_.name = "veltrane-render";
    host_.vendor = "Halvek";
    host_.url = "";
    host_.version = VELTRANE_RENDER_VERSION;
    host_.get_extension = host_get_extension;
    host_.request_restart = host_request_restart;
    host_.request_process = host_request_process;
    host_.request_callback = host_request_callback;
}

ClapBackend::~ClapBackend() { close(); }

void ClapBackend::load(const std::filesystem::path& module) {
    std::error_code error;
    // Refuses directories as well as missing files.
    if (!std::filesystem::is_regular_file(module, error)) {
        throw RenderError("plug-in not found: " + module.string());
    }
    // A bare file name would make dlopen search the library path instead of the directory.
    const std::string path = std::filesystem::absolute(module).string();
    // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a render, and
    // RTLD_LOCAL keeps the module's symbols out of the lookup of other libraries. From here on, a
    // throw leaves members behind that tell close what to undo.
    library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) {
        throw RenderError("cannot load " + path + ": " + dlerror());
    }
    // clap_entry is a structure exported as data, so dlsym returns its address and there is
    // nothing to call yet.
    entry_ = static_cast<const clap_plugin_entry_t*>(dlsym(library_, "clap_entry"));
    if (entry_ == nullptr) {
        throw RenderError(path + " is not a CLAP plug-in (no clap_entry)");
    }
    if (!clap_version_is_compatible(entry_->clap_version)) {
        throw RenderError(path + " was built for an incompatible CLAP version");
    }
    if (!entry_->init(path.c_str())) {
        throw RenderError(path + ": the plug-in refused to initialise");
    }
    // deinit may only follow a successful init; close goes by this flag, not by entry_ being set.
    entry_initialised_ = true;

    const auto* factory = static_cast<const clap_plugin_factory_t*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
    if (factory == nullptr || factory->get_plugin_count(factory) == 0) {
        throw RenderError(path + " contains no plug-in");
    }
    const clap_plugin_descriptor_t* descriptor = factory->get_plugin_descriptor(factory, 0);
    if (descriptor == nullptr || descriptor->id == nullptr) {
        throw RenderError(path + ": the plug-in has no descriptor");
    }
    plugin_ = factory->create_plugin(factory, &host_, descriptor->id);
    if (plugin_ == nullptr) {
        throw RenderError(path + ": cannot create the plug-in " + descriptor->id);
    }
    if (!plugin_->init(plugin_)) {
        // An instance whose init failed may only be destroyed. The pointer is cleared so that
        // close does not destroy it a second time.
        plugin_->destroy(plugin_);
        plugin_ = nullptr;
        throw RenderError(path + ": the plug-in failed to initialise");
    }
    answer_callback_request();

    // Extensions can be queried only once the plug-in's init has succeeded. Parameters are
    // required here, while a missing state extension is reported when a state is saved or loaded.
    params_ = extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    state_ = extension<clap_plugin_state_t>(CLAP_EXT_STATE);
    if (params_ == nullptr) {
        throw RenderError(path + ": the plug-in offers no parameters");
    }
    check_audio_ports();
    list_parameters();
}

std::string ClapBackend::description() const {
    if (plugin_ == nullptr || plugin_->desc == nullptr) {
        return "(no plug-in)";
    }
    const clap_plugin_descriptor_t& d = *plugin_->desc;
    std::string text = d.name != nullptr ? d.name : d.id;
    if (d.version != nullptr && d.version[0] != '\0') {
        text += ' ';
        text += d.version;
    }
    return text + " (CLAP)";
}

void ClapBackend::set_parameter(std::string_view name, std::string_view text) {
    if (active_) {
        throw RenderError("parameters are set before activation");
    }
    const Parameter& parameter = find_parameter(name);
    const std::string display(text);
    double value = 0.0;
    // The plug-in parses the text itself, so it decides which units and spellings count. A NaN or
    // infinite result is refused even if the plug-in accepts it.
    if (!params_->text_to_value(plugin_, parameter.id, display.c_str(), &value) || !std::isfinite(value)) {
        throw UsageError("the plug-in does not accept '" + display + "' as a value for " + parameter.name);
    }
    // Before activation no smoother ramps, so the value holds from the first rendered sample.
    clap_event_param_value_t event{};
    event.header = {sizeof(clap_event_param_value_t), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    event.param_id = parameter.id;
    event.cookie = nullptr;
    // -1 is CLAP's wildcard: in these four fields it addresses the plug-in as a whole instead of
    // one note, port, channel or key.
    event.note_id = -1;
    event.port_index = -1;
    event.channel = -1;
    event.key = -1;
    event.value = value;
    ParamEventList list{{event}};
    const clap_input_events_t in{&list, ParamEventList::size, ParamEventList::get};
    // The event and its list live on this stack frame, which is enough because flush reads them
    // before it returns.
    params_->flush(plugin_, &in, &discarded_output_events);
    answer_callback_request();
}

std::string ClapBackend::parameter_text(std::string_view name) const {
    const Parameter& parameter = find_parameter(name);
    double value = 0.0;
    char text[256] = {};
    // Goes from the current value to the plug-in's own display text, so the result is as rounded
    // as that display.
    if (!params_->get_value(plugin_, parameter.id, &value) ||
        !params_->value_to_text(plugin_, parameter.id, value, text, sizeof text)) {
        throw RenderError("the plug-in cannot show the value of " + parameter.name);
    }
    return text;
}

std::vector<std::uint8_t> ClapBackend::save_state() const {
    if (state_ == nullptr) {
        throw RenderError("the plug-in cannot save its state");
    }
    ByteSink sink;
    const clap_ostream_t stream{&sink, ByteSink::write};
    if (!state_->save(plugin_, &stream)) {
        throw RenderError("the plug-in failed to save its state");
    }
    // bytes is a member of a local, which return would copy; the move avoids duplicating the
    // state.
    return std::move(sink.bytes);
}

void ClapBackend::load_state(const std::vector<std::uint8_t>& bytes) {
    if (state_ == nullptr) {
        throw RenderError("the plug-in cannot load a state");
    }
    ByteSource source{bytes};
    const clap_istream_t stream{&source, ByteSource::read};
    const bool loaded = state_->load(plugin_, &stream);
    // Answered before the result is checked, so a rejected state does not leave a request pending.
    answer_callback_request();
    if (!loaded) {
        throw RenderError("the plug-in rejected the state");
    }
}

void ClapBackend::activate(double sample_rate, std::uint32_t max_block_frames) {
    // The render extension is optional; a plug-in without it is simply not told that the render is
    // offline.
    if (const auto* render = extension<clap_plugin_render_t>(CLAP_EXT_RENDER)) {
        render->set(plugin_, CLAP_RENDER_OFFLINE);
    }
    // Blocks may hold from 1 to max_block_frames frames, so process must not be given more than
    // that.
    if (!plugin_->activate(plugin_, sample_rate, 1, max_block_frames)) {
        throw RenderError("the plug-in cannot run at " + std::to_string(sample_rate) + " Hz");
    }
    // Set before start_processing, so that close still deactivates the plug-in if that call
    // refuses.
    active_ = true;
    answer_callback_request();
    if (!plugin_->start_processing(plugin_)) {
        throw RenderError("the plug-in refused to start processing");
    }
    processing_ = true;
}

void ClapBackend::process(const float* const input[2], float* const output[2], std::uint32_t frames) {
    // CLAP's input buffer type is not const; the plug-in reads it only.
    float* in_channels[2] = {const_cast<float*>(input[0]), const_cast<float*>(input[1])};
    float* out_channels[2] = {output[0], output[1]};
    // Two 32-bit channels: the null is the unused 64-bit pointer, and the zeros are latency and
    // the mask of constant channels.
    const clap_audio_buffer_t in_buffer{in_channels, nullptr, 2, 0, 0};
    clap_audio_buffer_t out_buffer{out_channels, nullptr, 2, 0, 0};
    // The null is the transport, which an offline render does not have; the two ones are the
    // counts of input and output buffers.
    const clap_process_t call{steady_time_, frames,    nullptr,          &in_buffer,
                              &out_buffer,  1,         1,                &no_input_events,
                              &discarded_output_events};
    const clap_process_status status = plugin_->process(plugin_, &call);
    // Not set back by deactivate, so the time keeps rising over several renders on one instance.
    steady_time_ += frames;
    answer_callback_request();
    // The other statuses, such as those that let a host put the plug-in to sleep, are ignored: the
    // caller decides how many blocks are processed.
    if (status == CLAP_PROCESS_ERROR) {
        throw RenderError("the plug-in reported a processing error");
    }
}

// Undoes activate in reverse. Each step has its own flag, so this also works after a partial
// activation and does nothing when called twice.
void ClapBackend::deactivate() {
    if (processing_) {
        plugin_->stop_processing(plugin_);
        processing_ = false;
    }
    if (active_) {
        plugin_->deactivate(plugin_);
        active_ = false;
        answer_callback_request();
    }
}

// Can run after a load that failed halfway, and again from the destructor. The order matters: the
// instance goes before deinit, and deinit before dlclose, because the code of both lies in the
// library.
void ClapBackend::close() noexcept {
    if (plugin_ != nullptr) {
        deactivate();
        plugin_->destroy(plugin_);
        plugin_ = nullptr;
    }
    params_ = nullptr;
    state_ = nullptr;
    parameters_.clear();
    if (entry_initialised_) {
        entry_->deinit();
        entry_initialised_ = false;
    }
    entry_ = nullptr;
    if (library_ != nullptr) {
        dlclose(library_);
        library_ = nullptr;
    }
}

template <typename Extension>
const Extension* ClapBackend::extension(const char* id) const {
    // Null when the plug-in lacks the extension; callers check for that.
    return static_cast<const Extension*>(plugin_->get_extension(plugin_, id));
}

void ClapBackend::check_audio_ports() const {
    const auto* ports = extension<clap_plugin_audio_ports_t>(CLAP_EXT_AUDIO_PORTS);
    if (ports == nullptr) {
        throw RenderError("the plug-in declares no audio ports");
    }
    for (const bool is_input : {true, false}) {
        clap_audio_port_info_t info{};
        // Only port 0 is examined on each side, which is where CLAP places the main port.
        if (ports->count(plugin_, is_input) == 0 || !ports->get(plugin_, 0, is_input, &info)) {
            throw RenderError(std::string("the plug-in has no audio ") + (is_input ? "input" : "output"));
        }
        if (info.channel_count != 2) {
            throw RenderError(std::string("the plug-in's main ") + (is_input ? "input" : "output") + " has " +
                              std::to_string(info.channel_count) + " channels; only stereo plug-ins are supported");
        }
    }
}

void ClapBackend::list_parameters() {
    const uint32_t count = params_->count(plugin_);
    for (uint32_t i = 0; i < count; ++i) {
        clap_param_info_t info{};
        // A parameter whose info cannot be read is left out, and looking it up later fails as an
        // unknown name.
        if (params_->get_info(plugin_, i, &info)) {
            // Ends a name that fills the whole array, so that building the string does not read
            // past it.
            info.name[sizeof info.name - 1] = '\0';
            parameters_.push_back({info.name, info.id});
        }
    }
}

const ClapBackend::Parameter& ClapBackend::find_parameter(std::string_view name) const {
    // The match is exact, including case, and the first of several equal names wins. The returned
    // reference lasts until close clears the list.
    const auto found =
        std::find_if(parameters_.begin(), parameters_.end(), [&](const Parameter& p) { return p.name == name; });
    if (found == parameters_.end()) {
        throw RenderError("the plug-in has no parameter named \"" + std::string(name) + "\"");
    }
    return *found;
}

void ClapBackend::answer_callback_request() {
    // The flag is cleared before the call, so a request made during on_main_thread is kept for the
    // next answer instead of being lost.
    if (plugin_ != nullptr && callback_requested_.exchange(false)) {
        plugin_->on_main_thread(plugin_);
    }
}

const void* CLAP_ABI ClapBackend::host_get_extension(const clap_host_t*, const char*) noexcept { return nullptr; }

// An offline render has nothing to restart and is always processing; both requests are moot.
void CLAP_ABI ClapBackend::host_request_restart(const clap_host_t*) noexcept {}
void CLAP_ABI ClapBackend::host_request_process(const clap_host_t*) noexcept {}

void CLAP_ABI ClapBackend::host_request_callback(const clap_host_t* host) noexcept {
    if (host != nullptr && host->host_data != nullptr) {
        // Only records the request: this may run on one of the plug-in's threads, where
        // on_main_thread must not be called.
        static_cast<ClapBackend*>(host->host_data)->callback_requested_.store(true);
    }
}

} // namespace veltrane::render
