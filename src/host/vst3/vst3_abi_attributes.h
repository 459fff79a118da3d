#pragma once

#include "host/vst3/vst3_abi_base.h"

namespace veltrane::vst3 {

using AttrID = const char8*;

inline constexpr TUID IAttributeList_iid = VELTRANE_VST3_UID('\x1E', '\x5F', '\x0A', '\xEB', '\xCC', '\x7F', '\x45', '\x33',
                                            '\xA2', '\x54', '\x40', '\x11', '\x38', '\xAD', '\x5E', '\xE4');
static_assert(uid_has_words(IAttributeList_iid, 0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4));

// Implemented by the host. Success is kResultTrue (0).
class IAttributeList : public FUnknown {
public:
    static constexpr const TUID& iid = IAttributeList_iid;

    virtual tresult setInt(AttrID id, int64 value) noexcept = 0;
    virtual tresult getInt(AttrID id, int64& value) noexcept = 0;
    virtual tresult setFloat(AttrID id, double value) noexcept = 0;
    virtual tresult getFloat(AttrID id, double& value) noexcept = 0;
    // 0-terminated UTF-16.
    virtual tresult setString(AttrID id, const TChar* string) noexcept = 0;
    // The size is in bytes: 256 for a String128.
    virtual tresult getString(AttrID id, TChar* string, uint32 sizeInBytes) noexcept = 0;
    virtual tresult setBinary(AttrID id, const void* data, uint32 sizeInBytes) noexcept = 0;
    virtual tresult getBinary(AttrID id, const void*& data, uint32& sizeInBytes) noexcept = 0;

protected:
    ~IAttributeList() = default;
};

namespace ChannelContext {

// Keys of the attribute list passed to setChannelContextInfos. Every key is optional.
// UTF-16 string.
inline constexpr AttrID kChannelUIDKey = "channel uid";
// int64.
inline constexpr AttrID kChannelUIDLengthKey = "channel uid length";
// int64.
inline constexpr AttrID kChannelRuntimeIDKey = "channel runtime id";
// UTF-16 string, as shown in the mixer.
inline constexpr AttrID kChannelNameKey = "channel name";
// int64, in characters.
inline constexpr AttrID kChannelNameLengthKey = "channel name length";
// int64 holding a ColorSpec (ARGB).
inline constexpr AttrID kChannelColorKey = "channel color";
// int64, counting from 1.
inline constexpr AttrID kChannelIndexKey = "channel index";
// int64, counting from 1.
inline constexpr AttrID kChannelIndexNamespaceOrderKey = "channel index namespace order";
// UTF-16 string such as "Input", "Channel" or "Output".
inline constexpr AttrID kChannelIndexNamespaceKey = "channel index namespace";
// int64.
inline constexpr AttrID kChannelIndexNamespaceLengthKey = "channel index namespace length";
// Binary PNG.
inline constexpr AttrID kChannelImageKey = "channel image";
// int64 holding a ChannelPluginLocation.
inline constexpr AttrID kChannelPluginLocationKey = "channel plugin location";

enum ChannelPluginLocation : int32 {
    kPreVolumeFader = 0,
    kPostVolumeFader = 1,
    kUsedAsPanner = 2,
};

inline constexpr TUID IInfoListener_iid = VELTRANE_VST3_UID('\x0F', '\x19', '\x47', '\x81', '\x8D', '\x98', '\x4A', '\xDA',
                                           '\xBB', '\xA0', '\xC1', '\xEF', '\xC0', '\x11', '\xD8', '\xD0');
static_assert(uid_has_words(IInfoListener_iid, 0x0F194781, 0x8D984ADA, 0xBBA0C1EF, 0xC011D8D0));

// Optional, implemented by the plug-in.
class IInfoListener : public FUnknown {
public:
    static constexpr const TUID& iid = IInfoListener_iid;

    // [main-thread] from initialized on, after every change of the channel's name, colour,
    // index and so on. addRef the list to keep it.
    virtual tresult setChannelContextInfos(IAttributeList* list) noexcept = 0;

protected:
    ~IInfoListener() = default;
};

}  // namespace ChannelContext

}  // namespace veltrane::vst3
