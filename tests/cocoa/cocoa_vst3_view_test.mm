#import "cocoa/cocoa_test_host.h"

#include "host/vst3/vst3_abi_view.h"
#include "host/vst3/vst3_test_host.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace veltrane::vst3::test {
namespace {

using veltrane::test::CocoaHostWindow;
using veltrane::test::editor_view;
using veltrane::test::gain_knob_x;
using veltrane::test::gain_knob_y;
using veltrane::test::wait_frames;

// A Cocoa host's IPlugFrame: records resize requests. It offers no Linux run
// loop, as no Mac host does.
class CocoaFrame final : public HostObject<IPlugFrame> {
public:
    tresult resizeView(IPlugView* view, ViewRect* rect) noexcept override {
        resized.push_back({view, *rect});
        return kResultOk;
    }
    struct Resize {
        IPlugView* view;
        ViewRect rect;
    };
    std::vector<Resize> resized;
};

// An instance with its handler and a view from createView, attached to nothing yet.
struct ViewedInstance {
    ViewedInstance() {
        instance.controller->setComponentHandler(&handler);
        view = Ref<IPlugView>(instance.controller->createView("editor"));
        if (view) {
            view->setFrame(&frame);
        }
    }
    ~ViewedInstance() {
        view->setFrame(nullptr);
        view = Ref<IPlugView>();
        instance.controller->setComponentHandler(nullptr);
    }
    Instance instance;
    RecordingHandler handler;
    CocoaFrame frame;
    Ref<IPlugView> view;
};

TEST(CocoaVst3View, AttachesToAnNSViewOnly) {
    CocoaHostWindow window;
    ViewedInstance v;
    ASSERT_TRUE(v.view);
    struct Type {
        const char* type;
        tresult supported;
    };
    for (const Type t : {Type{"NSView", kResultTrue}, Type{"X11EmbedWindowID", kResultFalse}, Type{"HWND", kResultFalse},
                         Type{"UIView", kResultFalse}}) {
        SCOPED_TRACE(t.type);
        EXPECT_EQ(v.view->isPlatformTypeSupported(t.type), t.supported);
    }
    EXPECT_EQ(v.view->attached(nullptr, kPlatformTypeNSView), kInvalidArgument);
    EXPECT_EQ(v.view->attached(window.content(), kPlatformTypeX11EmbedWindowID), kInvalidArgument);
    EXPECT_EQ([[window.content() subviews] count], 0u);

    ASSERT_EQ(v.view->attached(window.content(), kPlatformTypeNSView), kResultOk);
    NSView* child = editor_view(window.content());
    ASSERT_NE(child, nil);
    const NSRect frame = veltrane::test::frame_from_top(child);
    EXPECT_EQ(NSMinX(frame), 0.0);
    EXPECT_EQ(NSMinY(frame), 0.0);
    EXPECT_EQ(NSWidth(frame), 260.0);
    EXPECT_EQ(NSHeight(frame), 360.0);
    ViewRect size{};
    ASSERT_EQ(v.view->getSize(&size), kResultOk);
    EXPECT_EQ(size.right, 260);
    EXPECT_EQ(size.bottom, 360);
    EXPECT_EQ(query<IPlugViewContentScaleSupport>(v.view.get())->setContentScaleFactor(2.0f), kResultFalse)
        << "Cocoa scales by itself";
    ASSERT_EQ(v.view->getSize(&size), kResultOk);
    EXPECT_EQ(size.right, 260) << "still points";
    EXPECT_TRUE(wait_frames(child, 3)) << "the view's own timer runs the frames";
    EXPECT_EQ(v.view->attached(window.content(), kPlatformTypeNSView), kResultFalse) << "a second window";
    EXPECT_EQ([[window.content() subviews] count], 1u);

    EXPECT_EQ(v.view->removed(), kResultOk);
    EXPECT_EQ([[window.content() subviews] count], 0u) << "nothing left behind";
    EXPECT_EQ(v.view->removed(), kResultFalse);
}

TEST(CocoaVst3View, KnobDragIsOneGestureOfRisingValuesAndDoubleClickResets) {
    CocoaHostWindow window;
    ViewedInstance v;
    ASSERT_EQ(v.view->attached(window.content(), kPlatformTypeNSView), kResultOk);
    NSView* child = editor_view(window.content());
    ASSERT_TRUE(wait_frames(child));

    window.mouse(NSLeftMouseDown, gain_knob_x, gain_knob_y);
    ASSERT_TRUE(wait_frames(child));
    for (int step = 1; step <= 6; ++step) {
        window.mouse(NSLeftMouseDragged, gain_knob_x, gain_knob_y - 6 * step);
        ASSERT_TRUE(wait_frames(child));
    }
    window.mouse(NSLeftMouseUp, gain_knob_x, gain_knob_y - 36);
    ASSERT_TRUE(wait_frames(child));

    const std::vector<RecordingHandler::Call>& calls = v.handler.calls;
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front(), (RecordingHandler::Call{'b', gain_id, 0.0}));
    EXPECT_EQ(calls.back(), (RecordingHandler::Call{'e', gain_id, 0.0}));
    double previous = 0.5;
    for (std::size_t i = 1; i + 1 < calls.size(); ++i) {
        ASSERT_EQ(calls[i].kind, 'p');
        EXPECT_EQ(calls[i].id, gain_id);
        EXPECT_GE(calls[i].value, previous) << "dragging up raises the gain";
        previous = calls[i].value;
    }
    EXPECT_NEAR(previous, 0.5 + 36 * 0.005, 1e-4) << "36 points up";

    v.handler.calls.clear();
    for (int click = 1; click <= 2; ++click) {
        window.mouse(NSLeftMouseDown, gain_knob_x, gain_knob_y, 0, click);
        ASSERT_TRUE(wait_frames(child, 1));
        window.mouse(NSLeftMouseUp, gain_knob_x, gain_knob_y, 0, click);
        ASSERT_TRUE(wait_frames(child, 1));
    }
    ASSERT_TRUE(wait_frames(child));
    ASSERT_EQ(v.handler.calls.size(), 3u);
    EXPECT_EQ(v.handler.calls[1], (RecordingHandler::Call{'p', gain_id, 0.5})) << "a double click resets";
    EXPECT_EQ(v.view->removed(), kResultOk);
}

// A state load with the view attached asks the frame for the restored size: at
// once on the main thread; from another thread the posted task wakes the main
// run loop, which runs it without any further call from the host.
TEST(CocoaVst3View, StateLoadWhileAttachedAsksTheFrameToResize) {
    struct Case {
        const char* thread;
        bool on_main_thread;
        int32 width;
        int32 height;
    };
    for (const Case c : {Case{"main thread", true, 400, 300}, Case{"another thread", false, 320, 200}}) {
        SCOPED_TRACE(c.thread);
        CocoaHostWindow window;
        ViewedInstance v;
        ASSERT_EQ(v.view->attached(window.content(), kPlatformTypeNSView), kResultOk);
        MemoryStream state(R"({"version":"0.0.2","params":{},"fields":{"editor-state":"{\"size\":{\"width\":)" +
                           std::to_string(c.width) + R"(.0,\"height\":)" + std::to_string(c.height) + R"(.0}}"}})");
        tresult loaded = kInternalError;
        if (c.on_main_thread) {
            loaded = v.instance.component->setState(&state);
            EXPECT_EQ(v.frame.resized.size(), 1u) << "at once";
        } else {
            std::thread other([&] { loaded = v.instance.component->setState(&state); });
            other.join();
            EXPECT_TRUE(v.frame.resized.empty()) << "the resize waits for the main thread";
            EXPECT_TRUE(veltrane::test::pump_until([&] { return !v.frame.resized.empty(); }));
        }
        ASSERT_EQ(loaded, kResultOk);
        ASSERT_EQ(v.frame.resized.size(), 1u);
        EXPECT_EQ(v.frame.resized[0].view, v.view.get());
        const ViewRect& r = v.frame.resized[0].rect;
        EXPECT_EQ((std::vector<int32>{r.left, r.top, r.right, r.bottom}),
                  (std::vector<int32>{0, 0, c.width, c.height}));
        EXPECT_EQ(v.view->removed(), kResultOk);
    }
}

} // namespace
} // namespace veltrane::vst3::test
