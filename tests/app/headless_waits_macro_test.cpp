// The waits for a person played headless by the real program: nobody can press Pause,
// Continue or type, so an untimed pause and `userfunc` go on at once, `trigger_wait` with no
// trigger source fails, and an untimed `input` gives up after the bound of a wait nobody
// can stop. Each says so in the log; a stop signal during a wait closes the program.
#include "support/program_run.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <csignal>
#include <gtest/gtest.h>

namespace
{
// Waits until the text is in the program's log or the program has ended.
bool wait_for_log(const std::function<QString()>& log, QProcess* process, const QString& text)
{
    QElapsedTimer clock;
    clock.start();
    while (!log().contains(text)) {
        if (process->state() == QProcess::NotRunning || clock.elapsed() > 120000)
            return false;
        process->waitForFinished(50);
    }
    return true;
}
} // namespace

class HeadlessWaits : public ProgramRun {
protected:
    // A listening pipe of the program's runtime folder under the name the `input` port
    // "ANSWER" opens.
    void ListenOnPipe()
    {
        m_server.setSocketOptions(QLocalServer::UserAccessOption);
        ASSERT_TRUE(m_server.listen(RuntimeDir() + "/vellastro-pipe-ANSWER")) << m_server.errorString().toStdString();
    }
    // Waits for the program to connect and sends the bytes (no terminator follows).
    QLocalSocket* AnswerPartly(QProcess* process, const QByteArray& bytes)
    {
        QElapsedTimer clock;
        clock.start();
        while (!m_server.waitForNewConnection(50)) {
            if (process->state() == QProcess::NotRunning || clock.elapsed() > 120000)
                return nullptr;
        }
        QLocalSocket* peer = m_server.nextPendingConnection();
        peer->write(bytes);
        peer->waitForBytesWritten(5000);
        return peer;
    }

    QLocalServer m_server;
};

TEST_F(HeadlessWaits, OneLineWaitsEndWithTheirLogLineAndStatus)
{
    const struct {
        const char* name;
        const char* command;
        int status;
        const char* logged;
        bool reaches_next;
    } cases[] = {
        {"an untimed pause", "pause", 0, "pause answered without a person: playback goes on", true},
        {"userfunc", "userfunc", 0, "userfunc answered without a person: playback goes on", true},
        {"grab without video input", "grab", 0, "grab: no video input here; the title is left as it was", true},
        {"trigger_wait with no source", "trigger_wait", 1, "trigger_wait: no trigger can come", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString macro = WriteMacro(QStringLiteral("wait.mcr"),
                                         QStringLiteral("%1\nmessage_box \"after the wait\"\nshutdown\n").arg(c.command));
        QProcess* process = Start({macro});
        EXPECT_EQ(ExitCode(process), std::optional<int>(c.status));
        const QString log = Log();
        const qsizetype logged = log.lastIndexOf(QString::fromLatin1(c.logged));
        if (logged < 0) {
            ADD_FAILURE() << "not logged: " << c.logged << "\n" << log.toStdString();
            continue;
        }
        EXPECT_EQ(log.indexOf("after the wait", logged) > logged, c.reaches_next) << log.toStdString();
        if (!c.reaches_next)
            EXPECT_GT(log.indexOf("Headless macro run: the macro stopped on an error", logged), logged);
        QFile::remove(macro);
    }
}

TEST_F(HeadlessWaits, AnUntimedInputGoesOnWithWhatCameAfterTheBound)
{
    ListenOnPipe();
    const QString macro = WriteMacro(QStringLiteral("input.mcr"),
                                     QStringLiteral("input port=ANSWER length=10\n"
                                                    "message_box (\"came: \" %% @input)\nshutdown\n"));
    QElapsedTimer clock;
    clock.start();
    QProcess* process = Start({macro});
    QLocalSocket* peer = AnswerPartly(process, "AB");
    ASSERT_NE(peer, nullptr) << Log().toStdString();
    EXPECT_EQ(ExitCode(process), std::optional<int>(0));
    // The bound is the one of a wait in place: 10 s at least, never without end.
    EXPECT_GE(clock.elapsed(), 10000);
    const QString log = Log();
    EXPECT_TRUE(log.contains("input: the port's answer was not complete in time and nobody is at the screen; "
                             "going on with what came: \"AB\""))
        << log.toStdString();
    EXPECT_TRUE(log.contains("came: AB")) << log.toStdString();
}

// An input in an expression waits in place, not parked: its time running out is logged
// all the same, with what came. The answer stands at the port before the input waits, so
// the time the test gives it is never raced.
TEST_F(HeadlessWaits, AnInputInAnExpressionLogsItsTimeUpAsTheStatementDoes)
{
    ListenOnPipe();
    const QString macro = WriteMacro(QStringLiteral("value.mcr"),
                                     QStringLiteral("while (input port=ANSWER test=1) < 2\n"
                                                    "    wait 0.05\n"
                                                    "end\n"
                                                    "$x = input port=ANSWER length=10 seconds=1\n"
                                                    "message_box (\"came: \" %% $x)\nshutdown\n"));
    QProcess* process = Start({macro});
    QLocalSocket* peer = AnswerPartly(process, "AB");
    ASSERT_NE(peer, nullptr) << Log().toStdString();
    EXPECT_EQ(ExitCode(process), std::optional<int>(0));
    const QString log = Log();
    const qsizetype time_up = log.indexOf("input: the port's answer was not complete in time and nobody is at the "
                                          "screen; going on with what came: \"AB\"");
    EXPECT_GE(time_up, 0) << log.toStdString();
    EXPECT_GT(log.indexOf("came: AB"), time_up) << log.toStdString();
}

TEST_F(HeadlessWaits, AStopSignalDuringAWaitIsLoggedAndCloses)
{
    ListenOnPipe();
    const struct {
        const char* name;
        const char* command;
    } cases[] = {
        {"an input nobody answers", "input port=ANSWER"},
        {"a timed pause", "pause 600"},
        {"a wait", "wait 600"},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Markers of their own per case: the log holds the earlier cases too.
        const QString into = QStringLiteral("into wait %1").arg(++round);
        const QString after = QStringLiteral("after wait %1").arg(round);
        const QString macro = WriteMacro(QStringLiteral("stop.mcr"), QStringLiteral("message_box \"%1\"\n%2\n"
                                                                                    "message_box \"%3\"\nshutdown\n")
                                                                         .arg(into, QString::fromLatin1(c.command), after));
        const qsizetype before = Log().count("SIGTERM received: closing");
        QProcess* process = Start({macro});
        ASSERT_TRUE(wait_for_log([this] { return Log(); }, process, into)) << Log().toStdString();
        ASSERT_EQ(::kill(pid_t(process->processId()), SIGTERM), 0);
        EXPECT_EQ(ExitCode(process), std::optional<int>(0));
        const QString log = Log();
        EXPECT_EQ(log.count("SIGTERM received: closing"), before + 1) << log.toStdString();
        EXPECT_FALSE(log.contains(after)) << log.toStdString();
    }
}
