// The program's life as the system and a user at a terminal see it: its options and exit
// status, stop signals and faults, what a headless macro run does when its macro fails,
// and the files it leaves (settings, undo files, its socket and lock) whatever the end.
#include "support/program_run.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <semaphore.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
class ProgramLife : public ProgramRun {
protected:
    // Starts the program and waits until its start-up is through: it serves its socket
    // and has made its two undo files (undo is on by default), the others given aside.
    QProcess* StartRunning(const QStringList& arguments = {}, int others = 0)
    {
        QProcess* process = Start(arguments);
        EXPECT_TRUE(WaitForInstance("VellastroMainClass", process));
        // The socket comes early in the start, the undo files late: the limit only guards
        // a hang on a slow machine.
        QElapsedTimer clock;
        clock.start();
        while (UndoFiles().size() < others + 2 && clock.elapsed() < 120000)
            QThread::msleep(50);
        EXPECT_EQ(UndoFiles().size(), others + 2);
        return process;
    }

    // Neither the socket and lock nor an undo file of the program is left.
    void ExpectNothingLeftBehind()
    {
        EXPECT_EQ(UndoFiles(), QStringList());
        EXPECT_FALSE(QFileInfo::exists(InstancePath("VellastroMainClass")));
        EXPECT_FALSE(QFileInfo::exists(InstancePath("VellastroMainClass") + ".lock"));
    }
};

TEST_F(ProgramLife, OptionsAreCheckedBeforeAnythingStarts)
{
    const struct {
        const char* name;
        QStringList arguments;
        int status;
        const char* out;   // expected in standard output
        const char* err;   // expected in standard error
    } cases[] = {
        {"--help", {"--help"}, 0, "Usage: VellastroPro [options] [file]", ""},
        {"-h", {"-h"}, 0, "hostlang=XXXX", ""},
        {"an unknown option", {"--rendrer"}, 2, "", "unknown option 'rendrer'"},
        {"an unknown option after a file", {"x.mcr", "-q"}, 2, "", "unknown option 'q'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess* process = Start(c.arguments);
        EXPECT_EQ(ExitCode(process), std::optional<int>(c.status));
        EXPECT_TRUE(QString::fromLocal8Bit(process->readAllStandardOutput()).contains(c.out));
        EXPECT_TRUE(QString::fromLocal8Bit(process->readAllStandardError()).contains(c.err));
    }
    // Nothing was started: no log, no instance.
    EXPECT_FALSE(Log().contains("Starting Vellastro Pro"));
    ExpectNothingLeftBehind();
}

TEST_F(ProgramLife, StopSignalsCloseThroughTheClosePath)
{
    for (const auto& [signal, name] : {std::pair{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}}) {
        SCOPED_TRACE(name);
        QFile::remove(SettingsFile());
        QProcess* process = StartRunning();
        ASSERT_EQ(::kill(pid_t(process->processId()), signal), 0);
        EXPECT_EQ(ExitCode(process), std::optional<int>(0));
        const QString log = Log();
        const qsizetype received = log.lastIndexOf(QStringLiteral("%1 received: closing").arg(name));
        ASSERT_GE(received, 0) << log.toStdString();
        EXPECT_GT(log.indexOf("Exit steps done", received), received);
        EXPECT_GT(log.indexOf("Vellastro Pro shutting down", received), received);
        // The settings were saved on the way out, and nothing is left.
        QFile settings(SettingsFile());
        ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
        EXPECT_TRUE(settings.readAll().contains("WrittenInBuild"));
        ExpectNothingLeftBehind();
    }
}

TEST_F(ProgramLife, FaultsAndTheAbnormalEndAreLoggedAndLeaveNoFiles)
{
    const QString suicide = WriteMacro("end.mcr", "suicide 1046273\n");
    const struct {
        const char* name;
        QStringList arguments;
        std::function<void(QProcess*)> end;
        const char* logged;
    } cases[] = {
        {"a segmentation fault", {}, [](QProcess* p) { ::kill(pid_t(p->processId()), SIGSEGV); },
         "fatal fault: Access violation at 0x"},
        {"a bus error", {}, [](QProcess* p) { ::kill(pid_t(p->processId()), SIGBUS); }, "fatal fault: Page error at 0x"},
        {"the abnormal end of `suicide`", {suicide}, [](QProcess*) {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess* process = c.arguments.isEmpty() ? StartRunning() : Start(c.arguments);
        c.end(process);
        EXPECT_EQ(ExitCode(process), std::optional<int>(3));
        if (c.logged) {
            EXPECT_TRUE(Log().contains(c.logged)) << Log().toStdString();
        }
        ExpectNothingLeftBehind();
    }
}

TEST_F(ProgramLife, UndoFilesOfProgramsThatNoLongerRunAreRemovedAtStart)
{
    // A process that has ended: its id is free (until the system reuses it).
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    const QString stale = QStringLiteral("undo-%1-AbC123").arg(gone);
    const QString running = QStringLiteral("undo-%1-AbC123").arg(::getpid());   // this test runs
    const QString foreign = QStringLiteral("undoQx7Lm2");                       // not a name of ours
    for (const QString& name : {stale, running, foreign}) {
        QFile file(TempDir() + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("left over");
    }
    // The stale one goes before the program makes its own two.
    QProcess* process = StartRunning({}, 2);
    const QStringList files = UndoFiles();
    EXPECT_FALSE(files.contains(stale));
    EXPECT_TRUE(files.contains(running));
    EXPECT_TRUE(files.contains(foreign));
    ::kill(pid_t(process->processId()), SIGTERM);
    EXPECT_EQ(ExitCode(process), std::optional<int>(0));
    EXPECT_TRUE(Log().contains("Removed 1 undo file(s) left by programs that no longer run"));
    EXPECT_EQ(UndoFiles(), QStringList({running, foreign}));
}

TEST_F(ProgramLife, ADamagedSettingsFileIsKeptAsideAndReportedOnce)
{
    const QByteArray damage = "[Software\\Quorvale Systems\nthis is not a setting\n";
    QDir().mkpath(QFileInfo(SettingsFile()).path());
    {
        QFile file(SettingsFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(damage);
    }
    QProcess* process = Start({WriteMacro("quit.mcr", "shutdown\n")});
    EXPECT_EQ(ExitCode(process), std::optional<int>(0));
    const QString log = Log();
    const QString report = QStringLiteral("The settings file %1 could not be read; it was kept as %1.damaged")
                               .arg(SettingsFile());
    EXPECT_EQ(log.count(report), 1) << log.toStdString();
    EXPECT_TRUE(QString::fromLocal8Bit(process->readAllStandardError()).contains(report));
    QFile kept(SettingsFile() + ".damaged");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), damage);
    // The settings were saved on the way out, to a sound file, without an error.
    QFile settings(SettingsFile());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_TRUE(settings.readAll().contains("WrittenInBuild"));
    EXPECT_FALSE(log.contains("Error writing to registry")) << log.toStdString();
}

TEST_F(ProgramLife, AnInstanceLockThatCannotBeMadeIsReportedAndTheProgramRunsAlone)
{
    const QString lock = InstancePath("VellastroMainClass") + ".lock";
    const QString runtime = QFileInfo(lock).absolutePath();
    const QFileDevice::Permissions modes = QFileInfo(runtime).permissions();
    const struct {
        const char* name;
        std::function<void()> make;
        std::function<void()> undo;
        const char* reason;   // in the report
        bool by_modes;        // made by the folder's modes
    } cases[] = {
        {"a folder where the lock file goes", [&] { ASSERT_TRUE(QDir().mkpath(lock)); },
         [&] { QDir(lock).removeRecursively(); }, "a folder stands where the lock file goes", false},
        {"a runtime folder that cannot be written",
         [&] { QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::ExeOwner); },
         [&] { QFile::setPermissions(runtime, modes); }, "Permission denied", true},
    };
    const QString quit = WriteMacro("quit.mcr", "shutdown\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        struct UNDO {
            const std::function<void()>& undo;
            ~UNDO() { undo(); }
        } undo_at_end{c.undo};
        // A user whom file modes do not bind (root) can write the folder anyway: that case
        // cannot be set up here.
        if (QFile probe(runtime + "/probe"); c.by_modes && probe.open(QIODevice::WriteOnly)) {
            probe.remove();
            std::printf("[ note ] %s: this user writes any folder; the case is not run\n", c.name);
            continue;
        }
        const QString report =
            QStringLiteral("Vellastro Pro cannot make its instance lock %1 in the folder %2: %3. It runs without "
                           "single-instance service: a second start will not find it.")
                .arg(QFileInfo(lock).fileName(), runtime, QString::fromLatin1(c.reason));

        // A start that would hand over to a running instance starts at once instead of
        // waiting for one that is not there: its start gets through (its undo files are made)
        // while it runs on, and a stop ends it as usual.
        const qsizetype logged = Log().count(report);
        QProcess* process = Start({});
        QElapsedTimer clock;
        clock.start();
        while (UndoFiles().size() < 2 && !process->waitForFinished(50) && clock.elapsed() < 120000) {
        }
        ASSERT_EQ(process->state(), QProcess::Running) << process->readAllStandardError().toStdString();
        EXPECT_EQ(UndoFiles().size(), 2);
        EXPECT_EQ(Log().count(report), logged + 1) << Log().toStdString();
        ASSERT_EQ(::kill(pid_t(process->processId()), SIGTERM), 0);
        EXPECT_EQ(ExitCode(process), std::optional<int>(0));
        const QString err = QString::fromLocal8Bit(process->readAllStandardError());
        EXPECT_TRUE(err.contains(report)) << err.toStdString();
        EXPECT_FALSE(err.contains("already running")) << err.toStdString();
        EXPECT_EQ(UndoFiles(), QStringList());

        // A headless macro run plays its macro and says why it is alone, not that another
        // instance runs.
        QProcess* macro_run = Start({quit});
        EXPECT_EQ(ExitCode(macro_run), std::optional<int>(0));
        const QString macro_err = QString::fromLocal8Bit(macro_run->readAllStandardError());
        EXPECT_TRUE(macro_err.contains(report)) << macro_err.toStdString();
        EXPECT_FALSE(macro_err.contains("already running")) << macro_err.toStdString();
        EXPECT_EQ(Log().count(report), logged + 2) << Log().toStdString();
    }
}

// A second start that faults while it tries the lock (here held inside the try: a pipe
// stands at the lock's path, which the try reads to find the owner, and this test keeps it
// open without writing) ends with 3 and removes nothing of the instance that runs: its
// socket stays, so later starts still reach it, and so does what stands at the lock.
TEST_F(ProgramLife, AStartThatFaultsWhileTryingTheLockLeavesTheRunningInstancesFiles)
{
    QProcess* first = StartRunning();
    const QString socket = InstancePath("VellastroMainClass");
    const QString lock = socket + ".lock";
    ASSERT_TRUE(QFile::rename(lock, lock + ".aside"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(lock).constData(), 0600), 0);

    QProcess* second = Start({});
    // A writer can open the pipe without waiting only once a reader has: the second start
    // is then inside its try of the lock, reading until this writer closes.
    int writer = -1;
    QElapsedTimer clock;
    clock.start();
    while (writer < 0 && second->state() == QProcess::Running && clock.elapsed() < 120000) {
        writer = ::open(QFile::encodeName(lock).constData(), O_WRONLY | O_NONBLOCK);
        if (writer < 0)
            second->waitForFinished(20);
    }
    ASSERT_GE(writer, 0) << "the second start never read the lock\n"
                         << second->readAllStandardError().toStdString();
    ASSERT_EQ(::kill(pid_t(second->processId()), SIGSEGV), 0);
    EXPECT_EQ(ExitCode(second), std::optional<int>(3));
    ::close(writer);
    EXPECT_TRUE(QString::fromLocal8Bit(second->readAllStandardError()).contains("fatal fault: Access violation"));
    EXPECT_TRUE(QFileInfo::exists(socket)) << "the running instance's socket was removed";
    EXPECT_TRUE(QFileInfo(lock).exists()) << "what stands at the lock was removed";

    QFile::remove(lock);
    ASSERT_TRUE(QFile::rename(lock + ".aside", lock));
    // The instance is still reached: a start hands over to it and ends.
    QProcess* third = Start({});
    EXPECT_EQ(ExitCode(third), std::optional<int>(0));
    EXPECT_TRUE(QString::fromLocal8Bit(third->readAllStandardError()).contains("handed over to it"));
    ASSERT_EQ(::kill(pid_t(first->processId()), SIGTERM), 0);
    EXPECT_EQ(ExitCode(first), std::optional<int>(0));
    ExpectNothingLeftBehind();
}

// What stands at the lock's path decides the start by whether a live process holds it,
// not by what it reads: a lock whose owner is gone (killed, which no handler sees, or ended
// between making the file and writing into it) is taken over and the start runs; one that
// a live process holds is never removed, whatever it says.
TEST_F(ProgramLife, AnInstanceLockNobodyHoldsIsTakenOverAndAHeldOneIsKept)
{
    const QString lock = InstancePath("VellastroMainClass") + ".lock";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(lock).absolutePath()));
    const struct {
        const char* name;
        std::function<void()> make;
    } stale_cases[] = {
        {"the lock of a killed instance",
         [&] {
             QProcess* killed = StartRunning();
             ASSERT_EQ(::kill(pid_t(killed->processId()), SIGKILL), 0);
             killed->waitForFinished(120000);
             ASSERT_TRUE(QFileInfo::exists(lock));
             for (const QString& name : UndoFiles())
                 QFile::remove(TempDir() + "/" + name);
         }},
        {"an empty lock",
         [&] {
             QFile empty(lock);
             ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
         }},
    };
    for (const auto& c : stale_cases) {
        SCOPED_TRACE(c.name);
        c.make();
        QProcess* process = StartRunning();
        EXPECT_FALSE(QString::fromLocal8Bit(process->readAllStandardError()).contains("already running"));
        ASSERT_EQ(::kill(pid_t(process->processId()), SIGTERM), 0);
        EXPECT_EQ(ExitCode(process), std::optional<int>(0));
        ExpectNothingLeftBehind();
    }

    // Held by a live process (this one, locked as the program locks it), naming itself: a
    // headless macro run takes it for a running instance, plays its own macro, and leaves
    // the lock as it was.
    SCOPED_TRACE("a held lock");
    const QString quit = WriteMacro("quit.mcr", "shutdown\n");
    const int held = ::open(QFile::encodeName(lock).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    const QByteArray lines = QByteArray::number(::getpid()) + "\ntest_app\n";
    ASSERT_EQ(::write(held, lines.constData(), size_t(lines.size())), lines.size());
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    QProcess* second = Start({quit});
    EXPECT_EQ(ExitCode(second), std::optional<int>(0));
    EXPECT_TRUE(QString::fromLocal8Bit(second->readAllStandardError()).contains("already running for this profile"));
    QFile kept(lock);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), lines);
    ::close(held);
    QFile::remove(lock);
}

TEST_F(ProgramLife, AQuitEventMadeAfterTheStartIsSeen)
{
    QProcess* process = StartRunning();
    // The program's event name, as the program sees its runtime directory.
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", RuntimeDir().toLocal8Bit());
    const QByteArray name = quit_semaphore_name().toLocal8Bit();
    qputenv("XDG_RUNTIME_DIR", saved);
    sem_unlink(name.constData());
    QThread::msleep(300);   // the watcher has looked and found nothing
    sem_t* event = sem_open(name.constData(), O_CREAT | O_EXCL, 0600, 0);
    ASSERT_NE(event, SEM_FAILED);
    sem_post(event);
    EXPECT_EQ(ExitCode(process), std::optional<int>(0));
    sem_close(event);
    sem_unlink(name.constData());
    EXPECT_TRUE(Log().contains("Quit event received")) << Log().toStdString();
    ExpectNothingLeftBehind();
}

TEST_F(ProgramLife, AHeadlessMacroRunEndsWhenItsMacroFails)
{
    const struct {
        const char* name;
        QString text;
        const char* error;   // logged once
    } cases[] = {
        {"an unknown command", "message \"before\"\nno_such_command 3\nshutdown\n",
         "Command 'no_such_command' not found"},
        {"a runtime error", "$x = 1\n$y = $x / 0\nshutdown\n", "Divide by zero"},
        {"a compile error", "$x = (1 +\nshutdown\n", "bad expression"},
        {"a square root of a negative number", "$x = (sqrt -4.)\nshutdown\n", "[sqrt]  Not a legal number"},
        {"100,000 nested parentheses", "$x = " + QString(100000, u'(') + "1" + QString(100000, u')') + "\nshutdown\n",
         "too deeply nested"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(Dir() + "/state/vellastro-pro/Log_VellastroPro.txt");
        QProcess* process = Start({WriteMacro("failing.mcr", c.text)});
        EXPECT_EQ(ExitCode(process), std::optional<int>(1));
        const QString log = Log();
        EXPECT_EQ(log.count(QString::fromUtf8(c.error)), 1) << log.toStdString();
        EXPECT_TRUE(log.contains("Headless macro run:")) << log.toStdString();
        EXPECT_TRUE(log.contains("Exit steps done"));
        ExpectNothingLeftBehind();
    }
    // A macro file that is not there ends the run the same way.
    QProcess* process = Start({Dir() + "/missing.mcr"});
    EXPECT_EQ(ExitCode(process), std::optional<int>(1));
}

// A headless run started for a macro ends when the macro ends, as a script that starts it
// expects: at its last line or at `exit`, with status 0, without `shutdown`.
TEST_F(ProgramLife, AHeadlessMacroRunEndsWhenItsMacroEnds)
{
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"the last line", "message_box \"played to the end\"\n"},
        {"exit", "message_box \"played to the end\"\nexit\nmessage_box \"after exit\"\n"},
        {"exit in a loop", "for $i=1 $i<=3 $i+=1\n    if $i==2\n        exit\n    end\n"
                           "    message_box (\"round \" %% $i)\nend\nmessage_box \"after the loop\"\n"},
        {"an empty macro", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(Dir() + "/state/vellastro-pro/Log_VellastroPro.txt");
        QProcess* process = Start({WriteMacro("ending.mcr", QString::fromLatin1(c.text))});
        EXPECT_EQ(ExitCode(process), std::optional<int>(0));
        const QString log = Log();
        const qsizetype ended = log.indexOf("Headless macro run: the macro has ended; closing with status 0");
        EXPECT_GE(ended, 0) << log.toStdString();
        EXPECT_GT(log.indexOf("Exit steps done"), ended) << log.toStdString();
        if (QByteArray(c.text).contains("played to the end"))
            EXPECT_EQ(log.count("played to the end"), 1) << log.toStdString();
        // (The messages played after the end, not a word that a folder's name may hold.)
        EXPECT_FALSE(log.contains("after exit") || log.contains("after the loop")) << log.toStdString();
        EXPECT_EQ(log.contains("round 1"), QByteArray(c.name) == "exit in a loop") << log.toStdString();
        EXPECT_FALSE(log.contains("round 2")) << log.toStdString();
        ExpectNothingLeftBehind();
    }
}

// A macro that leaves a door open for remote callers (here the automation link on a pipe)
// keeps its headless run up when it ends: the run says so once and goes on serving until it
// is stopped.
TEST_F(ProgramLife, AHeadlessMacroRunStaysUpWhileItsMacroLeftTheAutomationLinkOpen)
{
    QProcess* process = Start({WriteMacro("link.mcr", "edit @settings automation_type=3 automation_id=1 "
                                                      "automation_enabled=1 automation_hostname=\"door_pipe\"\n"
                                                      "automation_init \"door_pipe\"\n")});
    const QString stays = QStringLiteral("Headless run stays up: the automation link is open");
    QElapsedTimer clock;
    clock.start();
    while (!Log().contains(stays) && process->state() == QProcess::Running && clock.elapsed() < 120000)
        process->waitForFinished(50);
    ASSERT_EQ(process->state(), QProcess::Running) << Log().toStdString();
    ASSERT_TRUE(Log().contains(stays)) << Log().toStdString();
    ASSERT_EQ(::kill(pid_t(process->processId()), SIGTERM), 0);
    EXPECT_EQ(ExitCode(process), std::optional<int>(0));
    const QString log = Log();
    EXPECT_EQ(log.count(stays), 1) << log.toStdString();
    EXPECT_FALSE(log.contains("Headless macro run:")) << log.toStdString();
    ExpectNothingLeftBehind();
}

// A macro that opens the automation link without enabling it (no protocol chosen, or the
// setting automation_enabled off: the window's Enabled box is off either way) leaves no door
// that answers: its headless run ends with it, as one that opened nothing.
TEST_F(ProgramLife, AHeadlessMacroRunEndsWhenItsMacroOpenedTheAutomationLinkWithoutEnablingIt)
{
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"no protocol chosen", "automation_init \"door_pipe\"\n"},
        {"the setting off", "edit @settings automation_type=3 automation_id=1 automation_enabled=0 "
                            "automation_hostname=\"door_pipe\"\nautomation_init \"door_pipe\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(SettingsFile());
        QFile::remove(Dir() + "/state/vellastro-pro/Log_VellastroPro.txt");
        QProcess* process = Start({WriteMacro("link.mcr", QString::fromLatin1(c.text))});
        EXPECT_EQ(ExitCode(process), std::optional<int>(0));
        const QString log = Log();
        EXPECT_TRUE(log.contains("Automation: Server created through \\\\.\\PIPE\\DOOR_PIPE")) << log.toStdString();
        const qsizetype ended = log.indexOf("Headless macro run: the macro has ended; closing with status 0");
        EXPECT_GE(ended, 0) << log.toStdString();
        EXPECT_FALSE(log.contains("Headless run stays up")) << log.toStdString();
        ExpectNothingLeftBehind();
    }
}
} // namespace
