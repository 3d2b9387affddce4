// The clocks window on a time the test moves: a countdown that stops at zero and disables
// Start, adding into the lowest gap and deleting with the question, the `clock` command by
// row, the notices to title views by clock number, the refresh that runs only while it is
// needed, the texts title layers ask for, the Configure Clock dialog's layout by type, and
// pictures of the window and the dialog.
#include "clock_fake_time.h"
#include "support/language_scope.h"
#include "support/language_support.h"

#include "core/notification.h"
#include "klang/command_registry.h"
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

namespace
{
// Hears the clock channel.
class CLOCK_LISTENER : public NOTIFY_TARGET {
public:
    CLOCK_LISTENER() { clock_notifier().Subscribe(CLOCKS_VIEW::notify_clock_changed, this); }
    intptr_t OnNotify(uint16_t message, uintptr_t wparam, intptr_t) override
    {
        if (message == CLOCKS_VIEW::notify_clock_changed)
            heard.push_back(int(wparam));
        return 0;
    }
    std::vector<int> heard;
};

struct CLOCK_SETUP {
    int type = CClock::countdown;
    int hours = 0;
    int minutes = 0;
    int seconds = 10;
    int format = 0;
};

class ClocksWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        CLOCKS_VIEW::SetFilePath(Path());
        previous_runner = CLOCKS_VIEW::SetDialogRunner([this](CLOCK_DIALOG& dialog) {
            titles.push_back(dialog.windowTitle());
            if (!next_setup)
                return false;
            dialog.TypeList()->setCurrentIndex(next_setup->type);
            dialog.FormatList()->setCurrentIndex(next_setup->format);
            dialog.HoursEdit()->setValue(next_setup->hours);
            dialog.MinutesEdit()->setValue(next_setup->minutes);
            dialog.SecondsEdit()->setValue(next_setup->seconds);
            return true;
        });
    }
    void TearDown() override
    {
        view.reset();
        document.reset();
        CLOCKS_VIEW::SetDialogRunner(previous_runner);
        CLOCKS_VIEW::SetFilePath(QString());
    }

    QString Path() const { return folder.path() + QStringLiteral("/clocks.clk"); }

    // The window over a file holding countdowns of the numbers given (10 s each).
    void OpenWith(const std::vector<int>& numbers)
    {
        CLOCK_LIST list;
        for (int number : numbers) {
            auto clock = std::make_unique<CClock>(0, 0, 0, 10);
            CClock::CONFIG config;
            config.type = CClock::countdown;
            clock->SetConfig(config);
            list.Insert(number, std::move(clock));
        }
        QString error;
        ASSERT_TRUE(save_clocks_file(Path(), list, {}, &error)) << error.toStdString();
        Open();
    }
    void Open()
    {
        document = std::make_unique<CLOCKS_DOCUMENT>();
        view = std::make_unique<CLOCKS_VIEW>();
        view->AttachDocument(document.get());
        view->OnInitialUpdate();
        view->resize(300, 260);
    }
    std::vector<int> Numbers() const
    {
        std::vector<int> numbers;
        for (int i = 0; i < view->List().Count(); ++i)
            numbers.push_back(view->List().Row(i)->number);
        return numbers;
    }
    std::vector<int> NumbersInFile() const
    {
        QString error;
        auto list = load_clocks_file(Path(), nullptr, &error);
        EXPECT_TRUE(list) << error.toStdString();
        std::vector<int> numbers;
        for (int i = 0; list && i < list->Count(); ++i)
            numbers.push_back(list->Row(i)->number);
        return numbers;
    }
    QString Cell(int row, int column) const
    {
        const QTableWidgetItem* item = view->Table()->item(row, column);
        return item ? item->text() : QString();
    }
    static void SavePicture(QWidget* widget, const QString& name)
    {
        const QImage shot = widget->grab().toImage();
        ASSERT_FALSE(shot.isNull());
        const QString out = QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output");
        QDir().mkpath(out);
        EXPECT_TRUE(shot.save(out + u'/' + name));
    }

    FAKE_CLOCK_TIME time;
    QTemporaryDir folder;
    SCRIPTED_PRESENTER presenter;
    PRESENTER_SCOPE presenter_scope{&presenter};
    std::optional<CLOCK_SETUP> next_setup;
    QStringList titles;
    CLOCKS_VIEW::DIALOG_RUNNER previous_runner;
    std::unique_ptr<CLOCKS_DOCUMENT> document;
    std::unique_ptr<CLOCKS_VIEW> view;
};
} // namespace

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

TEST_F(ClocksWindow, TheClockCommandActsOnTheRowByItsPosition)
{
    ktest::LANGUAGE_SCOPE language(false);
    OpenWith({1, 3});
    EXPECT_EQ(ktest::run_text(QStringLiteral("clock start 2")).error, QString());
    EXPECT_FALSE(view->List().ClockAt(0)->IsRunning());
    EXPECT_TRUE(view->List().ClockAt(1)->IsRunning());
    time.Advance(4000);
    struct STEP {
        const char* line;
        bool running;
        int64_t value;
    };
    const STEP steps[] = {
        {"clock pause 2", false, 6000},
        {"clock resume 2", true, 6000},
        {"clock stop 2", false, 6000},
        {"clock reset 2", false, 10000},
        {"clock start 9", false, 10000},   // no such row: nothing happens
        {"clock start 0", false, 10000},
        {"clock start", false, 10000},     // clock 1 by default
    };
    for (const STEP& step : steps) {
        SCOPED_TRACE(step.line);
        EXPECT_EQ(ktest::run_text(QString::fromLatin1(step.line)).error, QString());
        EXPECT_EQ(view->List().ClockAt(1)->IsRunning(), step.running);
        EXPECT_EQ(view->List().ClockAt(1)->GetValueMs(), step.value);
    }
    EXPECT_TRUE(view->List().ClockAt(0)->IsRunning());
    // The command's changes are in the file.
    QString error;
    auto saved = load_clocks_file(Path(), nullptr, &error);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->ClockAt(0)->IsRunning());
    EXPECT_FALSE(ktest::run_text(QStringLiteral("clock sideways 1")).error.isEmpty());
}

static QStringList& learned_lines()
{
    static QStringList lines;
    return lines;
}

TEST_F(ClocksWindow, TheButtonsLearnClockLinesThatPlayBackTheSame)
{
    ktest::LANGUAGE_SCOPE language(false);
    const COMMAND_REGISTRY_HOOKS saved = command_registry_hooks();
    COMMAND_REGISTRY_HOOKS hooks = saved;
    hooks.recording = [] { return true; };
    hooks.learn_line = [](const QString& line) { learned_lines() << line; };
    set_command_registry_hooks(hooks);
    learned_lines().clear();
    OpenWith({1, 3});
    view->SelectRow(1);
    view->StartPressed();
    time.Advance(2000);
    view->StartPressed();
    view->ResetPressed();
    set_command_registry_hooks(saved);
    EXPECT_EQ(learned_lines(), (QStringList{QStringLiteral("clock resume 2"), QStringLiteral("clock pause 2"),
                                            QStringLiteral("clock reset 2")}));
    // Played back, the lines do what the buttons did.
    ASSERT_EQ(ktest::run_text(learned_lines().value(0)).error, QString());
    EXPECT_TRUE(view->List().ClockAt(1)->IsRunning());
    time.Advance(1000);
    ASSERT_EQ(ktest::run_text(learned_lines().value(1)).error, QString());
    EXPECT_EQ(view->List().ClockAt(1)->GetValueMs(), 9000);
    ASSERT_EQ(ktest::run_text(learned_lines().value(2)).error, QString());
    EXPECT_FALSE(view->List().ClockAt(1)->IsStarted());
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
