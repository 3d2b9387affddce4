// The real program, started as a process on the offscreen platform, playing macros: while
// a macro waits, the program sleeps instead of running idle passes back to back. Sleeping
// is told by how often its threads wake (the same on any machine), and a loop that spins
// by the share of a core it takes (near all of it, however slow the machine).
#include "support/private_bus.h"
#include "support/program_folders.h"
#include "support/test_env.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <optional>

namespace
{
// Processor seconds (user and system) the process has used so far; none once it is gone.
std::optional<double> processor_seconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.readAll();
    // The name in parentheses may hold blanks: fields are counted after its closing one.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return std::nullopt;
    const double ticks = fields[11].toDouble() + fields[12].toDouble();   // utime, stime
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// How many times the process's threads have given up the processor of their own accord
// (woken, then blocked again) so far; none once it is gone.
std::optional<qint64> thread_wakeups(qint64 pid)
{
    QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    const QStringList threads = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (threads.isEmpty())
        return std::nullopt;
    qint64 total = 0;
    for (const QString& thread : threads) {
        QFile status(tasks.filePath(thread + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly))
            continue;   // a thread that has just ended
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:"))
                total += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    }
    return total;
}

// The program's log (a "Log_*.txt" below its state folder) as text so far.
QString program_log(const QString& state_folder)
{
    QDirIterator it(state_folder, {QStringLiteral("Log_*.txt")}, QDir::Files, QDirIterator::Subdirectories);
    if (!it.hasNext())
        return QString();
    QFile file(it.next());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Waits until the log holds the line's text, the process ends, or the time runs out.
bool wait_for_log(QProcess& process, const QString& state_folder, const QString& text, int timeout_ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeout_ms) {
        if (program_log(state_folder).contains(text))
            return true;
        if (process.state() == QProcess::NotRunning)
            return false;
        QThread::msleep(20);
    }
    return false;
}
} // namespace

// The program plays a macro that waits twenty seconds; bus_address, when given, is the
// session bus its queued-macro server joins.
static void expect_idle_wait(const QString& bus_address)
{
    QTemporaryDir folder(test_root_dir() + QStringLiteral("/idle-XXXXXX"));
    ASSERT_TRUE(folder.isValid());
    const QString macro = folder.filePath(QStringLiteral("wait.mcr"));
    {
        QFile file(macro);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The second wait keeps the process alive while its figures are read.
        file.write("message_box \"waiting\"\nwait 20\nmessage_box \"waited\"\nwait 2\nshutdown\n");
    }
    const QString state = folder.filePath(QStringLiteral("state"));
    // A folder of its own for everything the program keeps: a program an earlier test
    // started in this process leaves its settings and its instance behind.
    ProgramFolders folders(folder.path());
    ASSERT_TRUE(folders.IsValid());

    QProcess program;
    QProcessEnvironment environment = folders.Environment();
    if (!bus_address.isEmpty())
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_address);
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(folder.path());
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(VELLASTRO_PROGRAM), {macro});
    ASSERT_TRUE(program.waitForStarted(30000));

    // Start-up is not measured: only the wait, from the line before it to the line after.
    ASSERT_TRUE(wait_for_log(program, state, QStringLiteral("waiting"), 120000)) << program_log(state).toStdString();
    if (!bus_address.isEmpty())
        EXPECT_TRUE(program_log(state).contains(QStringLiteral("The automation server is on the session bus")));
    // The start-up's own idle work (the preset buttons drawn in idle slices: seconds under
    // the sanitizers) may run into the wait: the measure starts once a second of the wait
    // passed with the process nearly quiet.
    QElapsedTimer settling;
    settling.start();
    std::optional<double> quiet_from = processor_seconds(program.processId());
    for (;;) {
        QThread::msleep(1000);
        const std::optional<double> now = processor_seconds(program.processId());
        ASSERT_TRUE(quiet_from && now);
        if (*now - *quiet_from < 0.1)
            break;
        quiet_from = now;
        ASSERT_FALSE(program_log(state).contains(QStringLiteral("waited")))
            << "the program never went quiet while it waited (" << settling.elapsed() << " ms)";
    }
    const std::optional<double> before = processor_seconds(program.processId());
    const std::optional<qint64> woken_before = thread_wakeups(program.processId());
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(wait_for_log(program, state, QStringLiteral("waited"), 120000)) << program_log(state).toStdString();
    const std::optional<double> after = processor_seconds(program.processId());
    const std::optional<qint64> woken_after = thread_wakeups(program.processId());
    const double seconds = double(clock.elapsed()) / 1000.0;

    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    ASSERT_TRUE(before && after && woken_before && woken_after);
    EXPECT_GE(seconds, 5.0) << "too little of the wait was left to measure";
    const double share = (*after - *before) / seconds;
    const double wakeups = double(*woken_after - *woken_before) / seconds;
    std::printf("over the wait: %.2f %% of one core (%.2f s in %.1f s), %.1f wake-ups a second\n", 100.0 * share,
                *after - *before, seconds, wakeups);
    // Idle, the threads wake a few times a second (a watcher's poll); idle passes back to
    // back would wake it thousands of times, a spinning loop take the whole core.
    EXPECT_LT(wakeups, 50.0);
    EXPECT_LT(share, 0.5);
}

TEST(ProgramIdle, AMacroWaitingLeavesTheProcessorAlone)
{
    expect_idle_wait(QString());
}

TEST(ProgramIdle, TheBusServerAddsNoWorkWhileTheProgramWaits)
{
    PRIVATE_BUS bus;
    ASSERT_TRUE(bus.IsValid());
    expect_idle_wait(bus.Address());
}
