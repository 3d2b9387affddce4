// A macro handed to the running program by a second start, as a person at the desk hands one
// over (the program runs on a display, a virtual one, with no window manager), then edited on
// disk and handed over again: the running copy plays the file as it is on disk each time,
// the edit included, though its macro window holds the file's first text. A macro handed
// over while an error box of an earlier one is open waits behind the box, which stays in
// front, and plays once the box is closed.
#include "saved_pictures.h"
#include "virtual_display.h"

#include <QElapsedTimer>
#include <QImage>
#include <QThread>

#include <algorithm>
#include <csignal>

namespace
{
class HandedOverMacro : public VirtualDisplayRun {
protected:
    void SetUp() override
    {
        VirtualDisplayRun::SetUp();
        if (IsSkipped())
            return;
        StartDisplay(QStringLiteral("1280x1024"));
    }
};

TEST_F(HandedOverMacro, AnEditedMacroHandedOverAgainPlaysTheEdit)
{
    const char* const texts[] = {"First text of the macro", "Second text, edited on disk", "Third text, edited again"};
    // The running copy holds the macro open in its macro window, as the person who wrote it
    // left it there.
    const QString handed =
        WriteMacro(QStringLiteral("handed.mcr"), QStringLiteral("message \"%1\"\n").arg(QString::fromLatin1(texts[0])));
    const QString open = WriteMacro(QStringLiteral("open.mcr"),
                                    QStringLiteral("file_open \"%1\"\nmessage \"The macro is open\"\n").arg(handed));
    QProcess* running = Start({QStringLiteral("verbose"), open});
    ASSERT_TRUE(WaitForInstance(QStringLiteral("VellastroMainClass"), running)) << Log().toStdString();
    ASSERT_TRUE(WaitForLog(QStringLiteral("The macro is open"))) << Log().toStdString();
    const qsizetype opened = Log().count(QString::fromLatin1(texts[0]));
    int round = 0;
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        ++round;
        // The same file each time, as an editor outside the program saves it.
        const QString path =
            WriteMacro(QStringLiteral("handed.mcr"), QStringLiteral("message \"%1\"\n").arg(QString::fromLatin1(text)));
        ExpectCleanExit(Start({path}));
        ASSERT_TRUE(WaitForLog(QString::fromLatin1(text))) << Log().toStdString();
        // No earlier text played instead.
        for (int earlier = 0; earlier + 1 < round; ++earlier)
            EXPECT_EQ(Log().count(QString::fromLatin1(texts[earlier])), (earlier == 0 ? opened : 0) + 1)
                << Log().toStdString();
    }
    ASSERT_EQ(::kill(pid_t(running->processId()), SIGTERM), 0);
    EXPECT_EQ(ExitCode(running), std::optional<int>(0)) << Log().toStdString();
}

TEST_F(HandedOverMacro, AMacroHandedOverBehindAnErrorBoxWaitsForItAndPlaysWhenItIsClosed)
{
    QProcess* running = Start({QStringLiteral("verbose")});
    ASSERT_TRUE(WaitForInstance(QStringLiteral("VellastroMainClass"), running)) << Log().toStdString();
    ASSERT_TRUE(WaitForLog(QStringLiteral("(splash closed): done"))) << Log().toStdString();

    // The first macro handed over fails: its error box comes up over the desk and stays.
    const QString error = QStringLiteral("Command 'no_such_command' not found");
    ExpectCleanExit(Start({WriteMacro(QStringLiteral("failing.mcr"), QStringLiteral("message \"first begins\"\n"
                                                                                     "no_such_command 3\n"))}));
    ASSERT_TRUE(WaitForProgramWindows(QStringLiteral("DIALOG"), 1)) << Log().toStdString();
    // The log has the error while its box waits for an answer.
    EXPECT_TRUE(Log().contains(error)) << Log().toStdString();
    // The box as it stands on the screen once it has settled: the same place and face on
    // two looks.
    std::vector<STACKED_WINDOW> windows;
    QImage before;
    const QString before_path = test_output_path(QStringLiteral("handed_over_behind_box_before.png"));
    QElapsedTimer clock;
    clock.start();
    for (QImage last;; last = before) {
        windows = ProgramWindowsTopFirst();
        ASSERT_TRUE(Screenshot(before_path));
        before = QImage(before_path);
        if (windows.size() >= 2 && !last.isNull() && same_share(last, before, windows.front().place) == 1.0)
            break;
        ASSERT_LT(clock.elapsed(), 120000) << "the box never settled";
        QThread::msleep(100);
    }
    // The box is the top-most window, and smaller than the main window, the largest.
    const STACKED_WINDOW box = windows.front();
    const auto area = [](const QRect& place) { return qint64(place.width()) * place.height(); };
    qint64 largest = 0;
    for (const STACKED_WINDOW& window : windows)
        largest = std::max(largest, area(window.place));
    ASSERT_LT(area(box.place), largest) << "the top-most window is not the box; see " << before_path.toStdString();

    // Two more macros are handed over while the box is open: each second start says that
    // its file waits, and the box stays in front of the desk. The first of them takes a
    // moment, so that the second would overtake it were they not played in turn.
    const struct {
        const char* file;
        const char* text;
    } waiting[] = {
        {"second.mcr", "wait 0.3\nmessage \"second played\"\n"},
        {"third.mcr", "message \"third played\"\n"},
    };
    for (const auto& w : waiting) {
        SCOPED_TRACE(w.file);
        QProcess* start = Start({WriteMacro(QLatin1String(w.file), QLatin1String(w.text))});
        ExpectCleanExit(start);
        EXPECT_EQ(QString::fromLocal8Bit(start->readAllStandardError()),
                  QStringLiteral("Vellastro Pro is already running; handed over to it. A box is open there: the file "
                                 "waits until the box is closed.\n"));
        ASSERT_TRUE(WaitForLog(QStringLiteral("%1 waits until the box open now is closed").arg(QLatin1String(w.file))))
            << Log().toStdString();
    }
    windows = ProgramWindowsTopFirst();
    ASSERT_FALSE(windows.empty());
    EXPECT_EQ(windows.front().id, box.id) << "the box is no longer the top-most window";
    const QString after_path = test_output_path(QStringLiteral("handed_over_behind_box_after.png"));
    ASSERT_TRUE(Screenshot(after_path));
    EXPECT_EQ(same_share(before, QImage(after_path), box.place), 1.0)
        << "the screen no longer shows the box as it was; see " << after_path.toStdString();
    for (const auto& w : waiting)
        EXPECT_FALSE(Log().contains(QString::fromLatin1(w.text).section(u'"', 1, 1))) << Log().toStdString();

    // OK closes the box (it holds the keyboard), and the waiting macros play in turn.
    ASSERT_TRUE(WaitForKeyboardInWindow(box.id)) << "the box never held the keyboard";
    ASSERT_EQ(OnDisplay(QStringLiteral("xdotool"), {"key", "Return"}), 0);
    ASSERT_TRUE(WaitForLog(QStringLiteral("third played"))) << Log().toStdString();
    const QString log = Log();
    EXPECT_EQ(log.count(error), 1) << log.toStdString();
    qsizetype after = 0;
    for (const char* line : {"The box is closed: the handed-over file %1/second.mcr plays now", "second played",
                             "The box is closed: the handed-over file %1/third.mcr plays now", "third played"}) {
        const QString text = QString::fromLatin1(line).replace(QStringLiteral("%1"), Dir());
        const qsizetype at = log.indexOf(text, after);
        EXPECT_GT(at, after) << line << "\n" << log.toStdString();
        after = std::max(after, at);
    }
    ASSERT_EQ(::kill(pid_t(running->processId()), SIGTERM), 0);
    EXPECT_EQ(ExitCode(running), std::optional<int>(0)) << Log().toStdString();
}
} // namespace
