#pragma once

#include "editor/editor.h"
#include "host/instance_core.h"
#include "host/main_thread_wake.h"
#include "host/vst3/vst3_abi_attributes.h"
#include "host/vst3/vst3_abi_base.h"
#include "host/vst3/vst3_abi_component.h"
#include "host/vst3/vst3_abi_controller.h"
#include "host/vst3/vst3_abi_processor.h"
#include "host/vst3/vst3_edit_handle.h"
#include "host/vst3/vst3_param_changes.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace veltrane::vst3 {

class Vst3EditorView;

// IComponent and IEditController both name slots setState and getState; one override would
// fill both. These two bases give each interface's pair its own meaning.
class ComponentStateSlots : public IComponent {
public:
    tresult setState(IBStream* state) noexcept final;
    tresult getState(IBStream* state) noexcept final;

protected:
    ~ComponentStateSlots() = default;
};

class ControllerStateSlots : public IEditController {
public:
    tresult setState(IBStream* state) noexcept final;
    tresult getState(IBStream* state) noexcept final;

protected:
    ~ControllerStateSlots() = default;
};

// What the host tells about the track the instance sits on. Kept, never shown.
struct Vst3TrackInfo {
    std::optional<std::string> name;
    std::optional<ColorSpec> color;
};

// One VST3 instance: component, audio processor and edit controller in one reference-counted
// object, so hosts use it as its own controller. FUnknown and IPluginBase are answered
// through the IComponent base.
//
// Threads: the "main thread" is the system's on macOS, elsewhere the thread that created the
// component (Linux has no notion of one the plug-in could ask about); the handler, track
// information and task running belong to it. process and setProcessing run on the audio thread and touch only the instance core and
// the parameter change list.
class Vst3Component final : public ComponentStateSlots,
                            public IAudioProcessor,
                            public IProcessContextRequirements,
                            public ControllerStateSlots,
                            public IUnitInfo,
                            public IMidiMapping,
                            public INoteExpressionController,
                            public ChannelContext::IInfoListener {
public:
    // [main-thread] The new object carries one reference, its creator's.
    Vst3Component();
    Vst3Component(const Vst3Component&) = delete;
    Vst3Component& operator=(const Vst3Component&) = delete;

    FUnknown* unknown() noexcept { return static_cast<IComponent*>(this); }

    // FUnknown
    tresult queryInterface(const TUID interface_id, void** obj) noexcept override;
    uint32 addRef() noexcept override;
    uint32 release() noexcept override;

    // IPluginBase, shared by the component and the controller.
    tresult initialize(FUnknown* context) noexcept override;
    tresult terminate() noexcept override;

    // IComponent
    tresult getControllerClassId(TUID class_id) noexcept override;
    tresult setIoMode(IoMode mode) noexcept override;
    int32 getBusCount(MediaType type, BusDirection dir) noexcept override;
    tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) noexcept override;
    tresult getRoutingInfo(RoutingInfo& in_info, RoutingInfo& out_info) noexcept override;
    tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) noexcept override;
    tresult setActive(TBool state) noexcept override;
    // The component's setState and getState.
    tresult load_component_state(IBStream* stream) noexcept;
    tresult save_component_state(IBStream* stream) noexcept;

    // IAudioProcessor
    tresult setBusArrangements(SpeakerArrangement* inputs, int32 input_count, SpeakerArrangement* outputs,
                               int32 output_count) noexcept override;
    tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arrangement) noexcept override;
    tresult canProcessSampleSize(int32 symbolic_sample_size) noexcept override;
    uint32 getLatencySamples() noexcept override;
    tresult setupProcessing(ProcessSetup& setup) noexcept override;
    // [audio-thread] or main thread.
    tresult setProcessing(TBool state) noexcept override;
    // [audio-thread]
    tresult process(ProcessData& data) noexcept override;
    uint32 getTailSamples() noexcept override;

    // IProcessContextRequirements
    uint32 getProcessContextRequirements() noexcept override;

    // IEditController
    tresult setComponentState(IBStream* state) noexcept override;
    int32 getParameterCount() noexcept override;
    tresult getParameterInfo(int32 index, ParameterInfo& info) noexcept override;
    tresult getParamStringByValue(ParamID id, ParamValue value, String128 string) noexcept override;
    tresult getParamValueByString(ParamID id, TChar* string, ParamValue& value) noexcept override;
    ParamValue normalizedParamToPlain(ParamID id, ParamValue value) noexcept override;
    ParamValue plainParamToNormalized(ParamID id, ParamValue plain) noexcept override;
    ParamValue getParamNormalized(ParamID id) noexcept override;
    tresult setParamNormalized(ParamID id, ParamValue value) noexcept override;
    tresult setComponentHandler(IComponentHandler* handler) noexcept override;
    IPlugView* createView(FIDString name) noexcept override;

    // IUnitInfo
    int32 getUnitCount() noexcept override;
    tresult getUnitInfo(int32 index, UnitInfo& info) noexcept override;
    int32 getProgramListCount() noexcept override;
    tresult getProgramListInfo(int32 index, ProgramListInfo& info) noexcept override;
    tresult getProgramName(ProgramListID list, int32 program, String128 name) noexcept override;
    tresult getProgramInfo(ProgramListID list, int32 program, const char8* attribute,
                           String128 value) noexcept override;
    tresult hasProgramPitchNames(ProgramListID list, int32 program) noexcept override;
    tresult getProgramPitchName(ProgramListID list, int32 program, int16 pitch, String128 name) noexcept override;
    UnitID getSelectedUnit() noexcept override;
    tresult selectUnit(UnitID unit) noexcept override;
    tresult getUnitByBus(MediaType type, BusDirection dir, int32 bus, int32 channel, UnitID& unit) noexcept override;
    tresult setUnitProgramData(int32 list_or_unit, int32 program, IBStream* data) noexcept override;

    // IMidiMapping
    tresult getMidiControllerAssignment(int32 bus, int16 channel, CtrlNumber controller,
                                        ParamID& id) noexcept override;

    // INoteExpressionController
    int32 getNoteExpressionCount(int32 bus, int16 channel) noexcept override;
    tresult getNoteExpressionInfo(int32 bus, int16 channel, int32 index, NoteExpressionTypeInfo& info) noexcept override;
    tresult getNoteExpressionStringByValue(int32 bus, int16 channel, NoteExpressionTypeID id,
                                           NoteExpressionValue value, String128 string) noexcept override;
    tresult getNoteExpressionValueByString(int32 bus, int16 channel, NoteExpressionTypeID id, const TChar* string,
                                           NoteExpressionValue& value) noexcept override;

    // ChannelContext::IInfoListener
    tresult setChannelContextInfos(IAttributeList* list) noexcept override;

    InstanceCore& core() noexcept { return core_; }
    // [main-thread] What the editor edits through.
    ParamEditHandle& edit_handle() noexcept { return edit_handle_; }
    IComponentHandler* component_handler() const noexcept { return handler_; }
    const Vst3TrackInfo& track_info() const noexcept { return track_info_; }

    // On the main thread the task runs at once; elsewhere it waits in the task queue and the
    // main run loop is woken to run it (on Linux X11 the host's run loop timer or its next call
    // into the component on the main thread runs it). False when the queue was full.
    // [any thread] real-time safe off the main thread, apart from the wake's platform cost.
    bool post_task(const HostTask& task) noexcept;
    bool is_main_thread() const noexcept { return on_main_thread(main_thread_); }
    // [main-thread] Runs the tasks other threads posted, in order. Called at the start of the
    // main-thread operations hosts call often.
    void run_pending_tasks() noexcept;

    // Applies a host value and posts the value notice when it changed; false for an id that is
    // not in the table. [any thread] real-time safe.
    bool apply_host_value(ParamID id, ParamValue value) noexcept;

    // The editor slot. The editor object lives as long as the component; its mutex is taken
    // after a view's window mutex. The open flag is set by attached and cleared by removed.
    const std::shared_ptr<Editor>& editor() const noexcept { return editor_; }
    std::mutex& editor_mutex() const noexcept { return editor_mutex_; }
    bool editor_open() const noexcept { return editor_open_.load(); }
    void set_editor_open(bool open) noexcept { editor_open_.store(open); }
    // [main-thread] A view going away stops being the one resize requests reach.
    void forget_view(const Vst3EditorView* view) noexcept;

private:
    ~Vst3Component();
    void run_task(const HostTask& task) noexcept;
    void notify_editor(const HostTask& task) noexcept;

    std::atomic<uint32> references_{1};
    const std::thread::id main_thread_;
    InstanceCore core_;
    Vst3ParamChangeList changes_;
    IComponentHandler* handler_ = nullptr;
    Vst3TrackInfo track_info_;
    Vst3EditHandle edit_handle_;

    const std::shared_ptr<Editor> editor_;
    mutable std::mutex editor_mutex_;
    std::atomic<bool> editor_open_{false};
    // The most recent view, not owned: each view holds the component, so holding the view
    // back would keep both alive for ever. A view clears this when it goes.
    Vst3EditorView* current_view_ = nullptr;
    // Last: its handler reaches the members above, and it goes first.
    MainThreadWake wake_;
};

} // namespace veltrane::vst3
