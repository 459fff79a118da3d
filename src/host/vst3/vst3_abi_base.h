#pragma once

// Our own declarations of the VST3 binary interface, for 64-bit Linux, macOS and Windows. Hosts call
// through these vtables, so slot order, parameter types, struct layouts and id bytes must
// match the published interfaces exactly; the static_asserts in each header pin them down.
//
// Rules shared by every interface in these headers:
// - Methods are pure virtual, in vtable slot order, with FUnknown's three slots first.
// - No interface has a virtual destructor: one would add two slots and shift every method.
//   The destructors are protected and non-virtual, so an interface pointer cannot be deleted;
//   objects end through release().
// - Methods are noexcept, so every override must be too: an exception can never unwind into
//   host frames, and each override still has to catch its own to avoid std::terminate.
// - A `T&` parameter travels as a pointer; a TUID or String128 parameter decays to a pointer.

#include <cstdint>

// Windows is the one COM-compatible platform: its result codes are HRESULTs and its ids keep the
// first word and the two halves of the second in little-endian order, like a GUID's fields. x64
// has one calling convention, so PLUGIN_API needs nothing here on any of the three.

static_assert(sizeof(void*) == 8, "The layouts asserted in these headers are the 64-bit ones.");

namespace veltrane::vst3 {

using int8 = char;
using uint8 = std::uint8_t;
using uchar = unsigned char;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using TSize = int64;
using TPtrInt = uint64;

// kResultTrue is 0 and kResultFalse is 1, so a tresult must never be tested as a bool.
using tresult = int32;
// 0 = false, 1 = true.
using TBool = uint8;

using char8 = char;
using char16 = char16_t;
using tchar = char16;
using CStringA = const char8*;
using CStringW = const char16*;
// Attribute and message ids, platform type strings and view names are text; in createInstance
// the same type carries raw 16-byte ids.
using FIDString = const char8*;

// Interface and class ids are 16 raw bytes, compared as memory, never as C strings.
using TUID = char[16];
using UCoord = int32;

// 128 UTF-16 code units including the terminating 0 (256 bytes).
using TChar = char16;
using String128 = TChar[128];
using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using UnitID = int32;
using ProgramListID = int32;
using KnobMode = int32;
// Plug-in parameter ids lie in 0..0x7FFFFFFF; the upper half is reserved for hosts.
using ParamID = uint32;
// Normalized, 0..1.
using ParamValue = double;
using CtrlNumber = int16;
using TQuarterNotes = double;
using TSamples = int64;
// ARGB: alpha bits 24-31, red 16-23, green 8-15, blue 0-7.
using ColorSpec = uint32;
using Sample32 = float;
using Sample64 = double;
using SampleRate = double;
using SpeakerArrangement = uint64;
using Speaker = uint64;
using NoteExpressionTypeID = uint32;
using NoteExpressionValue = double;

static_assert(sizeof(TUID) == 16 && alignof(TUID) == 1);
static_assert(sizeof(String128) == 256 && alignof(String128) == 2);
static_assert(sizeof(TBool) == 1 && sizeof(char16) == 2);

inline constexpr ParamID kNoParamId = 0xFFFFFFFF;
inline constexpr ParamID kMinParamId = 0;
inline constexpr ParamID kMaxParamId = 0x7FFFFFFF;

#if defined(_WIN32)
inline constexpr tresult kNoInterface = static_cast<tresult>(0x80004002u);
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = kResultOk;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = static_cast<tresult>(0x80070057u);
inline constexpr tresult kNotImplemented = static_cast<tresult>(0x80004001u);
inline constexpr tresult kInternalError = static_cast<tresult>(0x80004005u);
inline constexpr tresult kNotInitialized = static_cast<tresult>(0x8000FFFFu);
inline constexpr tresult kOutOfMemory = static_cast<tresult>(0x8007000Eu);
#else
inline constexpr tresult kNoInterface = -1;
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = kResultOk;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = 2;
inline constexpr tresult kNotImplemented = 3;
inline constexpr tresult kInternalError = 4;
inline constexpr tresult kNotInitialized = 5;
inline constexpr tresult kOutOfMemory = 6;
#endif

#if defined(__APPLE__)
inline constexpr const char* kPlatformString = "MAC";
#elif defined(_WIN32)
inline constexpr const char* kPlatformString = "WIN";
#else
inline constexpr const char* kPlatformString = "Linux";
#endif

// The published ids below are written as the bytes of their four words, each big-endian; on
// Windows this puts them in GUID order.
#if defined(_WIN32)
#define VELTRANE_VST3_UID(b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15) \
    {b3, b2, b1, b0, b5, b4, b7, b6, b8, b9, b10, b11, b12, b13, b14, b15}
#else
#define VELTRANE_VST3_UID(b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15) \
    {b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15}
#endif

// Ids are published as four 32-bit words. Outside Windows each word is stored big-endian, in
// order, so the bytes read like the hex digits of the words; on Windows the first word and each
// half of the second are stored little-endian. Use this for our own class ids.
constexpr void uid_from_words(TUID& out, uint32 w1, uint32 w2, uint32 w3, uint32 w4) noexcept {
    const uint32 words[4] = {w1, w2, w3, w4};
    for (int w = 0; w < 4; ++w) {
        for (int b = 0; b < 4; ++b) {
            out[w * 4 + b] = static_cast<char>((words[w] >> (24 - 8 * b)) & 0xFFu);
        }
    }
#if defined(_WIN32)
    const auto swap = [&out](int a, int b) {
        const char t = out[a];
        out[a] = out[b];
        out[b] = t;
    };
    swap(0, 3);
    swap(1, 2);
    swap(4, 5);
    swap(6, 7);
#endif
}

// True when the 16 bytes at `uid` are this platform's layout of the four words; the id
// constants below are checked with it against their published words.
constexpr bool uid_has_words(const char* uid, uint32 w1, uint32 w2, uint32 w3, uint32 w4) noexcept {
    TUID expected{};
    uid_from_words(expected, w1, w2, w3, w4);
    for (int i = 0; i < 16; ++i) {
        if (uid[i] != expected[i]) {
            return false;
        }
    }
    return true;
}

// Compares two 16-byte ids as raw memory. A null pointer (hosts do pass them) equals nothing.
constexpr bool iid_equal(const char* a, const char* b) noexcept {
    if (a == nullptr || b == nullptr) {
        return false;
    }
    for (int i = 0; i < 16; ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

// The same bytes as COM's IUnknown.
inline constexpr TUID FUnknown_iid = VELTRANE_VST3_UID('\x00', '\x00', '\x00', '\x00', '\x00', '\x00', '\x00', '\x00',
                                      '\xC0', '\x00', '\x00', '\x00', '\x00', '\x00', '\x00', '\x46');
static_assert(uid_has_words(FUnknown_iid, 0x00000000, 0x00000000, 0xC0000000, 0x00000046));

class FUnknown {
public:
    static constexpr const TUID& iid = FUnknown_iid;

    // On success stores the pointer to the sub-object of the asked interface, adds a reference
    // and returns kResultOk; otherwise sets *obj to nullptr and returns kNoInterface. Must
    // answer FUnknown's id and the id of every base of each interface offered.
    virtual tresult queryInterface(const TUID interface_id, void** obj) noexcept = 0;
    // Both return the new count; a new object starts at 1 and destroys itself at 0.
    virtual uint32 addRef() noexcept = 0;
    virtual uint32 release() noexcept = 0;

protected:
    ~FUnknown() = default;
};

inline constexpr TUID IPluginBase_iid = VELTRANE_VST3_UID('\x22', '\x88', '\x8D', '\xDB', '\x15', '\x6E', '\x45', '\xAE',
                                         '\x83', '\x58', '\xB3', '\x48', '\x08', '\x19', '\x06', '\x25');
static_assert(uid_has_words(IPluginBase_iid, 0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625));

class IPluginBase : public FUnknown {
public:
    static constexpr const TUID& iid = IPluginBase_iid;

    // The context is the host object (it should offer IHostApplication). Heavy allocation
    // belongs here, not in the constructor. On any result but kResultOk the host releases the
    // object at once and never calls terminate.
    virtual tresult initialize(FUnknown* context) noexcept = 0;
    // Before unload; every host interface held must be released here.
    virtual tresult terminate() noexcept = 0;

protected:
    ~IPluginBase() = default;
};

inline constexpr TUID IHostApplication_iid = VELTRANE_VST3_UID('\x58', '\xE5', '\x95', '\xCC', '\xDB', '\x2D', '\x49', '\x69',
                                              '\x8B', '\x6A', '\xAF', '\x8C', '\x36', '\xA6', '\x64', '\xE5');
static_assert(uid_has_words(IHostApplication_iid, 0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5));

// Implemented by the host: what the context passed to initialize should answer.
class IHostApplication : public FUnknown {
public:
    static constexpr const TUID& iid = IHostApplication_iid;

    virtual tresult getName(String128 name) noexcept = 0;
    virtual tresult createInstance(TUID cid, TUID interface_id, void** obj) noexcept = 0;

protected:
    ~IHostApplication() = default;
};

}  // namespace veltrane::vst3
