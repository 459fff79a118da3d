/*
 * Describes the plug-in's one class to the host and creates its instances. The class-info calls
 * share fill_class_header and then add the fields their own structure has, in UTF-8 or UTF-16.
 * createInstance builds a component and lets its queryInterface give the host a reference.
 */
#include "host/vst3/vst3_factory.h"

#include "host/text_encoding.h"
#include "host/vst3/vst3_component.h"
#include "identity.h"

#include <cstring>

namespace veltrane::vst3 {
namespace {

constexpr uint32 class_flags = kSimpleModeSupported;

// The fields every class-info structure shares, after zeroing the whole record.
template <typename Info>
void fill_class_header(Info& info) noexcept {
    std::memset(&info, 0, sizeof(info));
    // The class ID is raw bytes without a terminator, so it is copied by size. is_our_class
    // compares with the same bytes, so an ID the host reads here is accepted by createInstance.
    std::memcpy(info.cid, identity::vst3_class_id.data(), sizeof(info.cid));
    info.cardinality = PClassInfo::kManyInstances;
    copy_utf8(identity::vst3_category, info.category, sizeof(info.category));
}

bool is_our_class(FIDString cid) noexcept { return iid_equal(cid, identity::vst3_class_id.data()); }

} // namespace

tresult Factory::queryInterface(const TUID interface_id, void** obj) noexcept {
    if (obj == nullptr) {
        return kInvalidArgument;
    }
    // These interfaces form a single inheritance chain, so one pointer serves all four.
    if (iid_equal(interface_id, FUnknown::iid) || iid_equal(interface_id, IPluginFactory::iid) ||
        iid_equal(interface_id, IPluginFactory2::iid) || iid_equal(interface_id, IPluginFactory3::iid)) {
        *obj = static_cast<IPluginFactory3*>(this);
        addRef();
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 Factory::addRef() noexcept { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32 Factory::release() noexcept {
    const uint32 left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        delete this;
    }
    return left;
}

tresult Factory::getFactoryInfo(PFactoryInfo* info) noexcept {
    if (info == nullptr) {
        return kInvalidArgument;
    }
    std::memset(info, 0, sizeof(*info));
    copy_utf8(identity::vendor, info->vendor, sizeof(info->vendor));
    copy_utf8(identity::url, info->url, sizeof(info->url));
    copy_utf8(identity::email, info->email, sizeof(info->email));
    info->flags = PFactoryInfo::kUnicode;
    return kResultOk;
}

int32 Factory::countClasses() noexcept { return 1; }

tresult Factory::getClassInfo(int32 index, PClassInfo* info) noexcept {
    // countClasses reports one class, so 0 is the only valid index.
    if (index != 0 || info == nullptr) {
        return kInvalidArgument;
    }
    fill_class_header(*info);
    copy_utf8(identity::name, info->name, sizeof(info->name));
    return kResultOk;
}

tresult Factory::getClassInfo2(int32 index, PClassInfo2* info) noexcept {
    if (index != 0 || info == nullptr) {
        return kInvalidArgument;
    }
    fill_class_header(*info);
    copy_utf8(identity::name, info->name, sizeof(info->name));
    info->classFlags = class_flags;
    copy_utf8(identity::vst3_subcategories, info->subCategories, sizeof(info->subCategories));
    copy_utf8(identity::vendor, info->vendor, sizeof(info->vendor));
    copy_utf8(identity::version, info->version, sizeof(info->version));
    copy_utf8(identity::vst3_sdk_version, info->sdkVersion, sizeof(info->sdkVersion));
    return kResultOk;
}

tresult Factory::getClassInfoUnicode(int32 index, PClassInfoW* info) noexcept {
    if (index != 0 || info == nullptr) {
        return kInvalidArgument;
    }
    fill_class_header(*info);
    // The wide fields are measured in 16-bit units with std::size. sizeof would count bytes, 128
    // for a field of 64 units, and overstate the room.
    copy_utf16(identity::name, info->name, std::size(info->name));
    info->classFlags = class_flags;
    copy_utf8(identity::vst3_subcategories, info->subCategories, sizeof(info->subCategories));
    copy_utf16(identity::vendor, info->vendor, std::size(info->vendor));
    copy_utf16(identity::version, info->version, std::size(info->version));
    copy_utf16(identity::vst3_sdk_version, info->sdkVersion, std::size(info->sdkVersion));
    return kResultOk;
}

tresult Factory::createInstance(FIDString cid, FIDString interface_id, void** obj) noexcept {
    // Cleared before the checks so that the error returns below leave the host a null pointer.
    if (obj != nullptr) {
        *obj = nullptr;
    }
    if (cid == nullptr || obj == nullptr || !is_our_class(cid)) {
        return kInvalidArgument;
    }
    Vst3Component* component = nullptr;
    // Exceptions must not cross into the host, so whatever the constructor throws is reported as
    // kOutOfMemory.
    try {
        component = new Vst3Component();
    } catch (...) {
        return kOutOfMemory;
    }
    // A supported interface takes the count from 1 to 2 and the release below brings it back to 1,
    // the host's. A refused one goes from 1 to 0, which destroys the component.
    const tresult result = component->queryInterface(interface_id, obj);
    // The query took the host's reference; a refused interface leaves this as the last one.
    component->release();
    return result;
}

// The context is accepted but not kept; createInstance builds components without it.
tresult Factory::setHostContext(FUnknown*) noexcept { return kResultOk; }

} // namespace veltrane::vst3
