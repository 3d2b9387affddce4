// The `clock` command on the clocks window, by row (its words stand in the file commands'
// table), and the lines the window's buttons learn played back through it.
#include "../video/clock_window_fixture.h"

#include "klang/command_registry.h"
#include "support/language_scope.h"
#include "support/language_support.h"

#include <QStringList>
#include <gtest/gtest.h>

TEST_F(ClocksWindow, TheClockCommandActsOnTheRowByItsPosition)
{
    ktest::LANGUAGE_SCOPE language(false);
    OpenWith({1, 3});
    EXPECT_EQ(ktest::run_text(QStringLiteral("clock start 2")).error, QString());
    EXPECT_FALSE(view->List().ClockAt(0)->IsRunning());
    EXPECT_TRUE(view->List().ClockAt(1)->IsRunning());
    // The second clock counts down from 10000 ms, so 4000 ms later it stands at 6000. Time doesn't
    // move again in this test, which is why resuming it still reads 6000.
    time.Advance(4000);
    struct STEP {
        const char* line;
        bool running;
        int64_t value;
    };
    // The steps run in order on one window, each from the state the last one left. The checks
    // watch the second clock throughout, so rows 9 and 0 must leave it at 10000 and stopped.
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
    // Started by the last step alone: the first clock was still stopped after "clock start 2".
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
    // The learning hook captures nothing and reaches the list through this static, which outlives
    // a test and so is cleared before use.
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
    // The same button pauses a running clock, so the two presses are learned as resume and then
    // pause.
    view->StartPressed();
    view->ResetPressed();
    // Put back before the playback, so that the lines played can't be learned into the list they
    // are read from.
    set_command_registry_hooks(saved);
    EXPECT_EQ(learned_lines(), (QStringList{QStringLiteral("clock resume 2"), QStringLiteral("clock pause 2"),
                                            QStringLiteral("clock reset 2")}));
    // Played back, the lines do what the buttons did.
    ASSERT_EQ(ktest::run_text(learned_lines().value(0)).error, QString());
    EXPECT_TRUE(view->List().ClockAt(1)->IsRunning());
    time.Advance(1000);
    ASSERT_EQ(ktest::run_text(learned_lines().value(1)).error, QString());
    // The reset button had put the clock back to 10000 ms; resumed for 1000 ms, it stands at 9000.
    EXPECT_EQ(view->List().ClockAt(1)->GetValueMs(), 9000);
    ASSERT_EQ(ktest::run_text(learned_lines().value(2)).error, QString());
    EXPECT_FALSE(view->List().ClockAt(1)->IsStarted());
}
