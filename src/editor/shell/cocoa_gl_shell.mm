#include "editor/shell/cocoa_appkit.h"
#include "editor/shell/current_imgui.h"
#include "editor/shell/frame_pacing.h"
#include "editor/shell/objc_class_name.h"
#include "editor/shell/pointer_queue.h"
#include "editor/shell/window_shell.h"

#include <backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#define VeltraneEditorView VELTRANE_OBJC_CLASS(VeltraneEditorView)

// No C++ exception may unwind through an Objective-C frame (GNUstep's runtime
// cannot even catch one in an Objective-C++ file). Everything AppKit calls in
// this file is noexcept: the only exception left is running out of memory,
// which ends the process as it does everywhere in the plug-in.

namespace veltrane {
class CocoaGlShell;
}

// The child view: AppKit's events and the frame timer go to the shell that
// owns it, while it is set. [main-thread]
@interface VeltraneEditorView : NSView {
@public
    veltrane::CocoaGlShell* shell_; // not owned; cleared when the shell closes
    unsigned long frames_;
}
// For tests and diagnostics: whether the frame timer is scheduled, and how
// many frames ran in this view.
- (BOOL)frameTimerRunning;
- (unsigned long)frameCount;
- (void)frameTimerFired:(NSTimer*)timer;
@end

namespace veltrane {
namespace {

constexpr std::string_view glsl_version = "#version 150";

// A trackpad's precise deltas are in points; ImGui scrolls by lines.
constexpr float points_per_wheel_line = 10.0f;

unsigned int modifiers_of(NSEvent* event) {
    const NSEventModifierFlags flags = [event modifierFlags];
    return ((flags & NSEventModifierFlagShift) != 0 ? pointer_shift : 0u) |
           ((flags & NSEventModifierFlagControl) != 0 ? pointer_control : 0u) |
           ((flags & NSEventModifierFlagOption) != 0 ? pointer_alt : 0u) |
           ((flags & NSEventModifierFlagCommand) != 0 ? pointer_super : 0u);
}

// Makes our context current for a scope and puts back whatever the host had.
class CurrentContext {
public:
    explicit CurrentContext(NSOpenGLContext* context) : previous_([[NSOpenGLContext currentContext] retain]) {
        [context makeCurrentContext];
    }
    ~CurrentContext() {
        if (previous_ != nil) {
            [previous_ makeCurrentContext];
            [previous_ release];
        } else {
            [NSOpenGLContext clearCurrentContext];
        }
    }
    CurrentContext(const CurrentContext&) = delete;
    CurrentContext& operator=(const CurrentContext&) = delete;

private:
    NSOpenGLContext* previous_;
};

} // namespace

// The editor in a flipped child NSView of the host's parent view, drawn with an
// NSOpenGLContext and driven by an NSTimer on the main run loop. While the view
// is out of a window (the host removed it) the context has no drawable and the
// timer is stopped; both come back when the view returns to a window.
class CocoaGlShell final : public WindowShell {
public:
    CocoaGlShell(EditorState::Size size, std::shared_ptr<Editor> editor, std::unique_ptr<ParamEditHandle> edit_handle)
        : editor_(std::move(editor)), edit_handle_(std::move(edit_handle)), size_(size) {}
    ~CocoaGlShell() override { close(); }
    CocoaGlShell(const CocoaGlShell&) = delete;
    CocoaGlShell& operator=(const CocoaGlShell&) = delete;

    bool open(NSView* parent, std::string& error);

    void tick() override;
    void process_events() override {} // AppKit delivers the view's events itself
    int event_fd() const noexcept override { return -1; }
    std::uintptr_t native_handle() const noexcept override { return reinterpret_cast<std::uintptr_t>(view_); }
    bool runs_own_frame_timer() const noexcept override { return true; }
    FrameCounts frame_counts() const noexcept override { return pacing_.counts(); }
    // The view is sized in points and AppKit maps them to the backing store's
    // pixels itself, so to a host the scale is always 1.
    float display_scale() const noexcept override { return 1.0f; }
    void set_display_scale(float) override {}

    // From the view. [main-thread]
    void timer_fired() noexcept { tick(); }
    void window_changed(NSWindow* window) noexcept;
    void geometry_changed() noexcept;
    void take(const PointerStep& step) noexcept { input_.push(step); }
    bool timer_running() const noexcept { return timer_ != nil; }

private:
    bool attach() noexcept;
    void detach() noexcept;
    void start_timer() noexcept;
    void stop_timer() noexcept;
    void run_pass(FramePacing::Clock::time_point start);
    void draw(NSSize pixels) noexcept;
    void close() noexcept;

    std::shared_ptr<Editor> editor_;
    std::unique_ptr<ParamEditHandle> edit_handle_;
    EditorState::Size size_;
    VeltraneEditorView* view_ = nil;
    NSOpenGLContext* context_ = nil;
    NSTimer* timer_ = nil;
    id hover_tracking_ = nil;
    ImGuiContext* imgui_ = nullptr;
    bool attached_ = false;
    bool renderer_started_ = false;
    bool editor_open_ = false;

    PointerQueue input_;
    bool exposed_ = true;
    FramePacing pacing_;
};

bool CocoaGlShell::open(NSView* parent, std::string& error) {
    @autoreleasepool {
        const EditorWindowSettings& s = editor_window_settings;
        // GNUstep takes the list as non-const and its attributes as an enumeration.
        NSOpenGLPixelFormatAttribute attributes[] = {
            NSOpenGLPFAOpenGLProfile, NSOpenGLProfileVersion3_2Core,
            NSOpenGLPFAColorSize, static_cast<NSOpenGLPixelFormatAttribute>(s.red_bits + s.green_bits + s.blue_bits),
            NSOpenGLPFAAlphaSize, static_cast<NSOpenGLPixelFormatAttribute>(s.alpha_bits),
            NSOpenGLPFADepthSize, static_cast<NSOpenGLPixelFormatAttribute>(s.depth_bits),
            NSOpenGLPFAStencilSize, static_cast<NSOpenGLPixelFormatAttribute>(s.stencil_bits),
            NSOpenGLPFADoubleBuffer,
            NSOpenGLPFAAccelerated,
            static_cast<NSOpenGLPixelFormatAttribute>(0),
        };
        static_assert(editor_window_settings.gl_major_version == 3 && editor_window_settings.gl_minor_version == 2 &&
                          editor_window_settings.gl_core_profile && editor_window_settings.double_buffered &&
                          editor_window_settings.samples == 0,
                      "the pixel format above asks for a double-buffered 3.2 core context without multisampling");
        NSOpenGLPixelFormat* format = [[NSOpenGLPixelFormat alloc] initWithAttributes:attributes];
        if (format == nil) {
            error = "Cannot open the editor: no accelerated double-buffered OpenGL 3.2 core pixel format with "
                    "RGBA8, 24-bit depth and 8-bit stencil";
            return false;
        }
        context_ = [[NSOpenGLContext alloc] initWithFormat:format shareContext:nil];
        [format release];
        if (context_ == nil) {
            error = "Cannot open the editor: the driver refused an OpenGL 3.2 core profile context";
            return false;
        }
        cocoa::set_swap_interval(context_, s.swap_interval);

        imgui_ = create_editor_context();
        {
            const CurrentImGui current(imgui_);
            ImGui::GetIO().BackendPlatformName = "veltrane_cocoa";
        }

        const CGFloat width = std::max<CGFloat>(1.0, size_.width);
        const CGFloat height = std::max<CGFloat>(1.0, size_.height);
        // At the parent's top-left corner, and kept there when the parent grows.
        const NSRect parent_bounds = [parent bounds];
        const CGFloat top = [parent isFlipped] ? NSMinY(parent_bounds) : NSMaxY(parent_bounds) - height;
        view_ = [[VeltraneEditorView alloc] initWithFrame:NSMakeRect(NSMinX(parent_bounds), top, width, height)];
        view_->shell_ = this;
        [view_ setAutoresizingMask:[parent isFlipped] ? NSViewMaxYMargin : NSViewMinYMargin];
        cocoa::want_best_resolution(view_);
        hover_tracking_ = cocoa::start_hover_tracking(view_);
        [parent addSubview:view_]; // attaches through viewDidMoveToWindow when the parent is in a window

        if ([view_ window] != nil && !renderer_started_) {
            error = "Cannot open the editor: the OpenGL renderer did not start";
            close();
            return false;
        }
        editor_->open_window();
        editor_open_ = true;
        return true;
    }
}

void CocoaGlShell::window_changed(NSWindow* window) noexcept {
    if (window == nil) {
        detach();
    } else if (attach()) {
        cocoa::hover_window(window);
        start_timer();
    }
}

bool CocoaGlShell::attach() noexcept {
    if (!attached_) {
        [context_ setView:view_];
        attached_ = true;
        exposed_ = true;
    }
    if (!renderer_started_) {
        const CurrentContext current_gl(context_);
        const CurrentImGui current_imgui(imgui_);
        const std::string version(glsl_version);
        renderer_started_ = ImGui_ImplOpenGL3_Init(version.c_str());
    }
    return renderer_started_;
}

void CocoaGlShell::detach() noexcept {
    stop_timer();
    if (attached_) {
        // Without this GNUstep leaves the last frame on screen, and macOS keeps
        // a drawable for a view that is gone.
        [context_ clearDrawable];
        attached_ = false;
    }
}

void CocoaGlShell::geometry_changed() noexcept {
    if (attached_) {
        [context_ update];
        exposed_ = true;
    }
}

void CocoaGlShell::start_timer() noexcept {
    if (timer_ != nil) {
        return;
    }
    timer_ = [[NSTimer timerWithTimeInterval:editor_frame_period_seconds
                                      target:view_
                                    selector:@selector(frameTimerFired:)
                                    userInfo:nil
                                     repeats:YES] retain];
    // The common modes keep frames coming while the host tracks a drag, a menu
    // or a live resize. On macOS they contain the default mode, so the second
    // line changes nothing there; GNUstep's run loop only fires a timer added
    // to the default mode by name.
    NSRunLoop* main_loop = [NSRunLoop mainRunLoop];
    [main_loop addTimer:timer_ forMode:NSRunLoopCommonModes];
    [main_loop addTimer:timer_ forMode:NSDefaultRunLoopMode];
}

void CocoaGlShell::stop_timer() noexcept {
    if (timer_ == nil) {
        return;
    }
    [timer_ invalidate]; // lets go of the view, the timer's target
    [timer_ release];
    timer_ = nil;
}

void CocoaGlShell::tick() {
    if (!attached_ || !renderer_started_) {
        return;
    }
    ++view_->frames_;
    const auto start = FramePacing::Clock::now();
    const FrameReasons reasons{input_.has_pending(), editor_->refresh(*edit_handle_), exposed_};
    if (pacing_.pass_due(start, reasons)) {
        run_pass(start);
    }
    pacing_.spent(start, FramePacing::Clock::now());
}

void CocoaGlShell::run_pass(FramePacing::Clock::time_point start) {
    const NSSize points = [view_ bounds].size;
    const NSSize pixels = cocoa::backing_size(view_);
    const CurrentContext current_gl(context_);
    const CurrentImGui current_imgui(imgui_);
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = pacing_.next_delta(start);
    if (points.width > 0.0 && points.height > 0.0) {
        io.DisplayFramebufferScale = ImVec2(static_cast<float>(pixels.width / points.width),
                                            static_cast<float>(pixels.height / points.height));
    }
    (void)input_.apply(io);
    ImGui_ImplOpenGL3_NewFrame();
    (void)editor_->run_frame(*imgui_, *edit_handle_, static_cast<float>(points.width),
                             static_cast<float>(points.height));
    const bool exposed = std::exchange(exposed_, false);
    if (pacing_.draw_due(FramePacing::Clock::now(), *ImGui::GetDrawData(), exposed)) {
        draw(pixels);
    }
}

void CocoaGlShell::draw(NSSize pixels) noexcept {
    glViewport(0, 0, static_cast<GLsizei>(std::lround(pixels.width)), static_cast<GLsizei>(std::lround(pixels.height)));
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    apply_draw_delay_for_testing();
    [context_ flushBuffer];
}

void CocoaGlShell::close() noexcept {
    @autoreleasepool {
        stop_timer();
        if (imgui_ != nullptr) {
            if (renderer_started_) {
                const CurrentContext current_gl(context_);
                const CurrentImGui current_imgui(imgui_);
                ImGui_ImplOpenGL3_Shutdown();
                renderer_started_ = false;
            }
            destroy_editor_context(imgui_);
            imgui_ = nullptr;
        }
        if (view_ != nil) {
            view_->shell_ = nullptr; // the removal below reaches this shell no more
            if (hover_tracking_ != nil) {
                cocoa::stop_hover_tracking(view_, hover_tracking_);
                hover_tracking_ = nil;
            }
            [view_ removeFromSuperview];
        }
        if (context_ != nil) {
            [context_ clearDrawable];
            [context_ release];
            context_ = nil;
        }
        attached_ = false;
        [view_ release];
        view_ = nil;
    }
    if (editor_open_) {
        editor_->close_window();
        editor_open_ = false;
    }
}

ParentWindow::Kind window_shell_parent_kind() noexcept { return ParentWindow::Kind::cocoa; }

float desktop_display_scale(const ParentWindow*) noexcept { return 1.0f; }

// Cocoa sizes are points whatever the screen, so there is no scale to take.
std::unique_ptr<WindowShell> open_window_shell(const ParentWindow& parent, EditorState::Size size, float,
                                               std::shared_ptr<Editor> editor,
                                               std::unique_ptr<ParamEditHandle> edit_handle, std::string& error) {
    if (parent.kind != ParentWindow::Kind::cocoa || parent.handle == 0 || editor == nullptr || edit_handle == nullptr) {
        error = "Cannot open the editor: not an NSView parent";
        return nullptr;
    }
    auto shell = std::make_unique<CocoaGlShell>(size, std::move(editor), std::move(edit_handle));
    if (!shell->open(reinterpret_cast<NSView*>(parent.handle), error)) {
        return nullptr;
    }
    return shell;
}

} // namespace veltrane

namespace {

veltrane::PointerStep step_at(NSView* view, NSEvent* event, veltrane::PointerStep::Kind kind) {
    const NSPoint at = [view convertPoint:[event locationInWindow] fromView:nil];
    veltrane::PointerStep step;
    step.kind = kind;
    step.x = static_cast<float>(at.x);
    step.y = static_cast<float>(at.y);
    step.modifiers = veltrane::modifiers_of(event);
    return step;
}

veltrane::PointerStep button_step(NSView* view, NSEvent* event, int button, bool down) {
    veltrane::PointerStep step = step_at(view, event, veltrane::PointerStep::Kind::button);
    step.button = button;
    step.down = down;
    return step;
}

// AppKit's other mouse buttons: number 2 is the middle one; ImGui knows no more.
constexpr NSInteger middle_button_number = 2;
constexpr int imgui_left = 0;
constexpr int imgui_right = 1;
constexpr int imgui_middle = 2;

} // namespace

@implementation VeltraneEditorView

- (BOOL)isFlipped {
    return YES;
}

- (BOOL)isOpaque {
    return YES;
}

- (BOOL)acceptsFirstMouse:(NSEvent*)event {
    (void)event;
    return YES;
}

- (BOOL)frameTimerRunning {
    return shell_ != nullptr && shell_->timer_running();
}

- (unsigned long)frameCount {
    return frames_;
}

- (void)frameTimerFired:(NSTimer*)timer {
    (void)timer;
    @autoreleasepool {
        if (shell_ != nullptr) {
            shell_->timer_fired();
        }
    }
}

- (void)viewWillMoveToWindow:(NSWindow*)window {
    if (window == nil && shell_ != nullptr) {
        shell_->window_changed(nil);
    }
    [super viewWillMoveToWindow:window];
}

- (void)viewDidMoveToWindow {
    [super viewDidMoveToWindow];
    if (shell_ != nullptr) {
        shell_->window_changed([self window]);
    }
}

- (void)setFrameSize:(NSSize)size {
    [super setFrameSize:size];
    if (shell_ != nullptr) {
        shell_->geometry_changed();
    }
}

- (void)viewDidChangeBackingProperties {
    if (shell_ != nullptr) {
        shell_->geometry_changed();
    }
}

- (void)take:(const veltrane::PointerStep&)step {
    if (shell_ != nullptr) {
        shell_->take(step);
    }
}

- (void)mouseDown:(NSEvent*)event {
    [self take:button_step(self, event, imgui_left, true)];
}

- (void)mouseUp:(NSEvent*)event {
    [self take:button_step(self, event, imgui_left, false)];
}

- (void)rightMouseDown:(NSEvent*)event {
    [self take:button_step(self, event, imgui_right, true)];
}

- (void)rightMouseUp:(NSEvent*)event {
    [self take:button_step(self, event, imgui_right, false)];
}

- (void)otherMouseDown:(NSEvent*)event {
    if ([event buttonNumber] == middle_button_number) {
        [self take:button_step(self, event, imgui_middle, true)];
    }
}

- (void)otherMouseUp:(NSEvent*)event {
    if ([event buttonNumber] == middle_button_number) {
        [self take:button_step(self, event, imgui_middle, false)];
    }
}

- (void)mouseMoved:(NSEvent*)event {
    [self take:step_at(self, event, veltrane::PointerStep::Kind::move)];
}

- (void)mouseDragged:(NSEvent*)event {
    [self take:step_at(self, event, veltrane::PointerStep::Kind::move)];
}

- (void)rightMouseDragged:(NSEvent*)event {
    [self take:step_at(self, event, veltrane::PointerStep::Kind::move)];
}

- (void)otherMouseDragged:(NSEvent*)event {
    [self take:step_at(self, event, veltrane::PointerStep::Kind::move)];
}

- (void)mouseEntered:(NSEvent*)event {
    [self take:step_at(self, event, veltrane::PointerStep::Kind::enter)];
}

- (void)mouseExited:(NSEvent*)event {
    [self take:step_at(self, event, veltrane::PointerStep::Kind::leave)];
}

- (void)scrollWheel:(NSEvent*)event {
    veltrane::PointerStep step = step_at(self, event, veltrane::PointerStep::Kind::wheel);
    const float lines = veltrane::cocoa::precise_scrolling(event) ? 1.0f / veltrane::points_per_wheel_line : 1.0f;
    step.wheel_x = static_cast<float>(veltrane::cocoa::scrolling_delta_x(event)) * lines;
    step.wheel_y = static_cast<float>(veltrane::cocoa::scrolling_delta_y(event)) * lines;
    [self take:step];
}

@end
