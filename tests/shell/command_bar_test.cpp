// The command bar on a real main window: lines played from it run and stay in its history
// of ten (the same line twice when played twice), an error puts the caret on the failing
// token, Page Up and Page Down step through command names, and Close hides the bar as a
// learned command.
#include "support/desktop_test_support.h"

#include "core/errors.h"
#include "klang/command_registry.h"
#include "klang/execute.h"
#include "klang/kframe.h"
#include "klang/ksym.h"
#include "klang/kval.h"
#include "shell/command_bar/command_bar.h"
#include "shell/main_frame.h"

#include <QLineEdit>
#include <QTest>

namespace
{
class CommandBarTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        bar = create_command_bar(frame);
        bar->show();
    }

    // Types the line into the entry and presses Enter; the line's program runs to its end.
    void PlayLine(const QString& line)
    {
        bar->Edit()->setText(line);
        const KFRAME* bottom = bottom_kframe();
        QTest::keyClick(bar->Edit(), Qt::Key_Return);
        // The idle loop runs the line's program and reports its error.
        try {
            run_until_frame(bottom);
        } catch (const DIVUD_EXCEPTION&) {
            kframe_pop_to(bottom);
        }
    }

    static int IntOf(const QString& name)
    {
        const KVAL* value = execute_command_text(name);
        return value && value->type == KT::INT ? k_int(*value) : -1;
    }

    COMMAND_BAR* bar = nullptr;
};
} // namespace

TEST_F(CommandBarTest, PlayedLinesRunAndStayInAHistoryOfTen)
{
    EXPECT_EQ(frame->BarWindow(-9), bar);
    PlayLine(QStringLiteral("$bar_a = 1"));
    PlayLine(QStringLiteral("$bar_a = $bar_a + 1"));
    PlayLine(QStringLiteral("$bar_a = $bar_a + 1"));
    EXPECT_EQ(IntOf(QStringLiteral("$bar_a")), 3);
    EXPECT_EQ(bar->History(),
              QStringList({"$bar_a = 1", "$bar_a = $bar_a + 1", "$bar_a = $bar_a + 1"}));
    // The played line stays in the entry, selected, and the entry keeps the keys: the next
    // letter typed starts the next line.
    EXPECT_EQ(bar->Line(), QStringLiteral("$bar_a = $bar_a + 1"));
    EXPECT_EQ(bar->Edit()->selectedText(), bar->Line());
    EXPECT_TRUE(bar->isAncestorOf(bar->window()->focusWidget()));
    // An empty line runs nothing and adds nothing.
    PlayLine(QString());
    EXPECT_EQ(bar->History().size(), 3);
    for (int i = 0; i < 9; ++i)
        PlayLine(QStringLiteral("$bar_n = %1").arg(i));
    const QStringList history = bar->History();
    ASSERT_EQ(history.size(), COMMAND_BAR::history_limit);
    EXPECT_EQ(history.first(), QStringLiteral("$bar_a = $bar_a + 1"));
    EXPECT_EQ(history.last(), QStringLiteral("$bar_n = 8"));
    EXPECT_EQ(IntOf(QStringLiteral("$bar_n")), 8);
}

TEST_F(CommandBarTest, AnErrorPutsTheCaretOnTheFailingToken)
{
    const QString line = QStringLiteral("$e1 = 1; $e2 = 2; $e3 = no_such_command_here 3");
    PlayLine(line);
    // The idle loop places the user at the error once the line's program has ended.
    bar->Edit()->setCursorPosition(0);
    bar->ShowPendingError();
    EXPECT_EQ(bar->Edit()->cursorPosition(), line.indexOf(QStringLiteral("no_such_command_here")));
    EXPECT_FALSE(presenter.asked.isEmpty());
    // Shown once: moving the caret away, it stays there.
    bar->Edit()->setCursorPosition(2);
    bar->ShowPendingError();
    EXPECT_EQ(bar->Edit()->cursorPosition(), 2);
    // The line stays in the entry and the history.
    EXPECT_EQ(bar->Line(), line);
    EXPECT_EQ(bar->History(), QStringList({line}));
}

TEST_F(CommandBarTest, ErrorPositionsCountFromOne)
{
    bar->Edit()->setText(QStringLiteral("channel online"));
    bar->Edit()->setCursorPosition(5);
    bar->ShowErrorPosition(0);
    EXPECT_EQ(bar->Edit()->cursorPosition(), 5);
    bar->ShowErrorPosition(1);
    EXPECT_EQ(bar->Edit()->cursorPosition(), 0);
    bar->FocusText(-1);
    EXPECT_EQ(bar->Edit()->selectedText(), QStringLiteral("channel online"));
}

TEST_F(CommandBarTest, PageUpAndPageDownStepThroughCommandNames)
{
    bar->Edit()->setText(QStringLiteral("view_h"));
    QTest::keyClick(bar->Edit(), Qt::Key_PageDown);
    EXPECT_EQ(bar->Line(), step_command_name(QStringLiteral("view_h"), 2));
    EXPECT_EQ(bar->Line(), QStringLiteral("view_hide"));
    EXPECT_EQ(bar->Edit()->selectedText(), bar->Line());
    QTest::keyClick(bar->Edit(), Qt::Key_PageUp);
    EXPECT_EQ(bar->Line(), step_command_name(QStringLiteral("view_hide"), -2));
}

TEST_F(CommandBarTest, CloseHidesTheBarAsALearnedCommand)
{
    Recording() = true;
    bar->Close();
    EXPECT_TRUE(bar->isHidden());
    ASSERT_FALSE(Learned().isEmpty());
    EXPECT_EQ(Learned().last().replace(QChar(4), u' '), QStringLiteral("view_hide command_bar"));
    // The learned line plays back.
    bar->show();
    Recording() = false;
    execute_command_text(QStringLiteral("view_hide command_bar"));
    EXPECT_TRUE(bar->isHidden());
}

TEST_F(CommandBarTest, AnErrorInTheThirdLineOfPastedTextPutsTheCaretOnItsToken)
{
    // Text pasted into the entry can hold line ends; the position counts them.
    const QString line = QStringLiteral("$l1 = 1\n$l2 = 2\n$l3 = not_a_command_either 3");
    PlayLine(line);
    ASSERT_EQ(bar->Line(), line);
    bar->Edit()->setCursorPosition(0);
    bar->ShowPendingError();
    EXPECT_EQ(bar->Edit()->cursorPosition(), line.indexOf(QStringLiteral("not_a_command_either")));
    EXPECT_EQ(IntOf(QStringLiteral("$l2")), 2);
}
