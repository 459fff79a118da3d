/*
 * Runs the editor as an OpenGL child window inside a parent X11 window, over an X connection of
 * its own. open_window_shell builds the shell and opens it in stages: framebuffer configuration,
 * window, GL context, then ImGui renderer, each needing the one before. After that tick drives
 * everything: it drains X events into the pointer queue and the pixel size, asks the pacing
 * whether a pass is due, and draws if so. GL and ImGui contexts are made current just for a scope,
 * because the host may have its own. close undoes whatever stages were reached.
 */
#include "editor/shell/current_imgui.h"
#include "editor/shell/display_scale.h"
#include "editor/shell/editor_frame.h"
#include "editor/shell/frame_pacing.h"
#include "editor/shell/window_shell.h"
#include "editor/shell/x11_pointer_input.h"

#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <GL/gl.h>
#include <GL/glx.h>
#include <GL/glxext.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

namespace veltrane {
namespace {

// GLSL 1.50 is the shading language of OpenGL 3.2, and the renderer compiles its shaders with this
// line.
constexpr std::string_view glsl_version = "#version 150";

// The XEmbed protocol version we speak and its "mapped" flag.
constexpr long xembed_version = 0;
constexpr long xembed_mapped = 1;

// Matches whole words in a space-separated list. A plain search for GLX_ARB_create_context would
// also succeed on GLX_ARB_create_context_profile; here the character after the match is '_', so
// the search goes on behind it.
bool has_extension(std::string_view extensions, std::string_view name) {
    std::size_t at = 0;
    while ((at = extensions.find(name, at)) != std::string_view::npos) {
        const std::size_t end = at + name.size();
        const bool starts = at == 0 || extensions[at - 1] == ' ';
        const bool ends = end == extensions.size() || extensions[end] == ' ';
        if (starts && ends) {
            return true;
        }
        at = end;
    }
    return false;
}

// GLX may return a non-null pointer even for a function the driver lacks, so a caller has to check
// the extension list as well as the pointer.
template <typename Function>
Function glx_function(const char* name) {
    return reinterpret_cast<Function>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
}

// Xlib's default error handler ends the process, which inside a host means the
// host. Around the calls that can fail for reasons outside our control (a bad
// parent id, a parent already gone) errors on our connection are caught and
// counted instead; errors on other connections go to the handler that was set.
class XErrorTrap {
public:
    explicit XErrorTrap(Display* display) : display_(display) {
        // X errors arrive asynchronously. Syncing first delivers those of earlier requests to the
        // handler still in place, so that they are not counted against this trap.
        XSync(display_, False);
        outer_ = current_;
        current_ = this;
        previous_handler_ = XSetErrorHandler(&handle);
    }
    ~XErrorTrap() {
        // Answers still under way must arrive while the trap is installed; after the next line
        // their errors would reach the previous handler, which may end the process.
        XSync(display_, False);
        XSetErrorHandler(previous_handler_);
        current_ = outer_;
    }
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // The first error code since the trap was set, after the server has
    // answered everything sent so far; 0 when there was none.
    int error() {
        XSync(display_, False);
        return first_error_;
    }

private:
    static int handle(Display* display, XErrorEvent* event) {
        for (XErrorTrap* trap = current_; trap != nullptr; trap = trap->outer_) {
            if (trap->display_ == display) {
                // Later errors are often consequences of the first, so the first code is kept.
                if (trap->first_error_ == 0) {
                    trap->first_error_ = event->error_code;
                }
                return 0;
            }
        }
        XErrorTrap* innermost = current_;
        return innermost != nullptr && innermost->previous_handler_ != nullptr
                   ? innermost->previous_handler_(display, event)
                   : 0;
    }

    // Xlib passes its error handler no user pointer, so the handler finds the active traps through
    // this list, linked by outer_. Traps must therefore end in the reverse order of their
    // creation, as scopes do.
    static thread_local XErrorTrap* current_;
    Display* display_;
    XErrorTrap* outer_ = nullptr;
    XErrorHandler previous_handler_ = nullptr;
    int first_error_ = 0;
};

thread_local XErrorTrap* XErrorTrap::current_ = nullptr;

// Makes our context current for a scope and puts back whatever the host had.
class CurrentGl {
public:
    // The previous state is read in the initialisers, before the body replaces it. The caller has
    // to check made_current() before issuing GL calls.
    CurrentGl(Display* display, Window window, GLXContext context)
        : display_(display), previous_display_(glXGetCurrentDisplay()), previous_draw_(glXGetCurrentDrawable()),
          previous_read_(glXGetCurrentReadDrawable()), previous_context_(glXGetCurrentContext()) {
        made_current_ = glXMakeCurrent(display, window, context) == True;
    }
    ~CurrentGl() {
        if (previous_context_ != nullptr && previous_display_ != nullptr) {
            // The draw and read drawables can differ, and glXMakeCurrent would set both to the
            // same one. With nothing to restore, our context is released so that it does not stay
            // current on the host's thread.
            glXMakeContextCurrent(previous_display_, previous_draw_, previous_read_, previous_context_);
        } else {
            glXMakeCurrent(display_, None, nullptr);
        }
    }
    CurrentGl(const CurrentGl&) = delete;
    CurrentGl& operator=(const CurrentGl&) = delete;

    bool made_current() const noexcept { return made_current_; }

private:
    Display* display_;
    Display* previous_display_;
    GLXDrawable previous_draw_;
    GLXDrawable previous_read_;
    GLXContext previous_context_;
    bool made_current_ = false;
};

class X11GlShell final : public WindowShell {
public:
    // Makes no X or GL call, so it has no failure to report; that is left to open. The size is in
    // points, and the pixel size follows from it and the scale.
    X11GlShell(EditorState::Size size, float scale, std::shared_ptr<Editor> editor,
               std::unique_ptr<ParamEditHandle> edit_handle)
        : editor_(std::move(editor)), edit_handle_(std::move(edit_handle)), scale_(scale),
          pixel_width_(window_pixels(size.width, scale)), pixel_height_(window_pixels(size.height, scale)) {
        input_.set_display_scale(scale);
    }

    ~X11GlShell() override { close(); }

    X11GlShell(const X11GlShell&) = delete;
    X11GlShell& operator=(const X11GlShell&) = delete;

    bool open(Window parent, std::string& error);

    void tick() override;
    void process_events() override;
    // Xlib may already have read events from this descriptor into its own queue, so a quiet
    // descriptor does not prove that none are waiting. process_events asks XPending, which looks
    // at both.
    int event_fd() const noexcept override { return display_ != nullptr ? ConnectionNumber(display_) : -1; }
    std::uintptr_t native_handle() const noexcept override { return window_; }
    bool runs_own_frame_timer() const noexcept override { return false; }
    FrameCounts frame_counts() const noexcept override { return pacing_.counts(); }
    float display_scale() const noexcept override { return scale_; }
    void set_display_scale(float scale) override;

private:
    bool choose_config(GLXFBConfig& config, std::string& error);
    bool create_window(Window parent, GLXFBConfig config, std::string& error);
    bool create_context(GLXFBConfig config, std::string& error);
    bool start_imgui(std::string& error);
    void run_pass(FramePacing::Clock::time_point start);
    void draw();
    void close() noexcept;

    std::shared_ptr<Editor> editor_;
    std::unique_ptr<ParamEditHandle> edit_handle_;
    Display* display_ = nullptr;
    Colormap colormap_ = 0;
    Window window_ = 0;
    GLXContext context_ = nullptr;
    ImGuiContext* imgui_ = nullptr;
    // These two flags tell close which steps succeeded, so that it shuts down a renderer only if
    // one started and calls close_window only after a matching open_window.
    bool renderer_started_ = false;
    bool editor_open_ = false;

    float scale_;
    // The window's size in pixels, used for the viewport. It starts from the requested size, and
    // is then replaced by set_display_scale and by each ConfigureNotify for the window.
    int pixel_width_;
    int pixel_height_;
    X11PointerInput input_;
    // Passes still to draw whatever their picture: after an exposure one, after a resize two,
    // since Mesa may follow a new window size only from the frame after.
    int exposed_passes_ = 1;
    FramePacing pacing_;
};

// On false, `error` holds the reason of the first stage that failed and close has released
// whatever the earlier stages made.
bool X11GlShell::open(Window parent, std::string& error) {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) {
        const char* name = std::getenv("DISPLAY");
        error = name != nullptr ? "Cannot open the editor: no connection to the X server \"" + std::string(name) + "\""
                                : std::string("Cannot open the editor: DISPLAY is not set");
        return false;
    }
    GLXFBConfig config = nullptr;
    // The order matters: the window needs the configuration's visual, the context is first made
    // current on the window, and the renderer needs both. The || chain stops at the first failure,
    // so no later stage overwrites its message.
    if (!choose_config(config, error) || !create_window(parent, config, error) || !create_context(config, error) ||
        !start_imgui(error)) {
        close();
        return false;
    }
    editor_->open_window();
    editor_open_ = true;
    return true;
}

bool X11GlShell::choose_config(GLXFBConfig& config, std::string& error) {
    int major = 0;
    int minor = 0;
    // Framebuffer configurations and the calls that query them came with GLX 1.3.
    if (glXQueryVersion(display_, &major, &minor) != True || major < 1 || (major == 1 && minor < 3)) {
        error = "Cannot open the editor: the X server offers no GLX 1.3";
        return false;
    }
    const EditorWindowSettings& s = editor_window_settings;
    // Eleven name and value pairs and the closing None make 23 entries. GLX treats the colour,
    // depth and stencil sizes as minimums, so a match may have more bits than asked for.
    const std::array<int, 23> attributes = {
        GLX_X_RENDERABLE, True,
        GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT,
        GLX_RENDER_TYPE, GLX_RGBA_BIT,
        GLX_X_VISUAL_TYPE, GLX_TRUE_COLOR,
        GLX_RED_SIZE, s.red_bits,
        GLX_GREEN_SIZE, s.green_bits,
        GLX_BLUE_SIZE, s.blue_bits,
        GLX_ALPHA_SIZE, s.alpha_bits,
        GLX_DEPTH_SIZE, s.depth_bits,
        GLX_STENCIL_SIZE, s.stencil_bits,
        GLX_DOUBLEBUFFER, s.double_buffered ? True : False,
        None,
    };
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(display_, DefaultScreen(display_), attributes.data(), &count);
    // GLX sorts the matches best first; the first without multisampling whose
    // visual has the screen's depth embeds in any parent without surprises.
    int chosen = -1;
    // The first pass accepts only visuals of the screen's depth, the second any depth. On a 24-bit
    // screen with matches of depth 32 and 24, pass 0 takes the second; if both were 32, pass 1
    // would take the first.
    for (int pass = 0; pass < 2 && chosen < 0; ++pass) {
        for (int i = 0; i < count && chosen < 0; ++i) {
            int samples = 0;
            int sample_buffers = 0;
            glXGetFBConfigAttrib(display_, configs[i], GLX_SAMPLES, &samples);
            glXGetFBConfigAttrib(display_, configs[i], GLX_SAMPLE_BUFFERS, &sample_buffers);
            if (samples != s.samples || sample_buffers != 0) {
                continue;
            }
            XVisualInfo* visual = glXGetVisualFromFBConfig(display_, configs[i]);
            // A configuration without an X visual cannot back a window, so it is skipped.
            if (visual == nullptr) {
                continue;
            }
            if (pass == 1 || visual->depth == DefaultDepth(display_, DefaultScreen(display_))) {
                chosen = i;
            }
            XFree(visual);
        }
    }
    if (chosen >= 0) {
        // XFree releases just the array, so the chosen handle is copied out first and stays
        // usable.
        config = configs[chosen];
    }
    if (configs != nullptr) {
        XFree(configs);
    }
    if (chosen < 0) {
        error = "Cannot open the editor: no double-buffered RGBA8 GLX configuration with 24-bit depth, 8-bit "
                "stencil and no multisampling";
        return false;
    }
    return true;
}

bool X11GlShell::create_window(Window parent, GLXFBConfig config, std::string& error) {
    XVisualInfo* visual = glXGetVisualFromFBConfig(display_, config);
    if (visual == nullptr) {
        error = "Cannot open the editor: the GLX configuration has no X visual";
        return false;
    }
    XErrorTrap trap(display_);
    // The visual may differ from the parent's, and a window cannot inherit a colormap of another
    // visual. It therefore gets its own, which close frees after the window.
    colormap_ = XCreateColormap(display_, RootWindow(display_, visual->screen), visual->visual, AllocNone);
    XSetWindowAttributes attributes{};
    attributes.colormap = colormap_;
    attributes.background_pixel = 0;
    // Without an explicit border pixel the window would inherit the parent's border pixmap, and
    // the server answers BadMatch when the depths differ.
    attributes.border_pixel = 0;
    // StructureNotifyMask brings the ConfigureNotify events that carry size changes. The pointer
    // masks match the events X11PointerInput::take handles.
    attributes.event_mask = ExposureMask | StructureNotifyMask | PointerMotionMask | ButtonPressMask |
                            ButtonReleaseMask | EnterWindowMask | LeaveWindowMask;
    window_ = XCreateWindow(display_, parent, 0, 0, static_cast<unsigned int>(pixel_width_),
                            static_cast<unsigned int>(pixel_height_), 0, visual->depth, InputOutput, visual->visual,
                            CWColormap | CWBackPixel | CWBorderPixel | CWEventMask, &attributes);
    XFree(visual);
    if (trap.error() != 0) {
        // XCreateWindow returns an id before the server has accepted the request. After an error
        // that id names no window, so it is cleared to keep close from destroying it.
        window_ = 0;
        error = "Cannot open the editor: no child window could be made in the parent window " + std::to_string(parent);
        return false;
    }

    // Xlib reads format 32 property data as C longs, even where a long has 64 bits. An array of
    // 32-bit integers would be misread there.
    const std::array<long, 2> xembed_info = {xembed_version, xembed_mapped};
    const Atom xembed_atom = XInternAtom(display_, "_XEMBED_INFO", False);
    XChangeProperty(display_, window_, xembed_atom, xembed_atom, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(xembed_info.data()), 2);
    const std::string title(editor_window_settings.title);
    XStoreName(display_, window_, title.c_str());
    XMapWindow(display_, window_);
    // The parent can vanish after the first check. window_ keeps its id here, and close destroys
    // it under a trap of its own.
    if (trap.error() != 0) {
        error = "Cannot open the editor: the child window could not be set up";
        return false;
    }
    return true;
}

bool X11GlShell::create_context(GLXFBConfig config, std::string& error) {
    const std::string_view extensions = glXQueryExtensionsString(display_, DefaultScreen(display_));
    const auto create = glx_function<PFNGLXCREATECONTEXTATTRIBSARBPROC>("glXCreateContextAttribsARB");
    if (!has_extension(extensions, "GLX_ARB_create_context") ||
        !has_extension(extensions, "GLX_ARB_create_context_profile") || create == nullptr) {
        error = "Cannot open the editor: GLX cannot create an OpenGL 3.2 core profile context "
                "(GLX_ARB_create_context_profile missing)";
        return false;
    }
    const EditorWindowSettings& s = editor_window_settings;
    const std::array<int, 9> attributes = {
        GLX_CONTEXT_MAJOR_VERSION_ARB, s.gl_major_version,
        GLX_CONTEXT_MINOR_VERSION_ARB, s.gl_minor_version,
        GLX_CONTEXT_PROFILE_MASK_ARB,
        s.gl_core_profile ? GLX_CONTEXT_CORE_PROFILE_BIT_ARB : GLX_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB,
        GLX_CONTEXT_FLAGS_ARB, 0,
        None,
    };
    {
        // A driver may refuse a version or profile by raising an X error instead of just returning
        // null. The trap turns that into the ordinary failure below, and a context that came with
        // an error is dropped too.
        XErrorTrap trap(display_);
        context_ = create(display_, config, nullptr, True, attributes.data());
        if (trap.error() != 0 && context_ != nullptr) {
            glXDestroyContext(display_, context_);
            context_ = nullptr;
        }
    }
    if (context_ == nullptr) {
        error = "Cannot open the editor: the driver refused an OpenGL " + std::to_string(s.gl_major_version) + "." +
                std::to_string(s.gl_minor_version) + " core profile context";
        return false;
    }

    // The MESA swap control call takes no drawable and acts on the current context, so the context
    // has to be current before the interval is set. This also proves early that the window and
    // context fit together.
    const CurrentGl current(display_, window_, context_);
    if (!current.made_current()) {
        error = "Cannot open the editor: its OpenGL context cannot be made current";
        return false;
    }
    if (has_extension(extensions, "GLX_EXT_swap_control")) {
        if (const auto set = glx_function<PFNGLXSWAPINTERVALEXTPROC>("glXSwapIntervalEXT")) {
            set(display_, window_, s.swap_interval);
        }
    } else if (has_extension(extensions, "GLX_MESA_swap_control")) {
        if (const auto set = glx_function<PFNGLXSWAPINTERVALMESAPROC>("glXSwapIntervalMESA")) {
            set(static_cast<unsigned int>(s.swap_interval));
        }
    }
    return true;
}

bool X11GlShell::start_imgui(std::string& error) {
    // Stored in the member before anything can fail, so that close destroys it if the renderer
    // does not start.
    imgui_ = create_editor_context(scale_);
    const CurrentGl current_gl(display_, window_, context_);
    const CurrentImGui current_imgui(imgui_);
    ImGuiIO& io = ImGui::GetIO();
    io.BackendPlatformName = "veltrane_x11";
    const std::string version(glsl_version);
    // The renderer's start makes GL calls, so it is skipped when the context is not current. The
    // false result then also keeps close from shutting down a renderer that never ran.
    renderer_started_ = current_gl.made_current() && ImGui_ImplOpenGL3_Init(version.c_str());
    if (!renderer_started_) {
        error = "Cannot open the editor: the OpenGL renderer did not start";
        return false;
    }
    return true;
}

void X11GlShell::process_events() {
    // XPending sends buffered requests and reads what has arrived without blocking. XNextEvent
    // would wait on an empty queue, so it is called only when an event is there.
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.xany.window != window_) {
            continue;
        }
        switch (event.type) {
        case Expose:
            // Taking the maximum keeps an exposure that follows a resize from cutting short the
            // passes the resize asked for.
            exposed_passes_ = std::max(exposed_passes_, 1);
            break;
        case ConfigureNotify:
            // The parent's owner may resize the window too, so the server's size replaces our own
            // figure. It is kept at 1 or more.
            pixel_width_ = std::max(1, event.xconfigure.width);
            pixel_height_ = std::max(1, event.xconfigure.height);
            exposed_passes_ = resized_passes;
            break;
        default:
            (void)input_.take(event);
            break;
        }
    }
}

void X11GlShell::tick() {
    const auto start = FramePacing::Clock::now();
    // Events come first so that input and exposures that have just arrived count among the reasons
    // for this tick's pass.
    process_events();
    // The editor is refreshed on each tick, also when the pacing then decides against a pass.
    const FrameReasons reasons{input_.has_pending(), editor_->refresh(*edit_handle_), exposed_passes_ > 0};
    if (pacing_.pass_due(start, reasons)) {
        run_pass(start);
    }
    // Reported whether or not a pass ran, so the time includes event handling and the refresh.
    pacing_.spent(start, FramePacing::Clock::now());
}

// Both contexts stay current until the end of the function, since draw relies on them. Whether GL
// could be made current is passed on, and draw runs only if run_editor_pass returns true.
void X11GlShell::run_pass(FramePacing::Clock::time_point start) {
    const CurrentGl current_gl(display_, window_, context_);
    const CurrentImGui current_imgui(imgui_);
    if (run_editor_pass(*editor_, *imgui_, *edit_handle_, pacing_, input_, start, scale_, pixel_width_, pixel_height_,
                        current_gl.made_current(), exposed_passes_)) {
        draw();
    }
}

// Needs an open shell. The order matters: the ImGui context is rescaled first, and only then is
// the font texture replaced, so that the upload takes the rescaled atlas.
void X11GlShell::set_display_scale(float scale) {
    if (scale == scale_) {
        return;
    }
    scale_ = scale;
    input_.set_display_scale(scale);
    rescale_editor_context(*imgui_, scale);
    {
        const CurrentGl current_gl(display_, window_, context_);
        const CurrentImGui current_imgui(imgui_);
        if (current_gl.made_current()) {
            ImGui_ImplOpenGL3_DestroyFontsTexture();
            (void)ImGui_ImplOpenGL3_CreateFontsTexture();
        }
    }
    // The pixel size is derived from the editor's size in points, not from the old pixel size, so
    // rounding does not build up over repeated changes.
    const EditorState::Size size = editor_->size();
    pixel_width_ = window_pixels(size.width, scale);
    pixel_height_ = window_pixels(size.height, scale);
    XResizeWindow(display_, window_, static_cast<unsigned int>(pixel_width_), static_cast<unsigned int>(pixel_height_));
    // Xlib buffers the resize request; without the flush it could wait there until the next call
    // that sends the buffer.
    XFlush(display_);
    exposed_passes_ = resized_passes;
}

// Expects the GL and ImGui contexts of run_pass to be current and the frame's draw data to be
// ready.
void X11GlShell::draw() {
    glViewport(0, 0, pixel_width_, pixel_height_);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    apply_draw_delay_for_testing();
    glXSwapBuffers(display_, window_);
    XFlush(display_);
}

// Releases in the reverse order of creation and resets each member, so it works after a partly
// failed open and does nothing the second time, as when the destructor follows a failed open.
void X11GlShell::close() noexcept {
    if (display_ == nullptr) {
        return;
    }
    {
        // If the parent was destroyed, the server has destroyed our window with it, and
        // XDestroyWindow then raises an error that must not end the host. The trap's scope ends
        // before XCloseDisplay because its destructor still uses the connection.
        XErrorTrap trap(display_);
        if (imgui_ != nullptr) {
            // The renderer frees GL objects when it shuts down, so the context must be current.
            // This scope ends before glXDestroyContext, which would put off destroying a context
            // that is still current.
            const CurrentGl current_gl(display_, window_, context_);
            if (renderer_started_) {
                const CurrentImGui current_imgui(imgui_);
                ImGui_ImplOpenGL3_Shutdown();
            }
            destroy_editor_context(imgui_);
            imgui_ = nullptr;
        }
        if (context_ != nullptr) {
            glXDestroyContext(display_, context_);
            context_ = nullptr;
        }
        if (window_ != 0) {
            XDestroyWindow(display_, window_);
            window_ = 0;
        }
        if (colormap_ != 0) {
            XFreeColormap(display_, colormap_);
            colormap_ = 0;
        }
    }
    XCloseDisplay(display_);
    display_ = nullptr;
    if (editor_open_) {
        editor_->close_window();
        editor_open_ = false;
    }
}

} // namespace

ParentWindow::Kind window_shell_parent_kind() noexcept { return ParentWindow::Kind::x11; }

// Returns null with `error` set on failure. The edit handle is taken over in either case, so it is
// gone after a failed call as well.
std::unique_ptr<WindowShell> open_window_shell(const ParentWindow& parent, EditorState::Size size, float scale,
                                               std::shared_ptr<Editor> editor,
                                               std::unique_ptr<ParamEditHandle> edit_handle, std::string& error) {
    if (parent.kind != ParentWindow::Kind::x11 || editor == nullptr || edit_handle == nullptr) {
        error = "Cannot open the editor: not an X11 parent window";
        return nullptr;
    }
    auto shell = std::make_unique<X11GlShell>(size, scale, std::move(editor), std::move(edit_handle));
    if (!shell->open(static_cast<Window>(parent.handle), error)) {
        return nullptr;
    }
    return shell;
}

} // namespace veltrane
