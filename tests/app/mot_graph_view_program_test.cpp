// The graph pane of the motion window in the real program, run inside this process: the
// operator's mouse and keys on the pane: a keyframe dragged stops at its neighbour, Ctrl
// keeps its time, a click beside an unselected keyframe moves it and switches an ignored
// channel on, Insert then a click inserts with the point and value bars following, after
// Clear motion every pane is empty, a rotation curve pastes into another rotation but not
// into skew, and a screenshot read back by ImageMagick shows the colours where the curve,
// the current point and the cursor stand.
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
#include "../motionedit/motion_curve_points.h"
#include "motion_window_fixture.h"
#include "support/tool_locale.h"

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

namespace
{
using curves::graph_point;
using curves::make_curve;
using curves::raw_curve_block;

// The ImageMagick colour of a pixel of a picture file: "r,g,b".
QString magick_pixel(const QString& path, int x, int y)
{
    QProcess tool;
    pin_tool_locale(tool);
    tool.start(QStringLiteral("convert"),
               {path, QStringLiteral("-format"), QStringLiteral("%[pixel:p{%1,%2}]").arg(x).arg(y),
                QStringLiteral("info:")});
    // False covers a tool that fails to start as well as one still running after a minute. The
    // text returned then can't equal a colour triple, so the caller's comparison fails and prints
    // it.
    if (!tool.waitForFinished(60000))
        return QStringLiteral("no answer");
    const QString answer = QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    // A pixel with three equal channels may be answered as one number. It is written out three
    // times, so gray(84) becomes 84,84,84 and compares with rgb_text like a coloured pixel.
    const QRegularExpressionMatch gray = QRegularExpression(QStringLiteral("^gray\\((\\d+)\\)$")).match(answer);
    if (gray.hasMatch())
        return QStringLiteral("%1,%1,%1").arg(gray.captured(1));
    const QRegularExpressionMatch rgb =
        QRegularExpression(QStringLiteral("^srgb\\((\\d+),(\\d+),(\\d+)\\)$")).match(answer);
    // An answer in another form goes back unchanged, so a failed comparison shows what the tool
    // really said.
    return rgb.hasMatch() ? QStringLiteral("%1,%2,%3").arg(rgb.captured(1), rgb.captured(2), rgb.captured(3)) : answer;
}

// The expected colour goes through graph_colour and then into the same decimal form as
// magick_pixel's answer, so the two strings can be compared directly.
QString rgb_text(uint32_t colorref)
{
    const QColor c = graph_colour(colorref);
    return QStringLiteral("%1,%2,%3").arg(c.red()).arg(c.green()).arg(c.blue());
}

// Fixture for tests that work on one channel's graph. A test calls Show first, then sends input to
// the pane it returns and reads the result through PixelOf (where a keyframe is drawn) and PointOf
// (what the document holds). Both helpers look up the current graph or curve on each call, so they
// follow edits and a change of channel.
class GraphPane : public ShownMotionWindow {
protected:
    // These are positions for SelectChannel, not the channel numbers the document takes. Position
    // 5 is channel 6 and position 8 is channel 10, so the two must not be swapped in a call.
    enum : int { index_x_rotate = 4, index_y_rotate = 5, index_skew = 7, index_opacity = 8 };

    void SetUp() override { ShowTheSample(1300, 520); }

    MOT_GRAPH_VIEW_BASE* Graph() const { return dynamic_cast<MOT_GRAPH_VIEW_BASE*>(frame->GetGraphPane()); }

    // The channel chosen as the tree chooses it, with a curve of its own.
    MOT_GRAPH_VIEW_BASE* Show(int index, const std::vector<CURVE_POINT>& points)
    {
        // The channel is selected before the pane is looked up, because the graph is the one that
        // belongs to the selected channel. A test that calls Show again must use the newly
        // returned pointer.
        frame->SelectChannel(index);
        MOT_GRAPH_VIEW_BASE* graph = Graph();
        // A fatal assertion can't be used in a function that returns a value, so a missing graph
        // is reported as null and each test asserts on it.
        if (!graph)
            return nullptr;
        // Wide enough to show a drag pixel by pixel.
        frame->Splitter()->setSizes({100, 100, 100, 700, 200});
        // The events of the resize are handled before the rebuild below, so the pixel positions
        // are worked out for the final width.
        QCoreApplication::processEvents();
        // An empty list leaves the channel with the curve it already has, which is what the paste
        // tests want for their targets.
        if (!points.empty()) {
            KPTR<CURVE> curve = make_curve(points);
            document->SetChannelCurve(curve.get(), nullptr);
        }
        // Brings the pixel points in line with the new curve and size. PixelOf reads those points,
        // so it would give old positions without this.
        graph->RebuildAndRedraw();
        return graph;
    }

    QPoint PixelOf(int i) const
    {
        // The position is cut down to whole pixels, so a press there can shift the keyframe by a
        // fraction of a pixel; tests that compare values after a press allow for it. An index
        // without a pixel point throws from at().
        const CURVE_POINT& p = Graph()->PixelPoints().at(size_t(i));
        return QPoint(int(p.x), int(p.y));
    }

    // A reference into the live curve, not a copy. Take a value out before an edit if it is needed
    // afterwards, as the Ctrl test does with the time.
    const CURVE_POINT& PointOf(int i) const { return *document->GetCurrentCurve()->GetPoint(i); }

    // Straight segments through times 0, 0.3, 0.6 and 1 with values 0, 0.25, 0.5 and 1. Many
    // expected numbers in the tests come from these, so changing a point here means going through
    // the tests as well.
    static std::vector<CURVE_POINT> FourKeyframes()
    {
        return {graph_point(0, 0, curve_moveto), graph_point(0.3, 0.25, curve_lineto),
                graph_point(0.6, 0.5, curve_lineto), graph_point(1, 1, curve_lineto)};
    }
};

TEST_F(GraphPane, AKeyframeDraggedStopsAtItsNeighbour)
{
    MOT_GRAPH_VIEW_BASE* graph = Show(index_opacity, FourKeyframes());
    ASSERT_NE(graph, nullptr);
    ASSERT_EQ(graph->objectName(), "MOT_OPACITY_GRAPH_VIEW");
    ASSERT_GT(graph->PlotRect().width(), 200);
    const QPoint start = PixelOf(1);
    QTest::mousePress(graph, Qt::LeftButton, {}, start);
    EXPECT_EQ(document->GetCurrentPointIndex(), 1);
    // The drag goes on well past the neighbour in small steps, so the stop has to hold over many
    // moves and not just at the release.
    for (int dx = 10; dx <= 400; dx += 10)
        QTest::mouseMove(graph, start + QPoint(dx, 0));
    QTest::mouseRelease(graph, Qt::LeftButton, {}, start + QPoint(400, 0));
    EXPECT_DOUBLE_EQ(PointOf(1).x, 0.6);
    // The neighbour is not pushed along: both keyframes now stand at time 0.6, which the curve
    // allows.
    EXPECT_DOUBLE_EQ(PointOf(2).x, 0.6);
    // The value gets a tolerance because the press puts the keyframe on a whole pixel. The time
    // needs none, since it is taken from the neighbour.
    EXPECT_NEAR(PointOf(1).y, 0.25, 0.01);

    // Back past the first keyframe: it stops at time 0 of the first.
    const QPoint now = PixelOf(1);
    // Keyframes 1 and 2 share a time here but differ in value, 0.25 against 0.5, so the press
    // still lands on the right one.
    QTest::mousePress(graph, Qt::LeftButton, {}, now);
    for (int dx = 10; dx <= 600; dx += 10)
        QTest::mouseMove(graph, now - QPoint(dx, 0));
    QTest::mouseRelease(graph, Qt::LeftButton, {}, now - QPoint(600, 0));
    EXPECT_DOUBLE_EQ(PointOf(1).x, 0.0);
}

TEST_F(GraphPane, CtrlMovesTheValueOnly)
{
    MOT_GRAPH_VIEW_BASE* graph = Show(index_opacity, FourKeyframes());
    ASSERT_NE(graph, nullptr);
    const QPoint start = PixelOf(2);
    QTest::mousePress(graph, Qt::LeftButton, {}, start);
    // The press puts the picked keyframe on the pixel pressed; from there Ctrl holds its time.
    const double time = PointOf(2).x;
    EXPECT_NEAR(time, 0.6, 0.01);
    QTest::keyPress(graph, Qt::Key_Control);
    EXPECT_EQ(graph->Constraint(), 1);
    // QTest::mouseMove takes no modifiers, so the lower-level call is used to send moves with Ctrl
    // held. The path is diagonal: its sideways part must be ignored while its upward part counts.
    for (int d = 5; d <= 40; d += 5)
        QTest::mouseEvent(QTest::MouseMove, graph, Qt::NoButton, Qt::ControlModifier, start + QPoint(d, -d));
    QTest::mouseRelease(graph, Qt::LeftButton, Qt::ControlModifier, start + QPoint(40, -40));
    QTest::keyRelease(graph, Qt::Key_Control);
    EXPECT_EQ(graph->Constraint(), 0);
    EXPECT_DOUBLE_EQ(PointOf(2).x, time);
    // Screen y grows downward, so moving up 40 pixels raises the value from about 0.5.
    EXPECT_GT(PointOf(2).y, 0.55);
}

TEST_F(GraphPane, AClickBesideAKeyframeMovesItAndSwitchesTheChannelOn)
{
    MOT_GRAPH_VIEW_BASE* graph = Show(index_opacity, FourKeyframes());
    ASSERT_NE(graph, nullptr);
    document->SetChannelActive(10, false, nullptr);
    ASSERT_TRUE(document->IsChannelIgnored(10));
    graph->RebuildAndRedraw();
    // The first keyframe is current, so the click below has to pick another keyframe as well as
    // move it.
    ASSERT_EQ(document->GetCurrentPointIndex(), 0);
    const QPoint beside = PixelOf(1) + QPoint(5, 0);
    double want_t = 0.0;
    double want_v = 0.0;
    // The expected place is worked out before the click, from the mapping the click will be read
    // with. Unmap answers false when the mapping can't be inverted.
    ASSERT_TRUE(graph->Mapping().Unmap(beside.x(), beside.y(), &want_t, &want_v));
    QTest::mouseClick(graph, Qt::LeftButton, {}, beside);
    EXPECT_EQ(document->GetCurrentPointIndex(), 1);
    EXPECT_FALSE(document->IsChannelIgnored(10));
    // The keyframe jumps to the pointer. If it kept the five pixels between them, its time would
    // still be 0.3.
    EXPECT_NEAR(PointOf(1).x, want_t, 1e-9);
    EXPECT_GT(PointOf(1).x, 0.3);
    EXPECT_EQ(PixelOf(1).x(), beside.x());
}

TEST_F(GraphPane, InsertThenAClickInserts)
{
    MOT_GRAPH_VIEW_BASE* graph = Show(index_opacity, FourKeyframes());
    ASSERT_NE(graph, nullptr);
    graph->setFocus();
    QAction* edit = toolbar_action(*frame->PointBar(), id_graph_edit_points);
    QAction* insert = toolbar_action(*frame->PointBar(), id_graph_insert_points);
    // The second keyframe current: the value bar shows its value before the insertion.
    document->SetCurrentPoint(1, nullptr, false);
    QTest::keyClick(graph, Qt::Key_Insert);
    // The mode changes within the key press, but the buttons follow later, hence the wait before
    // they are checked.
    EXPECT_EQ(graph->ToolMode(), MOT_GRAPH_VIEW_BASE::tool_insert);
    run_events_until([&] { return insert->isChecked(); }, 20000);
    EXPECT_TRUE(insert->isChecked());
    EXPECT_FALSE(edit->isChecked());
    EXPECT_EQ(frame->ValueBar()->ValueEdit()->text(), "0.25");
    // On the curve between the third and the last keyframe.
    const QPoint a = PixelOf(2);
    const QPoint b = PixelOf(3);
    // Halfway between the two keyframes is time (0.6 + 1) / 2 = 0.8 and value (0.5 + 1) / 2 =
    // 0.75. The new point takes index 3 and the old last one moves to 4.
    QTest::mouseClick(graph, Qt::LeftButton, {}, (a + b) / 2);
    EXPECT_EQ(document->GetCurrentCurve()->Count(), 5);
    EXPECT_EQ(document->GetCurrentPointIndex(), 3);
    EXPECT_NEAR(PointOf(3).x, 0.8, 0.02);
    // Insert mode lasts for one insertion and then falls back to editing.
    EXPECT_EQ(graph->ToolMode(), MOT_GRAPH_VIEW_BASE::tool_edit);
    // Both bars follow once the click's events are handled: the point bar is back on Edit,
    // and the value bar shows the new point, which its edits now go to.
    const QString value = QString::asprintf("%4.2f", PointOf(3).y);
    run_events_until([&] { return edit->isChecked() && frame->ValueBar()->ValueEdit()->text() == value; }, 20000);
    EXPECT_TRUE(edit->isChecked());
    EXPECT_FALSE(insert->isChecked());
    EXPECT_EQ(frame->ValueBar()->ValueEdit()->text(), value);
    // Shows that the wait above could not have been met by the text left over from the second
    // keyframe.
    EXPECT_NE(value, "0.25");
}

TEST_F(GraphPane, KeysStepNudgeAndDeleteOnlyInnerKeyframes)
{
    MOT_GRAPH_VIEW_BASE* graph = Show(index_opacity, FourKeyframes());
    ASSERT_NE(graph, nullptr);
    graph->setFocus();
    // Stepping wraps at both ends: from keyframe 0 back to 3, then forward to 0 and on to 1. The
    // steps leave keyframe 1 current, and the nudges and the deletion below rely on that.
    struct CASE {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int point_after;
    } steps[] = {{Qt::Key_Backtab, Qt::ShiftModifier, 3}, {Qt::Key_Tab, {}, 0}, {Qt::Key_Tab, {}, 1}};
    for (const CASE& s : steps) {
        QTest::keyClick(graph, s.key, s.mods);
        EXPECT_EQ(document->GetCurrentPointIndex(), s.point_after) << s.key;
    }
    // Up adds a fifth of the opacity step; Left moves a hundredth earlier.
    QTest::keyClick(graph, Qt::Key_Up);
    EXPECT_NEAR(PointOf(1).y, 0.26, 1e-12);
    QTest::keyClick(graph, Qt::Key_Left);
    EXPECT_NEAR(PointOf(1).x, 0.29, 1e-12);
    bool enabled = false;
    bool checked = false;
    ASSERT_TRUE(graph->OnUpdatePaneCommand(id_graph_delete_points, enabled, checked));
    EXPECT_TRUE(enabled);
    QTest::keyClick(graph, Qt::Key_Delete);
    EXPECT_EQ(document->GetCurrentCurve()->Count(), 3);
    // The first keyframe stays, and the bar's button says so.
    document->SetCurrentPoint(0, nullptr, false);
    graph->OnUpdatePaneCommand(id_graph_delete_points, enabled, checked);
    EXPECT_FALSE(enabled);
    // The key goes straight to the pane and not through the button, so the pane itself must refuse
    // to delete the first keyframe.
    QTest::keyClick(graph, Qt::Key_Delete);
    EXPECT_EQ(document->GetCurrentCurve()->Count(), 3);
}

TEST_F(GraphPane, ToolbarStatesFollowTheCurrentPoint)
{
    MOT_GRAPH_VIEW_BASE* graph = Show(index_opacity, FourKeyframes());
    ASSERT_NE(graph, nullptr);
    // Both end keyframes refuse deletion and a change of their move state, while an inner one may
    // become a curve or a move. The first keyframe shows move as checked though disabled, because
    // it begins the curve with a moveto. Cut is off even for an inner keyframe that can be copied.
    struct CASE {
        int point;
        int id;
        bool enabled, checked;
    } cases[] = {
        {0, id_graph_edit_points, true, true},   {0, id_graph_insert_points, true, false},
        {0, id_graph_delete_points, false, false}, {0, id_graph_line, false, false},
        {0, id_graph_move, false, true},         {1, id_graph_line, true, true},
        {1, id_graph_curve, true, false},        {1, id_graph_move, true, false},
        {3, id_graph_move, false, false},        {3, id_graph_delete_points, false, false},
        {1, id_graph_cut, false, false},         {1, id_graph_copy, true, false},
        {1, id_graph_reset, true, false},
    };
    for (const CASE& c : cases) {
        document->SetCurrentPoint(c.point, nullptr, false);
        // Both flags start as the opposite of what is expected, so a command that leaves one of
        // them unwritten fails.
        bool enabled = !c.enabled;
        bool checked = !c.checked;
        ASSERT_TRUE(graph->OnUpdatePaneCommand(c.id, enabled, checked)) << c.id;
        EXPECT_EQ(enabled, c.enabled) << c.id << " at " << c.point;
        EXPECT_EQ(checked, c.checked) << c.id << " at " << c.point;
    }
    // The window's bar shows the same once the events of the change are handled, for the
    // first keyframe and for an inner one.
    QAction* remove = toolbar_action(*frame->PointBar(), id_graph_delete_points);
    for (int point : {1, 0}) {
        document->SetCurrentPoint(point, nullptr, false);
        run_events_until([&] { return remove->isEnabled() == (point == 1); }, 20000);
        EXPECT_EQ(remove->isEnabled(), point == 1) << point;
        EXPECT_TRUE(toolbar_action(*frame->PointBar(), id_graph_edit_points)->isChecked()) << point;
    }
}

TEST_F(GraphPane, AfterClearMotionEveryPaneIsEmpty)
{
    MOT_GRAPH_VIEW_BASE* graph = Show(index_opacity, FourKeyframes());
    ASSERT_NE(graph, nullptr);
    auto* form = dynamic_cast<MOT_FORM_VIEW*>(frame->Splitter()->Pane(MOT_SPLITTER::pane_form));
    auto* tree = dynamic_cast<MOT_PARAM_VIEW*>(frame->Splitter()->Pane(MOT_SPLITTER::pane_tree));
    ASSERT_NE(form, nullptr);
    ASSERT_NE(tree, nullptr);
    const auto checked_rows = [&] {
        int checked = 0;
        for (QTreeWidgetItemIterator it(tree->Tree()); *it; ++it)
            checked += (*it)->checkState(0) == Qt::Checked ? 1 : 0;
        return checked;
    };
    // Something must be checked and drawn beforehand, or the zero counts after the clearing would
    // prove nothing.
    ASSERT_GT(checked_rows(), 0);
    ASSERT_FALSE(graph->PixelPoints().empty());

    // The action bar's Clear motion, as the operator clicks it.
    Click(frame->ActionBar(), id_motion_clear);
    ASSERT_TRUE(run_events_until([&] { return document->GetObjectCount() == 0; }, 20000));
    // The document is empty before the panes have caught up, so the pending events get a turn
    // before the panes are read.
    run_event_pass();
    // The graph: no curve, and its picture one colour, the pane's background.
    EXPECT_TRUE(graph->PixelPoints().empty());
    // repaint paints at once, where update would wait for the event loop, so the back buffer read
    // next is current.
    graph->repaint();
    const QImage picture = graph->BackBuffer();
    ASSERT_FALSE(picture.isNull());
    const QRgb background = graph_colour(0x545454).rgb();
    int other = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            other += picture.pixel(x, y) != background ? 1 : 0;
    // Counting the differing pixels, not stopping at the first, lets a failure tell a stray mark
    // from a whole curve left behind.
    EXPECT_EQ(other, 0);
    // The form: no effect, kind or side, no conflict text, nothing to choose.
    EXPECT_EQ(form->EffectCombo()->currentIndex(), -1);
    EXPECT_EQ(form->ObjectCombo()->currentIndex(), -1);
    EXPECT_FALSE(form->SideButton(0)->isChecked());
    EXPECT_FALSE(form->SideButton(1)->isChecked());
    EXPECT_TRUE(form->ConflictLabel()->text().isEmpty());
    EXPECT_FALSE(form->ObjectCombo()->isEnabled());
    // The tree: no channel checked.
    EXPECT_EQ(checked_rows(), 0);

    // A new action brings the panes back with it.
    Click(frame->ActionBar(), id_motion_insert);
    ASSERT_TRUE(run_events_until([&] { return document->GetObjectCount() == 1; }, 20000));
    EXPECT_NE(form->ObjectCombo()->currentIndex(), -1);
    EXPECT_TRUE(form->ObjectCombo()->isEnabled());
}

TEST_F(GraphPane, ARotationCurvePastesIntoAnotherRotationButNotSkew)
{
    // The peak of 720 is two full turns, so the value must come through the clipboard without
    // being wrapped to a single turn.
    const std::vector<CURVE_POINT> turn = {graph_point(0, 0, curve_moveto), graph_point(0.5, 720, curve_lineto),
                                           graph_point(1, 90, curve_lineto)};
    MOT_GRAPH_VIEW_BASE* graph = Show(index_x_rotate, turn);
    ASSERT_NE(graph, nullptr);
    graph->setFocus();
    frame->RunCommand(id_graph_copy);

    graph = Show(index_y_rotate, {});
    ASSERT_NE(graph, nullptr);
    graph->setFocus();
    bool enabled = false;
    bool checked = false;
    graph->OnUpdatePaneCommand(id_graph_paste, enabled, checked);
    EXPECT_TRUE(enabled);
    frame->RunCommand(id_graph_paste);
    // Position 5 in the channel list is channel 6 of the document, the number used in the checks
    // that follow.
    ASSERT_EQ(document->GetCurrentChannel(), 6);
    EXPECT_TRUE(document->GetCurrentCurve()->IsEquivalent(make_curve(turn).get()));
    EXPECT_FALSE(document->IsChannelIgnored(6));
    // The graph's range has to reach the pasted peak.
    EXPECT_EQ(graph->RangeTop(), 720);

    graph = Show(index_skew, {});
    ASSERT_NE(graph, nullptr);
    graph->setFocus();
    // GetCurrentCurve gives the live curve, so a clone is kept; otherwise the comparison at the
    // end would set the curve against itself.
    KPTR<CURVE> before(static_cast<CURVE*>(document->GetCurrentCurve()->Clone()));
    // The flag still holds true from the rotation graph, so the pane must actually write false
    // here.
    graph->OnUpdatePaneCommand(id_graph_paste, enabled, checked);
    EXPECT_FALSE(enabled);
    // Called directly, past the disabled command, to show that the paste refuses the curve on its
    // own account.
    EXPECT_FALSE(graph->OnEditPaste());
    EXPECT_TRUE(document->GetCurrentCurve()->IsEquivalent(before.get()));
}

TEST_F(GraphPane, ADamagedCurveOnTheClipboardLeavesTheChannelAlone)
{
    MOT_GRAPH_VIEW_BASE* graph = Show(index_x_rotate, FourKeyframes());
    ASSERT_NE(graph, nullptr);
    KPTR<CURVE> before(static_cast<CURVE*>(document->GetCurrentCurve()->Clone()));
    // Comparisons with NaN are false, so a check that merely looks for values below or above a
    // limit would let it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // One block is malformed as a whole, the other is built like a curve but holds a value that is
    // not a number. The first gives its length explicitly because it contains zero bytes, at which
    // a plain C string would end.
    for (const QByteArray& block :
         {QByteArray("\x04\x00\x00\x00zzzz", 8),
          raw_curve_block({graph_point(0, 0, curve_moveto), graph_point(1, nan, curve_lineto)})}) {
        // The block is stored under the rotation kind, the one that fits this channel, so the
        // refusal must come from its contents.
        ASSERT_TRUE(put_curve_clip_block(curve_clip_rotate, block));
        EXPECT_FALSE(graph->OnEditPaste());
        EXPECT_TRUE(document->GetCurrentCurve()->IsEquivalent(before.get()));
    }
}

TEST_F(GraphPane, AZeroLengthSpanDrawsAndEditsNothing)
{
    MOT_GRAPH_VIEW_BASE* graph = Show(index_opacity, FourKeyframes());
    ASSERT_NE(graph, nullptr);
    // With start and end both at 0.5 the motion has no length, so a pixel can't be turned back
    // into a time: that would divide by zero.
    document->SetStart(0.5, nullptr);
    document->SetEnd(0.5, nullptr);
    graph->RebuildAndRedraw();
    ASSERT_FALSE(graph->Mapping().invertible);
    // grab paints the pane, which exercises the drawing code with the mapping that can't be
    // inverted.
    const QImage shot = graph->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    KPTR<CURVE> before(static_cast<CURVE*>(document->GetCurrentCurve()->Clone()));
    const QPoint at = PixelOf(1);
    QTest::mousePress(graph, Qt::LeftButton, {}, at);
    QTest::mouseMove(graph, at + QPoint(0, -30));
    QTest::mouseRelease(graph, Qt::LeftButton, {}, at + QPoint(0, -30));
    graph->setFocus();
    // The insert path is tried after the drag, since it also needs a time from the pointer. The
    // unchanged count below shows that no point was added.
    QTest::keyClick(graph, Qt::Key_Insert);
    QTest::mouseClick(graph, Qt::LeftButton, {}, at + QPoint(3, 3));
    // A division by the empty span would leave infinities or NaN in the curve, which the count
    // alone would not reveal.
    for (const CURVE_POINT& p : document->GetCurrentCurve()->Points()) {
        EXPECT_TRUE(std::isfinite(p.x));
        EXPECT_TRUE(std::isfinite(p.y));
    }
    EXPECT_EQ(document->GetCurrentCurve()->Count(), before->Count());
    EXPECT_DOUBLE_EQ(PointOf(1).y, before->GetPoint(1)->y);
}

TEST_F(GraphPane, ScreenshotShowsTheColoursWhereTheyBelong)
{
    MOT_GRAPH_VIEW_BASE* graph = Show(index_opacity, FourKeyframes());
    ASSERT_NE(graph, nullptr);
    // The current keyframe and the time are set before the grab, because they decide which pixels
    // carry the colours looked up below.
    document->SetCurrentPoint(1, nullptr, false);
    document->SetCurrentTime(0.9, nullptr);
    const QImage shot = graph->grab().toImage();
    const QString path =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../test-output/motion_graph.png"));
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_TRUE(shot.save(path));

    const QRect plot = graph->PlotRect();
    const QPoint current = PixelOf(1);
    // At time 0.9 the curve is at 0.5 + 0.3 / 0.4 * 0.5 = 0.875, so the cursor can be sampled near
    // mid-height, clear of the curve.
    const int cursor_x = graph->TimeToX(0.9);
    struct CASE {
        const char* what;
        QPoint at;
        uint32_t colour;
    } cases[] = {
        {"background", QPoint(plot.left() + 3, plot.top() + 3), 0x545454},
        {"current keyframe", current, 0x0000FF},
        {"another keyframe", PixelOf(2) + QPoint(1, 1), 0x00FFFF},
        {"time cursor", QPoint(cursor_x, plot.top() + plot.height() / 2 + 1), 0xFFEB8F},
        {"left axis", QPoint(plot.left(), plot.top() + plot.height() / 2 + 3), 0xBEBEBE},
        {"held value after the curve", QPoint(plot.left() + plot.width() - 2, PixelOf(3).y()), 0x00C8C8},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(magick_pixel(path, c.at.x(), c.at.y()), rgb_text(c.colour)) << c.what;

    // Ignored, the pane dims.
    document->SetChannelActive(10, false, nullptr);
    const QImage dimmed = graph->grab().toImage();
    const QString dim_path = QFileInfo(path).path() + QStringLiteral("/motion_graph_ignored.png");
    ASSERT_TRUE(dimmed.save(dim_path));
    // The same two pixels as in the full-colour picture are read again, so the background and the
    // current keyframe must both darken and not vanish.
    EXPECT_EQ(magick_pixel(dim_path, plot.left() + 3, plot.top() + 3), rgb_text(0x414141));
    EXPECT_EQ(magick_pixel(dim_path, current.x(), current.y()), rgb_text(0x000099));
}

TEST_F(GraphPane, AnXScaleGraphSaysWhenBlurDrivesIt)
{
    frame->SelectChannel(2);
    MOT_GRAPH_VIEW_BASE* graph = Graph();
    ASSERT_NE(graph, nullptr);
    ASSERT_EQ(graph->objectName(), "MOT_X_SCALE_GRAPH_VIEW");
    // The label depends on two channels: the scale's own channel 3 is switched off while channel
    // 12 is on.
    document->SetChannelActive(3, false, nullptr);
    document->SetChannelActive(12, true, nullptr);
    graph->RebuildAndRedraw();
    EXPECT_EQ(graph->Label()->Text(), "X Scale - Controlled by effect");
    document->SetChannelActive(3, true, nullptr);
    // Channel 12 is still on, so the scale's own channel takes precedence once active. The label
    // must follow the document's change without a rebuild by the test.
    EXPECT_EQ(graph->Label()->Text(), "X Scale");
}
} // namespace
