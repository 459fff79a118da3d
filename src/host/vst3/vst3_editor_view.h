#pragma once

#include "editor/shell/window_shell.h"
#include "host/vst3/vst3_abi_view.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace veltrane::vst3 {

class Vst3Component;

// The VST3 view of one createView call: IPlugView and IPlugViewContentScaleSupport
// over the instance's editor, embedding in the build's own kind of parent
// ("X11EmbedWindowID" on Linux, "NSView" in the Cocoa build). It holds a
// reference to the component for its whole life, the host's IPlugFrame from
// setFrame, and while attached the open window and, for the X11 shell, the
// frame's run loop registrations that drive the window's frame routine (the
// Cocoa shell runs its own timer).
//
// Threads: every call comes on the host's main thread. The window is guarded
// by window_mutex_, taken before the component's editor mutex.
class Vst3EditorView final : public IPlugView, public IPlugViewContentScaleSupport {
public:
    // The new object carries one reference, the host's.
    explicit Vst3EditorView(Vst3Component& component);
    Vst3EditorView(const Vst3EditorView&) = delete;
    Vst3EditorView& operator=(const Vst3EditorView&) = delete;

    // FUnknown
    tresult queryInterface(const TUID interface_id, void** obj) noexcept override;
    uint32 addRef() noexcept override;
    uint32 release() noexcept override;

    // IPlugView
    tresult isPlatformTypeSupported(FIDString type) noexcept override;
    tresult attached(void* parent, FIDString type) noexcept override;
    tresult removed() noexcept override;
    tresult onWheel(float distance) noexcept override;
    tresult onKeyDown(char16 key, int16 key_code, int16 modifiers) noexcept override;
    tresult onKeyUp(char16 key, int16 key_code, int16 modifiers) noexcept override;
    tresult getSize(ViewRect* size) noexcept override;
    tresult onSize(ViewRect* new_size) noexcept override;
    tresult onFocus(TBool state) noexcept override;
    tresult setFrame(IPlugFrame* frame) noexcept override;
    tresult canResize() noexcept override;
    tresult checkSizeConstraint(ViewRect* rect) noexcept override;

    // IPlugViewContentScaleSupport: a factor that valid_display_scale accepts
    // becomes the instance's host scale (kResultOk); an attached window is
    // redrawn at it and the frame asked to fit. Any other factor:
    // kInvalidArgument; a build whose windows scale themselves (Cocoa):
    // kResultFalse.
    tresult setContentScaleFactor(float factor) noexcept override;

    // Asks the frame, if there is one, to fit the editor's size. The component
    // asks only while a window is open. [main-thread]
    void request_resize() noexcept;

private:
    // The run loop's callbacks: the frame routine's timer and the X connection's
    // descriptor. References count on the view.
    class RunLoopClient final : public Linux::IEventHandler, public Linux::ITimerHandler {
    public:
        explicit RunLoopClient(Vst3EditorView& view) : view_(view) {}
        tresult queryInterface(const TUID interface_id, void** obj) noexcept override;
        uint32 addRef() noexcept override { return view_.addRef(); }
        uint32 release() noexcept override { return view_.release(); }
        void onFDIsSet(Linux::FileDescriptor fd) noexcept override;
        void onTimer() noexcept override;

    private:
        Vst3EditorView& view_;
    };

    ~Vst3EditorView();
    tresult key(int16 key_code, int16 modifiers, bool down) noexcept;
    float display_scale() const; // what sizes are told to the host in (reported_display_scale)
    ViewRect editor_rect() const;
    std::shared_ptr<WindowShell> open_shell() const;
    void register_with_run_loop();
    void unregister_from_run_loop() noexcept;

    std::atomic<uint32> references_{1};
    Vst3Component& component_;
    RunLoopClient run_loop_client_{*this};
    IPlugFrame* frame_ = nullptr;
    Linux::IRunLoop* run_loop_ = nullptr; // while registered
    bool timer_registered_ = false;
    bool handler_registered_ = false;

    mutable std::mutex window_mutex_;
    std::shared_ptr<WindowShell> shell_; // present exactly while attached
};

} // namespace veltrane::vst3
