/*
 * Answers the host's edit-controller calls: it describes parameters, converts their values to and
 * from text and plain units, and takes the component handler, views and track details. Parameters
 * are listed by index once, and after that looked up by the hash given out as their id. Calls that
 * touch values, text, the handler or views first drain the pending main-thread tasks. Units,
 * programs, MIDI mapping and note expressions are answered as empty or unsupported.
 */
#include "host/text_encoding.h"
#include "host/vst3/vst3_component.h"
#include "host/vst3/vst3_editor_view.h"
#include "host/vst3/vst3_nullable.h"

#include <cstring>
#include <string_view>

namespace veltrane::vst3 {
namespace {

// "channel name" is read into at most this many UTF-16 code units, the terminating 0 included.
constexpr std::size_t channel_name_units = 256;
// A String128 parameter decays to a pointer, so its length is taken from the type here: 256 bytes
// / 2 bytes per unit = 128.
constexpr std::size_t string128_units = sizeof(String128) / sizeof(TChar);

} // namespace

tresult ControllerStateSlots::setState(IBStream*) noexcept { return kResultOk; }

tresult ControllerStateSlots::getState(IBStream*) noexcept { return kResultOk; }

// Component and controller are one object sharing one core, so there is no second copy of the
// state to bring up to date.
tresult Vst3Component::setComponentState(IBStream*) noexcept { return kResultOk; }

int32 Vst3Component::getParameterCount() noexcept { return static_cast<int32>(core_.table().size()); }

tresult Vst3Component::getParameterInfo(int32 index, ParameterInfo& info) noexcept {
    ParameterInfo* out = nullable(&info);
    // A negative index is turned away before the cast, since -1 as std::size_t would be a huge
    // number. An index past the end is expected to come back as null.
    const ParamTable::Entry* entry = index >= 0 ? core_.table().at(static_cast<std::size_t>(index)) : nullptr;
    if (out == nullptr || entry == nullptr) {
        return kInvalidArgument;
    }
    std::memset(out, 0, sizeof(*out));
    // This hash is the id the host sends back in later calls, where by_hash finds the entry again.
    // Changing how it is formed would detach automation that hosts have saved.
    out->id = entry->hash;
    copy_utf16(entry->param->name(), out->title, std::size(out->title));
    copy_utf16(entry->param->name(), out->shortTitle, std::size(out->shortTitle));
    copy_utf16(entry->param->unit(), out->units, std::size(out->units));
    // In VST3 a step count of 0 means a continuous parameter.
    out->stepCount = 0;
    out->defaultNormalizedValue = entry->param->default_normalized();
    out->unitId = kRootUnitId;
    out->flags = ParameterInfo::kCanAutomate;
    return kResultOk;
}

tresult Vst3Component::getParamStringByValue(ParamID id, ParamValue value, String128 string) noexcept {
    run_pending_tasks();
    const ParamTable::Entry* entry = core_.table().by_hash(id);
    if (string == nullptr || entry == nullptr) {
        return kInvalidArgument;
    }
    // Building the text can throw, for instance when memory runs out, and the exception must end
    // here because the method is noexcept.
    try {
        copy_utf16(entry->param->value_text(static_cast<float>(value), false), string, string128_units);
    } catch (...) {
        return kInternalError;
    }
    return kResultOk;
}

tresult Vst3Component::getParamValueByString(ParamID id, TChar* string, ParamValue& value) noexcept {
    run_pending_tasks();
    ParamValue* out = nullable(&value);
    const ParamTable::Entry* entry = core_.table().by_hash(id);
    if (string == nullptr || out == nullptr || entry == nullptr) {
        return kInvalidArgument;
    }
    try {
        // The view's length is found by scanning for the terminating 0, so the host's string must
        // have one. Text that cannot be converted to UTF-8 is an invalid argument, while readable
        // text the parameter cannot parse gives kResultFalse; value is left untouched in both
        // cases.
        const std::optional<std::string> text = utf16_to_utf8(std::u16string_view(string));
        if (!text) {
            return kInvalidArgument;
        }
        const std::optional<float> normalized = entry->param->parse_text(*text);
        if (!normalized) {
            return kResultFalse;
        }
        *out = *normalized;
    } catch (...) {
        return kInternalError;
    }
    return kResultOk;
}

// An unknown id gets its value back unchanged, here and in the reverse conversion. Both go through
// float, so a double from the host loses its extra precision.
ParamValue Vst3Component::normalizedParamToPlain(ParamID id, ParamValue value) noexcept {
    const ParamTable::Entry* entry = core_.table().by_hash(id);
    return entry != nullptr ? entry->param->range().to_plain(static_cast<float>(value)) : value;
}

ParamValue Vst3Component::plainParamToNormalized(ParamID id, ParamValue plain) noexcept {
    const ParamTable::Entry* entry = core_.table().by_hash(id);
    return entry != nullptr ? entry->param->range().to_normalized(static_cast<float>(plain)) : plain;
}

ParamValue Vst3Component::getParamNormalized(ParamID id) noexcept {
    run_pending_tasks();
    const ParamTable::Entry* entry = core_.table().by_hash(id);
    // The return type has no room for an error, so an unknown id reads as the midpoint 0.5.
    return entry != nullptr ? entry->param->current_normalized() : 0.5;
}

tresult Vst3Component::setParamNormalized(ParamID id, ParamValue value) noexcept {
    run_pending_tasks();
    // While processing, the host's own value arrives with the next process call; taking this
    // one as well would let the two race.
    if (core_.is_processing()) {
        return kResultOk;
    }
    // An id missing from the table is reported as an invalid argument only on this path; during
    // processing the call has already returned kResultOk without a lookup.
    return apply_host_value(id, value) ? kResultOk : kInvalidArgument;
}

tresult Vst3Component::setComponentHandler(IComponentHandler* handler) noexcept {
    // Draining before the swap sends restart requests already queued to the old handler, not the
    // new one.
    run_pending_tasks();
    if (handler == handler_) {
        return kResultOk;
    }
    // The new handler is retained before the old one is released, in case releasing the old would
    // drop the last reference to something the new one depends on. Null is allowed and just clears
    // the handler.
    if (handler != nullptr) {
        handler->addRef();
    }
    if (handler_ != nullptr) {
        handler_->release();
    }
    handler_ = handler;
    return kResultOk;
}

// Every call makes a new view, which becomes the one resize requests reach.
IPlugView* Vst3Component::createView(FIDString) noexcept {
    run_pending_tasks();
    try {
        auto* view = new Vst3EditorView(*this);
        // Reached only when construction succeeded; if new throws, the earlier view stays current
        // and the host gets null.
        current_view_ = view;
        return view;
    } catch (...) {
        return nullptr;
    }
}

// With no units declared, the queries below that take a unit or program index have no valid index
// to accept.
int32 Vst3Component::getUnitCount() noexcept { return 0; }

tresult Vst3Component::getUnitInfo(int32, UnitInfo&) noexcept { return kInvalidArgument; }

int32 Vst3Component::getProgramListCount() noexcept { return 0; }

tresult Vst3Component::getProgramListInfo(int32, ProgramListInfo&) noexcept { return kInvalidArgument; }

tresult Vst3Component::getProgramName(ProgramListID, int32, String128) noexcept { return kInvalidArgument; }

tresult Vst3Component::getProgramInfo(ProgramListID, int32, const char8*, String128) noexcept {
    return kInvalidArgument;
}

tresult Vst3Component::hasProgramPitchNames(ProgramListID, int32) noexcept { return kInvalidArgument; }

tresult Vst3Component::getProgramPitchName(ProgramListID, int32, int16, String128) noexcept {
    return kInvalidArgument;
}

// Matches the root unit id that getParameterInfo puts on every parameter.
UnitID Vst3Component::getSelectedUnit() noexcept { return kRootUnitId; }

tresult Vst3Component::selectUnit(UnitID) noexcept { return kResultFalse; }

tresult Vst3Component::getUnitByBus(MediaType, BusDirection, int32, int32, UnitID&) noexcept { return kResultFalse; }

tresult Vst3Component::setUnitProgramData(int32, int32, IBStream*) noexcept { return kInvalidArgument; }

// No controller is mapped to a parameter, and id is left unwritten.
tresult Vst3Component::getMidiControllerAssignment(int32, int16, CtrlNumber, ParamID&) noexcept {
    return kResultFalse;
}

int32 Vst3Component::getNoteExpressionCount(int32, int16) noexcept { return 0; }

tresult Vst3Component::getNoteExpressionInfo(int32, int16, int32, NoteExpressionTypeInfo&) noexcept {
    return kInvalidArgument;
}

tresult Vst3Component::getNoteExpressionStringByValue(int32, int16, NoteExpressionTypeID, NoteExpressionValue,
                                                      String128) noexcept {
    return kResultFalse;
}

tresult Vst3Component::getNoteExpressionValueByString(int32, int16, NoteExpressionTypeID, const TChar*,
                                                      NoteExpressionValue&) noexcept {
    return kResultFalse;
}

// The host may send only some attributes: a key it leaves out keeps the value from an earlier
// call.
tresult Vst3Component::setChannelContextInfos(IAttributeList* list) noexcept {
    if (list == nullptr) {
        return kInvalidArgument;
    }
    run_pending_tasks();
    try {
        TChar name[channel_name_units] = {};
        // getString takes the buffer size in bytes, not characters: 256 units of 2 bytes make 512.
        if (list->getString(ChannelContext::kChannelNameKey, name, sizeof(name)) == kResultOk) {
            // Forces a terminator in case a long name filled the whole buffer; without one, the
            // view below would scan past the array.
            name[channel_name_units - 1] = 0;
            // A name that is not valid UTF-16 converts to an empty optional, which also clears any
            // name kept before.
            track_info_.name = utf16_to_utf8(std::u16string_view(name));
        }
        int64 color = 0;
        if (list->getInt(ChannelContext::kChannelColorKey, color) == kResultOk) {
            track_info_.color = static_cast<ColorSpec>(color);
        }
    } catch (...) {
        return kInternalError;
    }
    return kResultOk;
}

} // namespace veltrane::vst3
