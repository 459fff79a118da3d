#pragma once

#include <cstddef>

#include "host/vst3/vst3_abi_base.h"
#include "host/vst3/vst3_abi_stream.h"
#include "host/vst3/vst3_abi_view.h"

namespace veltrane::vst3 {

// Arguments of restartComponent.
enum RestartFlags : int32 {
    kReloadComponent = 1 << 0,
    kIoChanged = 1 << 1,
    kParamValuesChanged = 1 << 2,
    // The host deactivates and reactivates the component, then reads the latency again.
    kLatencyChanged = 1 << 3,
    kParamTitlesChanged = 1 << 4,
    kMidiCCAssignmentChanged = 1 << 5,
    kNoteExpressionChanged = 1 << 6,
    kIoTitlesChanged = 1 << 7,
    kPrefetchableSupportChanged = 1 << 8,
    kRoutingInfoChanged = 1 << 9,
    kKeyswitchChanged = 1 << 10,
    kParamIDMappingChanged = 1 << 11,
};

namespace ViewType {
// The only view name defined for createView.
inline constexpr FIDString kEditor = "editor";
}  // namespace ViewType

inline constexpr UnitID kRootUnitId = 0;
inline constexpr UnitID kNoParentUnitId = -1;
inline constexpr ProgramListID kNoProgramListId = -1;
inline constexpr int32 kAllProgramInvalid = -1;

// Values of NoteExpressionTypeInfo::typeId.
enum NoteExpressionTypeIDs : uint32 {
    kVolumeTypeID = 0,
    kPanTypeID = 1,
    kTuningTypeID = 2,
    kVibratoTypeID = 3,
    kExpressionTypeID = 4,
    kBrightnessTypeID = 5,
    kTextTypeID = 6,
    kPhonemeTypeID = 7,
    kCustomStart = 100000,
    kCustomEnd = 200000,
    kInvalidTypeID = 0xFFFFFFFF,
};

// Natural alignment on 64-bit targets; the push/pop mirrors the published headers.
#pragma pack(push, 16)

struct ParameterInfo {
    // Undefined bits are reserved.
    enum ParameterFlags : int32 {
        kNoFlags = 0,
        kCanAutomate = 1 << 0,
        // Implies not automatable.
        kIsReadOnly = 1 << 1,
        kIsWrapAround = 1 << 2,
        kIsList = 1 << 3,
        // Implies read-only and not automatable.
        kIsHidden = 1 << 4,
        kIsProgramChange = 1 << 15,
        // At most one per plug-in.
        kIsBypass = 1 << 16,
    };

    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    // 0 = continuous, 1 = toggle, n = n + 1 discrete values.
    int32 stepCount;
    // For a discrete parameter: default step / stepCount.
    ParamValue defaultNormalizedValue;
    // kRootUnitId when there are no units.
    UnitID unitId;
    int32 flags;
};

struct UnitInfo {
    UnitID id;
    UnitID parentUnitId;
    String128 name;
    // Never changes for a unit.
    ProgramListID programListId;
};

struct ProgramListInfo {
    ProgramListID id;
    String128 name;
    int32 programCount;
};

struct NoteExpressionValueDescription {
    NoteExpressionValue defaultValue;
    NoteExpressionValue minimum;
    NoteExpressionValue maximum;
    int32 stepCount;
};

struct NoteExpressionTypeInfo {
    enum NoteExpressionTypeFlags : int32 {
        kIsBipolar = 1 << 0,
        kIsOneShot = 1 << 1,
        kIsAbsolute = 1 << 2,
        kAssociatedParameterIDValid = 1 << 3,
    };

    NoteExpressionTypeID typeId;
    String128 title;
    String128 shortTitle;
    String128 units;
    // -1 = no unit.
    int32 unitId;
    NoteExpressionValueDescription valueDesc;
    // Valid only with kAssociatedParameterIDValid.
    ParamID associatedParameterId;
    int32 flags;
};

#pragma pack(pop)

static_assert(sizeof(ParameterInfo) == 792 && alignof(ParameterInfo) == 8);
static_assert(offsetof(ParameterInfo, id) == 0);
static_assert(offsetof(ParameterInfo, title) == 4);
static_assert(offsetof(ParameterInfo, shortTitle) == 260);
static_assert(offsetof(ParameterInfo, units) == 516);
static_assert(offsetof(ParameterInfo, stepCount) == 772);
static_assert(offsetof(ParameterInfo, defaultNormalizedValue) == 776);
static_assert(offsetof(ParameterInfo, unitId) == 784);
static_assert(offsetof(ParameterInfo, flags) == 788);

static_assert(sizeof(UnitInfo) == 268 && alignof(UnitInfo) == 4);
static_assert(offsetof(UnitInfo, id) == 0);
static_assert(offsetof(UnitInfo, parentUnitId) == 4);
static_assert(offsetof(UnitInfo, name) == 8);
static_assert(offsetof(UnitInfo, programListId) == 264);

static_assert(sizeof(ProgramListInfo) == 264 && alignof(ProgramListInfo) == 4);
static_assert(offsetof(ProgramListInfo, id) == 0);
static_assert(offsetof(ProgramListInfo, name) == 4);
static_assert(offsetof(ProgramListInfo, programCount) == 260);

static_assert(sizeof(NoteExpressionValueDescription) == 32 && alignof(NoteExpressionValueDescription) == 8);
static_assert(offsetof(NoteExpressionValueDescription, defaultValue) == 0);
static_assert(offsetof(NoteExpressionValueDescription, minimum) == 8);
static_assert(offsetof(NoteExpressionValueDescription, maximum) == 16);
static_assert(offsetof(NoteExpressionValueDescription, stepCount) == 24);

static_assert(sizeof(NoteExpressionTypeInfo) == 816 && alignof(NoteExpressionTypeInfo) == 8);
static_assert(offsetof(NoteExpressionTypeInfo, typeId) == 0);
static_assert(offsetof(NoteExpressionTypeInfo, title) == 4);
static_assert(offsetof(NoteExpressionTypeInfo, shortTitle) == 260);
static_assert(offsetof(NoteExpressionTypeInfo, units) == 516);
static_assert(offsetof(NoteExpressionTypeInfo, unitId) == 772);
static_assert(offsetof(NoteExpressionTypeInfo, valueDesc) == 776);
static_assert(offsetof(NoteExpressionTypeInfo, associatedParameterId) == 808);
static_assert(offsetof(NoteExpressionTypeInfo, flags) == 812);

inline constexpr TUID IComponentHandler_iid = VELTRANE_VST3_UID('\x93', '\xA0', '\xBE', '\xA3', '\x0B', '\xD0', '\x45', '\xDB',
                                               '\x8E', '\x89', '\x0B', '\x0C', '\xC1', '\xE4', '\x6A', '\xC6');
static_assert(uid_has_words(IComponentHandler_iid, 0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6));

// Implemented by the host; the plug-in calls it.
class IComponentHandler : public FUnknown {
public:
    static constexpr const TUID& iid = IComponentHandler_iid;

    // [main-thread] before any performEdit, e.g. on mouse-down.
    virtual tresult beginEdit(ParamID id) noexcept = 0;
    // [main-thread] between beginEdit and endEdit.
    virtual tresult performEdit(ParamID id, ParamValue valueNormalized) noexcept = 0;
    // [main-thread] e.g. on mouse-up.
    virtual tresult endEdit(ParamID id) noexcept = 0;
    // [main-thread] flags is a RestartFlags mask.
    virtual tresult restartComponent(int32 flags) noexcept = 0;

protected:
    ~IComponentHandler() = default;
};

inline constexpr TUID IEditController_iid = VELTRANE_VST3_UID('\xDC', '\xD7', '\xBB', '\xE3', '\x77', '\x42', '\x44', '\x8D',
                                             '\xA8', '\x74', '\xAA', '\xCC', '\x97', '\x9C', '\x75', '\x9E');
static_assert(uid_has_words(IEditController_iid, 0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E));

// [main-thread] every method. A host that gets this interface from queryInterface on the
// component treats the object as its own controller: it creates no second object, connects
// nothing and calls terminate once. setState/getState share their names with IComponent's.
class IEditController : public IPluginBase {
public:
    static constexpr const TUID& iid = IEditController_iid;

    // Receives the component's state, the bytes IComponent::getState wrote. Load order:
    // component setState, then setComponentState, then the controller's setState.
    virtual tresult setComponentState(IBStream* state) noexcept = 0;
    // Controller-only state.
    virtual tresult setState(IBStream* state) noexcept = 0;
    virtual tresult getState(IBStream* state) noexcept = 0;
    virtual int32 getParameterCount() noexcept = 0;
    virtual tresult getParameterInfo(int32 paramIndex, ParameterInfo& info) noexcept = 0;
    virtual tresult getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) noexcept = 0;
    virtual tresult getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) noexcept = 0;
    virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) noexcept = 0;
    virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) noexcept = 0;
    virtual ParamValue getParamNormalized(ParamID id) noexcept = 0;
    // Updates the GUI only; never echo it back through IComponentHandler.
    virtual tresult setParamNormalized(ParamID id, ParamValue value) noexcept = 0;
    // After initialize.
    virtual tresult setComponentHandler(IComponentHandler* handler) noexcept = 0;
    // `name` is ViewType::kEditor. The view must not outlive the controller.
    virtual IPlugView* createView(FIDString name) noexcept = 0;

protected:
    ~IEditController() = default;
};

inline constexpr TUID IUnitInfo_iid = VELTRANE_VST3_UID('\x3D', '\x4B', '\xD6', '\xB5', '\x91', '\x3A', '\x4F', '\xD2',
                                       '\xA8', '\x86', '\xE7', '\x68', '\xA5', '\xEB', '\x92', '\xC1');
static_assert(uid_has_words(IUnitInfo_iid, 0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1));

// Optional. The root unit has id kRootUnitId.
class IUnitInfo : public FUnknown {
public:
    static constexpr const TUID& iid = IUnitInfo_iid;

    virtual int32 getUnitCount() noexcept = 0;
    virtual tresult getUnitInfo(int32 unitIndex, UnitInfo& info) noexcept = 0;
    virtual int32 getProgramListCount() noexcept = 0;
    virtual tresult getProgramListInfo(int32 listIndex, ProgramListInfo& info) noexcept = 0;
    virtual tresult getProgramName(ProgramListID listId, int32 programIndex, String128 name) noexcept = 0;
    virtual tresult getProgramInfo(ProgramListID listId, int32 programIndex, const char8* attributeId,
                                   String128 attributeValue) noexcept = 0;
    virtual tresult hasProgramPitchNames(ProgramListID listId, int32 programIndex) noexcept = 0;
    virtual tresult getProgramPitchName(ProgramListID listId, int32 programIndex, int16 midiPitch,
                                        String128 name) noexcept = 0;
    virtual UnitID getSelectedUnit() noexcept = 0;
    virtual tresult selectUnit(UnitID unitId) noexcept = 0;
    virtual tresult getUnitByBus(MediaType type, BusDirection dir, int32 busIndex, int32 channel,
                                 UnitID& unitId) noexcept = 0;
    virtual tresult setUnitProgramData(int32 listOrUnitId, int32 programIndex, IBStream* data) noexcept = 0;

protected:
    ~IUnitInfo() = default;
};

inline constexpr TUID IMidiMapping_iid = VELTRANE_VST3_UID('\xDF', '\x0F', '\xF9', '\xF7', '\x49', '\xB7', '\x46', '\x69',
                                          '\xB6', '\x3A', '\xB7', '\x32', '\x7A', '\xDB', '\xF5', '\xE5');
static_assert(uid_has_words(IMidiMapping_iid, 0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5));

class IMidiMapping : public FUnknown {
public:
    static constexpr const TUID& iid = IMidiMapping_iid;

    // kResultTrue plus an id when the controller is mapped, otherwise kResultFalse. Controller
    // numbers may exceed 127 (pitch bend and aftertouch pseudo-controllers).
    virtual tresult getMidiControllerAssignment(int32 busIndex, int16 channel, CtrlNumber midiControllerNumber,
                                                ParamID& id) noexcept = 0;

protected:
    ~IMidiMapping() = default;
};

inline constexpr TUID INoteExpressionController_iid = VELTRANE_VST3_UID('\xB7', '\xF8', '\xF8', '\x59', '\x41', '\x23', '\x48', '\x72',
                                                       '\x91', '\x16', '\x95', '\x81', '\x4F', '\x37', '\x21', '\xA3');
static_assert(uid_has_words(INoteExpressionController_iid, 0xB7F8F859, 0x41234872, 0x91169581, 0x4F3721A3));

class INoteExpressionController : public FUnknown {
public:
    static constexpr const TUID& iid = INoteExpressionController_iid;

    virtual int32 getNoteExpressionCount(int32 busIndex, int16 channel) noexcept = 0;
    virtual tresult getNoteExpressionInfo(int32 busIndex, int16 channel, int32 noteExpressionIndex,
                                          NoteExpressionTypeInfo& info) noexcept = 0;
    virtual tresult getNoteExpressionStringByValue(int32 busIndex, int16 channel, NoteExpressionTypeID id,
                                                   NoteExpressionValue valueNormalized, String128 string) noexcept = 0;
    virtual tresult getNoteExpressionValueByString(int32 busIndex, int16 channel, NoteExpressionTypeID id,
                                                   const TChar* string,
                                                   NoteExpressionValue& valueNormalized) noexcept = 0;

protected:
    ~INoteExpressionController() = default;
};

}  // namespace veltrane::vst3
