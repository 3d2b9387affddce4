// The value bar of the motion window on its own, typed into with real keys: the values it
// shows are clamped to the range the graph pane gives (never a negative zero), "-" goes
// in only when the range reaches below zero, and only what the operator types or steps
// reaches the graph pane, never a value the bar is told to show.
#include "motionedit/forms/form_spin.h"
#include "motionedit/window/mot_toolbars.h"
#include "shell/controls/num_edit.h"

#include <QTest>
#include <gtest/gtest.h>
#include <vector>

namespace
{
TEST(MotionValueBar, ShowsValuesClampedToItsRange)
{
    struct CASE {
        const char* name;
        int lower, upper;
        double value;
        QString shown;
    } cases[] = {
        {"a negative zero", -100, 100, -0.004, "0.00"},
        {"above the range", 0, 100, 250.0, "100.00"},
        {"below the range", -5, 5, -9.5, "-5.00"},
        {"inside", -100, 100, 12.345, "12.35"},
    };
    MOT_VALUE_TOOLBAR bar;
    for (const CASE& c : cases) {
        bar.SetRange(c.lower, c.upper, 0.5);
        bar.ShowValue(c.value);
        EXPECT_EQ(bar.ValueEdit()->text(), c.shown) << c.name;
    }
}

TEST(MotionValueBar, TakesAMinusOnlyWhenTheRangeGoesBelowZero)
{
    struct CASE {
        int lower, upper;
        QString typed;
    } cases[] = {{-100, 100, "-"}, {0, 100, ""}};
    MOT_VALUE_TOOLBAR bar;
    for (const CASE& c : cases) {
        bar.SetRange(c.lower, c.upper, 0.5);
        bar.ValueEdit()->clear();
        QTest::keyClick(bar.ValueEdit(), Qt::Key_Minus);
        EXPECT_EQ(bar.ValueEdit()->text(), c.typed) << c.lower;
    }
}

TEST(MotionValueBar, HandsOnlyTheOperatorsValuesToTheGraph)
{
    MOT_VALUE_TOOLBAR bar;
    bar.SetRange(0, 100, 0.5);
    std::vector<double> handed;
    bar.SetValueSink([&handed](double value) { handed.push_back(value); });
    bar.ShowValue(3.14159); // a point the graph selected
    EXPECT_TRUE(handed.empty());
    bar.ValueEdit()->clear();
    QTest::keyClicks(bar.ValueEdit(), "250");
    EXPECT_EQ(handed.back(), 100.0);
    QTest::mouseClick(bar.ValueSpin()->DownButton(), Qt::LeftButton);
    EXPECT_EQ(handed.back(), 99.5);
    EXPECT_EQ(bar.ValueEdit()->text(), "99.50");
}
} // namespace
