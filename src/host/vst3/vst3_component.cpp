/*
 * Answers the host's component and audio-processor calls for one stereo-in, stereo-out VST3
 * instance, and carries tasks from other threads to the main thread. A host negotiates buses,
 * calls setupProcessing to store a buffer configuration, then setActive, which hands that
 * configuration to the core; activation is refused until one is stored. Tasks enter through
 * post_task, wait in the core's queue when posted off the main thread, and are drained by
 * run_pending_tasks, from the wake callback or at the start of a host call. run_task then passes
 * each to the component handler, the editor or the current view.
 */
#include "host/vst3/vst3_component.h"

#include "host/log.h"
#include "host/text_encoding.h"
#include "host/vst3/vst3_editor_view.h"
#include "host/vst3/vst3_nullable.h"

#include <bit>
#include <cstring>

namespace veltrane::vst3 {
namespace {

// The transport fields the host is asked to fill in. The bits add up as 0x4 + 0x8 + 0x10 + 0x40 +
// 0x80 + 0x400 = 0x4DC, which the assertion below pins, so a changed constant or a dropped flag
// stops the build.
constexpr uint32 context_requirements =
    IProcessContextRequirements::kNeedProjectTimeMusic | IProcessContextRequirements::kNeedBarPositionMusic |
    IProcessContextRequirements::kNeedCycleMusic | IProcessContextRequirements::kNeedTempo |
    IProcessContextRequirements::kNeedTimeSignature | IProcessContextRequirements::kNeedTransportState;
static_assert(context_requirements == 0x4DC);

bool is_bus_direction(BusDirection dir) noexcept { return dir == kInput || dir == kOutput; }

// Any value other than prefetch and offline, including one outside the VST3 enumeration, is
// treated as realtime.
ProcessMode process_mode(int32 vst3_mode) noexcept {
    switch (vst3_mode) {
    case kPrefetch: return ProcessMode::buffered;
    case kOffline: return ProcessMode::offline;
    default: return ProcessMode::realtime;
    }
}

} // namespace

// Members are built in declaration order, so core_ exists before the editor is created from its
// shared parameters. The wake callback receives this as a bare pointer and takes no reference.
Vst3Component::Vst3Component()
    : main_thread_(std::this_thread::get_id()), edit_handle_(*this),
      editor_(Editor::create(core_.shared_params(), core_.scope_consumer(), core_.params().editor_state)),
      wake_([](void* self) { static_cast<Vst3Component*>(self)->run_pending_tasks(); }, this) {}

// Gives back the reference setComponentHandler took.
Vst3Component::~Vst3Component() {
    if (handler_ != nullptr) {
        handler_->release();
    }
}

tresult Vst3Component::queryInterface(const TUID interface_id, void** obj) noexcept {
    if (obj == nullptr) {
        return kInvalidArgument;
    }
    void* found = nullptr;
    // IPluginBase and FUnknown are reachable through two bases, so the cast names IComponent to
    // settle which. Both ids must give the same address each time, because hosts compare FUnknown
    // pointers to tell objects apart. Every branch casts before the pointer becomes void*, since
    // each base sits at its own offset.
    if (iid_equal(interface_id, FUnknown::iid) || iid_equal(interface_id, IPluginBase::iid)) {
        found = static_cast<IPluginBase*>(static_cast<IComponent*>(this));
    } else if (iid_equal(interface_id, IComponent::iid)) {
        found = static_cast<IComponent*>(this);
    } else if (iid_equal(interface_id, IAudioProcessor::iid)) {
        found = static_cast<IAudioProcessor*>(this);
    } else if (iid_equal(interface_id, IProcessContextRequirements::iid)) {
        found = static_cast<IProcessContextRequirements*>(this);
    } else if (iid_equal(interface_id, IEditController::iid)) {
        found = static_cast<IEditController*>(this);
    } else if (iid_equal(interface_id, IUnitInfo::iid)) {
        found = static_cast<IUnitInfo*>(this);
    } else if (iid_equal(interface_id, IMidiMapping::iid)) {
        found = static_cast<IMidiMapping*>(this);
    } else if (iid_equal(interface_id, INoteExpressionController::iid)) {
        found = static_cast<INoteExpressionController*>(this);
    } else if (iid_equal(interface_id, ChannelContext::IInfoListener::iid)) {
        found = static_cast<ChannelContext::IInfoListener*>(this);
    }
    *obj = found;
    if (found == nullptr) {
        return kNoInterface;
    }
    // The caller owns the reference handed out with the pointer; an unknown id leaves the count
    // alone and sets *obj to null.
    addRef();
    return kResultOk;
}

uint32 Vst3Component::addRef() noexcept { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32 Vst3Component::release() noexcept {
    // Release ordering makes each thread's earlier writes visible to the one that deletes, and the
    // acquire half lets that thread see them. The count is kept in a local because no member may
    // be read after delete.
    const uint32 left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        delete this;
    }
    return left;
}

tresult Vst3Component::initialize(FUnknown*) noexcept { return kResultOk; }

tresult Vst3Component::terminate() noexcept { return kResultOk; }

// There is no separate controller class to name: the host finds IEditController by querying this
// same object.
tresult Vst3Component::getControllerClassId(TUID) noexcept { return kNoInterface; }

tresult Vst3Component::setIoMode(IoMode) noexcept { return kResultOk; }

int32 Vst3Component::getBusCount(MediaType type, BusDirection dir) noexcept {
    return type == kAudio && is_bus_direction(dir) ? 1 : 0;
}

tresult Vst3Component::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) noexcept {
    // The interface passes references as plain pointers across the binary boundary, so the address
    // is tested before anything is written through it.
    BusInfo* info = nullable(&bus);
    if (info == nullptr || type != kAudio || !is_bus_direction(dir) || index != 0) {
        return kInvalidArgument;
    }
    std::memset(info, 0, sizeof(*info));
    info->mediaType = kAudio;
    info->direction = dir;
    info->channelCount = 2;
    copy_utf16(dir == kInput ? "Input" : "Output", info->name, std::size(info->name));
    info->busType = kMain;
    info->flags = BusInfo::kDefaultActive;
    return kResultOk;
}

tresult Vst3Component::getRoutingInfo(RoutingInfo& in_info, RoutingInfo& out_info) noexcept {
    const RoutingInfo* in = nullable(&in_info);
    RoutingInfo* out = nullable(&out_info);
    if (in == nullptr || out == nullptr) {
        return kInvalidArgument;
    }
    std::memset(out, 0, sizeof(*out));
    // Only audio bus 0 is routed, each channel to the same number: input channel 1 comes out on
    // output channel 1. For other buses the output stays zeroed.
    if (in->mediaType != kAudio || in->busIndex != 0) {
        return kResultFalse;
    }
    out->mediaType = kAudio;
    out->busIndex = 0;
    out->channel = in->channel;
    return kResultOk;
}

tresult Vst3Component::activateBus(MediaType type, BusDirection, int32 index, TBool) noexcept {
    return type == kAudio && index == 0 ? kResultOk : kInvalidArgument;
}

// Pending tasks run first, so they are handled before the state changes. Core calls may throw, and
// an exception must not cross the noexcept boundary, so it becomes kInternalError.
tresult Vst3Component::setActive(TBool state) noexcept {
    run_pending_tasks();
    try {
        if (state == 0) {
            core_.deactivate();
            core_.set_active(false);
            return kResultOk;
        }
        const std::optional<BufferConfig> config = core_.buffer_config();
        if (!config) {
            log::warn("Host activated the component before setupProcessing");
            return kResultFalse;
        }
        // The active flag is raised only after activate returns; if activate throws,
        // set_active(true) is not reached.
        core_.activate(*config);
        core_.set_active(true);
        return kResultOk;
    } catch (...) {
        return kInternalError;
    }
}

tresult Vst3Component::setBusArrangements(SpeakerArrangement* inputs, int32 input_count,
                                          SpeakerArrangement* outputs, int32 output_count) noexcept {
    if (inputs == nullptr || outputs == nullptr || input_count < 0 || output_count < 0) {
        return kInvalidArgument;
    }
    // Each set bit in an arrangement is one speaker, so the bit count is the channel count: left
    // plus right is 0x3 and passes, a single-speaker mono layout has one bit and is refused. A
    // refusal leaves the core's layout as it was.
    if (input_count != 1 || output_count != 1 || std::popcount(inputs[0]) != 2 || std::popcount(outputs[0]) != 2) {
        return kResultFalse;
    }
    try {
        core_.set_layout(AudioLayout{});
    } catch (...) {
        return kInternalError;
    }
    return kResultOk;
}

tresult Vst3Component::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arrangement) noexcept {
    SpeakerArrangement* out = nullable(&arrangement);
    if (out == nullptr || !is_bus_direction(dir) || index != 0) {
        return kInvalidArgument;
    }
    *out = SpeakerArr::kStereo;
    return kResultOk;
}

// Only 32-bit float samples are accepted; 64-bit gets kResultFalse.
tresult Vst3Component::canProcessSampleSize(int32 symbolic_sample_size) noexcept {
    return symbolic_sample_size == kSample32 ? kResultOk : kResultFalse;
}

uint32 Vst3Component::getLatencySamples() noexcept { return 0; }

tresult Vst3Component::setupProcessing(ProcessSetup& setup) noexcept {
    const ProcessSetup* s = nullable(&setup);
    if (s == nullptr) {
        return kInvalidArgument;
    }
    run_pending_tasks();
    BufferConfig config;
    config.sample_rate = static_cast<float>(s->sampleRate);
    // The sign is checked before the cast, because -1 would otherwise turn into 4294967295 frames.
    // Zero and negative sizes are stored as 0.
    config.max_block_size = s->maxSamplesPerBlock > 0 ? static_cast<std::uint32_t>(s->maxSamplesPerBlock) : 0;
    config.mode = process_mode(s->processMode);
    try {
        // Storing does not activate anything; the next setActive(true) reads this configuration
        // back.
        core_.store_buffer_config(config);
    } catch (...) {
        return kInternalError;
    }
    return kResultOk;
}

// May run on the audio thread, so unlike setActive it leaves the task queue alone. The processor
// is reset on each start and not on a stop.
tresult Vst3Component::setProcessing(TBool state) noexcept {
    core_.set_processing(state != 0);
    if (state != 0) {
        core_.reset_processor();
    }
    return kResultOk;
}

uint32 Vst3Component::getTailSamples() noexcept {
    // The answer follows the core's latest status and can differ from call to call; keep_alive
    // alone reports an infinite tail.
    switch (core_.last_status()) {
    case ProcessStatus::normal: return kNoTail;
    case ProcessStatus::tail: return kNoTail;
    case ProcessStatus::keep_alive: return kInfiniteTail;
    }
    return kNoTail;
}

uint32 Vst3Component::getProcessContextRequirements() noexcept { return context_requirements; }

// On the main thread a task runs inside this call, ahead of any still queued. Elsewhere the push
// must come before the signal, so that the woken main thread finds the task.
bool Vst3Component::post_task(const HostTask& task) noexcept {
    if (is_main_thread()) {
        run_task(task);
        return true;
    }
    if (!core_.tasks().push(task)) {
        return false;
    }
    wake_.signal();
    return true;
}

// Does nothing off the main thread, so callers need not check first, and the main thread stays the
// only one that pops. The loop goes on until the queue is empty, including tasks pushed while it
// runs.
void Vst3Component::run_pending_tasks() noexcept {
    if (!is_main_thread()) {
        return;
    }
    HostTask task;
    while (core_.tasks().pop(task)) {
        run_task(task);
    }
}

void Vst3Component::run_task(const HostTask& task) noexcept {
    switch (task.kind) {
    case HostTask::Kind::restart_request:
        // A restart request that arrives while no handler is set is dropped, not kept for a later
        // one.
        if (handler_ != nullptr) {
            handler_->restartComponent(task.flags);
        }
        break;
    case HostTask::Kind::all_values_changed:
    case HostTask::Kind::value_changed:
        notify_editor(task);
        break;
    case HostTask::Kind::resize_request:
        // The open flag alone is not enough: the current view may already have been forgotten.
        if (editor_open_.load() && current_view_ != nullptr) {
            current_view_->request_resize();
        }
        break;
    case HostTask::Kind::plugin_task:
        break; // the plug-in defines no background tasks
    case HostTask::Kind::modulation_changed:
    case HostTask::Kind::latency_changed:
    case HostTask::Kind::voice_info_changed:
    case HostTask::Kind::rescan_values:
        break; // CLAP only
    }
}

void Vst3Component::notify_editor(const HostTask& task) noexcept {
    // A closed editor returns before the mutex is touched. The hash carried by the task is the
    // host's parameter id; the table turns it into the id the editor uses, and a hash it lacks is
    // ignored.
    if (!editor_open_.load()) {
        return;
    }
    std::lock_guard lock(editor_mutex_);
    if (task.kind == HostTask::Kind::all_values_changed) {
        editor_->param_values_changed();
    } else if (const ParamTable::Entry* entry = core_.table().by_hash(task.hash)) {
        editor_->param_value_changed(entry->id, task.value);
    }
}

void Vst3Component::forget_view(const Vst3EditorView* view) noexcept {
    // The comparison protects a newer view: if A is created, then B, and A goes away,
    // current_view_ still points to B.
    if (current_view_ == view) {
        current_view_ = nullptr;
    }
}

// The value is in the core before the notice is posted. The post's result is dropped on purpose:
// with a full queue the editor misses one notice, but the value stays applied and the host still
// gets true. An unchanged value posts nothing.
bool Vst3Component::apply_host_value(ParamID id, ParamValue value) noexcept {
    switch (core_.apply_host_value(id, value)) {
    case InstanceCore::Applied::unknown_param: return false;
    case InstanceCore::Applied::unchanged: return true;
    case InstanceCore::Applied::changed:
        (void)post_task({HostTask::Kind::value_changed, id, static_cast<float>(value), 0});
        return true;
    }
    return true;
}

} // namespace veltrane::vst3
