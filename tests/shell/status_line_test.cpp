// The status line: what reaches the status bar, what reaches the log and when a text
// clears itself.
#include "shell/status_line.h"

#include "core/errors.h"
#include "core/log_file.h"
#include "klang/builtins.h"
#include "shell/idle_loop.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <gtest/gtest.h>
#include <thread>

namespace
{
// Each test gets its own log folder, an empty message text and hooks that write into the fixture's
// lists, so a test can compare what reached the bar, the log and the beeper.
class StatusLineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The folder carries the suite's and the test's name and is emptied first; entries left by
        // an earlier run would otherwise be counted by LogCount.
        m_dir = test_root_dir() + "/" + info->test_suite_name() + "." + info->name();
        QDir(m_dir).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(m_dir));
        log_reset();
        // The name is given without an extension; LogEntries reads the log back as run.txt.
        log_configure(m_dir + "/run", 4, 500000);
        set_message_text(QString());
        // A clear request left by an earlier test would wipe this test's first text. Asking for a
        // clear and running the idle pass at once uses up such a request. It happens before the
        // hooks below go in, so none of it lands in the lists.
        status_message_clear_on_idle();
        status_message_idle_clear();
        shown.clear();

        // The hooks read window and verbose through the fixture at the time of the call, so a test
        // can switch either one between two texts.
        STATUS_LINE_HOOKS hooks;
        hooks.main_window_exists = [this] { return window; };
        hooks.set_status_text = [this](const QString& text) { shown << text; };
        hooks.verbose = [this] { return verbose; };
        hooks.beep = [this](int hertz, int milliseconds) { beeps << QStringLiteral("%1/%2").arg(hertz).arg(milliseconds); };
        set_status_line_hooks(hooks);
    }
    void TearDown() override
    {
        // The installed hooks point into this fixture, so empty ones must replace them before it
        // is destroyed.
        set_status_line_hooks(STATUS_LINE_HOOKS());
        set_message_text(QString());
        log_reset();
    }

    // The log's entries without their time stamps.
    QStringList LogEntries() const
    {
        QFile file(m_dir + "/run.txt");
        // A log that cannot be opened gives no entries, so a test that expects nothing logged sees
        // a count of 0.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList entries;
        // Only CR LF ends an entry. A bare line feed left inside a text would stay in its entry
        // and spoil the comparison with the tabbed text.
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
            // "<date> <time> text": the text starts after the second blank.
            const qsizetype first = line.indexOf(' ');
            // For "D T a b" the blanks are found at 1 and 3, and the text is "a b". A line with
            // fewer than two blanks is kept whole.
            const qsizetype second = first < 0 ? -1 : line.indexOf(' ', first + 1);
            entries << (second < 0 ? line : line.mid(second + 1));
        }
        return entries;
    }
    // Counts entries equal to the whole text, not those that merely contain it.
    int LogCount(const QString& text) const { return int(LogEntries().count(text)); }

    QString m_dir;
    bool window = true;
    bool verbose = false;
    QStringList shown;
    QStringList beeps;
};

TEST_F(StatusLineTest, LongTextsAreCutForTheBarAndTheBuffer)
{
    // The first 120 characters are all 'a', while the kept text still ends in 'b', so a cut made
    // for the bar cannot pass unnoticed in the buffer or the log.
    const QString two_hundred = QString(150, 'a') + QString(50, 'b');
    verbose = true;
    status_message_text(two_hundred);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.last(), two_hundred.left(120));
    EXPECT_EQ(current_message_text(), two_hundred);
    EXPECT_EQ(LogCount(two_hundred), 1) << "the log receives the whole text";

    status_message_text(QString(3000, 'x'));
    EXPECT_EQ(current_message_text().size(), status_text_limit);
    EXPECT_EQ(shown.last().size(), status_bar_text_limit);
}

// With verbose on, showing a text already logs it and log_status_message must not add a second
// entry; with verbose off, only that call logs it.
TEST_F(StatusLineTest, VerboseLogsEachTextOnceWhenShown)
{
    struct CASE {
        const char* name;
        bool verbose;
        bool log_call;
        int expected_entries;
    };
    const CASE cases[] = {
        {"verbose, shown only", true, false, 1},
        {"verbose, shown and log_status_message", true, true, 1},
        {"quiet, shown only", false, false, 0},
        {"quiet, shown and log_status_message", false, true, 1},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        verbose = c.verbose;
        // The case's name makes each text different, so the count is not disturbed by the other
        // rows, which write to the same log.
        const QString text = QStringLiteral("status %1").arg(c.name);
        status_message_text(text);
        if (c.log_call)
            log_status_message();
        EXPECT_EQ(LogCount(text), c.expected_entries);
    }
    // An empty text is never logged.
    verbose = false;
    const int before = int(LogEntries().size());
    status_message_text(QString());
    log_status_message();
    EXPECT_EQ(LogEntries().size(), before);
}

TEST_F(StatusLineTest, LineBreaksAreLoggedAsTabsOnOneLine)
{
    // The pair CR LF becomes one tab, not two.
    EXPECT_EQ(status_log_line("one\ntwo\r\nthree"), "one\ttwo\tthree");
    status_message_text("first line\nsecond line");
    log_status_message();
    EXPECT_EQ(LogCount("first line\tsecond line"), 1);
    EXPECT_EQ(current_message_text(), "first line\nsecond line") << "the text itself keeps its breaks";
}

TEST_F(StatusLineTest, FormatsAndLiteralTexts)
{
    status_message("%d of %s", 3, "layers");
    EXPECT_EQ(shown.last(), "3 of layers");
    // The byte E9 is é in Latin-1, so this checks that a single-byte text is converted before it
    // is shown; "%%" comes out as one percent sign.
    status_message_a("%s %d%%", "caf\xe9", 50);
    EXPECT_EQ(shown.last(), QString::fromUtf8("café 50%"));
    // A text shown as it stands keeps its percent signs.
    status_message_text("100% %s %d");
    EXPECT_EQ(shown.last(), "100% %s %d");
    // A format whose result is longer than the buffer is cut, not overrun.
    const QByteArray huge(6000, 'z');
    // 6000 characters exceed the limit. Comparing with a run of 'z' of exactly that length also
    // shows that nothing stray stands at the cut.
    status_message("%s", huge.constData());
    EXPECT_EQ(current_message_text(), QString(status_text_limit, 'z'));
    status_message_a("%s", huge.constData());
    EXPECT_EQ(current_message_text(), QString(status_text_limit, 'z'));
}

TEST_F(StatusLineTest, ClearAtIdleOnlyClearsTheTextItWasAskedFor)
{
    // Asked, nothing newer: the idle pass clears it and shows the empty text.
    status_message_text("Rendering");
    status_message_clear_on_idle();
    status_message_idle_clear();
    EXPECT_EQ(current_message_text(), "");
    EXPECT_EQ(shown.last(), "");
    // The pass uses the request up, so a later text is not cleared by it.
    EXPECT_FALSE(status_message_clears_on_idle());

    // A text shown after the request survives the pass.
    status_message_text("old");
    // The request belongs to "old"; showing "new" before the idle pass must cancel it.
    status_message_clear_on_idle();
    status_message_text("new");
    status_message_idle_clear();
    EXPECT_EQ(current_message_text(), "new");

    // Without a request nothing is cleared; clearing an empty text shows nothing more.
    status_message_idle_clear();
    EXPECT_EQ(current_message_text(), "new");
    clear_status_message();
    // Counted after the first clear, which had "new" to remove; the second finds the text already
    // empty and must not call the bar again.
    const qsizetype count = shown.size();
    clear_status_message();
    EXPECT_EQ(shown.size(), count);
}

TEST_F(StatusLineTest, OnlyTheMainThreadReachesTheBarAndEachThreadKeepsItsText)
{
    status_message_text("main text");
    const qsizetype before = shown.size();
    QString worker_text;
    std::thread worker([&] {
        status_message_text("worker text");
        worker_text = current_message_text();
    });
    // The worker writes to worker_text by reference, so it is read only after the join.
    worker.join();
    EXPECT_EQ(worker_text, "worker text");
    EXPECT_EQ(shown.size(), before) << "a worker's text never reaches the status bar";
    EXPECT_EQ(current_message_text(), "main text");

    // Without a main window nothing is shown, but the text is kept.
    window = false;
    status_message_text("no window");
    EXPECT_EQ(shown.size(), before);
    EXPECT_EQ(current_message_text(), "no window");
}

TEST_F(StatusLineTest, InstalledHooksRouteErrorsIdleAndBeeps)
{
    // install_status_line replaces hooks that the whole test program shares, so copies are taken
    // first and put back at the end.
    const IDLE_HOOKS idle_before = idle_hooks();
    const ERROR_UI_HOOKS errors_before = error_ui_hooks();
    const BUILTIN_HOOKS builtins_before = builtin_hooks();
    install_status_line();

    // The error layer's status text and beep come here.
    ASSERT_TRUE(error_ui_hooks().status_text);
    error_ui_hooks().status_text("from the error layer");
    EXPECT_EQ(shown.last(), "from the error layer");
    // This beep must arrive as 500 hertz for 50 milliseconds, the first entry in the list compared
    // below; the two direct calls add the others in order.
    error_beep();
    error_ui_hooks().beep(880, 100);
    ASSERT_NE(builtin_hooks().beep, nullptr) << "the language's beep sounds";
    builtin_hooks().beep(440, 500);
    EXPECT_EQ(beeps, QStringList({"500/50", "880/100", "440/500"}));

    // The idle loop's count-0 clear.
    ASSERT_TRUE(idle_hooks().status_idle_clear);
    status_message_clear_on_idle();
    idle_hooks().status_idle_clear();
    EXPECT_EQ(current_message_text(), "");

    set_idle_hooks(idle_before);
    set_error_ui_hooks(errors_before);
    set_builtin_hooks(builtins_before);
}
} // namespace
