// The parameter form of the motion window in the real program, run inside this process:
// the form in the window's splitter as the operator uses it: percentages typed with the
// keyboard (250 stores 100 %, a minus sign is refused), the end-mode drop-downs chosen with
// the arrow keys (Offset Right, the program side's Left to Home), the Ease buttons clicked
// and their menu driven with the keys (Ignore disables the channel's controls and marks the
// motion modified, an easing enables them again), the spin buttons, and a curve of no easing
// class that checks nothing and keeps its curve.
#include "geometry/curve.h"
#include "motion/easing_curve.h"
#include "motion/motion_doc.h"
#include "motion/motion_param.h"
#include "motionedit/forms/form_spin.h"
#include "motionedit/forms/mot_param_form_view.h"
#include "motionedit/graphs/mot_param_view.h"
#include "shell/controls/num_edit.h"
#include "../motionedit/motion_curve_points.h"
#include "motion_window_fixture.h"

#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidgetItem>

namespace
{
class ParamForm : public ShownMotionWindow {
protected:
    void SetUp() override
    {
        ShowTheSample(1300, 560);
        if (HasFatalFailure())
            return;
        // The window's layout has no place of its own for this form: it takes the object
        // form's place, made by its class name as the splitter makes every pane.
        form = qobject_cast<MOT_PARAM_FORM_VIEW*>(
            frame->Splitter()->ReplaceView(MOT_SPLITTER::pane_form, QStringLiteral("MOT_PARAM_FORM_VIEW"), document));
        ASSERT_NE(form, nullptr);
        previous_tracker = set_ease_menu_tracker([this](QMenu& menu, const QPoint& at) { return Track(menu, at); });
        tracker_set = true;
    }

    void TearDown() override
    {
        if (tracker_set)
            set_ease_menu_tracker(previous_tracker);
        MotionWindow::TearDown();
    }

    // The menu shown where the form asks, its checked entry noted, and the entry named by
    // `choose` reached with the Down key and taken with Return (none: Escape).
    QAction* Track(QMenu& menu, const QPoint& at)
    {
        checked_entry.clear();
        for (QAction* action : menu.actions())
            if (action->isChecked())
                checked_entry = action->text();
        menu_shown_at = at;
        QAction* chosen = nullptr;
        QObject::connect(&menu, &QMenu::triggered, [&chosen](QAction* action) { chosen = action; });
        menu.popup(at);
        if (!QTest::qWaitForWindowExposed(&menu))
            return nullptr;
        if (choose.isEmpty()) {
            QTest::keyClick(&menu, Qt::Key_Escape);
            return nullptr;
        }
        for (int presses = 0; presses < 12 && (!menu.activeAction() || menu.activeAction()->text() != choose);
             ++presses)
            QTest::keyClick(&menu, Qt::Key_Down);
        QTest::keyClick(&menu, Qt::Key_Return);
        return chosen;
    }

    // The Ease button clicked with the mouse and the menu's entry chosen.
    void ChooseEase(int button_id, const QString& entry)
    {
        choose = entry;
        QPushButton* button = form->EaseButton(button_id);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // The drop-down's row chosen with the arrow keys, as the operator steps through it.
    void ChooseMode(bool vertical, const QString& text)
    {
        QComboBox* combo = form->ModeCombo(vertical);
        ASSERT_TRUE(combo->isEnabled());
        combo->setFocus();
        const int target = combo->findText(text);
        ASSERT_GE(target, 0) << text.toStdString();
        for (int presses = 0; presses < 10 && combo->currentIndex() != target; ++presses)
            QTest::keyClick(combo, combo->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
        ASSERT_EQ(combo->currentText(), text);
    }

    CHAR_FILTER_EDIT* Edit(int id) const { return form->PercentEdit(id); }
    double FirstY(int channel) const { return document->GetParam(channel)->GetCurve()->GetPoint(0)->y; }
    double LastY(int channel) const
    {
        const CURVE* curve = document->GetParam(channel)->GetCurve();
        return curve->GetPoint(curve->Count() - 1)->y;
    }
    void Reload()
    {
        // Another object and back: the form loads the object afresh.
        const int current = document->GetCurrentObjectIndex();
        document->SelectObject(current == 0 ? 1 : 0, nullptr, false);
        document->SelectObject(current, nullptr, false);
    }

    MOT_PARAM_FORM_VIEW* form = nullptr;
    EASE_MENU_TRACKER previous_tracker;
    bool tracker_set = false;
    QString choose;
    QString checked_entry;
    QPoint menu_shown_at;
};

TEST_F(ParamForm, PercentagesAreTypedClampedAndStoredOnTheEditedPoint)
{
    ASSERT_EQ(document->IsOutgoing(), 0);
    ASSERT_FALSE(document->IsChannelIgnored(10));
    struct CASE {
        const char* typed;
        const char* shown;
        double stored;
    } cases[] = {
        {"250", "100", 1.0}, // above the spin's range: the bound, rewritten
        {"50", "50", 0.5},
        {"-7", "7", 0.07},   // the minus sign is refused with a beep
        {"0", "0", 0.0},
        {"4x2", "42", 0.42}, // so are letters
    };
    const double last = LastY(10);
    for (const CASE& c : cases) {
        document->SetModified(false);
        TypeInto(Edit(MOT_PARAM_FORM_VIEW::id_opacity), QString::fromLatin1(c.typed));
        EXPECT_EQ(Edit(MOT_PARAM_FORM_VIEW::id_opacity)->text(), c.shown) << c.typed;
        EXPECT_DOUBLE_EQ(FirstY(10), c.stored) << c.typed;
        EXPECT_TRUE(document->IsModified()) << c.typed;
    }
    EXPECT_EQ(Edit(MOT_PARAM_FORM_VIEW::id_opacity)->Refused(), 2);
    // The preview side edits the first point only.
    EXPECT_DOUBLE_EQ(LastY(10), last);

    // On the program side the edits show and edit the last point.
    document->SetOutgoing(1, nullptr);
    EXPECT_EQ(Edit(MOT_PARAM_FORM_VIEW::id_opacity)->text(), QString::number(int(std::lround(LastY(10) * 100))));
    const double first = FirstY(10);
    TypeInto(Edit(MOT_PARAM_FORM_VIEW::id_opacity), QStringLiteral("30"));
    EXPECT_DOUBLE_EQ(LastY(10), 0.3);
    EXPECT_DOUBLE_EQ(FirstY(10), first);

    // Leaving an edit untouched stores nothing.
    document->SetModified(false);
    Edit(MOT_PARAM_FORM_VIEW::id_x_scale)->setFocus();
    Edit(MOT_PARAM_FORM_VIEW::id_opacity)->setFocus();
    Edit(MOT_PARAM_FORM_VIEW::id_x_scale)->setFocus();
    EXPECT_FALSE(document->IsModified());
}

TEST_F(ParamForm, SpinButtonsStepThePercentWithinItsRange)
{
    TypeInto(Edit(MOT_PARAM_FORM_VIEW::id_opacity), QStringLiteral("99"));
    FORM_SPIN* spin = form->PercentSpin(MOT_PARAM_FORM_VIEW::id_opacity);
    ASSERT_NE(spin, nullptr);
    struct STEP {
        QToolButton* button;
        const char* shown;
        double stored;
    } steps[] = {{spin->UpButton(), "100", 1.0}, {spin->UpButton(), "100", 1.0}, {spin->DownButton(), "99", 0.99}};
    for (const STEP& s : steps) {
        QTest::mouseClick(s.button, Qt::LeftButton);
        EXPECT_EQ(Edit(MOT_PARAM_FORM_VIEW::id_opacity)->text(), s.shown);
        EXPECT_DOUBLE_EQ(FirstY(10), s.stored);
    }
}

TEST_F(ParamForm, EndModesStoreTheirCurvesAndShowAgain)
{
    struct CASE {
        const char* what;
        int side;
        bool vertical;
        const char* row;
        int preset;
        double first, last;
    } cases[] = {
        {"Offset Right", 0, false, "Offset Right", 9, 0.0, 0.5},
        {"Offset Top", 0, true, "Offset Top", 9, 1.0, 0.5},
        {"Bottom to Home", 0, true, "Bottom to Home", 4, 1.0, 0.0},
        {"program side Left to Home", 1, false, "Left to Home", 0, 0.0, 1.0},
        {"program side Offset Bottom", 1, true, "Offset Bottom", 9, 0.5, 0.0},
    };
    for (const CASE& c : cases) {
        if (document->IsOutgoing() != c.side)
            document->SetOutgoing(c.side, nullptr);
        const int channel = c.vertical ? 2 : 1;
        const KPTR<CURVE> eased(new ACCELERATE_CURVE(1.0, 0.0));
        document->SetChannelCurve(eased.get(), nullptr, document->GetParam(channel));
        // Away from the row first, so that choosing it is a change.
        ChooseMode(c.vertical, QStringLiteral("Center to Home"));
        document->SetModified(false);
        ChooseMode(c.vertical, QString::fromLatin1(c.row));
        auto* param = dynamic_cast<POSN_MOTION_PARAM*>(document->GetParam(channel));
        ASSERT_NE(param, nullptr) << c.what;
        EXPECT_EQ(param->GetPreset(), c.preset) << c.what;
        EXPECT_DOUBLE_EQ(FirstY(channel), c.first) << c.what;
        EXPECT_DOUBLE_EQ(LastY(channel), c.last) << c.what;
        // Kept when the window closes: the motion is modified.
        EXPECT_TRUE(document->IsModified()) << c.what;
        form->ModeCombo(c.vertical)->setCurrentIndex(0);
        Reload();
        EXPECT_EQ(form->ModeCombo(c.vertical)->currentText(), c.row) << c.what;
    }
}

TEST_F(ParamForm, IgnoreDisablesTheChannelAndAnEasingBringsItBack)
{
    MOT_PARAM_VIEW* tree = nullptr;
    tree = dynamic_cast<MOT_PARAM_VIEW*>(frame->Splitter()->Pane(MOT_SPLITTER::pane_tree));
    ASSERT_NE(tree, nullptr);
    CHAR_FILTER_EDIT* edit = Edit(MOT_PARAM_FORM_VIEW::id_opacity);
    FORM_SPIN* spin = form->PercentSpin(MOT_PARAM_FORM_VIEW::id_opacity);

    document->SetModified(false);
    ChooseEase(MOT_PARAM_FORM_VIEW::id_ease_opacity, QStringLiteral("&Ignore"));
    EXPECT_TRUE(document->IsChannelIgnored(10));
    EXPECT_TRUE(document->IsModified());
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_FALSE(spin->isEnabled());
    EXPECT_EQ(form->EasePicture(MOT_PARAM_FORM_VIEW::id_ease_opacity), 440);
    EXPECT_EQ(tree->LineOfParam(10)->checkState(0), Qt::Unchecked);

    struct CASE {
        const char* entry;
        int side;
        int command;
        int picture;
    } cases[] = {
        {"Ease out &fast", 0, ease_cmd_out_fast, 451},
        {"E&ase in and out", 0, ease_cmd_in_out, 453},
        {"&Linear", 1, ease_cmd_linear, 463},
    };
    for (const CASE& c : cases) {
        if (document->IsOutgoing() != c.side)
            document->SetOutgoing(c.side, nullptr);
        const double first = FirstY(10), last = LastY(10);
        ChooseEase(MOT_PARAM_FORM_VIEW::id_ease_opacity, QString::fromLatin1(c.entry));
        // The new curve keeps the old one's first and last values.
        EXPECT_DOUBLE_EQ(FirstY(10), first) << c.entry;
        EXPECT_DOUBLE_EQ(LastY(10), last) << c.entry;
        EXPECT_FALSE(document->IsChannelIgnored(10)) << c.entry;
        EXPECT_TRUE(edit->isEnabled()) << c.entry;
        EXPECT_TRUE(spin->isEnabled()) << c.entry;
        const CURVE* curve = document->GetParam(10)->GetCurve();
        EXPECT_EQ(ease_state_of(curve, false, c.side).command, c.command) << c.entry;
        EXPECT_EQ(form->EasePicture(MOT_PARAM_FORM_VIEW::id_ease_opacity), c.picture) << c.entry;
        // The menu shows the channel's easing checked next time.
        choose.clear();
        QTest::mouseClick(form->EaseButton(MOT_PARAM_FORM_VIEW::id_ease_opacity), Qt::LeftButton);
        EXPECT_EQ(checked_entry, c.entry);
    }
    EXPECT_EQ(tree->LineOfParam(10)->checkState(0), Qt::Checked);
    // The menu stands at the button's lower left corner.
    QPushButton* button = form->EaseButton(MOT_PARAM_FORM_VIEW::id_ease_opacity);
    EXPECT_EQ(menu_shown_at.x(), button->mapToGlobal(QPoint(0, 0)).x());
    EXPECT_GE(menu_shown_at.y(), button->mapToGlobal(QPoint(0, button->height() - 1)).y());
}

TEST_F(ParamForm, ACurveOfNoEasingClassChecksNothingAndKeepsItsCurve)
{
    document->SetChannelActive(1, true, nullptr);
    const KPTR<CURVE> plain =
        curves::make_curve({curves::graph_point(0, 1.0, curve_moveto), curves::graph_point(0.5, 0.5, curve_lineto),
                            curves::graph_point(1, 0.0, curve_lineto)});
    document->SetChannelCurve(plain.get(), nullptr, document->GetParam(1));
    const CURVE* before = document->GetParam(1)->GetCurve();
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(form->EasePicture(MOT_PARAM_FORM_VIEW::id_ease_x), 0);

    choose.clear();
    QTest::mouseClick(form->EaseButton(MOT_PARAM_FORM_VIEW::id_ease_x), Qt::LeftButton);
    EXPECT_TRUE(checked_entry.isEmpty()) << checked_entry.toStdString();

    ChooseMode(false, QStringLiteral("Right to Home"));
    auto* param = dynamic_cast<POSN_MOTION_PARAM*>(document->GetParam(1));
    EXPECT_EQ(param->GetPreset(), 1);
    ASSERT_NE(param->GetCurve(), nullptr);
    EXPECT_TRUE(param->GetCurve()->IsEquivalent(plain.get()));
}

TEST_F(ParamForm, DisabledWhileASequencePlays)
{
    motion_notifier().Notify(nullptr, motion_msg_playing, 1, 0, NOTIFY_CHANNEL::mode_send, nullptr);
    EXPECT_FALSE(form->isEnabled());
    motion_notifier().Notify(nullptr, motion_msg_playing, 0, 0, NOTIFY_CHANNEL::mode_send, nullptr);
    EXPECT_TRUE(form->isEnabled());
}
} // namespace
