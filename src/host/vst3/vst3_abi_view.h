#pragma once

#include <cstddef>

#include "host/vst3/vst3_abi_base.h"

namespace veltrane::vst3 {

// Default alignment in the published header; 4-byte aligned everywhere. Physical pixels on
// Linux (X11), logical points on macOS (NSView).
struct ViewRect {
    int32 left;
    int32 top;
    int32 right;
    int32 bottom;
};

static_assert(sizeof(ViewRect) == 16 && alignof(ViewRect) == 4);
static_assert(offsetof(ViewRect, left) == 0);
static_assert(offsetof(ViewRect, top) == 4);
static_assert(offsetof(ViewRect, right) == 8);
static_assert(offsetof(ViewRect, bottom) == 12);

// Values of the `type` argument of isPlatformTypeSupported and attached.
inline constexpr FIDString kPlatformTypeHWND = "HWND";
// The parent is an NSView*.
inline constexpr FIDString kPlatformTypeNSView = "NSView";
// The parent is an X11 Window id cast to void*; our window must support XEmbed.
inline constexpr FIDString kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";
inline constexpr FIDString kPlatformTypeHIView = "HIView";
inline constexpr FIDString kPlatformTypeUIView = "UIView";

// The `keyCode` argument of onKeyDown/onKeyUp.
enum VirtualKeyCodes : int16 {
    KEY_BACK = 1,
    KEY_TAB,
    KEY_CLEAR,
    KEY_RETURN,
    KEY_PAUSE,
    KEY_ESCAPE,
    KEY_SPACE,
    KEY_NEXT,
    KEY_END,
    KEY_HOME,
    KEY_LEFT,
    KEY_UP,
    KEY_RIGHT,
    KEY_DOWN,
    KEY_PAGEUP,
    KEY_PAGEDOWN,
    KEY_SELECT,
    KEY_PRINT,
    KEY_ENTER,
    KEY_SNAPSHOT,
    KEY_INSERT,
    KEY_DELETE,
    KEY_HELP,
    KEY_NUMPAD0,
    KEY_NUMPAD1,
    KEY_NUMPAD2,
    KEY_NUMPAD3,
    KEY_NUMPAD4,
    KEY_NUMPAD5,
    KEY_NUMPAD6,
    KEY_NUMPAD7,
    KEY_NUMPAD8,
    KEY_NUMPAD9,
    KEY_MULTIPLY,
    KEY_ADD,
    KEY_SEPARATOR,
    KEY_SUBTRACT,
    KEY_DECIMAL,
    KEY_DIVIDE,
    KEY_F1,
    KEY_F2,
    KEY_F3,
    KEY_F4,
    KEY_F5,
    KEY_F6,
    KEY_F7,
    KEY_F8,
    KEY_F9,
    KEY_F10,
    KEY_F11,
    KEY_F12,
    KEY_NUMLOCK,
    KEY_SCROLL,
    KEY_SHIFT,
    KEY_CONTROL,
    KEY_ALT,
    // Mac only.
    KEY_EQUALS,
    // Windows only.
    KEY_CONTEXTMENU,
    KEY_MEDIA_PLAY,
    KEY_MEDIA_STOP,
    KEY_MEDIA_PREV,
    KEY_MEDIA_NEXT,
    KEY_VOLUME_UP,
    KEY_VOLUME_DOWN,
    KEY_F13,
    KEY_F14,
    KEY_F15,
    KEY_F16,
    KEY_F17,
    KEY_F18,
    KEY_F19,
    KEY_F20,
    KEY_F21,
    KEY_F22,
    KEY_F23,
    KEY_F24,
    // The Win key on Windows, Ctrl on macOS.
    KEY_SUPER,

    VKEY_FIRST_CODE = KEY_BACK,
    VKEY_LAST_CODE = KEY_SUPER,
    // Digits and letters arrive as 128 + (c - '0'): '0' = 128, 'A' = 145. KEY_SPACE is the only
    // other code with a character; text input should use the `key` argument instead.
    VKEY_FIRST_ASCII = 128,
};

static_assert(KEY_SPACE == 7 && KEY_NUMPAD0 == 24 && KEY_F1 == 40 && KEY_EQUALS == 57 && KEY_F13 == 65 &&
              KEY_SUPER == 77);

// Bits of the `modifiers` argument of onKeyDown/onKeyUp.
enum KeyModifier : int16 {
    kShiftKey = 1 << 0,
    kAlternateKey = 1 << 1,
    // Ctrl on Windows, Cmd on macOS.
    kCommandKey = 1 << 2,
    // The Win key on Windows, Ctrl on macOS.
    kControlKey = 1 << 3,
};

class IPlugFrame;

inline constexpr TUID IPlugView_iid = VELTRANE_VST3_UID('\x5B', '\xC3', '\x25', '\x07', '\xD0', '\x60', '\x49', '\xEA',
                                       '\xA6', '\x15', '\x1B', '\x52', '\x2B', '\x75', '\x5B', '\x29');
static_assert(uid_has_words(IPlugView_iid, 0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29));

// Implemented by the plug-in. Keyboard events must come through the host, never through
// platform callbacks the view installs itself.
class IPlugView : public FUnknown {
public:
    static constexpr const TUID& iid = IPlugView_iid;

    virtual tresult isPlatformTypeSupported(FIDString type) noexcept = 0;
    // Create the platform view inside `parent` and add nothing to it but children. The view
    // may call IPlugFrame::resizeView from within this call.
    virtual tresult attached(void* parent, FIDString type) noexcept = 0;
    // The parent is about to go away.
    virtual tresult removed() noexcept = 0;
    virtual tresult onWheel(float distance) noexcept = 0;
    // kResultTrue only when handled, otherwise kResultFalse. `keyCode` is a VirtualKeyCodes
    // value, `modifiers` a KeyModifier mask.
    virtual tresult onKeyDown(char16 key, int16 keyCode, int16 modifiers) noexcept = 0;
    virtual tresult onKeyUp(char16 key, int16 keyCode, int16 modifiers) noexcept = 0;
    virtual tresult getSize(ViewRect* size) noexcept = 0;
    // The only place where the platform view may actually be resized.
    virtual tresult onSize(ViewRect* newSize) noexcept = 0;
    virtual tresult onFocus(TBool state) noexcept = 0;
    // On Linux, ask the frame for Linux::IRunLoop.
    virtual tresult setFrame(IPlugFrame* frame) noexcept = 0;
    // kResultTrue = the user may resize.
    virtual tresult canResize() noexcept = 0;
    // Adjust the rect in place to the nearest allowed size.
    virtual tresult checkSizeConstraint(ViewRect* rect) noexcept = 0;

protected:
    ~IPlugView() = default;
};

inline constexpr TUID IPlugFrame_iid = VELTRANE_VST3_UID('\x36', '\x7F', '\xAF', '\x01', '\xAF', '\xA9', '\x46', '\x93',
                                        '\x8D', '\x4D', '\xA2', '\xA0', '\xED', '\x08', '\x82', '\xA3');
static_assert(uid_has_words(IPlugFrame_iid, 0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3));

// Implemented by the host.
class IPlugFrame : public FUnknown {
public:
    static constexpr const TUID& iid = IPlugFrame_iid;

    // When the size really changes the host calls onSize in the same call stack; a getSize
    // before that still returns the old size.
    virtual tresult resizeView(IPlugView* view, ViewRect* newSize) noexcept = 0;

protected:
    ~IPlugFrame() = default;
};

inline constexpr TUID IPlugViewContentScaleSupport_iid = VELTRANE_VST3_UID('\x65', '\xED', '\x96', '\x90', '\x8A', '\xC4', '\x45', '\x25',
    '\x8A', '\xAD', '\xEF', '\x7A', '\x72', '\xEA', '\x70', '\x3F');
static_assert(uid_has_words(IPlugViewContentScaleSupport_iid, 0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F));

// Optional, on the plug-in's view.
class IPlugViewContentScaleSupport : public FUnknown {
public:
    static constexpr const TUID& iid = IPlugViewContentScaleSupport_iid;

    // May arrive before or after attached, and again on every change. When handled, return
    // kResultTrue and resize through IPlugFrame::resizeView.
    virtual tresult setContentScaleFactor(float factor) noexcept = 0;

protected:
    ~IPlugViewContentScaleSupport() = default;
};

// Linux has no global UI event loop: timers and fd watching go through the host's run loop,
// reached by queryInterface on the IPlugFrame or on the factory's host context.
namespace Linux {

using FileDescriptor = int;
// Milliseconds.
using TimerInterval = uint64;

inline constexpr TUID IEventHandler_iid = VELTRANE_VST3_UID('\x56', '\x1E', '\x65', '\xC9', '\x13', '\xA0', '\x49', '\x6F',
                                           '\x81', '\x3A', '\x2C', '\x35', '\x65', '\x4D', '\x79', '\x83');
static_assert(uid_has_words(IEventHandler_iid, 0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983));

// Implemented by the plug-in; called whenever the registered fd is readable.
class IEventHandler : public FUnknown {
public:
    static constexpr const TUID& iid = IEventHandler_iid;

    virtual void onFDIsSet(FileDescriptor fd) noexcept = 0;

protected:
    ~IEventHandler() = default;
};

inline constexpr TUID ITimerHandler_iid = VELTRANE_VST3_UID('\x10', '\xBD', '\xD9', '\x4F', '\x41', '\x42', '\x47', '\x74',
                                           '\x82', '\x1F', '\xAD', '\x8F', '\xEC', '\xA7', '\x2C', '\xA9');
static_assert(uid_has_words(ITimerHandler_iid, 0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9));

// Implemented by the plug-in; fires repeatedly until unregistered.
class ITimerHandler : public FUnknown {
public:
    static constexpr const TUID& iid = ITimerHandler_iid;

    virtual void onTimer() noexcept = 0;

protected:
    ~ITimerHandler() = default;
};

inline constexpr TUID IRunLoop_iid = VELTRANE_VST3_UID('\x18', '\xC3', '\x53', '\x66', '\x97', '\x76', '\x4F', '\x1A',
                                      '\x9C', '\x5B', '\x83', '\x85', '\x7A', '\x87', '\x13', '\x89');
static_assert(uid_has_words(IRunLoop_iid, 0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389));

// Implemented by the host.
class IRunLoop : public FUnknown {
public:
    static constexpr const TUID& iid = IRunLoop_iid;

    virtual tresult registerEventHandler(IEventHandler* handler, FileDescriptor fd) noexcept = 0;
    virtual tresult unregisterEventHandler(IEventHandler* handler) noexcept = 0;
    virtual tresult registerTimer(ITimerHandler* handler, TimerInterval milliseconds) noexcept = 0;
    virtual tresult unregisterTimer(ITimerHandler* handler) noexcept = 0;

protected:
    ~IRunLoop() = default;
};

}  // namespace Linux

}  // namespace veltrane::vst3
