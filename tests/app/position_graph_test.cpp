// The X-position graph's mode drop-down and start value in the real program, run inside
// this process: the mode picked from the drop-down's list with the mouse reaches the
// channel; "Absolute to Home" brings the start value's edit and spin, another mode takes
// them away, switching the channel off hides them; a typed value is stored as typed, the
// limits apply when the value is shown; a list closed without a choice keeps the mode.
#include "motion/motion_doc.h"
#include "motion/motion_param.h"
#include "motionedit/forms/form_spin.h"
#include "motionedit/graphs/mot_graph_view.h"
#include "motionedit/window/mot_toolbars.h"
#include "shell/controls/list_controls.h"
#include "motion_window_fixture.h"

#include <QApplication>
#include <QFocusEvent>
#include <QMouseEvent>

namespace
{
class PositionGraph : public ShownMotionWindow {
protected:
    enum : int { row_x_position = 0, param_x_position = 1 };

    void SetUp() override
    {
        ShowTheSample(1300, 520);
        if (HasFatalFailure())
            return;
        document->SelectObject(1, nullptr, false);
        document->SetChannelActive(param_x_position, true, nullptr);
        frame->SelectChannel(row_x_position);
        frame->Splitter()->setSizes({100, 100, 100, 700, 200});
        QCoreApplication::processEvents();
        graph = dynamic_cast<MOT_POSITION_GRPH_VW*>(frame->GetGraphPane());
        ASSERT_NE(graph, nullptr);
        Paint();
    }

    void Paint() { graph->grab(); }

    const POSN_MOTION_PARAM* Param() const
    {
        return dynamic_cast<const POSN_MOTION_PARAM*>(document->GetParam(param_x_position, -1));
    }

    static void Mouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButton button,
                      Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, QPointF(at), QPointF(target->mapToGlobal(at)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }

    // The drop-down opened with a click on its box; its list.
    DROPDOWN_LIST* OpenPicker()
    {
        Paint();
        const QPoint box = graph->Picker()->Box().center();
        EXPECT_FALSE(graph->Picker()->Box().isEmpty());
        QTest::mouseClick(graph, Qt::LeftButton, {}, box);
        EXPECT_TRUE(graph->Picker()->ListOpen());
        return graph->Picker()->List();
    }

    // The mode picked from the list by pressing and releasing on its row (the row found
    // again after the press, which may scroll the list).
    void PickMode(int mode)
    {
        DROPDOWN_LIST* list = OpenPicker();
        ASSERT_NE(list, nullptr);
        QListWidgetItem* row = nullptr;
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->data(Qt::UserRole).toInt() == mode)
                row = list->item(i);
        ASSERT_NE(row, nullptr) << mode;
        list->scrollToItem(row, QAbstractItemView::PositionAtCenter);
        QWidget* viewport = list->viewport();
        Mouse(viewport, QEvent::MouseButtonPress, list->visualItemRect(row).center(), Qt::LeftButton, Qt::LeftButton);
        const QPoint at = list->visualItemRect(row).center();
        ASSERT_EQ(list->itemAt(at), row);
        Mouse(viewport, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
        Mouse(viewport, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        EXPECT_FALSE(graph->Picker()->ListOpen());
        Paint();
    }

    QStringList Captions() const
    {
        QStringList texts;
        for (const auto& caption : graph->DrawnCaptions())
            texts << caption.first;
        return texts;
    }

    MOT_POSITION_GRPH_VW* graph = nullptr;
};

TEST_F(PositionGraph, ModesPickedFromTheDropDownReachTheChannel)
{
    struct CASE {
        int mode;
        bool value_controls;
        QStringList captions;
    } cases[] = {
        {2, false, {"Left", "Center", "Right"}},
        {7, true, {"Home"}},
        {8, false, {"Abs Lf", "Center", "Abs Rt"}},
        {1, false, {"Right", "Home"}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.mode);
        document->SetModifiedFlag(false);
        PickMode(c.mode);
        EXPECT_EQ(Param()->GetPreset(), c.mode);
        EXPECT_EQ(graph->Picker()->Selection(), c.mode);
        EXPECT_TRUE(document->IsModified()) << "a mode change is saved with the motion";
        EXPECT_EQ(graph->ValueEdit() != nullptr, c.value_controls);
        if (graph->ValueEdit())
            EXPECT_TRUE(graph->ValueEdit()->isVisible());
        for (const QString& caption : c.captions)
            EXPECT_TRUE(Captions().contains(caption)) << caption.toStdString() << " in "
                                                      << Captions().join(u'|').toStdString();
    }

    // Closed without a choice: the mode stays.
    DROPDOWN_LIST* list = OpenPicker();
    ASSERT_NE(list, nullptr);
    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_FALSE(graph->Picker()->ListOpen());
    EXPECT_EQ(Param()->GetPreset(), 1);
}

TEST_F(PositionGraph, TheStartValueIsStoredAsTypedAndLimitedWhenShown)
{
    PickMode(7);
    QLineEdit* edit = graph->ValueEdit();
    ASSERT_NE(edit, nullptr);
    TypeInto(edit, QStringLiteral("12"));
    EXPECT_DOUBLE_EQ(Param()->start_ref.value, 12.0);
    EXPECT_EQ(Param()->GetPreset(), 7);

    // A step shows the value within the limits and stores what it shows.
    QTest::mouseClick(graph->ValueSpin()->DownButton(), Qt::LeftButton);
    EXPECT_EQ(edit->text(), "10.00");
    EXPECT_DOUBLE_EQ(Param()->start_ref.value, 10.0);
    QTest::mouseClick(graph->ValueSpin()->DownButton(), Qt::LeftButton);
    EXPECT_EQ(edit->text(), "9.90");
    EXPECT_DOUBLE_EQ(Param()->start_ref.value, 9.9);

    // A text that is not a number is not stored and goes when the edit loses the focus.
    TypeInto(edit, QStringLiteral("-"));
    EXPECT_DOUBLE_EQ(Param()->start_ref.value, 9.9);
    // The focus leaving the edit, as the window system tells it (an offscreen window need
    // not be active for setFocus to send it).
    QFocusEvent leaving(QEvent::FocusOut, Qt::MouseFocusReason);
    QApplication::sendEvent(edit, &leaving);
    EXPECT_EQ(edit->text(), "9.90");

    // Just below zero is zero when shown.
    TypeInto(edit, QStringLiteral("-0.005"));
    EXPECT_DOUBLE_EQ(Param()->start_ref.value, -0.005);
    EXPECT_EQ(graph->ClampValue(-0.005), 0.0);

    // Switched off, the controls hide; another mode removes them.
    document->SetChannelActive(param_x_position, false, nullptr);
    Paint();
    ASSERT_NE(graph->ValueEdit(), nullptr);
    EXPECT_FALSE(graph->ValueEdit()->isVisible());
    document->SetChannelActive(param_x_position, true, nullptr);
    PickMode(0);
    EXPECT_EQ(graph->ValueEdit(), nullptr);
    EXPECT_EQ(graph->ValueSpin(), nullptr);
}
} // namespace
