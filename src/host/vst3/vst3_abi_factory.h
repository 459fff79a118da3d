#pragma once

#include <cstddef>

#include "host/vst3/vst3_abi_base.h"

namespace veltrane::vst3 {

// The factory structs use default alignment (the published headers do not pack them); every
// field is at most 4-byte aligned.

struct PFactoryInfo {
    enum FactoryFlags : int32 {
        kNoFlags = 0,
        // The class list may change between loads, so the host must not cache it.
        kClassesDiscardable = 1,
        // Deprecated; ignored by current Steinberg hosts.
        kLicenseCheck = 2,
        // Do not unload the module until the process exits.
        kComponentNonDiscardable = 8,
        // All strings are Unicode; always set for VST3.
        kUnicode = 16,
    };

    static constexpr int32 kNameSize = 64;
    static constexpr int32 kURLSize = 256;
    static constexpr int32 kEmailSize = 128;

    char8 vendor[kNameSize];
    char8 url[kURLSize];
    char8 email[kEmailSize];
    int32 flags;
};

inline constexpr int32 kDefaultFactoryFlags = PFactoryInfo::kUnicode;

struct PClassInfo {
    enum ClassCardinality : int32 {
        kManyInstances = 0x7FFFFFFF,
    };

    static constexpr int32 kCategorySize = 32;
    static constexpr int32 kNameSize = 64;

    TUID cid;
    int32 cardinality;
    char8 category[kCategorySize];
    char8 name[kNameSize];
};

// Values of PClassInfo2::classFlags and PClassInfoW::classFlags.
enum ComponentFlags : uint32 {
    kDistributable = 1,
    kSimpleModeSupported = 2,
};

struct PClassInfo2 {
    static constexpr int32 kCategorySize = 32;
    static constexpr int32 kNameSize = 64;
    static constexpr int32 kSubCategoriesSize = 128;
    static constexpr int32 kVendorSize = 64;
    static constexpr int32 kVersionSize = 64;

    TUID cid;
    int32 cardinality;
    char8 category[kCategorySize];
    char8 name[kNameSize];
    uint32 classFlags;
    // '|'-separated, e.g. "Fx|Distortion"; the host splits on '|'.
    char8 subCategories[kSubCategoriesSize];
    // Overrides the factory vendor when not empty.
    char8 vendor[kVendorSize];
    // "major.minor.sub.build".
    char8 version[kVersionSize];
    char8 sdkVersion[kVersionSize];
};

// The Unicode variant: category and subCategories stay 8-bit, the other strings are UTF-16.
struct PClassInfoW {
    static constexpr int32 kCategorySize = 32;
    static constexpr int32 kNameSize = 64;
    static constexpr int32 kSubCategoriesSize = 128;
    static constexpr int32 kVendorSize = 64;
    static constexpr int32 kVersionSize = 64;

    TUID cid;
    int32 cardinality;
    char8 category[kCategorySize];
    char16 name[kNameSize];
    uint32 classFlags;
    char8 subCategories[kSubCategoriesSize];
    char16 vendor[kVendorSize];
    char16 version[kVersionSize];
    char16 sdkVersion[kVersionSize];
};

static_assert(sizeof(PFactoryInfo) == 452 && alignof(PFactoryInfo) == 4);
static_assert(offsetof(PFactoryInfo, vendor) == 0);
static_assert(offsetof(PFactoryInfo, url) == 64);
static_assert(offsetof(PFactoryInfo, email) == 320);
static_assert(offsetof(PFactoryInfo, flags) == 448);

static_assert(sizeof(PClassInfo) == 116 && alignof(PClassInfo) == 4);
static_assert(offsetof(PClassInfo, cid) == 0);
static_assert(offsetof(PClassInfo, cardinality) == 16);
static_assert(offsetof(PClassInfo, category) == 20);
static_assert(offsetof(PClassInfo, name) == 52);

static_assert(sizeof(PClassInfo2) == 440 && alignof(PClassInfo2) == 4);
static_assert(offsetof(PClassInfo2, cid) == 0);
static_assert(offsetof(PClassInfo2, cardinality) == 16);
static_assert(offsetof(PClassInfo2, category) == 20);
static_assert(offsetof(PClassInfo2, name) == 52);
static_assert(offsetof(PClassInfo2, classFlags) == 116);
static_assert(offsetof(PClassInfo2, subCategories) == 120);
static_assert(offsetof(PClassInfo2, vendor) == 248);
static_assert(offsetof(PClassInfo2, version) == 312);
static_assert(offsetof(PClassInfo2, sdkVersion) == 376);

static_assert(sizeof(PClassInfoW) == 696 && alignof(PClassInfoW) == 4);
static_assert(offsetof(PClassInfoW, cid) == 0);
static_assert(offsetof(PClassInfoW, cardinality) == 16);
static_assert(offsetof(PClassInfoW, category) == 20);
static_assert(offsetof(PClassInfoW, name) == 52);
static_assert(offsetof(PClassInfoW, classFlags) == 180);
static_assert(offsetof(PClassInfoW, subCategories) == 184);
static_assert(offsetof(PClassInfoW, vendor) == 312);
static_assert(offsetof(PClassInfoW, version) == 440);
static_assert(offsetof(PClassInfoW, sdkVersion) == 568);

// Class categories (PClassInfo::category).
inline constexpr const char* kVstAudioEffectClass = "Audio Module Class";
inline constexpr const char* kVstComponentControllerClass = "Component Controller Class";

inline constexpr TUID IPluginFactory_iid = VELTRANE_VST3_UID('\x7A', '\x4D', '\x81', '\x1C', '\x52', '\x11', '\x4A', '\x1F',
                                            '\xAE', '\xD9', '\xD2', '\xEE', '\x0B', '\x43', '\xBF', '\x9F');
static_assert(uid_has_words(IPluginFactory_iid, 0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F));

class IPluginFactory : public FUnknown {
public:
    static constexpr const TUID& iid = IPluginFactory_iid;

    virtual tresult getFactoryInfo(PFactoryInfo* info) noexcept = 0;
    virtual int32 countClasses() noexcept = 0;
    virtual tresult getClassInfo(int32 index, PClassInfo* info) noexcept = 0;
    // Both ids are raw 16-byte blobs, not C strings. Hosts built on the published helpers ask
    // for IComponent directly and adopt the returned reference.
    virtual tresult createInstance(FIDString cid, FIDString interface_id, void** obj) noexcept = 0;

protected:
    ~IPluginFactory() = default;
};

inline constexpr TUID IPluginFactory2_iid = VELTRANE_VST3_UID('\x00', '\x07', '\xB6', '\x50', '\xF2', '\x4B', '\x4C', '\x0B',
                                             '\xA4', '\x64', '\xED', '\xB9', '\xF0', '\x0B', '\x2A', '\xBB');
static_assert(uid_has_words(IPluginFactory2_iid, 0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB));

class IPluginFactory2 : public IPluginFactory {
public:
    static constexpr const TUID& iid = IPluginFactory2_iid;

    virtual tresult getClassInfo2(int32 index, PClassInfo2* info) noexcept = 0;

protected:
    ~IPluginFactory2() = default;
};

inline constexpr TUID IPluginFactory3_iid = VELTRANE_VST3_UID('\x45', '\x55', '\xA2', '\xAB', '\xC1', '\x23', '\x4E', '\x57',
                                             '\x9B', '\x12', '\x29', '\x10', '\x36', '\x87', '\x89', '\x31');
static_assert(uid_has_words(IPluginFactory3_iid, 0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931));

class IPluginFactory3 : public IPluginFactory2 {
public:
    static constexpr const TUID& iid = IPluginFactory3_iid;

    virtual tresult getClassInfoUnicode(int32 index, PClassInfoW* info) noexcept = 0;
    // On Linux the context can be asked for Linux::IRunLoop, even without an editor.
    virtual tresult setHostContext(FUnknown* context) noexcept = 0;

protected:
    ~IPluginFactory3() = default;
};

// Exported entry points, all extern "C" with default visibility. The caller owns the reference
// GetPluginFactory returns: hosts adopt it without addRef and release it at unload.
using GetFactoryProc = IPluginFactory* (*)();
// Linux: hosts refuse a module that lacks either hook. The argument is the dlopen handle.
using ModuleEntryFunc = bool (*)(void* sharedLibraryHandle);
using ModuleExitFunc = bool (*)();
// macOS: the argument is the module's CFBundleRef. Entry and exit may come more than once, in pairs.
using BundleEntryFunc = bool (*)(void* bundle);
using BundleExitFunc = bool (*)();

inline constexpr const char* kGetPluginFactoryName = "GetPluginFactory";
inline constexpr const char* kModuleEntryName = "ModuleEntry";
inline constexpr const char* kModuleExitName = "ModuleExit";
inline constexpr const char* kBundleEntryName = "bundleEntry";
inline constexpr const char* kBundleExitName = "bundleExit";

}  // namespace veltrane::vst3
