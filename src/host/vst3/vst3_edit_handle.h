#pragma once

#include "editor/param_edit_handle.h"
#include "params/float_parameter.h"

namespace veltrane::vst3 {

class Vst3Component;

// The editor's edits, turned into the component handler's beginEdit, performEdit and
// endEdit. A value is applied to the parameter at once unless the host is processing; then
// it arrives with the host's next process call, as hosts send performEdit values back.
// Without a component handler every call does nothing: the edit would reach no host.
// [main-thread]
class Vst3EditHandle final : public ParamEditHandle {
public:
    explicit Vst3EditHandle(Vst3Component& component) noexcept : component_(component) {}

    void begin_edit(const FloatParameter& param) override;
    void set_normalized(const FloatParameter& param, float normalized) override;
    void end_edit(const FloatParameter& param) override;

private:
    Vst3Component& component_;
};

} // namespace veltrane::vst3
