// The graph pane of the motion window. Its arithmetic by tables (grids, the range that
// follows the curve, the time cursor's label, picking, constraints, position captions, a
// singular mapping); the curve blocks of the clipboard read whole or refused (curves that
// run back in time or do not span the object's time among them). (The operator's mouse and
// keys on the pane in the real program: tests/app.)
#include "geometry/curve.h"
#include "motion/motion_doc.h"
#include "motion/motion_param.h"
#include "motionedit/graphs/curve_clipboard.h"
#include "motionedit/graphs/graph_geometry.h"
#include "motionedit/forms/mot_form_view.h"
#include "motionedit/graphs/mot_graph_view.h"
#include "motionedit/graphs/mot_param_view.h"
#include "motionedit/window/motion_choice_lists.h"
#include "core/memfile.h"
#include "platform/archive.h"
#include "shell/child_frame.h"
#include "shell/clipboard_envelope.h"
#include "shell/controls/num_edit.h"
#include "motion_curve_points.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QRadioButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QProcess>
#include <QRegularExpression>
#include <cmath>
#include <limits>
#include <QString>
#include <gtest/gtest.h>

namespace
{
using curves::graph_point;
using curves::raw_curve_block;

// ---- arithmetic ----

TEST(GraphGeometry, ValueGridStepsByTheDefaultSpan)
{
    // The expected lines are first + i * step for i below count. The top of the range gets no
    // line: rotation runs from -360 by 90 to 270, which is 8 lines and not 9.
    struct CASE {
        const char* channel;
        double top, bottom, default_top, default_bottom;
        double first, step;
        size_t count;
    } cases[] = {
        {"rotation", 360, -360, 360, -360, -360, 90, 8},
        {"opacity", 1, 0, 1, 0, 0, 0.125, 8},
        {"rotation to 1500", 1500, -360, 360, -360, -360, 180, 11},
        {"kern", 100, -100, 100, -100, -100, 25, 8},
        {"scale", 4, 0, 4, 0, 0, 0.5, 8},
    };
    // The row to 1500 shows the step growing with the range. At 90 the span of 1860 would need 21
    // lines; at 180 it takes 11, the last at 1440.
    for (const CASE& c : cases) {
        const std::vector<double> values = value_grid_values(c.top, c.bottom, c.default_top, c.default_bottom);
        // Has to stop the test on a wrong count, since back() below may not be called on an empty
        // vector.
        ASSERT_EQ(values.size(), c.count) << c.channel;
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_DOUBLE_EQ(values[i], c.first + double(i) * c.step) << c.channel << " line " << i;
        EXPECT_LT(values.back(), c.top) << c.channel;
    }
    // A channel without a default span has no grid.
    EXPECT_TRUE(value_grid_values(1, 0, 0, 0).empty());
}

// Each end is worked out separately: the default is widened to reach the curve, then held to the
// limit. With a default of 360 to -360, a curve from 1500 to 0 gives 1500 to -360, and one
// reaching 30000 stops at 18000.
TEST(GraphGeometry, RangeFollowsTheCurveWithinTheLimits)
{
    // max and min are the curve's highest and lowest values; top and bottom are the range expected
    // for them.
    struct CASE {
        const char* what;
        double max, min;
        double top, bottom;
    } cases[] = {
        {"inside the default", 200, -100, 360, -360},
        {"a keyframe at 1500", 1500, 0, 1500, -360},
        {"beyond the limit", 30000, -40000, 18000, -18000},
        {"below the default", 0, -700, 360, -700},
    };
    for (const CASE& c : cases) {
        // The arguments go in pairs, the upper number first: the curve, the default range, the
        // limits.
        const GRAPH_RANGE range = fit_graph_range(c.max, c.min, 360, -360, 18000, -18000);
        EXPECT_EQ(range.top, c.top) << c.what;
        EXPECT_EQ(range.bottom, c.bottom) << c.what;
    }
}

TEST(GraphGeometry, TextsOfValuesAndTheTimeCursor)
{
    // Three seconds at 60 make 90 frames, so the rate counts two for each frame. Half of 90 is
    // frame 45, and at 30 frames a second that is 1 second and 15 frames. In the same way 100
    // frames at 50 are 4 seconds.
    EXPECT_EQ(time_cursor_text(0.5, graph_motion_frames(0, 3.0, 60, 0.0), 60), "[1;15s]");
    EXPECT_EQ(time_cursor_text(0.0, 90, 60), "[0;0s]");
    EXPECT_EQ(time_cursor_text(1.0, 100, 50), "[4;0s]");
    // With 1 as the first argument the length is already in frames and comes back unchanged; with
    // 7 the last argument is returned instead.
    EXPECT_EQ(graph_motion_frames(1, 48.0, 60, 0.0), 48.0);
    EXPECT_EQ(graph_motion_frames(7, 48.0, 60, 12.0), 12.0);
    // The text is padded on the left to 8 characters, with two decimals for a range of 1 and none
    // for the wide ranges. 0.125 is exact in binary and so a true tie; it must round up, where
    // rounding to even would give 0.12.
    EXPECT_EQ(graph_value_text(0.125, 1, 0), "    0.13");
    EXPECT_EQ(graph_value_text(-270, 360, -360), "    -270");
    EXPECT_EQ(graph_value_text(25, 100, -100), "      25");
}

TEST(GraphGeometry, PickTakesTheLaterPointUnlessAControlWasFound)
{
    // Each point is hit from 6 pixels before it up to, but not including, 6 after it. The squares
    // at 100 and 108 cover 94 to 105 and 102 to 113, so x = 104 lies in both; the two controls at
    // 200 and 205 overlap at 203.
    const std::vector<CURVE_POINT> points = {graph_point(100, 100, curve_moveto), graph_point(108, 100, curve_lineto),
                                             graph_point(200, 50, curve_control), graph_point(205, 50, curve_control),
                                             graph_point(300, 20, curve_bezier)};
    // picked is an index into points, or -1 when no square holds the pixel.
    struct CASE {
        int x, y;
        int picked;
    } cases[] = {
        {104, 100, 1}, // both squares: the later one
        {94, 100, 0},  {93, 100, -1}, {105, 94, 1}, {108, 106, -1}, // right and bottom edges are outside
        {203, 50, 2},                                                // a control found first is kept
        {300, 20, 4},  {250, 50, -1},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(pick_graph_point(points, c.x, c.y), c.picked) << c.x << "," << c.y;
}

TEST(GraphGeometry, ConstraintsKeepKeyframesInOrderAndInLimits)
{
    // Points 2 and 3 are the handles of the segment ending at 4. The keyframes on either side of
    // point 1 are therefore 0 and 4, and those on either side of point 4 are 1 and 5.
    const std::vector<CURVE_POINT> points = {graph_point(0, 0, curve_moveto), graph_point(0.4, 0.5, curve_lineto),
                                             graph_point(0.5, 0.2, curve_control),
                                             graph_point(0.6, 0.2, curve_control),
                                             graph_point(0.8, 1, curve_bezier), graph_point(1, 1, curve_lineto)};
    // t and v are where the point is dragged to, want_t and want_v where it ends up. Point 4
    // dragged to (0.1, 2.0) stops at the time of point 1, 0.4, and at the upper value limit, 1.0.
    struct CASE {
        int index;
        double t, v;
        double want_t, want_v;
    } cases[] = {
        {1, 0.9, 0.5, 0.8, 0.5},   // stops at the next keyframe, over both handles
        {1, -0.2, 0.5, 0.0, 0.5},  // at the previous one
        {4, 0.1, 2.0, 0.4, 1.0},   // value held to the limit
        {5, 1.4, -3.0, 1.0, 0.0},  // past the end: time 1
        {0, -0.5, 0.3, 0.0, 0.3},
        {0, 0.3, 0.3, 0.0, 0.3},   // the first keyframe stays at the object's start
        {5, 0.9, 0.2, 1.0, 0.2},   // the last at its end
        {2, 0.9, 0.2, 0.8, 0.2},   // a handle stays between its keyframes
    };
    // The function changes time and value in place, so each row is copied into locals first. The
    // 0.0 and 1.0 passed are the limits of the value, not of the time.
    for (const CASE& c : cases) {
        double t = c.t;
        double v = c.v;
        constrain_graph_point(points, c.index, 0.0, 1.0, &t, &v);
        EXPECT_DOUBLE_EQ(t, c.want_t) << c.index;
        EXPECT_DOUBLE_EQ(v, c.want_v) << c.index;
    }
}

TEST(GraphGeometry, ASingularMappingMapsNoPixelBack)
{
    // The plot covers x from 40 to 280 and y from 20 to 180, which the expected pixels at the end
    // are counted from.
    const QRect plot(40, 20, 240, 160);
    // Each refused row would make the mapping back divide by zero or by NaN. The NaN row matters
    // separately, because a test for equal ends does not catch it.
    struct CASE {
        const char* what;
        double start, end, top, bottom;
        bool invertible;
    } cases[] = {
        {"normal", 0.25, 0.75, 1, 0, true},
        {"zero-length span", 0.5, 0.5, 1, 0, false},
        {"zero range", 0, 1, 2, 2, false},
        {"not a number", 0, std::nan(""), 1, 0, false},
    };
    for (const CASE& c : cases) {
        const GRAPH_MAPPING mapping(plot, c.start, c.end, c.top, c.bottom);
        EXPECT_EQ(mapping.invertible, c.invertible) << c.what;
        // A value no row would give, used to show that a refused Unmap leaves its output as it
        // was. A caller can therefore keep its old position when false is returned.
        double x = -7.0;
        double y = -7.0;
        EXPECT_EQ(mapping.Unmap(100, 100, &x, &y), c.invertible) << c.what;
        if (!c.invertible)
            EXPECT_EQ(x, -7.0) << c.what;
    }
    const GRAPH_MAPPING mapping(plot, 0.25, 0.75, 1, 0);
    // The span gives the places of times 0 and 1 as fractions of the plot's width: 0.25 of 240 is
    // 60 and 0.75 is 180, both counted from the left edge at 40.
    EXPECT_DOUBLE_EQ(mapping.MapX(0), 40 + 60);
    EXPECT_DOUBLE_EQ(mapping.MapX(1), 40 + 180);
    // Pixels count downwards, so the lowest value lies on the lower edge, 20 + 160, and the
    // highest on the upper one, 20.
    EXPECT_DOUBLE_EQ(mapping.MapY(0), 180);
    EXPECT_DOUBLE_EQ(mapping.MapY(1), 20);
}

TEST(GraphGeometry, PositionCaptionsByMode)
{
    // Captions are expected in order from the top value down. Two with the same value are two
    // lines of text at one place, such as "Left" over "(layer)", and their order counts as well.
    struct CASE {
        int mode;
        bool x;
        uint32_t kind;
        std::vector<std::pair<double, const char*>> captions;
    } cases[] = {
        {2, true, 1,
         {{1.0, "Left"}, {1.0, "(layer)"}, {0.5, "Center"}, {0.5, "(layer)"}, {0.0, "Right"}, {0.0, "(layer)"}}},
        {8, false, 3, {{1.0, "Abs Up"}, {0.5, "Center"}, {0.0, "Abs Dn"}}},
        {8, true, 3, {{1.0, "Abs Lf"}, {0.5, "Center"}, {0.0, "Abs Rt"}}},
        {9, false, 0, {{1.0, "Off Up"}, {0.5, "Home"}, {0.0, "Off Dn"}}},
        {7, true, 2, {{1.0, "Abs"}, {1.0, "(0.25)"}, {0.0, "Home"}}},
        {0, true, 2, {{1.0, "Left"}, {1.0, "(object)"}, {0.0, "Home"}}},
    };
    for (const CASE& c : cases) {
        // The 0.25 appears only in the row for mode 7, as the text "(0.25)"; the other rows must
        // come out without it.
        const std::vector<POSITION_CAPTION> got = position_mode_captions(c.mode, c.x, c.kind, 0.25);
        // Stops the test on a wrong count, because the loop uses the same index for the expected
        // captions.
        ASSERT_EQ(got.size(), c.captions.size()) << c.mode;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].value, c.captions[i].first) << c.mode << " " << i;
            EXPECT_EQ(got[i].text, c.captions[i].second) << c.mode << " " << i;
        }
    }
    EXPECT_EQ(position_mode_lines(2, 1, 0).size(), 5u);
    EXPECT_EQ(position_mode_lines(0, 1, 0).size(), 4u);
}

// Makes each view from its registered name, as a string, so a renamed or unregistered class is
// caught here and not when a window asks for it.
TEST(GraphClasses, EveryChannelHasItsTitleAndFormat)
{
    struct CASE {
        const char* name;
        const char* title;
        int clip;
    } cases[] = {
        {"MOT_X_POSITION_GRPH_VW", "X Position", curve_clip_position},
        {"MOT_Y_POSITION_GRPH_VW", "Y Position", curve_clip_position},
        {"MOT_X_SCALE_GRAPH_VIEW", "X Scale", curve_clip_scale},
        {"MOT_Y_SCALE_GRAPH_VIEW", "Y Scale", curve_clip_scale},
        {"MOT_X_ROTATE_GRAPH_VIEW", "X Rotate", curve_clip_rotate},
        {"MOT_Y_ROTATE_GRAPH_VIEW", "Y Rotate", curve_clip_rotate},
        {"MOT_Z_ROTATE_GRAPH_VIEW", "Z Rotate", curve_clip_rotate},
        {"MOT_SKEW_GRAPH_VIEW", "Skew", curve_clip_skew},
        {"MOT_KERN_GRAPH_VIEW", "Kern", curve_clip_kern},
        {"MOT_OPACITY_GRAPH_VIEW", "Opacity", curve_clip_opacity},
        {"MOT_DVE_PLUGIN_TIME_GRAPH_VIEW", "Effect Progress", curve_clip_effect_time},
        {"MOT_X_BLUR_GRAPH_VIEW", "X Blur", curve_clip_blur},
        {"MOT_Y_BLUR_GRAPH_VIEW", "Y Blur", curve_clip_blur},
    };
    // Ties the table to the program's own list: a channel class added or removed there fails here
    // until its row is added or removed too.
    ASSERT_EQ(graph_channel_classes().size(), std::size(cases));
    for (const CASE& c : cases) {
        EXPECT_TRUE(view_class_registered(c.name)) << c.name;
        // view owns the object and graph only points into it, so both are good for one pass of the
        // loop.
        std::unique_ptr<DOC_VIEW> view(make_registered_view(c.name, nullptr));
        // Null both when no view was made and when the view is not a graph, so the assertion after
        // it covers the two cases.
        auto* graph = dynamic_cast<MOT_GRAPH_VIEW_BASE*>(view.get());
        ASSERT_NE(graph, nullptr) << c.name;
        EXPECT_EQ(graph->Label()->Text(), c.title) << c.name;
        EXPECT_EQ(graph->ClipKind(), c.clip) << c.name;
        // The position class is expected for exactly those names that contain POSITION, so another
        // channel derived from it by mistake fails as well.
        EXPECT_EQ(dynamic_cast<MOT_POSITION_GRPH_VW*>(graph) != nullptr, QString(c.name).contains("POSITION"))
            << c.name;
    }
}

// ---- the clipboard's curve blocks ----

TEST(CurveClipboard, TakesOnlyAWholeChannelCurve)
{
    // A valid pair of ends, at times 0 and 1, shared by most rows so that a refused row is wrong
    // in one respect only.
    const CURVE_POINT first = graph_point(0, 0, curve_moveto);
    const CURVE_POINT last = graph_point(1, 1, curve_lineto);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The middle value 7 lies outside the limits of 0 to 1 used below, yet the block must be
    // taken: a value out of limits is clamped, while a time out of place is refused.
    const QByteArray good = raw_curve_block({first, graph_point(0.5, 7, curve_lineto), last});
    QByteArray trailing = good;
    // Appending alone would leave the two bytes outside the length the block states. Only the
    // first byte of that length is raised, with no carry into the next, so the block has to stay
    // short enough for that byte not to pass 255.
    trailing.append("xx");
    // The length field counts the two extra bytes: they are inside the image.
    trailing[0] = char(uint8_t(trailing[0]) + 2);
    // A block is taken when it has at least two points, finite numbers, a moveto first, two
    // handles before each Bezier end, and times that run from exactly 0 to exactly 1 without going
    // back. Equal times are allowed, and so is a moveto in the middle.
    struct CASE {
        const char* what;
        QByteArray block;
        bool taken;
    } cases[] = {
        {"whole", good, true},
        {"empty", QByteArray(), false},
        {"no points", raw_curve_block({}), false},
        {"one point", raw_curve_block({first}), false},
        {"not a number", raw_curve_block({first, graph_point(0.5, nan, curve_lineto), last}), false},
        {"infinite time", raw_curve_block({first, graph_point(INFINITY, 0, curve_lineto), last}), false},
        {"no first keyframe", raw_curve_block({graph_point(0, 0, curve_lineto), last}), false},
        {"ends on a handle", raw_curve_block({first, graph_point(0.5, 0, curve_control)}), false},
        {"one handle", raw_curve_block({first, graph_point(0.5, 0, curve_control), graph_point(1, 0, curve_bezier)}),
         false},
        {"Bezier end without handles", raw_curve_block({first, graph_point(1, 0, curve_bezier)}), false},
        {"cut short", good.left(good.size() - 5), false},
        {"bytes after the curve", trailing, false},
        {"running back in time",
         raw_curve_block({first, graph_point(0.8, 0.5, curve_lineto), graph_point(0.2, 0.5, curve_lineto), last}),
         false},
        {"not from 0 to 1", raw_curve_block({graph_point(0.4, 0, curve_moveto), graph_point(0.6, 1, curve_lineto)}),
         false},
        {"ending before 1", raw_curve_block({first, graph_point(0.5, 1, curve_lineto)}), false},
        {"starting after 0", raw_curve_block({graph_point(0.1, 0, curve_moveto), last}), false},
        {"ending past 1", raw_curve_block({first, graph_point(1.5, 1, curve_lineto)}), false},
        {"two keyframes at one time", raw_curve_block({first, graph_point(0.5, 0, curve_lineto),
                                                       graph_point(0.5, 1, curve_lineto), last}),
         true},
        {"a keyframe starting a new piece",
         raw_curve_block({first, graph_point(0.5, 0.2, curve_moveto), last}), true},
    };
    // The reason must be filled in for each refusal and stay empty for each success, so a caller
    // may go by either the curve or the text.
    for (const CASE& c : cases) {
        QString why;
        KPTR<CURVE> curve = read_curve_clip_block(c.block, 0.0, 1.0, &why);
        EXPECT_EQ(bool(curve), c.taken) << c.what << ": " << why.toStdString();
        EXPECT_EQ(why.isEmpty(), c.taken) << c.what;
    }
    // The keyframes come clamped into the channel's limits.
    KPTR<CURVE> curve = read_curve_clip_block(good, 0.0, 1.0, nullptr);
    // The call above also shows that the reason may be left out by passing null.
    ASSERT_TRUE(curve);
    EXPECT_EQ(curve->Count(), 3);
    // The value 7 was brought down to the upper limit; the point itself is kept, so the count is
    // still 3.
    EXPECT_EQ(curve->GetPoint(1)->y, 1.0);
}
} // namespace
