#pragma once

#include "host/vst3/vst3_abi_base.h"

namespace veltrane::vst3 {

inline constexpr TUID IParamValueQueue_iid = VELTRANE_VST3_UID('\x01', '\x26', '\x3A', '\x18', '\xED', '\x07', '\x4F', '\x6F',
                                              '\x98', '\xC9', '\xD3', '\x56', '\x46', '\x86', '\xF9', '\xBA');
static_assert(uid_has_words(IParamValueQueue_iid, 0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA));

// Implemented by the host; the changes of one parameter within one block. The points sample a
// linear ramp: the point at offset 0 may be missing, a flat stretch sends one point where it
// starts, and a jump arrives as two points on adjacent samples.
class IParamValueQueue : public FUnknown {
public:
    static constexpr const TUID& iid = IParamValueQueue_iid;

    virtual ParamID getParameterId() noexcept = 0;
    virtual int32 getPointCount() noexcept = 0;
    virtual tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) noexcept = 0;
    virtual tresult addPoint(int32 sampleOffset, ParamValue value, int32& index) noexcept = 0;

protected:
    ~IParamValueQueue() = default;
};

inline constexpr TUID IParameterChanges_iid = VELTRANE_VST3_UID('\xA4', '\x77', '\x96', '\x63', '\x0B', '\xB6', '\x4A', '\x56',
                                               '\xB4', '\x43', '\x84', '\xA8', '\x46', '\x6F', '\xEB', '\x9D');
static_assert(uid_has_words(IParameterChanges_iid, 0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D));

// Implemented by the host; only parameters that changed in the block get a queue.
class IParameterChanges : public FUnknown {
public:
    static constexpr const TUID& iid = IParameterChanges_iid;

    virtual int32 getParameterCount() noexcept = 0;
    virtual IParamValueQueue* getParameterData(int32 index) noexcept = 0;
    // For output changes. The id travels by pointer.
    virtual IParamValueQueue* addParameterData(const ParamID& id, int32& index) noexcept = 0;

protected:
    ~IParameterChanges() = default;
};

}  // namespace veltrane::vst3
