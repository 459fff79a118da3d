#pragma once

#include <cstddef>

#include "host/vst3/vst3_abi_base.h"
#include "host/vst3/vst3_abi_stream.h"

namespace veltrane::vst3 {

enum MediaTypes : int32 {
    kAudio = 0,
    kEvent = 1,
    kNumMediaTypes = 2,
};

enum BusDirections : int32 {
    kInput = 0,
    kOutput = 1,
};

// Main buses must come before aux buses.
enum BusTypes : int32 {
    kMain = 0,
    kAux = 1,
};

enum IoModes : int32 {
    kSimple = 0,
    kAdvanced = 1,
    kOfflineProcessing = 2,
};

// Natural alignment on 64-bit targets; the push/pop mirrors the published headers.
#pragma pack(push, 16)

struct BusInfo {
    enum BusFlags : uint32 {
        kDefaultActive = 1,
        kIsControlVoltage = 2,
    };

    MediaType mediaType;
    BusDirection direction;
    // Re-read after setBusArrangements; for event buses, the number of MIDI channels.
    int32 channelCount;
    String128 name;
    BusType busType;
    uint32 flags;
};

struct RoutingInfo {
    MediaType mediaType;
    int32 busIndex;
    // -1 = all channels.
    int32 channel;
};

#pragma pack(pop)

static_assert(sizeof(BusInfo) == 276 && alignof(BusInfo) == 4);
static_assert(offsetof(BusInfo, mediaType) == 0);
static_assert(offsetof(BusInfo, direction) == 4);
static_assert(offsetof(BusInfo, channelCount) == 8);
static_assert(offsetof(BusInfo, name) == 12);
static_assert(offsetof(BusInfo, busType) == 268);
static_assert(offsetof(BusInfo, flags) == 272);

static_assert(sizeof(RoutingInfo) == 12 && alignof(RoutingInfo) == 4);
static_assert(offsetof(RoutingInfo, mediaType) == 0);
static_assert(offsetof(RoutingInfo, busIndex) == 4);
static_assert(offsetof(RoutingInfo, channel) == 8);

inline constexpr TUID IComponent_iid = VELTRANE_VST3_UID('\xE8', '\x31', '\xFF', '\x31', '\xF2', '\xD5', '\x43', '\x01',
                                        '\x92', '\x8E', '\xBB', '\xEE', '\x25', '\x69', '\x78', '\x02');
static_assert(uid_has_words(IComponent_iid, 0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802));

// IComponent and IEditController both declare setState/getState (slots 12/13 here, 6/7
// there). One override in a class deriving from both fills both slots, so component state and
// controller state can only be told apart through distinct sub-objects or thunks.
class IComponent : public IPluginBase {
public:
    static constexpr const TUID& iid = IComponent_iid;

    // [main-thread] before initialize. kResultOk with a class id makes the host create a
    // separate controller; any other result means there is none.
    virtual tresult getControllerClassId(TUID classId) noexcept = 0;
    // [main-thread] optional, before initialize. mode is an IoModes value.
    virtual tresult setIoMode(IoMode mode) noexcept = 0;
    // [main-thread] after initialize.
    virtual int32 getBusCount(MediaType type, BusDirection dir) noexcept = 0;
    virtual tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) noexcept = 0;
    // Only needed with more than one main bus.
    virtual tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) noexcept = 0;
    // [main-thread] once set up. Every bus starts inactive.
    virtual tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) noexcept = 0;
    // [main-thread]
    virtual tresult setActive(TBool state) noexcept = 0;
    // Component (processor) state.
    virtual tresult setState(IBStream* state) noexcept = 0;
    virtual tresult getState(IBStream* state) noexcept = 0;

protected:
    ~IComponent() = default;
};

// A single-class plug-in has no separate controller to connect, so hosts asking for these on
// the component are refused. Only the ids are declared.
inline constexpr TUID IConnectionPoint_iid = VELTRANE_VST3_UID('\x70', '\xA4', '\x15', '\x6F', '\x6E', '\x6E', '\x40', '\x26',
                                              '\x98', '\x91', '\x48', '\xBF', '\xAA', '\x60', '\xD8', '\xD1');
static_assert(uid_has_words(IConnectionPoint_iid, 0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1));

inline constexpr TUID IMessage_iid = VELTRANE_VST3_UID('\x93', '\x6F', '\x03', '\x3B', '\xC6', '\xC0', '\x47', '\xDB',
                                      '\xBB', '\x08', '\x82', '\xF8', '\x13', '\xC1', '\xE6', '\x13');
static_assert(uid_has_words(IMessage_iid, 0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613));

}  // namespace veltrane::vst3
