#pragma once

#include "host/vst3/vst3_abi_factory.h"

#include <atomic>

namespace veltrane::vst3 {

// The module's class factory. Every GetPluginFactory call makes a new one; the host releases
// it when done. It lists the one class and builds Vst3Components. [main-thread]
class Factory final : public IPluginFactory3 {
public:
    // Starts with one reference, the caller's.
    Factory() = default;
    Factory(const Factory&) = delete;
    Factory& operator=(const Factory&) = delete;

    tresult queryInterface(const TUID interface_id, void** obj) noexcept override;
    uint32 addRef() noexcept override;
    uint32 release() noexcept override;

    tresult getFactoryInfo(PFactoryInfo* info) noexcept override;
    int32 countClasses() noexcept override;
    tresult getClassInfo(int32 index, PClassInfo* info) noexcept override;
    tresult createInstance(FIDString cid, FIDString interface_id, void** obj) noexcept override;
    tresult getClassInfo2(int32 index, PClassInfo2* info) noexcept override;
    tresult getClassInfoUnicode(int32 index, PClassInfoW* info) noexcept override;
    tresult setHostContext(FUnknown* context) noexcept override;

private:
    ~Factory() = default;

    std::atomic<uint32> references_{1};
};

} // namespace veltrane::vst3
