// The drag auto-scroller on a real list in icon mode: where a point lies against the
// viewport's edges decides whether it starts, how far it scrolls and what each step says;
// a tick hands the window the cursor in the viewport's coordinates.
#include "editviews/browsers/list_autoscroll.h"

#include <QApplication>
#include <QListWidget>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>
#include <vector>

namespace
{
// A list of 60 icons, 40 pixels a row, 160 pixels of viewport: it can scroll both ways.
class ListAutoscroll : public ::testing::Test {
protected:
    void SetUp() override
    {
        list.setViewMode(QListView::ListMode);
        list.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        list.setUniformItemSizes(true);
        for (int i = 0; i < 60; ++i) {
            auto* item = new QListWidgetItem(QStringLiteral("layer %1").arg(i + 1), &list);
            item->setSizeHint(QSize(100, 40));
        }
        list.resize(200, 160 + 2 * list.frameWidth());
        list.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
        ASSERT_GT(Bar()->maximum(), 400);
    }
    QScrollBar* Bar() { return list.verticalScrollBar(); }
    int Bottom() { return list.viewport()->height(); }

    QListWidget list;
};

TEST_F(ListAutoscroll, StartsOnlyBeyondAnEdgeAndScrollsByTheDistance)
{
    struct CASE {
        const char* what;
        int start_value;
        int y;                 // the point's y, from the top or from Bottom()
        bool from_bottom;
        bool starts;
        int moved;
    };
    const std::vector<CASE> cases = {
        {"inside near the top", 100, 0, false, false, 0},
        {"inside near the bottom", 100, -1, true, false, 0},
        {"above by 7", 100, -7, false, true, -7},
        {"below by 12", 100, 11, true, true, 12},
        {"above at the top already", 0, -5, false, true, 0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        LIST_AUTOSCROLL scroller(&list, nullptr);
        Bar()->setValue(c.start_value);
        const int y = c.from_bottom ? Bottom() + c.y : c.y;
        EXPECT_EQ(scroller.Start(QPoint(10, y)), c.starts);
        EXPECT_EQ(scroller.IsRunning(), c.starts);
        EXPECT_EQ(Bar()->value(), c.start_value + c.moved);
    }
}

TEST_F(ListAutoscroll, StepsSayWhereTheCursorIs)
{
    struct CASE {
        const char* what;
        int start_value;   // -1: the bottom end
        int y;             // in viewport coordinates; 1000 stands for 3 below the bottom
        int result;
        int moved;
    };
    const std::vector<CASE> cases = {
        {"inside", 50, 40, LIST_AUTOSCROLL::step_inside, 0},
        {"above, room to scroll", 50, -9, LIST_AUTOSCROLL::step_scrolled, -9},
        {"above at the top", 0, -9, LIST_AUTOSCROLL::step_at_top, 0},
        {"below, room to scroll", 50, 1000, LIST_AUTOSCROLL::step_scrolled, 3},
        {"below at the bottom", -1, 1000, LIST_AUTOSCROLL::step_at_bottom, 0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        LIST_AUTOSCROLL scroller(&list, nullptr);
        const int start = c.start_value < 0 ? Bar()->maximum() : c.start_value;
        Bar()->setValue(start);
        const int y = c.y == 1000 ? Bottom() + 2 : c.y;
        EXPECT_EQ(scroller.Step(QPoint(10, y)), c.result);
        EXPECT_EQ(Bar()->value(), start + c.moved);
    }
}

TEST_F(ListAutoscroll, ATickHandsTheCursorInViewportCoordinatesAndStopEndsTheTimer)
{
    std::vector<QPoint> ticks;
    const QPoint cursor = list.viewport()->mapToGlobal(QPoint(30, Bottom() + 20));
    LIST_AUTOSCROLL scroller(&list, [&](QPoint p) { ticks.push_back(p); }, [&] { return cursor; });
    ASSERT_TRUE(scroller.Start(QPoint(30, Bottom() + 20)));
    scroller.Tick();
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_EQ(ticks[0], QPoint(30, Bottom() + 20));
    scroller.Stop();
    EXPECT_FALSE(scroller.IsRunning());
    // Back inside: Start stops a running scroller.
    ASSERT_TRUE(scroller.Start(QPoint(30, -4)));
    EXPECT_FALSE(scroller.Start(QPoint(30, 10)));
    EXPECT_FALSE(scroller.IsRunning());
}

// The window may go while the scroller lives (a drag ended by closing it).
TEST_F(ListAutoscroll, AListThatIsGoneIsNeverTouched)
{
    auto* doomed = new QListWidget;
    int ticks = 0;
    LIST_AUTOSCROLL scroller(doomed, [&](QPoint) { ++ticks; }, [] { return QPoint(0, 0); });
    delete doomed;
    EXPECT_FALSE(scroller.Start(QPoint(0, -3)));
    EXPECT_EQ(scroller.Step(QPoint(0, -3)), LIST_AUTOSCROLL::step_inside);
    scroller.Tick();
    EXPECT_EQ(ticks, 0);
}
} // namespace
