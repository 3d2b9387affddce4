// The fault signals sent to the real program at fifty moments of its life: while it starts,
// idle, playing a macro and playing a sequence. Every other start is made the way a parent
// that blocks the fault signals makes it (the mask is inherited): a signal sent then, even
// before the program's first line, waits for it. Whatever it was doing, it ends with status
// 3 within a bound, says what ended it on its standard error and, once its log is open, in
// its log, and leaves neither its socket nor its lock nor an undo file.
#include "support/program_run.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// An end that takes longer than this after the signal is a hang, however busy the machine
// (under the sanitizers, beside seven other builds, an end was seen to take over twenty seconds).
constexpr int end_bound_ms = 60000;
// A program that fails this many moments fails the rest the same way: they are not run.
constexpr int failed_moments_limit = 3;
// Only guards a start that never gets there.
constexpr int start_guard_ms = 120000;

// Whether the process has a handler of its own for the signal (its SigCgt mask); none once
// it is gone.
std::optional<bool> catches(qint64 pid, int signal)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1) & 1) != 0;
    return std::nullopt;
}

// A macro that computes for a long while, having said that it plays.
const char* const computing_macro = R"(writetext (@working_dir %% "/playing.txt") "playing"
$x = 0
for $i=1 $i<=100000000 $i+=1
    $x = $x + $i % 7
end
shutdown
)";

// Two cards, a sequence that cuts to the first and dissolves to the second over ten
// minutes, played after saying so.
const char* const sequence_macro = R"(global $folder $g1 $g2
$folder = @working_dir
$g1 = $folder %% "/g1_blue.kvo"
$g2 = $folder %% "/g2_red.kvo"
view_show preview
rectangle box=(fbox 100 -100 -300 300) look=(look (face (rgb 0 0 80))) layer_name="G1 card"
file_save_as $g1 "G1"
@root = root
rectangle box=(fbox 100 -100 -300 300) look=(look (face (rgb 80 0 0))) layer_name="G2 card"
file_save_as $g2 "G2"
file_open ($folder %% "/sequence_new.seq")
view_show sequence
efx_cut name=$g1
sequence_cursor down
dissolve name=$g2 rate=600 units=seconds
view_show program
writetext ($folder %% "/playing.txt") "playing"
sequence_play event=1
shutdown
)";

struct SIGNAL_CASE {
    int signal;
    const char* name;
    const char* logged;   // after "fatal fault: "
};
const SIGNAL_CASE signal_cases[] = {
    {SIGSEGV, "SIGSEGV", "Access violation at 0x"},
    {SIGBUS, "SIGBUS", "Page error at 0x"},
    {SIGFPE, "SIGFPE", "Floating point invalid operation at 0x"},
    {SIGILL, "SIGILL", "Illegal instruction at 0x"},
};

class ProgramFaults : public ProgramRun {
protected:
    enum PHASE { starting, idle, playing_macro, playing_sequence };

    // Starts the program for the phase and returns once it is there (for the start: once
    // its fault handler is in place); nothing when it never got there.
    QProcess* StartInto(PHASE phase, bool blocked, const QString& computing, const QString& sequence)
    {
        QFile::remove(Dir() + "/playing.txt");
        const auto block = [] {
            sigset_t faults;
            sigemptyset(&faults);
            for (const SIGNAL_CASE& c : signal_cases)
                sigaddset(&faults, c.signal);
            sigprocmask(SIG_BLOCK, &faults, nullptr);
        };
        QProcess* process = Start(phase == playing_macro      ? QStringList{computing}
                                  : phase == playing_sequence ? QStringList{sequence}
                                                              : QStringList{},
                                  blocked ? std::function<void()>(block) : std::function<void()>());
        const qint64 pid = process->processId();
        QElapsedTimer clock;
        clock.start();
        const auto there = [&] {
            switch (phase) {
            // Blocked, a signal waits for the handler: the start counts from the first line.
            case starting: return blocked || catches(pid, SIGILL).value_or(false);
            case idle: return UndoFiles().size() >= 2;
            default: return QFileInfo::exists(Dir() + "/playing.txt");
            }
        };
        while (!there()) {
            if (process->state() == QProcess::NotRunning || clock.elapsed() > start_guard_ms) {
                ADD_FAILURE() << "the program did not get there: " << process->readAllStandardError().toStdString();
                return nullptr;
            }
            QThread::usleep(500);
        }
        return process;
    }

    void RemoveLeftovers()
    {
        for (const QString& name : UndoFiles())
            QFile::remove(TempDir() + "/" + name);
        QFile::remove(InstancePath("VellastroMainClass"));
        QFile::remove(InstancePath("VellastroMainClass") + ".lock");
        const QString logs = Dir() + "/state/vellastro-pro";
        for (const QString& name : QDir(logs).entryList({"Log_*"}, QDir::Files))
            QFile::remove(logs + "/" + name);
    }
};

TEST_F(ProgramFaults, AFaultAtAnyMomentEndsTheProgramWithThreeAndLeavesNoFile)
{
    const QString computing = WriteMacro("computing.mcr", computing_macro);
    const QString sequence = WriteMacro("sequence.mcr", sequence_macro);
    ASSERT_TRUE(QFile::copy(SamplePath("sequence_new.seq"), Dir() + "/sequence_new.seq"));

    // How long the start takes here, from the program started to the undo files made: the
    // moments of the start are spread over it.
    qint64 start_span_us = 0;
    {
        QProcess* process = StartInto(starting, true, computing, sequence);
        ASSERT_NE(process, nullptr);
        QElapsedTimer clock;
        clock.start();
        while (UndoFiles().size() < 2 && process->state() == QProcess::Running && clock.elapsed() < start_guard_ms)
            QThread::usleep(500);
        start_span_us = clock.nsecsElapsed() / 1000;
        ::kill(pid_t(process->processId()), SIGTERM);
        EXPECT_EQ(ExitCode(process), std::optional<int>(0));
        RemoveLeftovers();
    }

    // Fifty moments: fourteen of the start, twelve of each other phase.
    const struct {
        PHASE phase;
        const char* name;
        int moments;
        qint64 step_us;   // between one moment's delay and the next
    } phases[] = {
        {starting, "starting", 14, start_span_us / 14},
        {idle, "idle", 12, 40000},
        {playing_macro, "playing a macro", 12, 40000},
        {playing_sequence, "playing a sequence", 12, 80000},
    };
    int moment = 0;
    int failed_moments = 0;
    for (const auto& phase : phases) {
        for (int k = 0; k < phase.moments && failed_moments < failed_moments_limit; ++k, ++moment) {
            const SIGNAL_CASE& sent = signal_cases[moment % std::size(signal_cases)];
            const bool blocked = moment % 2 == 0;
            SCOPED_TRACE(testing::Message() << phase.name << ", " << k * phase.step_us / 1000 << " ms in, "
                                            << sent.name << (blocked ? ", started with it blocked" : ""));
            const int failures_before = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
            QProcess* process = StartInto(phase.phase, blocked, computing, sequence);
            if (!process) {
                RemoveLeftovers();
                ++failed_moments;
                continue;
            }
            QThread::usleep(k * phase.step_us);
            // Once its log is open the line goes there too.
            const bool log_open = !Log().isEmpty();
            ASSERT_EQ(::kill(pid_t(process->processId()), sent.signal), 0);
            QElapsedTimer clock;
            clock.start();
            EXPECT_EQ(ExitCode(process, end_bound_ms), std::optional<int>(3))
                << "still running: " << (process->state() != QProcess::NotRunning) << " after "
                << clock.elapsed() << " ms";
            const QString line = QStringLiteral("fatal fault: ") + sent.logged;
            const QString err = QString::fromLocal8Bit(process->readAllStandardError());
            EXPECT_TRUE(err.contains(line)) << err.toStdString();
            if (log_open)
                EXPECT_TRUE(Log().contains(line)) << Log().toStdString();
            EXPECT_EQ(UndoFiles(), QStringList());
            EXPECT_FALSE(QFileInfo::exists(InstancePath("VellastroMainClass")));
            EXPECT_FALSE(QFileInfo::exists(InstancePath("VellastroMainClass") + ".lock"));
            // A moment that failed leaves nothing for the next.
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
            RemoveLeftovers();
            if (::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() != failures_before)
                ++failed_moments;
        }
    }
}


// The instance lock's making, held in its middle: the start reads the machine's id for the
// lock's lines, and the test puts a pipe in that file's place for the program alone (a
// mount of its own) and keeps it open without writing. A fault sent while the program
// reads there, whatever stands at the lock's path by then, leaves no lock: a lock left
// would keep every later start handing over to a program that is gone.
TEST_F(ProgramFaults, AFaultWhileTheInstanceLockIsMadeLeavesNoLock)
{
    if (::geteuid() != 0) {
        std::printf("[ note ] a mount of the program's own needs the superuser; not run\n");
        return;
    }
    // Where the system's library reads the machine's id, the first that exists.
    const char* machine_id = QFileInfo::exists("/var/lib/dbus/machine-id") ? "/var/lib/dbus/machine-id"
                             : QFileInfo::exists("/etc/machine-id")        ? "/etc/machine-id"
                                                                           : nullptr;
    if (!machine_id) {
        std::printf("[ note ] this machine has no id file; not run\n");
        return;
    }
    const QByteArray pipe = QFile::encodeName(TempDir() + "/machine-id");
    ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);
    const QString lock = InstancePath("VellastroMainClass") + ".lock";
    for (const SIGNAL_CASE& sent : signal_cases) {
        SCOPED_TRACE(sent.name);
        QProcess* process = Start({}, [&] {
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount(pipe.constData(), machine_id, nullptr, MS_BIND, nullptr) != 0)
                ::_exit(99);
        });
        // A writer opens the pipe without waiting only once the program reads it.
        int writer = -1;
        QElapsedTimer clock;
        clock.start();
        while (writer < 0 && process->state() != QProcess::NotRunning && clock.elapsed() < start_guard_ms) {
            writer = ::open(pipe.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer < 0)
                process->waitForFinished(20);
        }
        ASSERT_GE(writer, 0) << "the program never read the machine's id\n"
                             << process->readAllStandardError().toStdString();
        ASSERT_EQ(::kill(pid_t(process->processId()), sent.signal), 0);
        EXPECT_EQ(ExitCode(process, end_bound_ms), std::optional<int>(3));
        ::close(writer);
        EXPECT_TRUE(process->readAllStandardError().contains(QByteArray("fatal fault: ") + sent.logged));
        EXPECT_FALSE(QFileInfo::exists(lock));
        EXPECT_FALSE(QFileInfo::exists(InstancePath("VellastroMainClass")));
        EXPECT_EQ(QDir(QFileInfo(lock).absolutePath()).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)
                      .filter(QFileInfo(lock).fileName()),
                  QStringList());
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
        RemoveLeftovers();
    }
    ::unlink(pipe.constData());
}
} // namespace
