#pragma once

#include "params/float_parameter.h"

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
};

} // namespace veltrane
