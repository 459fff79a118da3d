#pragma once

#include "params/float_parameter.h"

#include <optional>

namespace veltrane {

// The editor's path for parameter edits during one frame. The host binding
// implements it (CLAP: gesture and value events on its output queue plus a
// flush request; VST3: the component handler) and maps the parameter to its
// hash. A drag is one begin_edit, a set_normalized per frame, one end_edit.
// [main-thread]
class ParamEditHandle {
public:
    virtual ~ParamEditHandle() = default;
    virtual void begin_edit(const FloatParameter& param) = 0;
    virtual void set_normalized(const FloatParameter& param, float normalized) = 0;
    virtual void end_edit(const FloatParameter& param) = 0;

    // A value the host holds for `param` that the parameter has not taken
    // yet, normalized; the editor shows it and drags from it instead of the
    // parameter's own. An LV2 host owns the control ports, which only the
    // plug-in's run reads, and may not run the plug-in for a while.
    virtual std::optional<float> held_normalized(const FloatParameter&) const { return std::nullopt; }
};

} // namespace veltrane
