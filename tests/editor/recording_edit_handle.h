#pragma once

#include "editor/param_edit_handle.h"
#include "veltrane_params.h"

#include <string>
#include <vector>

namespace veltrane::test {

// Records every edit call and applies set_normalized to the parameter at once,
// as a host binding that takes the value immediately would, so the next frame
// reads it; with `applies` false the parameter keeps its value, as with a host
// that takes edits only later (at its next process call or at the touch's end).
class RecordingEditHandle : public ParamEditHandle {
public:
    enum class Kind { begin, set, end };
    struct Call {
        Kind kind;
        std::string param;
        float normalized;
    };

    explicit RecordingEditHandle(VeltraneParams& params) : params_(params) {}

    void begin_edit(const FloatParameter& param) override { calls.push_back({Kind::begin, param.name(), 0.0f}); }
    void set_normalized(const FloatParameter& param, float normalized) override {
        calls.push_back({Kind::set, param.name(), normalized});
        if (!applies) {
            return;
        }
        for (const ParamListEntry& entry : params_.param_list()) {
            if (entry.param == &param) {
                entry.param->apply_normalized(normalized);
            }
        }
    }
    void end_edit(const FloatParameter& param) override { calls.push_back({Kind::end, param.name(), 0.0f}); }

    std::vector<Call> calls;
    bool applies = true;

private:
    VeltraneParams& params_;
};

} // namespace veltrane::test
