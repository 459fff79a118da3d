/*
 * Drives a real editor without a window: each test pushes scope frames or changes parameters, runs
 * a frame in a headless ImGui context and reads the draw list back as runs of one colour. Drawing
 * order and colours are therefore part of what the tests pin down. The fixture shares one
 * parameter object between the test, the editor and the edit handle, so the next frame sees a
 * test's change. The font test builds its own contexts instead.
 */
#include "editor/editor.h"

#include "editor/fonts.h"
#include "editor/imgui_harness.h"
#include "editor/layout.h"
#include "editor/recording_edit_handle.h"
#include "editor/theme.h"
#include "scope/channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <string_view>

namespace veltrane {
namespace {

const ImU32 band_colour = IM_COL32(0, 92, 128, 60);

class EditorTest : public ::testing::Test {
protected:
    // The test keeps the producing end and the editor gets the other. The capacity has to exceed
    // the 9000 frames that one test pushes before it runs the next frame.
    EditorTest() {
        auto [p, c] = channel(32768);
        producer = std::make_unique<ScopeProducer>(std::move(p));
        editor = Editor::create(params, c, params->editor_state);
    }

    // When a push fails, the assertion leaves only this helper; the calling test goes on, marked
    // as failed.
    void push_frames(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            ASSERT_TRUE(producer->push({0.5f, 0.25f}));
        }
    }

    bool run_frame() { return editor->run_frame(imgui.context(), handle, 260.0f, 360.0f); }

    // The content region's draw list of the last frame.
    const ImDrawList& content() const {
        const ImDrawData* data = ImGui::GetDrawData();
        // ImGui composes a child window's name from its parent's name, its own and an id, so the
        // list is found by a part of the name.
        for (int i = 0; i < data->CmdListsCount; ++i) {
            if (std::string_view(data->CmdLists[i]->_OwnerName).find("content") != std::string_view::npos) {
                return *data->CmdLists[i];
            }
        }
        ADD_FAILURE() << "no content draw list";
        return *data->CmdLists[0];
    }

    // Declaration order matters: the context comes first so that it outlives the editor, and
    // `params` precedes `handle`, whose initialiser dereferences it.
    test::ImGuiHarness imgui;
    std::shared_ptr<VeltraneParams> params = std::make_shared<VeltraneParams>();
    std::unique_ptr<ScopeProducer> producer;
    std::shared_ptr<Editor> editor;
    test::RecordingEditHandle handle{*params};
};

// Distance from the top of a text line to its highest ink, the smallest Y0 of its glyphs. Spaces
// are skipped because they add no vertices to the draw list.
float top_of_text(const ImFont& font, std::string_view text) {
    float top = std::numeric_limits<float>::max();
    for (char c : text) {
        if (c != ' ') {
            top = std::min(top, font.FindGlyph(static_cast<ImWchar>(c))->Y0);
        }
    }
    return top;
}

// Centre of a knob from its track's last point, which sits exactly at c + r (cos pi/4, sin pi/4).
ImVec2 knob_centre(const test::ColourRun& body_and_track) {
    // Body and track share one colour and so merge into one run. The track is its tail, 48
    // segments of four vertices, so the run must hold at least 192 positions.
    const std::span<const ImVec2> track_quads(body_and_track.positions.end() - 48 * 4, body_and_track.positions.end());
    const ImVec2 end = test::polyline_points(track_quads).back();
    return ImVec2(end.x - 24.0f * 0.70710677f, end.y - 24.0f * 0.70710677f);
}

TEST_F(EditorTest, LayoutFollowsTheTextMetrics) {
    run_frame();
    const ImFont& heading = *heading_font();
    const ImFont& body = *ImGui::GetIO().FontDefault;
    const float h = heading.FontSize;
    const float l = body.FontSize;
    EXPECT_EQ(h, 18.0f);
    EXPECT_EQ(l, 13.0f);

    const auto runs = test::colour_runs(content());
    ASSERT_EQ(runs.size(), 16u);
    // Run 0 is the heading and 1 to 3 are the scope. Each knob then takes three runs, starting
    // with its label at 4, 7 and 10, and the transfer curve takes 13 to 15. The indices below
    // depend on this order.
    const ImU32 expected_colours[] = {
        theme::text,      theme::darkest_background, theme::noninteractive_fill, theme::inactive_fill,
        theme::text,      theme::inactive_fill,      theme::inactive_foreground, theme::text,
        theme::inactive_fill, theme::inactive_foreground, theme::text,           theme::inactive_fill,
        theme::inactive_foreground, theme::darkest_background, theme::noninteractive_fill,
        theme::selection_background,
    };
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].colour, expected_colours[i]) << i;
    }

    EXPECT_FLOAT_EQ(test::bounds(runs[0].positions).Min.y, 8.0f + top_of_text(heading, "veltrane"));

    const ImRect scope = test::bounds(runs[1].positions);
    EXPECT_FLOAT_EQ(scope.Min.x, 0.0f);
    EXPECT_FLOAT_EQ(scope.Min.y, 8.0f + h + 15.0f);
    EXPECT_FLOAT_EQ(scope.Max.x, 240.0f);
    EXPECT_FLOAT_EQ(scope.Max.y, 8.0f + h + 115.0f);

    // With h = 18 and l = 13 the rows start at y = 156 and 235. Knob centres lie 40 lower, at 196
    // and 275: the label's height, a gap of 3 and the radius of 24.
    const float row_a = h + 138.0f;
    const float row_b = row_a + l + 66.0f;
    const float knob_offset = l + 3.0f + 24.0f;
    EXPECT_FLOAT_EQ(test::bounds(runs[4].positions).Min.y, row_a + top_of_text(body, "Gain"));
    EXPECT_FLOAT_EQ(test::bounds(runs[10].positions).Min.y, row_b + top_of_text(body, "Softness"));

    // A cell is as wide as its label or its 48-point knob, whichever is wider. A label narrower
    // than the knob gives 24, which puts the next centre at 50 + 24 + 8 + 50 = 132.
    const auto content_half_width = [](std::string_view label) {
        return std::max(48.0f, ImGui::CalcTextSize(label.data(), label.data() + label.size()).x) * 0.5f;
    };
    const ImVec2 gain = knob_centre(runs[5]);
    EXPECT_NEAR(gain.x, 50.0f, 1e-4f);
    EXPECT_NEAR(gain.y, row_a + knob_offset, 1e-4f);
    const ImVec2 clip = knob_centre(runs[8]);
    EXPECT_NEAR(clip.x, 50.0f + content_half_width("Gain") + 8.0f + 50.0f, 1e-4f);
    EXPECT_NEAR(clip.y, row_a + knob_offset, 1e-4f);
    const ImVec2 softness = knob_centre(runs[11]);
    EXPECT_NEAR(softness.x, 50.0f, 1e-4f);
    EXPECT_NEAR(softness.y, row_b + knob_offset, 1e-4f);

    const ImRect curve = test::bounds(runs[13].positions);
    EXPECT_NEAR(curve.Min.x, 50.0f + content_half_width("Softness") + 16.0f, 1e-4f);
    EXPECT_FLOAT_EQ(curve.Min.y, row_b);
    EXPECT_FLOAT_EQ(curve.GetWidth(), 80.0f);
    EXPECT_FLOAT_EQ(curve.GetHeight(), 80.0f);
}

TEST_F(EditorTest, ViewsGetTheClipThresholdNeverBelowTheFloor) {
    struct Case {
        float threshold;
        float line_y; // the upper threshold line, relative to the scope's centre
    };
    // The scope shows values up to 1.1 over a half height of 50 points, so a threshold of 1 lies
    // 45.45 above the centre; y grows downwards, hence the minus. Zero puts the line on the
    // centre, and the transfer curve must still have finite points.
    const Case cases[] = {
        {1.0f, -50.0f / 1.1f},
        {0.0630957f, -0.0630957f / 1.1f * 50.0f},
        {0.0f, 0.0f},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.threshold);
        const ImDrawList& list = imgui.frame([&] {
            build_ui({}, tc.threshold, 0.5f, Knob<ParamKnobValue>{ParamKnobValue(params->gain, handle), 48.0f},
                     Knob<ParamKnobValue>{ParamKnobValue(params->clip_amount, handle), 48.0f},
                     Knob<ParamKnobValue>{ParamKnobValue(params->softness, handle), 48.0f});
        });
        const auto runs = test::colour_runs(list);
        const ImRect scope = test::bounds(runs.at(1).positions);
        // The threshold run begins with the upper line, a single segment of four vertices.
        const auto upper = test::polyline_points(std::span<const ImVec2>(runs.at(3).positions).first(4));
        EXPECT_NEAR(upper[0].y - scope.GetCenter().y, tc.line_y, 1e-3f);
        for (const ImVec2& p : runs.back().positions) {
            EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << "transfer curve";
        }
    }
}

// The steps run in order on one editor, so each result depends on the frames before it. An idle
// step after a change shows that the change asks for one redraw and no more.
TEST_F(EditorTest, RedrawIsDueWhenTheScopeOrADrawnValueChanged) {
    struct Step {
        const char* what;
        std::function<void()> action;
        bool redraw;
    };
    const Step steps[] = {
        {"first frame", [] {}, true},
        {"idle", [] {}, false},
        {"new scope frames", [&] { push_frames(100); }, true},
        {"idle after scope", [] {}, false},
        {"clip amount automated", [&] { params->clip_amount.apply_plain(-6.0f); }, true},
        {"idle after clip amount", [] {}, false},
        {"gain automated", [&] { params->gain.apply_normalized(0.75f); }, true},
        {"softness modulated", [&] { params->softness.apply_modulation(0.1f); }, true},
        {"idle after modulation", [] {}, false},
        {"window reopened", [&] {
             editor->close_window();
             editor->open_window();
         },
         true},
        {"idle after reopening", [] {}, false},
    };
    for (const Step& step : steps) {
        step.action();
        EXPECT_EQ(run_frame(), step.redraw) << step.what;
    }
}

TEST_F(EditorTest, FrameHistoryIsTrimmedAndOutlivesTheWindow) {
    editor->open_window();
    push_frames(10);
    run_frame();
    editor->close_window();
    push_frames(5);
    editor->open_window();
    run_frame();
    // Vertex count of the first run in the band's colour, or 0 when there is none. The band spends
    // four vertices on each pair of neighbouring frames.
    auto band = [&] {
        const auto runs = test::colour_runs(content());
        const auto it = std::find_if(runs.begin(), runs.end(), [](const auto& r) { return r.colour == band_colour; });
        return it == runs.end() ? std::size_t{0} : it->positions.size();
    };
    // The 10 frames from before closing and the 5 pushed while closed make 15, hence 14 segments
    // and 56 vertices.
    EXPECT_EQ(band(), 4u * 14u);

    push_frames(9000);
    run_frame();
    // 9000 more frames overfill the history, which stops at 8192: 8191 segments, 32764 vertices.
    EXPECT_EQ(band(), 4u * 8191u);
}

// At every display scale the glyphs are rasterised at that many pixels per
// point, and text keeps its size in points.
TEST(EditorContext, FontsAreRasterisedAtTheDisplayScale) {
    // Measures in points, at font size times global scale. ImGui works on the current context, so
    // that is switched for the measurement and put back.
    const auto text_width = [](ImGuiContext* context, const char* text) {
        ImGuiContext* const previous = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(context);
        const ImGuiIO& io = ImGui::GetIO();
        const float width =
            io.FontDefault->CalcTextSizeA(io.FontDefault->FontSize * io.FontGlobalScale, FLT_MAX, 0.0f, text).x;
        ImGui::SetCurrentContext(previous);
        return width;
    };
    // Stays alive through the loop so that each pass can check that creating a scaled context
    // leaves this one's fonts alone.
    ImGuiContext* const unscaled = create_editor_context(1.0f);
    const float width_at_1 = text_width(unscaled, "Clip Amount");
    for (const float scale : {1.5f, 2.0f, 3.0f}) {
        SCOPED_TRACE(scale);
        ImGuiContext* const context = create_editor_context(scale);
        for (ImGuiContext* const c : {context, unscaled}) {
            ImGuiContext* const previous = ImGui::GetCurrentContext();
            ImGui::SetCurrentContext(c);
            const ImGuiIO& io = ImGui::GetIO();
            // For a 13-point font at scale 2, FontSize is 26 and a global scale of 0.5 brings it
            // back to 13.
            const float rasterised = c == context ? scale : 1.0f;
            EXPECT_FLOAT_EQ(io.FontDefault->FontSize, body_font_size * rasterised);
            EXPECT_FLOAT_EQ(io.FontDefault->FontSize * io.FontGlobalScale, body_font_size);
            EXPECT_FLOAT_EQ(heading_font()->FontSize, heading_font_size * rasterised);
            ImGui::SetCurrentContext(previous);
        }
        // Glyph advances can vary a little with the rasterised size, hence the tolerance; back at
        // scale 1 the width has to match.
        EXPECT_NEAR(text_width(context, "Clip Amount"), width_at_1, 1.0f) << "points, whatever the scale";
        rescale_editor_context(*context, 1.0f);
        EXPECT_FLOAT_EQ(text_width(context, "Clip Amount"), width_at_1) << "rasterised anew at 1";
        destroy_editor_context(context);
    }
    destroy_editor_context(unscaled);
}

TEST_F(EditorTest, HostQuestionsGetFixedAnswers) {
    EXPECT_EQ(editor->size(), (EditorState::Size{260.0f, 360.0f}));
    // A resize through the editor is refused and changes nothing, whereas a size written to the
    // shared state shows through the editor at once.
    EXPECT_FALSE(editor->set_size({300.0f, 400.0f}));
    EXPECT_EQ(editor->size(), (EditorState::Size{260.0f, 360.0f}));
    EXPECT_FALSE(editor->can_resize());
    EXPECT_FALSE(editor->key_event(32, true));

    params->editor_state->set_size({300.0f, 200.0f}); // a restored state
    EXPECT_EQ(editor->size(), (EditorState::Size{300.0f, 200.0f}));

    editor->set_scale_factor(2.0f);
    EXPECT_EQ(params->editor_state->scale_factor(), 2.0f);
    editor->open_window();
    EXPECT_TRUE(params->editor_state->is_open());
    editor->set_scale_factor(1.5f);
    EXPECT_EQ(editor->scale_factor(), 1.5f) << "an open window follows the host's scale too";
    editor->close_window();
    EXPECT_FALSE(params->editor_state->is_open());

    const EditorWindowSettings& s = editor->window_settings();
    EXPECT_EQ(s.title, "veltrane");
    EXPECT_EQ(s.gl_major_version * 10 + s.gl_minor_version, 32);
    EXPECT_TRUE(s.gl_core_profile);
    EXPECT_EQ(s.depth_bits, 24);
    EXPECT_EQ(s.stencil_bits, 8);
    EXPECT_EQ(s.samples, 0);
    EXPECT_EQ(s.swap_interval, 0);
}

} // namespace
} // namespace veltrane
