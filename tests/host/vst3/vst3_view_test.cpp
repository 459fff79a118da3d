/*
 * Drives the plug-in's VST3 editor view the way a Linux host does, checking size answers, content
 * scale, X11 embedding, knob edits and state loads. A fake frame doubles as the host's run loop:
 * the view registers its handlers there, and nothing in the editor advances until a test pumps
 * them. The fixture opens a host window, connects a recording edit handler and creates the view in
 * that order. Tests then usually set the frame, attach, run turns, read pixels or recorded calls,
 * and finish with removed(). Because the frame and handler are plain members that do not free
 * themselves, the view must let go of them before they are destroyed.
 */
#include "host/vst3/vst3_abi_view.h"
#include "host/vst3/vst3_test_host.h"
#include "support/embedded_editor.h"
#include "support/x11_test_display.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <limits>
#include <optional>
#include <thread>

namespace veltrane::vst3::test {
namespace {

using veltrane::test::DesktopDpi;
using veltrane::test::Rgb;
using veltrane::test::test_display;
using veltrane::test::WindowImage;
using veltrane::test::X11HostWindow;
using veltrane::test::XWindow;

// Where the layout puts things (one point is one pixel on X11); see the CLAP gui test.
constexpr int scope_top = 8 + 18 + 15;
constexpr int gain_knob_x = 50;
// Adds up to 196, measured from the top of the editor window, so the drag in
// KnobDragReachesTheComponentHandler starts at (50, 196).
constexpr int gain_knob_y = 18 + 138 + 13 + 3 + 24;
const Rgb scope_background{10, 10, 10};

// The host's IPlugFrame with the Linux run loop on it: records resize requests
// and the handlers registered, and runs them as a host's loop would.
class Frame final : public IPlugFrame, public Linux::IRunLoop {
public:
    // The static_cast picks the right base before the pointer becomes void*: the two interfaces
    // are separate subobjects, and a caller would use the wrong vtable if handed the address of
    // the other one. A request for FUnknown is answered through IPlugFrame, so the object has one
    // identity. A refused request stores null and leaves the reference count alone.
    tresult queryInterface(const TUID interface_id, void** obj) noexcept override {
        if (iid_equal(interface_id, FUnknown::iid) || iid_equal(interface_id, IPlugFrame::iid)) {
            *obj = static_cast<IPlugFrame*>(this);
        } else if (iid_equal(interface_id, Linux::IRunLoop::iid) && offers_run_loop) {
            *obj = static_cast<Linux::IRunLoop*>(this);
        } else {
            *obj = nullptr;
            return kNoInterface;
        }
        ++references;
        return kResultOk;
    }
    // Only counts; reaching zero frees nothing, since the frame belongs to the fixture or to a
    // test's stack. The run loop interface shares this counter, so a run loop reference left
    // behind shows up in the same number.
    uint32 addRef() noexcept override { return ++references; }
    uint32 release() noexcept override { return --references; }

    // Copies the rectangle, so the record outlives the caller's variable. It accepts the request
    // but does not call onSize back, so any change of the window's size seen in a test was made
    // without the host's answer.
    tresult resizeView(IPlugView* view, ViewRect* rect) noexcept override {
        resizes.push_back({view, *rect});
        return kResultOk;
    }

    // Holds a single handler: a second registration would replace the first.
    tresult registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) noexcept override {
        event_handler = handler;
        event_fd = fd;
        return kResultOk;
    }
    tresult unregisterEventHandler(Linux::IEventHandler* handler) noexcept override {
        // Only the handler now registered can be removed, so a mismatched or repeated unregister
        // is reported to the caller and leaves the slot as it was.
        if (handler != event_handler) {
            return kInvalidArgument;
        }
        event_handler = nullptr;
        return kResultOk;
    }
    tresult registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval ms) noexcept override {
        timer = handler;
        timer_ms = ms;
        return kResultOk;
    }
    tresult unregisterTimer(Linux::ITimerHandler* handler) noexcept override {
        if (handler != timer) {
            return kInvalidArgument;
        }
        timer = nullptr;
        return kResultOk;
    }

    // Each turn waits up to 20 ms for the descriptor, then calls the timer whether or not anything
    // arrived. The registered interval is recorded but not used for pacing. Both pointers are read
    // afresh on each turn, so a handler that unregisters itself or the timer during a callback is
    // not called again.
    void run_loop(const X11HostWindow& x, int turns = 1) {
        x.sync();
        for (int i = 0; i < turns; ++i) {
            if (event_handler != nullptr) {
                pollfd wait{event_fd, POLLIN, 0};
                if (::poll(&wait, 1, 20) == 1) {
                    event_handler->onFDIsSet(event_fd);
                }
            }
            if (timer != nullptr) {
                timer->onTimer();
            }
        }
    }

    // The view pointer is kept only for comparison and holds no reference.
    struct Resize {
        IPlugView* view;
        ViewRect rect;
    };
    std::vector<Resize> resizes;
    Linux::IEventHandler* event_handler = nullptr;
    Linux::FileDescriptor event_fd = -1;
    Linux::ITimerHandler* timer = nullptr;
    Linux::TimerInterval timer_ms = 0;
    bool offers_run_loop = true;
    // Starts at one for the owner, so setFrame(&frame) brings it to 2 and a complete release
    // returns it to 1.
    uint32 references = 1;
};

// The window id itself becomes the pointer value; it is not the address of anything. Going through
// uintptr_t makes the integer as wide as a pointer first.
void* parent_of(XWindow window) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(window)); }

bool same(const ViewRect& a, const ViewRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

class Vst3View : public ::testing::Test {
protected:
    // GTEST_SKIP and a failed ASSERT return from this function at once, which leaves view empty.
    // TearDown still runs then, hence its check.
    void SetUp() override {
        if (test_display().empty()) {
            GTEST_SKIP() << "no X server: neither DISPLAY nor Xvfb";
        }
        // The host window is optional so that it is constructed only once a display is known to
        // exist.
        x.emplace();
        ASSERT_EQ(instance.controller->setComponentHandler(&handler), kResultOk);
        view = Ref<IPlugView>(instance.controller->createView("editor"));
        ASSERT_TRUE(view);
    }
    void TearDown() override {
        if (view) {
            // Takes the frame away from the view while both are alive, even when a failed ASSERT
            // ended the test before its own cleanup.
            view->setFrame(nullptr);
        }
    }

    // Expects exactly one child in the host window. A wrong count is recorded without stopping the
    // test, and an empty list yields 0 instead of calling front() on it.
    XWindow editor_window() const {
        const std::vector<XWindow> children = x->children();
        EXPECT_EQ(children.size(), 1u);
        return children.empty() ? 0 : children.front();
    }

    // Host objects first: the component and the view release them when they go.
    std::optional<X11HostWindow> x;
    RecordingHandler handler;
    Frame frame;
    Instance instance;
    Ref<IPlugView> view;
};

TEST_F(Vst3View, AnswersForX11EmbeddingOnly) {
    EXPECT_TRUE(query<IPlugViewContentScaleSupport>(view.get()));
    EXPECT_TRUE(query<FUnknown>(view.get()));
    EXPECT_FALSE(query<IEditController>(view.get()));
    EXPECT_FALSE(query<Linux::ITimerHandler>(view.get()));

    struct Type {
        const char* type;
        tresult supported;
    };
    for (const Type t : {Type{"X11EmbedWindowID", kResultTrue}, Type{"NSView", kResultFalse},
                         Type{"HWND", kResultFalse}, Type{nullptr, kResultFalse}}) {
        EXPECT_EQ(view->isPlatformTypeSupported(t.type), t.supported) << (t.type != nullptr ? t.type : "null");
    }

    // Starts from sevens so that a getSize that left any of the four fields unwritten would be
    // noticed.
    ViewRect rect{7, 7, 7, 7};
    ASSERT_EQ(view->getSize(&rect), kResultOk);
    EXPECT_TRUE(same(rect, {0, 0, 260, 360}));
    EXPECT_EQ(view->getSize(nullptr), kInvalidArgument);
    // The two calls answer differently for 400 x 300: as a constraint it is acceptable and comes
    // back unaltered, but onSize refuses it because the view is 260 x 360.
    ViewRect asked{0, 0, 400, 300};
    EXPECT_EQ(view->onSize(&asked), kResultFalse);
    EXPECT_EQ(view->checkSizeConstraint(&asked), kResultOk);
    EXPECT_TRUE(same(asked, {0, 0, 400, 300}));
    // 400 wide but with top and bottom both 10, so its height is zero and the constraint check
    // refuses it too.
    ViewRect flat{10, 10, 410, 10};
    EXPECT_EQ(view->onSize(&flat), kResultFalse);
    EXPECT_EQ(view->checkSizeConstraint(&flat), kResultFalse);
    EXPECT_EQ(view->onSize(nullptr), kInvalidArgument);
    EXPECT_EQ(view->checkSizeConstraint(nullptr), kInvalidArgument);
    ASSERT_EQ(view->getSize(&rect), kResultOk);
    EXPECT_TRUE(same(rect, {0, 0, 260, 360})) << "a refused onSize changes nothing";
    EXPECT_EQ(view->canResize(), kResultFalse);
    EXPECT_EQ(view->onWheel(1.0f), kNotImplemented);
    EXPECT_EQ(view->onFocus(1), kNotImplemented);

    // Out of range, a code with no editor key, and mapped keys: none is taken.
    for (const int code : {0, 78, -1, int{KEY_F1}, int{KEY_TAB}, int{KEY_LEFT}, int{KEY_RETURN}, int{KEY_SUPER}}) {
        EXPECT_EQ(view->onKeyDown(u'a', static_cast<int16>(code), kShiftKey), kResultFalse) << code;
        EXPECT_EQ(view->onKeyUp(u'a', static_cast<int16>(code), 0), kResultFalse) << code;
    }

    // Separates the reasons for refusal: wrong type and no parent, right type without a parent,
    // then a real parent with the wrong type. None may leave a child window behind, and removed()
    // therefore has nothing to remove.
    EXPECT_EQ(view->attached(nullptr, "NSView"), kInvalidArgument);
    EXPECT_EQ(view->attached(nullptr, "X11EmbedWindowID"), kInvalidArgument);
    EXPECT_EQ(view->attached(parent_of(x->id()), "NSView"), kInvalidArgument) << "Linux embeds in X11 only";
    EXPECT_EQ(view->attached(parent_of(x->id()), "HIView"), kInvalidArgument);
    EXPECT_TRUE(x->children().empty());
    EXPECT_EQ(view->removed(), kResultFalse);
}

// X11 sizes are pixels: a host's scale makes them the editor's points times
// the scale, and factors no screen has are refused, changing nothing.
TEST_F(Vst3View, ContentScaleFactorsAreCheckedAndSizesAreItsPixels) {
    const Ref<IPlugViewContentScaleSupport> scaling = query<IPlugViewContentScaleSupport>(view.get());
    ASSERT_TRUE(scaling);
    constexpr float infinity = std::numeric_limits<float>::infinity();
    struct Case {
        float factor;
        tresult result;
        int32 width;
        int32 height;
    };
    // The rows run in order on one view, so each refused factor expects the size left by the last
    // accepted one: 260 x 1.25 = 325 and 360 x 1.25 = 450. The closing 1.0 shows that a valid
    // factor still works after the refusals.
    for (const Case c : {Case{2.0f, kResultOk, 520, 720}, Case{1.5f, kResultOk, 390, 540},
                         Case{1.25f, kResultOk, 325, 450},
                         Case{std::numeric_limits<float>::quiet_NaN(), kInvalidArgument, 325, 450},
                         Case{infinity, kInvalidArgument, 325, 450}, Case{-infinity, kInvalidArgument, 325, 450},
                         Case{0.0f, kInvalidArgument, 325, 450}, Case{-2.0f, kInvalidArgument, 325, 450},
                         Case{0.1f, kInvalidArgument, 325, 450}, Case{1e6f, kInvalidArgument, 325, 450},
                         Case{1.0f, kResultOk, 260, 360}}) {
        SCOPED_TRACE(c.factor);
        EXPECT_EQ(scaling->setContentScaleFactor(c.factor), c.result);
        ViewRect rect{};
        ASSERT_EQ(view->getSize(&rect), kResultOk);
        EXPECT_TRUE(same(rect, {0, 0, c.width, c.height})) << rect.right << " x " << rect.bottom;
        EXPECT_EQ(view->onSize(&rect), kResultOk) << "the size it reports is one it takes";
        // One pixel more than the reported width, for example 326 x 450 at 1.25, is already
        // refused.
        ViewRect wider{0, 0, c.width + 1, c.height};
        EXPECT_EQ(view->onSize(&wider), kResultFalse);
    }
}

// A desktop at twice the usual scale (Xft.dpi 192), and a host window that
// holds the editor at that scale.
class Vst3ViewAt192Dpi : public Vst3View {
protected:
    void SetUp() override {
        Vst3View::SetUp();
        // The skip in the base SetUp returns only from that function, so this one has to ask
        // before touching the display.
        if (!IsSkipped()) {
            // Replaces the window the base fixture opened; 640 x 800 leaves room for the editor's
            // 520 x 720. The view already exists when the desktop setting changes, so it has to
            // pick up the scale after its creation.
            x.emplace(640, 800);
            desktop.emplace(*x, 192);
        }
    }
    void TearDown() override {
        Vst3View::TearDown();
        // Goes while the host window it was built on still exists. After a skip it is empty and
        // reset() does nothing.
        desktop.reset();
    }

    std::optional<DesktopDpi> desktop;
};

TEST_F(Vst3ViewAt192Dpi, AttachedAtTheDesktopScaleDrawsTheLayoutAndDragsInPoints) {
    ViewRect rect{};
    ASSERT_EQ(view->getSize(&rect), kResultOk);
    EXPECT_TRUE(same(rect, {0, 0, 520, 720})) << "before attached";
    ASSERT_EQ(view->setFrame(&frame), kResultOk);
    ASSERT_EQ(view->attached(parent_of(x->id()), "X11EmbedWindowID"), kResultOk);
    const XWindow child = editor_window();
    EXPECT_EQ(x->size_of(child), std::make_pair(520, 720));
    bool drew = false;
    // Drawing happens in the run loop's callbacks, so the first image may be incomplete. Up to 50
    // turns are allowed, and the loop stops at the first image that matches.
    for (int turn = 0; turn < 50 && !drew; ++turn) {
        frame.run_loop(*x);
        drew = veltrane::test::shows_layout_at(x->image_of(child), 2);
    }
    EXPECT_TRUE(drew);

    // The expected end is 0.5 + 60 x 0.005 = 0.8. Treating pixels as points would give a different
    // gain at this scale.
    veltrane::test::drag_gain_knob(*x, child, 60, false, [&] { frame.run_loop(*x); }, 2);
    EXPECT_NEAR(instance.controller->getParamNormalized(gain_id), veltrane::test::dragged_gain(0.5, 60, false), 1e-5)
        << "60 points of travel, as at scale 1";
    EXPECT_EQ(view->removed(), kResultOk);
}

TEST_F(Vst3ViewAt192Dpi, ContentScaleTakesPrecedenceAndAChangeWhileAttachedResizesThroughTheFrame) {
    const Ref<IPlugViewContentScaleSupport> scaling = query<IPlugViewContentScaleSupport>(view.get());
    // Set before attaching, so the window opens at 260 x 360 although the desktop setting alone
    // would give 520 x 720.
    ASSERT_EQ(scaling->setContentScaleFactor(1.0f), kResultOk);
    ASSERT_EQ(view->setFrame(&frame), kResultOk);
    ASSERT_EQ(view->attached(parent_of(x->id()), "X11EmbedWindowID"), kResultOk);
    const XWindow child = editor_window();
    EXPECT_EQ(x->size_of(child), std::make_pair(260, 360)) << "the host's scale, not the desktop's";

    ASSERT_EQ(scaling->setContentScaleFactor(2.0f), kResultOk);
    ASSERT_EQ(frame.resizes.size(), 1u);
    EXPECT_EQ(frame.resizes[0].view, view.get());
    EXPECT_TRUE(same(frame.resizes[0].rect, {0, 0, 520, 720}));
    bool drew = false;
    for (int turn = 0; turn < 50 && !drew; ++turn) {
        frame.run_loop(*x);
        const WindowImage image = x->image_of(child);
        // The size is compared first, so the layout probes, which reach (510, 710) at scale 2, are
        // not read from an image still at the old size.
        drew = image.width() == 520 && image.height() == 720 && veltrane::test::shows_layout_at(image, 2);
    }
    EXPECT_TRUE(drew) << "the open window redrawn at the new scale";
    ASSERT_EQ(scaling->setContentScaleFactor(2.0f), kResultOk);
    EXPECT_EQ(frame.resizes.size(), 1u) << "the same factor again asks for nothing";
    EXPECT_EQ(view->removed(), kResultOk);
}

TEST_F(Vst3View, AttachedEmbedsAndDrawsRemovedLeavesNothing) {
    ASSERT_EQ(view->setFrame(&frame), kResultOk);
    EXPECT_EQ(frame.references, 2u);
    // Repeats the cycle on the same view to show that removed() leaves it able to attach again,
    // with its window and both registrations gone each time.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(view->attached(parent_of(x->id()), "X11EmbedWindowID"), kResultOk);
        EXPECT_EQ(frame.timer_ms, 15u);
        ASSERT_NE(frame.timer, nullptr);
        ASSERT_NE(frame.event_handler, nullptr);
        const XWindow child = editor_window();
        EXPECT_EQ(x->size_of(child), std::make_pair(260, 360));
        EXPECT_EQ(view->attached(parent_of(x->id()), "X11EmbedWindowID"), kResultFalse) << "one window per view";
        EXPECT_EQ(x->children().size(), 1u);

        bool drew = false;
        for (int turn = 0; turn < 50 && !drew; ++turn) {
            frame.run_loop(*x);
            // Probes (120, 71), a point inside the scope.
            drew = x->image_of(child).at(120, scope_top + 30) == scope_background;
        }
        EXPECT_TRUE(drew) << "the run loop's timer drives the frame routine";

        ASSERT_EQ(view->removed(), kResultOk);
        EXPECT_TRUE(x->children().empty());
        EXPECT_EQ(frame.timer, nullptr);
        EXPECT_EQ(frame.event_handler, nullptr);
        EXPECT_EQ(view->removed(), kResultFalse);
    }
    ASSERT_EQ(view->setFrame(nullptr), kResultOk);
    EXPECT_EQ(frame.references, 1u) << "the run loop and the frame are released";

    // A view released while attached closes its window.
    Ref<IPlugView> second(instance.controller->createView("editor"));
    ASSERT_EQ(second->attached(parent_of(x->id()), "X11EmbedWindowID"), kResultOk);
    EXPECT_EQ(x->children().size(), 1u);
    second = Ref<IPlugView>();
    EXPECT_TRUE(x->children().empty());
}

TEST_F(Vst3View, KnobDragReachesTheComponentHandler) {
    ASSERT_EQ(view->setFrame(&frame), kResultOk);
    ASSERT_EQ(view->attached(parent_of(x->id()), "X11EmbedWindowID"), kResultOk);
    const XWindow child = editor_window();
    frame.run_loop(*x, 2);
    x->move_pointer(child, gain_knob_x, gain_knob_y);
    frame.run_loop(*x, 2);
    x->press(1);
    frame.run_loop(*x);
    // Six moves of 6 pixels take the pointer from y = 196 up to 160, with a turn after each so
    // that the editor handles them as separate steps.
    for (int step = 1; step <= 6; ++step) {
        x->move_pointer(child, gain_knob_x, gain_knob_y - 6 * step);
        frame.run_loop(*x);
    }
    x->release(1);
    frame.run_loop(*x, 2);

    const std::vector<RecordingHandler::Call>& calls = handler.calls;
    // The least a drag can produce is one begin, one value and one end.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front(), (RecordingHandler::Call{'b', gain_id, 0.0}));
    EXPECT_EQ(calls.back(), (RecordingHandler::Call{'e', gain_id, 0.0}));
    double previous = 0.5;
    // Skips the first and last calls, which are the begin and end checked above. Starting from
    // 0.5, each value must exceed the one before, and afterwards previous holds the last value
    // sent.
    for (std::size_t i = 1; i + 1 < calls.size(); ++i) {
        ASSERT_EQ(calls[i].kind, 'p');
        EXPECT_EQ(calls[i].id, gain_id);
        EXPECT_GT(calls[i].value, previous) << "dragging up raises the gain";
        previous = calls[i].value;
    }
    EXPECT_EQ(instance.controller->getParamNormalized(gain_id), previous) << "taken at once while not processing";
    EXPECT_EQ(view->removed(), kResultOk);
}

// A host that is processing and sends performEdit values back only with its
// next process call, as Ardour does, with blocks (1024 frames at 48 kHz, say)
// longer than the editor's 15 ms frames: the drag keeps its whole travel, in
// one gesture, and the parameter ends where the drag did.
TEST_F(Vst3View, KnobDragKeepsItsTravelWhenTheHostEchoesValuesAtItsNextProcess) {
    instance.activate(48000.0, 256);
    ASSERT_EQ(instance.processor->setProcessing(1), kResultOk);
    ASSERT_EQ(view->setFrame(&frame), kResultOk);
    ASSERT_EQ(view->attached(parent_of(x->id()), "X11EmbedWindowID"), kResultOk);
    const XWindow child = editor_window();
    // Index of the first recorded call not yet looked at for sending back. It must return to 0
    // whenever handler.calls is cleared, or the new drag's first edits would be passed over.
    std::size_t echoed = 0;
    int turns = 0;
    const auto turn = [&] {
        frame.run_loop(*x);
        // Only every second turn processes a block, so edits from the turn between reach the
        // component late, as with a host whose blocks outlast the editor's frames.
        if (++turns % 2 != 0) {
            return;
        }
        // Its 256 frames match the block size given to activate. The changes live on this stack
        // frame and are only pointed to, so process must run before the lambda returns.
        StereoBlock block(256, false);
        ParamChanges changes;
        for (; echoed < handler.calls.size(); ++echoed) {
            if (handler.calls[echoed].kind == 'p') {
                changes.add(handler.calls[echoed].id, {{0, handler.calls[echoed].value}});
            }
        }
        block.data().inputParameterChanges = &changes;
        EXPECT_EQ(instance.processor->process(block.data()), kResultOk);
    };
    for (const bool fine : {false, true}) {
        SCOPED_TRACE(fine ? "Shift" : "normal");
        // The Shift drag starts where the normal one ended. From 0.5 the first goes to 0.5 + 60 x
        // 0.005 = 0.8, and the second to 0.8 + 60 x 0.0015 = 0.89.
        const double start = instance.controller->getParamNormalized(gain_id);
        handler.calls.clear();
        echoed = 0;
        frame.run_loop(*x, 2);
        veltrane::test::drag_gain_knob(*x, child, 60, fine, turn);

        const double expected = veltrane::test::dragged_gain(start, 60, fine);
        const std::vector<RecordingHandler::Call>& calls = handler.calls;
        ASSERT_GE(calls.size(), 3u);
        EXPECT_EQ(calls.front(), (RecordingHandler::Call{'b', gain_id, 0.0}));
        EXPECT_EQ(calls.back(), (RecordingHandler::Call{'e', gain_id, 0.0}));
        for (std::size_t i = 1; i + 1 < calls.size(); ++i) {
            EXPECT_EQ(calls[i].kind, 'p') << "one gesture, " << i;
        }
        // The call before the closing 'e' is the last value the editor sent.
        EXPECT_NEAR(calls[calls.size() - 2].value, expected, 1e-5);
        EXPECT_NEAR(instance.controller->getParamNormalized(gain_id), expected, 1e-5) << "echoed back";
        // so that the next press on the knob is not the second click of a double-click
        std::this_thread::sleep_for(std::chrono::milliseconds(350));
    }
    EXPECT_EQ(view->removed(), kResultOk);
    // Processing stops before the component is deactivated, the reverse of the order in which they
    // were started.
    instance.processor->setProcessing(0);
    instance.component->setActive(0);
}

TEST_F(Vst3View, StateLoadWhileAttachedResizesThroughTheFrame) {
    // The editor-state field is a string that itself contains JSON, hence the escaped quotes
    // inside the raw literal.
    const std::string document = R"({"version":"0.0.2","params":{},"fields":{"editor-state":)"
                                 R"("{\"size\":{\"width\":400.0,\"height\":300.0}}"}})";
    MemoryStream closed(document);
    // The view exists here but is neither attached nor given a frame; the size is kept and used
    // when the window opens.
    ASSERT_EQ(instance.component->setState(&closed), kResultOk);
    EXPECT_TRUE(frame.resizes.empty()) << "no window, no request";

    ASSERT_EQ(view->setFrame(&frame), kResultOk);
    ASSERT_EQ(view->attached(parent_of(x->id()), "X11EmbedWindowID"), kResultOk);
    EXPECT_EQ(x->size_of(editor_window()), std::make_pair(400, 300)) << "opens at the restored size";
    const std::string back = R"({"version":"0.0.2","params":{},"fields":{"editor-state":)"
                             R"("{\"size\":{\"width\":260.0,\"height\":360.0}}"}})";
    MemoryStream open(back);
    // Loading a different size with the window open sends one request to the frame. This frame
    // only records it and never calls onSize, so the window stays at 400 x 300.
    ASSERT_EQ(instance.component->setState(&open), kResultOk);
    ASSERT_EQ(frame.resizes.size(), 1u);
    EXPECT_EQ(frame.resizes[0].view, view.get());
    EXPECT_TRUE(same(frame.resizes[0].rect, {0, 0, 260, 360}));
    EXPECT_EQ(x->size_of(editor_window()), std::make_pair(400, 300)) << "the open window keeps its size";

    // A newer view is the one resize requests reach; without a frame it gets none.
    Ref<IPlugView> newer(instance.controller->createView("editor"));
    MemoryStream again(document);
    ASSERT_EQ(instance.component->setState(&again), kResultOk);
    EXPECT_EQ(frame.resizes.size(), 1u);
    Frame newer_frame;
    ASSERT_EQ(newer->setFrame(&newer_frame), kResultOk);
    MemoryStream once_more(document);
    ASSERT_EQ(instance.component->setState(&once_more), kResultOk);
    ASSERT_EQ(newer_frame.resizes.size(), 1u);
    EXPECT_EQ(newer_frame.resizes[0].view, newer.get());
    EXPECT_TRUE(same(newer_frame.resizes[0].rect, {0, 0, 400, 300}));
    // newer_frame is declared after newer and so is destroyed first; the view has to give up its
    // reference before the test returns.
    ASSERT_EQ(newer->setFrame(nullptr), kResultOk);
    EXPECT_EQ(view->removed(), kResultOk);
}

} // namespace
} // namespace veltrane::vst3::test
