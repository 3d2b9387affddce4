// The bars' tool tips and their hover help in the running program: the pointer resting on
// a button of the text bar or the command bar shows its tip while Options > Tool Tips is
// on and none while it is off; the button's prompt on the status line is read whole (the
// fixed panes make room while it shows and come back when the pointer leaves).
#include "saved_pictures.h"
#include "klang/settings.h"
#include "editviews/textbar/text_bar.h"
#include "shell/frame_commands.h"
#include "platform/settings_store.h"
#include "shell/main_frame.h"
#include "support/app_in_process.h"
#include "support/program_run.h"

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTest>
#include <QPushButton>
#include <QToolButton>
#include <QToolTip>

namespace
{
class BarTips : public ProgramInProcess {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Start({sample_file("lower_third_edit.mcr")}));
        ASSERT_TRUE(WaitUntilSettled());
        main = get_main_frame();
        ASSERT_NE(main, nullptr);
        main->show();
        main->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
        ASSERT_NE(get_text_bar(), nullptr);
        ASSERT_NE(main->BarWindow(-9), nullptr);
        // The command bar is the operator's to show (F4); its buttons are looked at here.
        main->BarWindow(-9)->show();
        ASSERT_TRUE(WaitUntilSettled());
    }

    // The buttons the pointer visits: one of each bar.
    std::vector<QAbstractButton*> Buttons() const
    {
        std::vector<QAbstractButton*> buttons{get_text_bar()->Button(id_bar_face)};
        for (QPushButton* button : main->BarWindow(-9)->findChildren<QPushButton*>())
            if (!button->toolTip().isEmpty() && button->isVisible()) {
                buttons.push_back(button);
                break;
            }
        return buttons;
    }

    // Options > Tool Tips, chosen as the menu runs it.
    void ChooseToolTips()
    {
        QAction* entry = nullptr;
        for (QAction* action : main->menuBar()->findChildren<QAction*>())
            if (action->data().toInt() == id_tool_tips)
                entry = action;
        ASSERT_NE(entry, nullptr);
        entry->trigger();
        ASSERT_TRUE(WaitUntilSettled());
    }

    // The pointer away from every bar (on the status bar), no tip left on the screen.
    void PointerAway()
    {
        // A button Qt still sees held (a test before pressed it where its release could not
        // go) makes every move a drag, which no widget takes as the pointer resting on it.
        if (QGuiApplication::mouseButtons() != Qt::NoButton)
            QTest::mouseRelease(main->statusBar(), QGuiApplication::mouseButtons() & Qt::LeftButton ? Qt::LeftButton
                                                                                                   : Qt::RightButton,
                                {}, main->statusBar()->rect().center());
        ASSERT_EQ(QGuiApplication::mouseButtons(), Qt::NoButton);
        QTest::mouseMove(main->statusBar(), main->statusBar()->rect().center());
        QToolTip::hideText();
        ASSERT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 60000));
    }

    // The pointer resting on the button: the move, then the help request Qt makes of a
    // widget the pointer stays on.
    static void Rest(QAbstractButton* button)
    {
        const QPoint at = button->rect().center();
        QTest::mouseMove(button, at);
        QHelpEvent help(QEvent::ToolTip, at, button->mapToGlobal(at));
        QApplication::sendEvent(button, &help);
    }

    MAIN_FRAME* main = nullptr;
};

// The program started with Options > Tool Tips left off by the last run: the setting as the
// settings file keeps it, put back after the test.
class BarTipsLeftOff : public BarTips {
protected:
    static constexpr const char* key = "Software/Quorvale Systems/Vellastro Pro/settings/tooltips";

    void SetUp() override
    {
        {
            QSettings file(SETTINGS_STORE::FilePath(user_root), QSettings::IniFormat);
            kept = file.value(QString::fromLatin1(key));
            file.setValue(QString::fromLatin1(key), QStringLiteral("sz:0"));
        }
        BarTips::SetUp();
    }
    void TearDown() override
    {
        BarTips::TearDown();
        QSettings file(SETTINGS_STORE::FilePath(user_root), QSettings::IniFormat);
        if (kept.isValid())
            file.setValue(QString::fromLatin1(key), kept);
        else
            file.remove(QString::fromLatin1(key));
    }

    QVariant kept;
};

TEST_F(BarTipsLeftOff, NoTipShowsUntilToolTipsIsChosenAgain)
{
    const SETTINGS* settings = GetSettings();
    ASSERT_NE(settings, nullptr);
    ASSERT_EQ(settings->tooltips, 0);
    // The menu says so.
    QAction* entry = nullptr;
    for (QAction* action : main->menuBar()->findChildren<QAction*>())
        if (action->data().toInt() == id_tool_tips)
            entry = action;
    ASSERT_NE(entry, nullptr);
    main->UpdateMenu(qobject_cast<QMenu*>(entry->parent()));
    EXPECT_FALSE(entry->isChecked());

    const std::vector<QAbstractButton*> buttons = Buttons();
    ASSERT_EQ(buttons.size(), 2u);
    for (QAbstractButton* button : buttons) {
        SCOPED_TRACE(button->toolTip().toStdString());
        ASSERT_NO_FATAL_FAILURE(PointerAway());
        Rest(button);
        ASSERT_TRUE(WaitUntilSettled());
        EXPECT_FALSE(QToolTip::isVisible());
        EXPECT_FALSE(main->HoverHelpShown());
        EXPECT_NE(main->PaneLabel(0)->text(), button->statusTip());
    }

    ASSERT_NO_FATAL_FAILURE(ChooseToolTips());
    EXPECT_EQ(settings->tooltips, 1);
    for (QAbstractButton* button : buttons) {
        SCOPED_TRACE(button->toolTip().toStdString());
        ASSERT_NO_FATAL_FAILURE(PointerAway());
        Rest(button);
        ASSERT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 60000));
        EXPECT_EQ(QToolTip::text(), button->toolTip());
    }
}

TEST_F(BarTips, ButtonsShowTheirTipsOnlyWhileToolTipsIsOn)
{
    const SETTINGS* settings = GetSettings();
    ASSERT_NE(settings, nullptr);
    ASSERT_EQ(settings->tooltips, 1);
    const std::vector<QAbstractButton*> buttons = Buttons();
    ASSERT_EQ(buttons.size(), 2u);

    for (QAbstractButton* button : buttons) {
        SCOPED_TRACE(button->toolTip().toStdString());
        ASSERT_NO_FATAL_FAILURE(PointerAway());
        Rest(button);
        ASSERT_TRUE(QTest::qWaitFor([button] { return QToolTip::isVisible(); }, 60000));
        EXPECT_EQ(QToolTip::text(), button->toolTip());
    }

    ASSERT_NO_FATAL_FAILURE(ChooseToolTips());
    EXPECT_EQ(settings->tooltips, 0);
    for (QAbstractButton* button : buttons) {
        SCOPED_TRACE(button->toolTip().toStdString());
        ASSERT_NO_FATAL_FAILURE(PointerAway());
        Rest(button);
        EXPECT_FALSE(QToolTip::isVisible());
        // Nor does the button speak on the status line.
        EXPECT_FALSE(main->HoverHelpShown());
        EXPECT_NE(main->PaneLabel(0)->text(), button->statusTip());
    }

    ASSERT_NO_FATAL_FAILURE(ChooseToolTips());
    EXPECT_EQ(settings->tooltips, 1);
    ASSERT_NO_FATAL_FAILURE(PointerAway());
    Rest(buttons.front());
    EXPECT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 60000));
}

TEST_F(BarTips, HoverHelpIsShownWholeAndThePanesComeBack)
{
    QStatusBar* bar = main->statusBar();
    ASSERT_NO_FATAL_FAILURE(PointerAway());
    main->SetStatusText(QStringLiteral("Ready"));
    ASSERT_TRUE(WaitUntilSettled());
    std::vector<QLabel*> fixed;
    for (int pane = 1; pane < status_pane_count; ++pane) {
        fixed.push_back(main->PaneLabel(pane));
        ASSERT_TRUE(fixed.back()->isVisible()) << pane << " hover: " << main->HoverHelpShown();
    }

    for (QAbstractButton* button : Buttons()) {
        const QString prompt = button->statusTip();
        SCOPED_TRACE(prompt.toStdString());
        ASSERT_FALSE(prompt.isEmpty());
        ASSERT_NO_FATAL_FAILURE(PointerAway());
        QTest::mouseMove(button, button->rect().center());
        QLabel* line = main->PaneLabel(0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return line->text() == prompt; }, 60000));
        // The prompt has the bar: nothing cuts it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return line->width() > bar->width() * 3 / 4; }, 60000))
            << line->width() << " of " << bar->width();
        EXPECT_GE(line->contentsRect().width(), QFontMetrics(line->font()).horizontalAdvance(prompt));
        for (QLabel* pane : fixed)
            EXPECT_FALSE(pane->isVisible()) << pane->objectName().toStdString();
        if (button == Buttons().front()) {
            const QRect place(main->mapToGlobal(QPoint(0, 0)), main->size());
            main->screen()->grabWindow(0, place.x(), place.y(), place.width(), place.height())
                .save(test_output_path(QStringLiteral("hover_help_whole.png")), "PNG");
        }

        // The pointer leaves: the panes are back, the line shows what it showed before.
        QTest::mouseMove(main->statusBar(), main->statusBar()->rect().center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return line->text() == QStringLiteral("Ready"); }, 60000));
        for (QLabel* pane : fixed)
            EXPECT_TRUE(pane->isVisible()) << pane->objectName().toStdString();
        EXPECT_FALSE(main->HoverHelpShown());
    }
}
} // namespace
