// The clocks window on a time the test moves: a countdown that stops at zero and disables
// Start, adding into the lowest gap and deleting with the question, the notices to title
// views by clock number, the refresh that runs only while it is needed, the texts title
// layers ask for, the Configure Clock dialog's layout by type, and pictures of the window
// and the dialog. (The `clock` command, whose words the file commands' table holds, is
// tried with the file commands' tests.)
#include "clock_window_fixture.h"

#include "core/notification.h"
#include "klang/presenter.h"
#include "video/clock_dialog.h"
#include "video/clocks.h"
#include "video/clocks_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

TEST_F(ClocksWindow, ACountdownFromTenSecondsStopsAtZeroAndDisablesStart)
{
    Open();
    next_setup = CLOCK_SETUP{};
    ASSERT_TRUE(view->Add());
    EXPECT_EQ(titles.value(0), QStringLiteral("Add Clock - Clock Number: 1"));
    ASSERT_EQ(view->SelectedRow(), 0);
    QPushButton* start = view->Button(CLOCKS_VIEW::id_start);
    EXPECT_TRUE(start->isEnabled());
    EXPECT_EQ(start->text(), QStringLiteral("Start"));
    view->StartPressed();
    EXPECT_EQ(start->text(), QStringLiteral("Pause"));
    time.Advance(3000);
    view->Refresh();
    EXPECT_EQ(Cell(0, 1), QStringLiteral("07"));
    EXPECT_EQ(Cell(0, 0), QStringLiteral("1"));
    EXPECT_EQ(Cell(0, 2), QStringLiteral("Countdown"));
    time.Advance(6960);
    view->Refresh();
    EXPECT_TRUE(view->List().ClockAt(0)->IsPaused());
    EXPECT_EQ(Cell(0, 1), QStringLiteral("00"));
    EXPECT_FALSE(start->isEnabled());
    // Selected again, Start stays disabled until a reset.
    view->SelectRow(-1);
    view->SelectRow(0);
    EXPECT_FALSE(start->isEnabled());
    view->ResetPressed();
    EXPECT_TRUE(start->isEnabled());
    EXPECT_EQ(start->text(), QStringLiteral("Start"));
    // The stop was saved: the file's clock is paused at zero.
    time.Advance(1000);
    view->StartPressed();
    time.Advance(10000);
    view->Refresh();
    QString error;
    auto saved = load_clocks_file(Path(), nullptr, &error);
    ASSERT_TRUE(saved) << error.toStdString();
    EXPECT_TRUE(saved->ClockAt(0)->IsPaused());
    EXPECT_EQ(saved->ClockAt(0)->GetSeconds(), 0);
}

TEST_F(ClocksWindow, AddFillsTheGapAndDeleteAsksAndKeepsTheNumbers)
{
    OpenWith({1, 3});
    EXPECT_EQ(Numbers(), (std::vector<int>{1, 3}));
    next_setup = CLOCK_SETUP{.type = CClock::countup};
    ASSERT_TRUE(view->Add());
    EXPECT_EQ(titles.value(0), QStringLiteral("Add Clock - Clock Number: 2"));
    EXPECT_EQ(Numbers(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(view->SelectedRow(), 1);
    EXPECT_EQ(Cell(1, 2), QStringLiteral("Countup"));
    EXPECT_EQ(NumbersInFile(), (std::vector<int>{1, 2, 3}));

    // Cancel adds nothing.
    next_setup.reset();
    EXPECT_FALSE(view->Add());
    EXPECT_EQ(Numbers(), (std::vector<int>{1, 2, 3}));

    // The question names the clock's number; No keeps it.
    presenter.box_answers = {MB_ANSWER_NO, MB_ANSWER_YES};
    EXPECT_FALSE(view->Delete(1));
    EXPECT_EQ(Numbers(), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(view->Delete(1));
    EXPECT_TRUE(presenter.asked.value(0).contains(QStringLiteral("Are you sure you want to delete clock #2")))
        << presenter.asked.join(u'|').toStdString();
    EXPECT_EQ(presenter.last_buttons, MB_BUTTONS_YESNO);
    EXPECT_EQ(presenter.last_icon, MB_ICON_EXCLAMATION);
    EXPECT_EQ(Numbers(), (std::vector<int>{1, 3}));
    EXPECT_EQ(NumbersInFile(), (std::vector<int>{1, 3}));
    EXPECT_FALSE(view->Delete(5));

    // Configure titles the dialog with the clock's number and takes the new type.
    next_setup = CLOCK_SETUP{.type = CClock::countup, .seconds = 30};
    ASSERT_TRUE(view->Configure(1));
    EXPECT_EQ(titles.last(), QStringLiteral("Configure Clock - Clock Number: 3"));
    EXPECT_EQ(Cell(1, 2), QStringLiteral("Countup"));
    EXPECT_EQ(view->List().ClockAt(1)->Seconds(), 30);
}

TEST_F(ClocksWindow, AChangedTextIsSentWithTheClockNumberOnce)
{
    OpenWith({1, 3});
    CLOCK_LISTENER listener;
    view->Refresh();   // the first texts of both clocks
    EXPECT_EQ(listener.heard, (std::vector<int>{0, 2}));
    listener.heard.clear();
    view->StartRow(1);
    time.Advance(1000);
    view->Refresh();
    view->Refresh();   // nothing changed since
    EXPECT_EQ(listener.heard, std::vector<int>{2});
}

TEST_F(ClocksWindow, TheRefreshRunsOnlyWhileAClockRunsOrTheWindowShows)
{
    OpenWith({1});
    EXPECT_FALSE(view->RefreshRunning());
    view->StartRow(0);
    EXPECT_TRUE(view->RefreshRunning());
    view->PauseRow(0);
    EXPECT_FALSE(view->RefreshRunning());
    view->show();
    EXPECT_TRUE(view->RefreshRunning());
    view->hide();
    EXPECT_FALSE(view->RefreshRunning());
    // A time of day changes by itself.
    next_setup = CLOCK_SETUP{.type = CClock::time_of_day, .seconds = 0};
    ASSERT_TRUE(view->Add());
    EXPECT_TRUE(view->RefreshRunning());
}

TEST_F(ClocksWindow, TitleLayersGetTheTextOfTheirClockNumber)
{
    OpenWith({1, 3});
    struct INSTALLED {
        INSTALLED() { install_clocks(); }
        ~INSTALLED() { uninstall_clocks(); }
    };
    std::optional<INSTALLED> installed(std::in_place);
    view->StartRow(1);
    time.Advance(2000);
    QString text;
    EXPECT_TRUE(installed_clock_text(2, &text));
    EXPECT_EQ(text, QStringLiteral("08"));
    // After a refresh, the text the window shows (what the notice announced).
    view->Refresh();
    time.Advance(50);
    EXPECT_TRUE(installed_clock_text(2, &text));
    EXPECT_EQ(text, view->List().Row(1)->shown);
    EXPECT_FALSE(installed_clock_text(1, &text));   // no clock 2
    installed.reset();
    EXPECT_FALSE(installed_clock_text(2, &text));
}

TEST_F(ClocksWindow, TheDialogFollowsTheTypeAndTheRunningState)
{
    {
        CLOCK_DIALOG dialog(QStringLiteral("Add Clock - Clock Number: 1"), nullptr);
        const CClock::CONFIG config = dialog.Config();
        EXPECT_TRUE(config.stop_at_zero);
        EXPECT_TRUE(config.minus_sign);
        EXPECT_FALSE(config.plus_sign);
        EXPECT_FALSE(config.hours_24);
        EXPECT_EQ(config.type, CClock::time_of_day);
        EXPECT_EQ(config.hour_separator, QString());
        EXPECT_EQ(dialog.FormatList()->count(), 2);
        EXPECT_EQ(dialog.TimeGroup()->title(), QStringLiteral("Time Offset"));
        EXPECT_TRUE(dialog.Item(CLOCK_DIALOG::id_12_hour)->isEnabled());
        EXPECT_FALSE(dialog.Item(CLOCK_DIALOG::id_am_pm)->isHidden());
        EXPECT_TRUE(dialog.Item(CLOCK_DIALOG::id_stop_at_zero)->isHidden());
        EXPECT_FALSE(dialog.Item(CLOCK_DIALOG::id_tenths)->isEnabled());
        EXPECT_EQ(dialog.HoursEdit()->maximum(), 24);
        // 24-hour hides AM/PM.
        static_cast<QRadioButton*>(dialog.Item(CLOCK_DIALOG::id_24_hour))->setChecked(true);
        EXPECT_TRUE(dialog.Item(CLOCK_DIALOG::id_am_pm)->isHidden());

        dialog.TypeList()->setCurrentIndex(CClock::countdown);
        EXPECT_EQ(dialog.FormatList()->count(), 4);
        EXPECT_EQ(dialog.TimeGroup()->title(), QStringLiteral("Start Time"));
        EXPECT_FALSE(dialog.Item(CLOCK_DIALOG::id_12_hour)->isEnabled());
        EXPECT_TRUE(dialog.Item(CLOCK_DIALOG::id_am_pm)->isHidden());
        EXPECT_FALSE(dialog.Item(CLOCK_DIALOG::id_stop_at_zero)->isHidden());
        EXPECT_EQ(dialog.HoursEdit()->maximum(), 999999);
        dialog.HoursEdit()->setValue(600);
        EXPECT_EQ(dialog.Hours(), 600);
        // Only under with tenths; the limits with both.
        auto* tenths = static_cast<QCheckBox*>(dialog.Item(CLOCK_DIALOG::id_tenths));
        auto* under = static_cast<QCheckBox*>(dialog.Item(CLOCK_DIALOG::id_only_under));
        EXPECT_TRUE(tenths->isEnabled());
        EXPECT_FALSE(under->isEnabled());
        tenths->setChecked(true);
        EXPECT_TRUE(under->isEnabled());
        EXPECT_FALSE(dialog.Item(CLOCK_DIALOG::id_limit_minutes)->isEnabled());
        under->setChecked(true);
        EXPECT_TRUE(dialog.Item(CLOCK_DIALOG::id_limit_minutes)->isEnabled());
        SavePicture(&dialog, QStringLiteral("clock_dialog.png"));
    }
    {
        // A running clock's type and time are not to be changed; its stored separators
        // are selected, added when the list lacks them.
        CClock clock(0, 0, 5, 0);
        CClock::CONFIG config;
        config.type = CClock::countdown;
        config.format = 3;
        config.minute_separator = QStringLiteral("m");
        clock.SetConfig(config);
        clock.Start();
        CLOCK_DIALOG dialog(QStringLiteral("Configure Clock - Clock Number: 1"), &clock);
        EXPECT_EQ(dialog.TimeGroup()->title(), QStringLiteral("N/A - Clock is running"));
        EXPECT_FALSE(dialog.TypeList()->isEnabled());
        EXPECT_FALSE(dialog.MinutesEdit()->isEnabled());
        EXPECT_EQ(dialog.FormatList()->currentIndex(), 3);
        EXPECT_EQ(dialog.Config().minute_separator, QStringLiteral("m"));
        dialog.MinutesEdit()->setValue(9);
        dialog.Apply(clock);
        EXPECT_EQ(clock.Minutes(), 5);
    }
    {
        // A time of day with a format it does not have gets the first.
        CClock clock;
        CClock::CONFIG config;
        config.format = 3;
        clock.SetConfig(config);
        CLOCK_DIALOG dialog(QStringLiteral("Configure Clock - Clock Number: 1"), &clock);
        EXPECT_EQ(dialog.FormatList()->currentIndex(), 0);
    }
}

TEST_F(ClocksWindow, PicturesOfTheWindow)
{
    OpenWith({1, 2, 4});
    view->show();
    view->StartRow(0);
    time.Advance(3400);
    view->Refresh();
    view->SelectRow(0);
    SavePicture(view.get(), QStringLiteral("clocks_window.png"));
    EXPECT_EQ(view->Button(CLOCKS_VIEW::id_add)->geometry(), QRect(0, 260 - 42, 100, 20));
    EXPECT_EQ(view->Button(CLOCKS_VIEW::id_close)->geometry(), QRect(2 * 101, 260 - 20, 100, 20));
    EXPECT_EQ(view->Table()->height(), 260 - 44);
}
