// The motion window's timing view in the real program, run inside this process, the bars
// dragged with the mouse: a start handle stops just before the end, a bar keeps its length
// inside the motion, bars Ctrl-clicked together move together and stop together, and a
// Ctrl-click after a press off the time regions selects nothing; the relation row of a word
// motion: its buttons act only when released on them, the knob follows a drag, and the
// Pause and Sync pictures switch their flags.
#include "motion_window_fixture.h"

#include "core/int_string.h"
#include "motion/motion_obj.h"
#include "motion/motion_timing.h"
#include "motion/spline_motion_desc.h"
#include "motionedit/window/mot_timing_view.h"

#include <cmath>

namespace
{
class TimingView : public MotionWindow {
protected:
    void SetUp() override
    {
        window = StartWithTheSample();
        ASSERT_NE(window, nullptr);
        window->resize(1400, 520);
        run_event_pass();
        view = dynamic_cast<MOT_TIMING_VIEW*>(window->Splitter()->Pane(MOT_SPLITTER::pane_timing));
        ASSERT_NE(view, nullptr);
        ASSERT_GT(view->width(), 200);
        motion = window->MotionDocument();
    }
    void Times(int object, double start, double end)
    {
        motion->GetTiming(object)->start = start;
        motion->GetTiming(object)->end = end;
        motion->UpdateViews(hint_motion_reloaded, nullptr, false);
    }
    // Press on a region's middle, move by dx in steps and release there.
    void Drag(int kind, int object, int dx, Qt::KeyboardModifiers modifiers = {})
    {
        const TIMING_REGION* region = view->FindRegion(kind, object);
        ASSERT_NE(region, nullptr) << kind << " " << object;
        const QPoint start = region->rect.center();
        QTest::mousePress(view, Qt::LeftButton, modifiers, start);
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(view, start + QPoint(dx * step / 4, 0));
        QTest::mouseRelease(view, Qt::LeftButton, modifiers, start + QPoint(dx, 0));
    }
    void Click(int kind, int object, Qt::KeyboardModifiers modifiers = {})
    {
        const TIMING_REGION* region = view->FindRegion(kind, object);
        ASSERT_NE(region, nullptr);
        QTest::mouseClick(view, Qt::LeftButton, modifiers, region->rect.center());
    }

    MOT_CHILD_FRM* window = nullptr;
    MOT_TIMING_VIEW* view = nullptr;
    MOTION_DOC* motion = nullptr;
};

TEST_F(TimingView, HandlesAndBarsStayInsideTheMotion)
{
    struct CASE {
        const char* name;
        int kind;
        double start, end;
        int dx;
        double start_after, end_after;
    } cases[] = {
        {"start handle past the end", TIMING_REGION::in_handle, 0.2, 0.6, 4000, 0.6 - 0.0001, 0.6},
        {"end handle before the start", TIMING_REGION::out_handle, 0.2, 0.6, -4000, 0.2, 0.2 + 0.0001},
        {"bar far right", TIMING_REGION::bar, 0.2, 0.5, 4000, 0.7, 1.0},
        {"bar far left", TIMING_REGION::bar, 0.4, 0.7, -4000, 0.0, 0.3},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        Times(1, c.start, c.end);
        Drag(c.kind, 1, c.dx);
        EXPECT_NEAR(motion->GetStart(1), c.start_after, 1e-9);
        EXPECT_NEAR(motion->GetEnd(1), c.end_after, 1e-9);
        EXPECT_EQ(motion->GetCurrentObjectIndex(), 1);
    }
}

TEST_F(TimingView, CtrlClickedBarsMoveAndStopTogether)
{
    Times(0, 0.1, 0.3);
    Times(1, 0.5, 0.8);
    Click(TIMING_REGION::bar, 0);
    // The Ctrl-press on the second bar selects both; its drag carries the first along until
    // the second ends at the motion's end, and no further.
    Drag(TIMING_REGION::bar, 1, 4000, Qt::ControlModifier);
    EXPECT_EQ(view->SelectionCount(), 2);
    EXPECT_NEAR(motion->GetStart(1), 0.7, 1e-9);
    EXPECT_NEAR(motion->GetEnd(1), 1.0, 1e-9);
    EXPECT_NEAR(motion->GetStart(0), 0.3, 1e-9);
    EXPECT_NEAR(motion->GetEnd(0), 0.5, 1e-9);
    // A plain click on a row of an object not selected empties the selection.
    Click(TIMING_REGION::row, 2);
    EXPECT_EQ(view->SelectionCount(), 0);
}

TEST_F(TimingView, ACtrlClickAfterAPressOffTheTimesSelectsNothing)
{
    Times(0, 0.1, 0.3);
    Times(1, 0.5, 0.8);
    // A press on the row away from the bar, then Ctrl on a bar: the press before was on no
    // time region, so neither is selected, and a drag moves the bar alone.
    Click(TIMING_REGION::row, 0);
    Drag(TIMING_REGION::bar, 1, -40, Qt::ControlModifier);
    EXPECT_EQ(view->SelectionCount(), 0);
    EXPECT_LT(motion->GetStart(1), 0.5);
    EXPECT_DOUBLE_EQ(motion->GetStart(0), 0.1);
    EXPECT_DOUBLE_EQ(motion->GetEnd(0), 0.3);
}

TEST_F(TimingView, TheRelationRowAndFlagsFollowTheMouse)
{
    // The second object made a word motion: its units move one after another, so it has
    // a relation row and a Sync flag.
    motion->SelectObject(1, nullptr, false);
    auto* copy = static_cast<SPLINE_MOTION_DESC*>(motion->GetCurrentObject()->GetMotion()->Clone());
    motion->ReplaceCurrentObject(new WORD_MOTION_OBJ(LAYER_DESC(INT_STRING(1, QString(), INT_STRING::kind_number)),
                                                     QString(), 0, copy));
    run_event_pass();
    view->update();
    run_event_pass();
    ASSERT_NE(view->FindRegion(TIMING_REGION::simultaneous, 1), nullptr);
    motion->SetOverlap(0.3, nullptr);

    // Pressed on "Simultaneous" and released away from it: nothing; released on it: 1.0.
    const QRect simultaneous = view->FindRegion(TIMING_REGION::simultaneous, 1)->rect;
    QTest::mousePress(view, Qt::LeftButton, {}, simultaneous.center());
    QTest::mouseMove(view, simultaneous.center() + QPoint(120, 0));
    QTest::mouseRelease(view, Qt::LeftButton, {}, simultaneous.center() + QPoint(120, 0));
    EXPECT_DOUBLE_EQ(motion->GetOverlap(1), 0.3);
    Click(TIMING_REGION::simultaneous, 1);
    EXPECT_DOUBLE_EQ(motion->GetOverlap(1), 1.0);
    Click(TIMING_REGION::sequential, 1);
    EXPECT_DOUBLE_EQ(motion->GetOverlap(1), 0.0);

    // The knob dragged from a half overlap (on the track, clear of the buttons the ends
    // and the middle put it over) far left gives all at once, far right the largest gap.
    for (const auto& [dx, overlap] : {std::pair{-4000, 1.0}, std::pair{4000, -5.0}}) {
        motion->SetOverlap(0.5, nullptr);
        view->repaint();
        Drag(TIMING_REGION::knob, 1, dx);
        EXPECT_DOUBLE_EQ(motion->GetOverlap(1), overlap) << dx;
    }

    // Each picture switches its flag at every click.
    struct FLAG {
        int kind;
        std::function<bool()> on;
    } flags[] = {{TIMING_REGION::pause_flag, [&] { return motion->GetHoldBeforeMoving(1) != 0; }},
                 {TIMING_REGION::sync_flag, [&] { return motion->IsLinked(1) != 0; }}};
    for (const FLAG& flag : flags) {
        SCOPED_TRACE(flag.kind);
        const bool before = flag.on();
        Click(flag.kind, 1);
        EXPECT_NE(flag.on(), before);
        Click(flag.kind, 1);
        EXPECT_EQ(flag.on(), before);
    }
}

TEST_F(TimingView, APaneNarrowerThanItsMarginsEditsNothing)
{
    Times(1, 0.2, 0.6);
    QList<int> sizes = window->Splitter()->sizes();
    sizes[MOT_SPLITTER::pane_graph] += sizes[MOT_SPLITTER::pane_timing] - 20;
    sizes[MOT_SPLITTER::pane_timing] = 20;
    window->Splitter()->setSizes(sizes);
    run_event_pass();
    ASSERT_LT(view->width(), 2 * 18 + 1);
    const QPoint point(view->width() / 2, 5);
    QTest::mousePress(view, Qt::LeftButton, {}, point);
    QTest::mouseMove(view, point + QPoint(3, 0));
    QTest::mouseRelease(view, Qt::LeftButton, {}, point + QPoint(3, 0));
    EXPECT_DOUBLE_EQ(motion->GetStart(1), 0.2);
    EXPECT_DOUBLE_EQ(motion->GetEnd(1), 0.6);
    for (int i = 0; i < motion->GetObjectCount(); ++i) {
        EXPECT_TRUE(std::isfinite(motion->GetStart(i)));
        EXPECT_TRUE(std::isfinite(motion->GetEnd(i)));
    }
}
} // namespace
