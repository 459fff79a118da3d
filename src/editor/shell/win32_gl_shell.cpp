#include "editor/shell/current_imgui.h"
#include "editor/shell/display_scale.h"
#include "editor/shell/editor_frame.h"
#include "editor/shell/frame_pacing.h"
#include "editor/shell/win32_pointer_input.h"
#include "editor/shell/window_shell.h"

#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

#include <windows.h>

#include <GL/gl.h>
#include <GL/wglext.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string_view>
#include <utility>

namespace veltrane {
namespace {

constexpr std::string_view glsl_version = "#version 150";
constexpr UINT_PTR frame_timer_id = 1;
// Passes after a resize that may wait for the framebuffer to take the window's new size: past
// them the shell stops waiting, so that a driver that never shows it costs no more.
constexpr int resize_passes_limit = 60;

// Whether the framebuffer just drawn is `width` × `height` pixels. Under Wine the window's new
// size reaches Mesa only when its X server has it, after any number of draws at the old one,
// and Mesa then starts the new size with a blank picture: a draw at the old size, while the
// picture stays the same, would never be drawn again. Pixels outside the framebuffer are not
// read at all and keep a value that no colour can have, so of the 2 × 2 pixels at the far
// corner only the one inside is read when the size is right.
bool framebuffer_is(int width, int height) noexcept {
    float corner[2 * 2 * 4];
    std::fill(std::begin(corner), std::end(corner), -1.0f);
    glReadPixels(width - 1, height - 1, 2, 2, GL_RGBA, GL_FLOAT, corner);
    const auto read = [&corner](int pixel) { return corner[pixel * 4] >= 0.0f; };
    return read(0) && !read(1) && !read(2) && !read(3);
}

HINSTANCE this_module() noexcept {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&this_module), &module);
    return module;
}

// The editor's window class, registered with this module's instance while any editor window of
// it exists. A DLL's classes outlive its unloading, and a class whose window procedure lies in an
// unloaded image would crash the next copy that registers the name; so the class goes with the
// last window, and the name carries this build's version and tag. [main-thread]
class WindowClass {
public:
    static bool acquire(WNDPROC procedure) noexcept {
        if (users_ > 0) {
            ++users_;
            return true;
        }
        WNDCLASSEXW description{};
        description.cbSize = sizeof description;
        description.style = CS_OWNDC | CS_DBLCLKS;
        description.lpfnWndProc = procedure;
        description.hInstance = this_module();
        description.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        description.lpszClassName = VELTRANE_WIN32_CLASS_NAME;
        if (RegisterClassExW(&description) == 0) {
            return false;
        }
        users_ = 1;
        return true;
    }
    static void release() noexcept {
        if (users_ > 0 && --users_ == 0) {
            UnregisterClassW(VELTRANE_WIN32_CLASS_NAME, this_module());
        }
    }

private:
    static inline int users_ = 0;
};

// Makes our context current for a scope and puts back whatever the host had.
class CurrentGl {
public:
    CurrentGl(HDC dc, HGLRC context) : previous_dc_(wglGetCurrentDC()), previous_context_(wglGetCurrentContext()) {
        made_current_ = dc != nullptr && context != nullptr && wglMakeCurrent(dc, context) != FALSE;
    }
    ~CurrentGl() {
        if (previous_context_ != nullptr && previous_dc_ != nullptr) {
            wglMakeCurrent(previous_dc_, previous_context_);
        } else {
            wglMakeCurrent(nullptr, nullptr);
        }
    }
    CurrentGl(const CurrentGl&) = delete;
    CurrentGl& operator=(const CurrentGl&) = delete;

    bool made_current() const noexcept { return made_current_; }

private:
    HDC previous_dc_;
    HGLRC previous_context_;
    bool made_current_ = false;
};

class Win32GlShell final : public WindowShell {
public:
    Win32GlShell(EditorState::Size size, float scale, std::shared_ptr<Editor> editor,
                 std::unique_ptr<ParamEditHandle> edit_handle)
        : editor_(std::move(editor)), edit_handle_(std::move(edit_handle)), scale_(scale),
          pixel_width_(window_pixels(size.width, scale)), pixel_height_(window_pixels(size.height, scale)) {}

    ~Win32GlShell() override { close(); }

    Win32GlShell(const Win32GlShell&) = delete;
    Win32GlShell& operator=(const Win32GlShell&) = delete;

    bool open(HWND parent, std::string& error);

    void tick() override;
    void process_events() override {}
    int event_fd() const noexcept override { return -1; }
    std::uintptr_t native_handle() const noexcept override { return reinterpret_cast<std::uintptr_t>(window_); }
    bool runs_own_frame_timer() const noexcept override { return true; }
    FrameCounts frame_counts() const noexcept override { return pacing_.counts(); }
    float display_scale() const noexcept override { return scale_; }
    void set_display_scale(float scale) override;

private:
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w, LPARAM l);
    LRESULT handle(UINT message, WPARAM w, LPARAM l);
    bool create_context(std::string& error);
    bool start_imgui(std::string& error);
    void draw();
    void release_graphics() noexcept;
    void close() noexcept;

    std::shared_ptr<Editor> editor_;
    std::unique_ptr<ParamEditHandle> edit_handle_;
    bool class_held_ = false;
    HWND window_ = nullptr;
    HDC dc_ = nullptr;
    HGLRC context_ = nullptr;
    ImGuiContext* imgui_ = nullptr;
    bool renderer_started_ = false;
    bool editor_open_ = false;
    bool in_tick_ = false;

    float scale_;
    int pixel_width_;
    int pixel_height_;
    Win32PointerInput input_;
    int exposed_passes_ = 1; // passes to draw whatever they show
    int resize_passes_left_ = 0; // passes still to wait for the framebuffer's new size
    FramePacing pacing_;
};

LRESULT CALLBACK Win32GlShell::window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCCREATE) {
        // The first message a child window gets; CreateWindowExW's last argument is the shell.
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(l);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        static_cast<Win32GlShell*>(create->lpCreateParams)->window_ = window;
    }
    auto* self = reinterpret_cast<Win32GlShell*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) {
        return DefWindowProcW(window, message, w, l);
    }
    try {
        return self->handle(message, w, l);
    } catch (...) {
        return DefWindowProcW(window, message, w, l);
    }
}

LRESULT Win32GlShell::handle(UINT message, WPARAM w, LPARAM l) {
    const HWND window = window_;
    if (input_.take(window, message, w, l, scale_)) {
        return 0;
    }
    switch (message) {
    case WM_TIMER:
        if (w == frame_timer_id) {
            tick();
            return 0;
        }
        break;
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        exposed_passes_ = std::max(exposed_passes_, 1);
        return 0;
    }
    case WM_SIZE:
        pixel_width_ = std::max(1, static_cast<int>(LOWORD(l)));
        pixel_height_ = std::max(1, static_cast<int>(HIWORD(l)));
        exposed_passes_ = std::max(exposed_passes_, 1);
        resize_passes_left_ = resize_passes_limit;
        return 0;
    case WM_MOUSEACTIVATE:
        // A click into the editor must not take the host window's keyboard focus away.
        return MA_NOACTIVATE;
    case WM_DESTROY:
        // The host destroyed its window, and ours with it, before closing the editor.
        KillTimer(window, frame_timer_id);
        release_graphics();
        break;
    case WM_NCDESTROY:
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        window_ = nullptr;
        break;
    default:
        break;
    }
    return DefWindowProcW(window, message, w, l);
}

bool Win32GlShell::open(HWND parent, std::string& error) {
    if (parent == nullptr || IsWindow(parent) == FALSE) {
        error = "Cannot open the editor: the parent window is not a window";
        return false;
    }
    if (!WindowClass::acquire(&Win32GlShell::window_procedure)) {
        error = "Cannot open the editor: its window class could not be registered (error " +
                std::to_string(GetLastError()) + ")";
        return false;
    }
    class_held_ = true;
    const HWND created = CreateWindowExW(0, VELTRANE_WIN32_CLASS_NAME, L"",
                                         WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0, 0, pixel_width_,
                                         pixel_height_, parent, nullptr, this_module(), this);
    if (created == nullptr) {
        error = "Cannot open the editor: no child window could be made in the parent window (error " +
                std::to_string(GetLastError()) + ")";
        close();
        return false;
    }
    dc_ = GetDC(window_);
    if (dc_ == nullptr || !create_context(error) || !start_imgui(error)) {
        close();
        return false;
    }
    if (SetTimer(window_, frame_timer_id, static_cast<UINT>(std::lround(editor_frame_period_seconds * 1000.0f)),
                 nullptr) == 0) {
        error = "Cannot open the editor: no frame timer";
        close();
        return false;
    }
    editor_->open_window();
    editor_open_ = true;
    return true;
}

bool Win32GlShell::create_context(std::string& error) {
    const EditorWindowSettings& s = editor_window_settings;
    PIXELFORMATDESCRIPTOR wanted{};
    wanted.nSize = sizeof wanted;
    wanted.nVersion = 1;
    wanted.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | (s.double_buffered ? PFD_DOUBLEBUFFER : 0u);
    wanted.iPixelType = PFD_TYPE_RGBA;
    wanted.cColorBits = static_cast<BYTE>(s.red_bits + s.green_bits + s.blue_bits);
    wanted.cAlphaBits = static_cast<BYTE>(s.alpha_bits);
    wanted.cDepthBits = static_cast<BYTE>(s.depth_bits);
    wanted.cStencilBits = static_cast<BYTE>(s.stencil_bits);
    wanted.iLayerType = PFD_MAIN_PLANE;
    const int format = ChoosePixelFormat(dc_, &wanted);
    if (format == 0 || SetPixelFormat(dc_, format, &wanted) == FALSE) {
        error = "Cannot open the editor: no double-buffered RGBA8 pixel format with 24-bit depth and 8-bit stencil";
        return false;
    }

    // wglCreateContextAttribsARB is an extension: its address comes from a current context.
    const HGLRC legacy = wglCreateContext(dc_);
    if (legacy == nullptr) {
        error = "Cannot open the editor: the driver made no OpenGL context";
        return false;
    }
    PFNWGLCREATECONTEXTATTRIBSARBPROC create = nullptr;
    PFNWGLSWAPINTERVALEXTPROC swap_interval = nullptr;
    {
        const CurrentGl current(dc_, legacy);
        if (current.made_current()) {
            create = reinterpret_cast<PFNWGLCREATECONTEXTATTRIBSARBPROC>(
                reinterpret_cast<void*>(wglGetProcAddress("wglCreateContextAttribsARB")));
            swap_interval = reinterpret_cast<PFNWGLSWAPINTERVALEXTPROC>(
                reinterpret_cast<void*>(wglGetProcAddress("wglSwapIntervalEXT")));
        }
    }
    if (create == nullptr) {
        wglDeleteContext(legacy);
        error = "Cannot open the editor: WGL cannot create an OpenGL 3.2 core profile context "
                "(WGL_ARB_create_context_profile missing)";
        return false;
    }
    const int attributes[] = {
        WGL_CONTEXT_MAJOR_VERSION_ARB, s.gl_major_version,
        WGL_CONTEXT_MINOR_VERSION_ARB, s.gl_minor_version,
        WGL_CONTEXT_PROFILE_MASK_ARB,
        s.gl_core_profile ? WGL_CONTEXT_CORE_PROFILE_BIT_ARB : WGL_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB,
        WGL_CONTEXT_FLAGS_ARB, 0,
        0,
    };
    context_ = create(dc_, nullptr, attributes);
    wglDeleteContext(legacy);
    if (context_ == nullptr) {
        error = "Cannot open the editor: the driver refused an OpenGL " + std::to_string(s.gl_major_version) + "." +
                std::to_string(s.gl_minor_version) + " core profile context";
        return false;
    }
    const CurrentGl current(dc_, context_);
    if (!current.made_current()) {
        error = "Cannot open the editor: its OpenGL context cannot be made current";
        return false;
    }
    // The default interval is 1: SwapBuffers would then hold the host's GUI thread up to a
    // frame per editor. The timer paces the frames.
    if (swap_interval != nullptr) {
        swap_interval(s.swap_interval);
    }
    return true;
}

bool Win32GlShell::start_imgui(std::string& error) {
    imgui_ = create_editor_context(scale_);
    const CurrentGl current_gl(dc_, context_);
    const CurrentImGui current_imgui(imgui_);
    ImGuiIO& io = ImGui::GetIO();
    io.BackendPlatformName = "veltrane_win32";
    const std::string version(glsl_version);
    renderer_started_ = current_gl.made_current() && ImGui_ImplOpenGL3_Init(version.c_str());
    if (!renderer_started_) {
        error = "Cannot open the editor: the OpenGL renderer did not start";
        return false;
    }
    return true;
}

void Win32GlShell::tick() {
    if (window_ == nullptr || context_ == nullptr || in_tick_) {
        return;
    }
    in_tick_ = true;
    const auto start = FramePacing::Clock::now();
    if (resize_passes_left_ > 0) {
        exposed_passes_ = std::max(exposed_passes_, 1);
    }
    const FrameReasons reasons{input_.has_pending(), editor_->refresh(*edit_handle_), exposed_passes_ > 0};
    if (pacing_.pass_due(start, reasons)) {
        const CurrentGl current_gl(dc_, context_);
        const CurrentImGui current_imgui(imgui_);
        if (run_editor_pass(*editor_, *imgui_, *edit_handle_, pacing_, input_, start, scale_, pixel_width_,
                            pixel_height_, current_gl.made_current(), exposed_passes_)) {
            draw();
        } else if (resize_passes_left_ > 0) {
            --resize_passes_left_;
        }
    }
    pacing_.spent(start, FramePacing::Clock::now());
    in_tick_ = false;
}

void Win32GlShell::set_display_scale(float scale) {
    if (scale == scale_ || window_ == nullptr || imgui_ == nullptr) {
        return;
    }
    scale_ = scale;
    rescale_editor_context(*imgui_, scale);
    {
        const CurrentGl current_gl(dc_, context_);
        const CurrentImGui current_imgui(imgui_);
        if (current_gl.made_current()) {
            ImGui_ImplOpenGL3_DestroyFontsTexture();
            (void)ImGui_ImplOpenGL3_CreateFontsTexture();
        }
    }
    const EditorState::Size size = editor_->size();
    // WM_SIZE sets the pixel size; the host then fits its window to the new size.
    SetWindowPos(window_, nullptr, 0, 0, window_pixels(size.width, scale), window_pixels(size.height, scale),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    exposed_passes_ = std::max(exposed_passes_, 1); // the new scale's picture, whatever the size did
}

void Win32GlShell::draw() {
    glViewport(0, 0, pixel_width_, pixel_height_);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (resize_passes_left_ > 0) {
        resize_passes_left_ = framebuffer_is(pixel_width_, pixel_height_) ? 0 : resize_passes_left_ - 1;
    }
    apply_draw_delay_for_testing();
    SwapBuffers(dc_);
}

void Win32GlShell::release_graphics() noexcept {
    if (imgui_ != nullptr) {
        const CurrentGl current_gl(dc_, context_);
        if (renderer_started_) {
            const CurrentImGui current_imgui(imgui_);
            ImGui_ImplOpenGL3_Shutdown();
            renderer_started_ = false;
        }
        destroy_editor_context(imgui_);
        imgui_ = nullptr;
    }
    if (context_ != nullptr) {
        if (wglGetCurrentContext() == context_) {
            wglMakeCurrent(nullptr, nullptr);
        }
        wglDeleteContext(context_);
        context_ = nullptr;
    }
    if (dc_ != nullptr) {
        if (window_ != nullptr) {
            ReleaseDC(window_, dc_);
        }
        dc_ = nullptr;
    }
}

void Win32GlShell::close() noexcept {
    if (window_ != nullptr) {
        KillTimer(window_, frame_timer_id);
    }
    release_graphics();
    if (window_ != nullptr && IsWindow(window_) != FALSE) {
        DestroyWindow(window_); // WM_NCDESTROY clears window_
    }
    window_ = nullptr;
    if (class_held_) {
        WindowClass::release();
        class_held_ = false;
    }
    if (editor_open_) {
        editor_->close_window();
        editor_open_ = false;
    }
}

} // namespace

ParentWindow::Kind window_shell_parent_kind() noexcept { return ParentWindow::Kind::win32; }

std::unique_ptr<WindowShell> open_window_shell(const ParentWindow& parent, EditorState::Size size, float scale,
                                               std::shared_ptr<Editor> editor,
                                               std::unique_ptr<ParamEditHandle> edit_handle, std::string& error) {
    if (parent.kind != ParentWindow::Kind::win32 || editor == nullptr || edit_handle == nullptr) {
        error = "Cannot open the editor: not a Win32 parent window";
        return nullptr;
    }
    auto shell = std::make_unique<Win32GlShell>(size, scale, std::move(editor), std::move(edit_handle));
    if (!shell->open(reinterpret_cast<HWND>(parent.handle), error)) {
        return nullptr;
    }
    return shell;
}

} // namespace veltrane
