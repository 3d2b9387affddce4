// The motion window's object list in the real program, dragged with the mouse: an object
// dropped on another takes its place with the others in their order, a drag ended with
// Escape, dropped on itself or released before a target moves nothing; the order saved
// is the order a Python reader of the .mot file finds. A drag held past the list's bottom or
// top scrolls it a stretch a tick, the timing view alongside, until the cursor is back
// inside or the list is at its end. The labels name the layer an object moves as resolved
// on its channel's graphic.
#include "motion_window_fixture.h"

#include "motion/motion_obj.h"
#include "motion/spline_motion_desc.h"
#include "motionedit/window/mot_select_listview.h"
#include "editviews/browsers/list_autoscroll.h"
#include "motionedit/window/mot_timing_view.h"
#include "support/language_support.h"

#include <QScrollBar>

#include <QProcess>
#include <vector>

namespace
{
class MotionObjectList : public MotionWindow {
protected:
    // Five objects told apart by their start times, 0.0 .. 0.4, the first one current.
    void FiveObjects(MOTION_DOC& motion)
    {
        while (motion.GetObjectCount() < 5)
            motion.AppendObject(nullptr);
        for (int i = 0; i < 5; ++i)
            motion.GetMotionObj(i)->GetMotion()->timing.start = i / 10.0;
        motion.SelectObject(0, nullptr, false);
    }
    static std::vector<int> Order(const MOTION_DOC& motion)
    {
        std::vector<int> order;
        for (int i = 0; i < motion.GetObjectCount(); ++i)
            order.push_back(int(std::lround(motion.GetMotionObj(i)->GetMotion()->timing.start * 10)) + 1);
        return order;
    }
    // A press on one row, a drag through the rows between and a release on another (or an
    // Escape before the release).
    static void Drag(MOT_SELECT_LISTVIEW& list, int from, int to, bool escape)
    {
        const QPoint start = list.ItemRect(from).center();
        QTest::mousePress(&list, Qt::LeftButton, {}, start);
        const int step = to < from ? -1 : 1;
        QTest::mouseMove(&list, start + QPoint(0, step * 12));
        for (int item = from; item != to + step; item += step)
            QTest::mouseMove(&list, list.ItemRect(item).center() + QPoint(0, step * 4));
        if (escape)
            QTest::keyClick(&list, Qt::Key_Escape);
        QTest::mouseRelease(&list, Qt::LeftButton, {}, list.ItemRect(to).center() + QPoint(0, step * 4));
    }
};

TEST_F(MotionObjectList, ADroppedObjectTakesTheTargetsPlace)
{
    MOT_CHILD_FRM* window = StartWithTheSample();
    ASSERT_NE(window, nullptr);
    window->resize(1200, 520);
    run_event_pass();
    auto* list = dynamic_cast<MOT_SELECT_LISTVIEW*>(window->Splitter()->Pane(MOT_SPLITTER::pane_list));
    ASSERT_NE(list, nullptr);
    MOTION_DOC* motion = window->MotionDocument();
    struct CASE {
        const char* name;
        int from, to;
        bool escape;
        std::vector<int> order;
    } cases[] = {
        {"third onto first", 2, 0, false, {3, 1, 2, 4, 5}},
        {"first onto fourth", 0, 3, false, {2, 3, 4, 1, 5}},
        {"ended with Escape", 2, 0, true, {1, 2, 3, 4, 5}},
        {"onto itself", 1, 1, false, {1, 2, 3, 4, 5}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        FiveObjects(*motion);
        ASSERT_EQ(list->ItemCount(), 5);
        Drag(*list, c.from, c.to, c.escape);
        EXPECT_FALSE(list->IsDragging());
        EXPECT_EQ(Order(*motion), c.order);
        if (c.order.front() != 1 || c.from != c.to)
            EXPECT_EQ(motion->GetCurrentObjectIndex(), c.escape || c.from == c.to ? c.from : c.to);
    }

    // Saved, the file holds the new order.
    FiveObjects(*motion);
    Drag(*list, 2, 0, false);
    const QString path = qEnvironmentVariable("TMPDIR") + QStringLiteral("/reordered.mot");
    ASSERT_EQ(motion->SaveNative(path, true, false), 1);
    MOTION_DOC read;
    ASSERT_EQ(read.ReadFile(path), 1);
    EXPECT_EQ(Order(read), std::vector<int>({3, 1, 2, 4, 5}));
}

// Twelve objects, more than the list shows: a drag held below it scrolls it a stretch a
// tick to its end, the last object the target; one held above scrolls back to the first.
TEST_F(MotionObjectList, ADragHeldPastAnEdgeScrollsTheListAndTheTimingView)
{
    MOT_CHILD_FRM* window = StartWithTheSample();
    ASSERT_NE(window, nullptr);
    window->resize(1200, 520);
    run_event_pass();
    auto* list = dynamic_cast<MOT_SELECT_LISTVIEW*>(window->Splitter()->Pane(MOT_SPLITTER::pane_list));
    auto* timing = dynamic_cast<MOT_TIMING_VIEW*>(window->Splitter()->Pane(MOT_SPLITTER::pane_timing));
    ASSERT_NE(list, nullptr);
    ASSERT_NE(timing, nullptr);
    MOTION_DOC* motion = window->MotionDocument();
    while (motion->GetObjectCount() < 12)
        motion->AppendObject(nullptr);
    for (int i = 0; i < 12; ++i)
        motion->GetMotionObj(i)->GetMotion()->timing.start = i / 100.0;
    motion->SelectObject(0, nullptr, false);
    list->ScrollTo(0);
    ASSERT_EQ(list->ItemCount(), 12);
    ASSERT_LT(list->height(), 12 * motion_row_height) << "the list shows every row: nothing to scroll";
    const int last_top = list->ScrollBar()->maximum();
    ASSERT_GT(last_top, 0);
    const auto order = [&] {
        std::vector<int> found;
        for (int i = 0; i < motion->GetObjectCount(); ++i)
            found.push_back(int(std::lround(motion->GetMotionObj(i)->GetMotion()->timing.start * 100)));
        return found;
    };
    // Ticks as the timer gives them, until the scroller stops (bounded: a list that never
    // reaches its end fails here).
    const auto tick_until_stopped = [&] {
        for (int tick = 0; tick < 1000 && list->IsAutoScrolling(); ++tick)
            list->AutoScroller()->Tick();
        return !list->IsAutoScrolling();
    };

    // Down: the second object dragged below the bottom edge.
    const QPoint start = list->ItemRect(1).center();
    QTest::mousePress(list, Qt::LeftButton, {}, start);
    QTest::mouseMove(list, start + QPoint(0, 12));
    ASSERT_TRUE(list->IsDragging());
    EXPECT_FALSE(list->IsAutoScrolling());
    QTest::mouseMove(list, QPoint(start.x(), list->height() + 30));
    ASSERT_TRUE(list->IsAutoScrolling());
    EXPECT_GE(list->ScrollPosition(), 31) << "scrolled by the distance past the edge";
    EXPECT_EQ(timing->ScrollPosition(), list->ScrollPosition());
    ASSERT_TRUE(tick_until_stopped());
    EXPECT_EQ(list->ScrollPosition(), last_top);
    EXPECT_EQ(timing->ScrollPosition(), last_top);
    EXPECT_EQ(list->DropTarget(), 11);
    // The rows are drawn where the list now is: the timing view's bar of the last object
    // lies level with its row in the list.
    EXPECT_EQ(timing->FindRegion(TIMING_REGION::row, 11)->rect.top(), list->ItemRect(11).top());
    QTest::mouseRelease(list, Qt::LeftButton, {}, QPoint(start.x(), list->height() + 30));
    EXPECT_FALSE(list->IsDragging());
    EXPECT_EQ(order(), std::vector<int>({0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 1}));
    EXPECT_EQ(motion->GetCurrentObjectIndex(), 11);

    // Back inside before the end: the next tick stops the scroller and moves nothing.
    list->ScrollTo(last_top);
    const QPoint low = list->ItemRect(10).center();
    QTest::mousePress(list, Qt::LeftButton, {}, low);
    QTest::mouseMove(list, low - QPoint(0, 12));
    QTest::mouseMove(list, QPoint(low.x(), -4));
    ASSERT_TRUE(list->IsAutoScrolling());
    const int target = list->DropTarget();
    // The timer may tick between these moves (more scrolling, never a stop while the
    // cursor is above): only a tick that reads the cursor inside stops the scroller.
    QTest::mouseMove(list, QPoint(low.x(), 40));
    EXPECT_EQ(list->DropTarget(), target) << "an ordinary move leaves the ticks to act";
    const int scrolled = list->ScrollPosition();
    EXPECT_LT(scrolled, last_top);
    ASSERT_TRUE(tick_until_stopped());
    EXPECT_EQ(list->ScrollPosition(), scrolled);

    // Up to the top, then Escape: scrolled, nothing moved.
    QTest::mouseMove(list, QPoint(low.x(), -20));
    ASSERT_TRUE(tick_until_stopped());
    EXPECT_EQ(list->ScrollPosition(), 0);
    EXPECT_EQ(timing->ScrollPosition(), 0);
    EXPECT_EQ(list->DropTarget(), 0);
    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_FALSE(list->IsDragging());
    EXPECT_EQ(list->AutoScroller(), nullptr);
    QTest::mouseRelease(list, Qt::LeftButton, {}, QPoint(low.x(), -20));
    EXPECT_EQ(order(), std::vector<int>({0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 1}));
}

TEST_F(MotionObjectList, LabelsNameTheLayersAsTheirChannelsGraphicHasThem)
{
    ASSERT_TRUE(Start({}));
    ASSERT_TRUE(WaitUntilSettled());
    // Two layers named "Title one" and "Title two" on program.
    ASSERT_TRUE(ktest::run_text(QStringLiteral(
                    "view_show program\n"
                    "rectangle box=(fbox 10 -10 -100 100) layer_name=\"Title one\"\n"
                    "rectangle box=(fbox 20 -20 -100 100) layer_name=\"Title two\"\n"))
                    .error.isEmpty());
    struct CASE {
        const char* name;
        LAYER_DESC layer;
        int outgoing;
        QString label;
    } cases[] = {
        {"layer 12 on program", LAYER_DESC(12), 1, "Screenmove Layer(12) Pgm"},
        {"a pattern two layers match", LAYER_DESC(QStringLiteral("Title*")), 1, "Screenmove Layer(*..) Pgm"},
        {"a name no layer has", LAYER_DESC(QStringLiteral("Nothing")), 1, "Screenmove Layer(?" "?) Pgm"},
        {"layer 0 on preview", LAYER_DESC(0), 0, "Screenmove Layer\n(All Remaining) Prv"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        LAYER_MOTION_OBJ object;
        object.first_layer = c.layer;
        object.last_layer = c.layer;
        object.outgoing = c.outgoing;
        EXPECT_EQ(motion_object_label(object), c.label);
    }
}
} // namespace
