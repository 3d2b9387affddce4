/*
 * Checks the log of remote callers by reading back the files it leaves, with the timestamps cut
 * off. The log belongs to the process and is reached through free functions, so each test starts
 * it on a temporary folder of its own and the fixture stops it afterwards. Stopping also writes
 * the count of repeats still pending, so the repeat cases read the file after the stop. The other
 * tests give each line its own number, which keeps lines from being folded into a count.
 */
#include "core/remote_log.h"

#include "core/log_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace
{
// The entries of one log file without their timestamps; every line must carry one.
QStringList remote_entries(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives an entry that no test expects, so the comparison fails
    // and shows the cause.
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("<missing>")};
    QStringList entries;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        // The stamp takes the first 20 characters, index 0 to 19, with a '/' at index 4. These are
        // EXPECTs because an ASSERT cannot be used in a function that returns a value.
        EXPECT_GE(line.size(), 20) << line.toStdString();
        EXPECT_EQ(line[4], u'/') << line.toStdString();
        entries << line.mid(20);
    }
    return entries;
}

QStringList times(const QString& line, int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << line;
    return lines;
}

class RemoteLog : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }
    // Also runs when a failed ASSERT ended the test early, and before the temporary folder is
    // deleted. After a test that stopped the log itself this is a second stop.
    void TearDown() override { remote_log_stop(); }
    QString Current() const { return folder.filePath(QStringLiteral("RemoteCallers.txt")); }

    QTemporaryDir folder;
};
} // namespace

TEST_F(RemoteLog, ALineThatRepeatsTheOneBeforeIsCountedNotWrittenAgain)
{
    const QString a = QStringLiteral("Refused the automation link (\\\\.\\PIPE\\X, process 7): another client is served");
    const QString b = QStringLiteral("Shutdown asked for by a remote caller: the session bus (client :1.5, process 9)");
    // The first of a run is written and the rest are counted: three times gives "2 more times".
    // The long run has 20,002 lines, so 20,001 repeats: two reports of 10,000 and one repeat left
    // for the stop to tell.
    const struct {
        const char* name;
        QStringList written;
        QStringList expected;   // in the file once the log has stopped
    } cases[] = {
        {"a line alone", {a}, {a}},
        {"its line end is not doubled", {a + u'\n'}, {a}},
        {"three times, then another line", times(a, 3) + QStringList{b},
         {a, QStringLiteral("The line above came 2 more times"), b}},
        {"the count pending at the stop is told", {a, a}, {a, QStringLiteral("The line above came 1 more time")}},
        {"a line again after another is a new line", {a, b, a}, {a, b, a}},
        {"a long run is told every 10,000 repeats", times(a, 2 * remote_log_repeats_told_every + 2),
         {a, QStringLiteral("The line above came 10000 more times"), QStringLiteral("The line above came 10000 more times"),
          QStringLiteral("The line above came 1 more time")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one folder, so the file of the case before must go, or its entries would
        // stand ahead of this one's.
        QFile::remove(Current());
        remote_log_start(folder.path());
        for (const QString& line : c.written)
            remote_log(line);
        remote_log_stop();
        EXPECT_EQ(remote_entries(Current()), c.expected);
    }
}

// The log stands beside the program's, in its folder, with its own name and rotation: what
// fills one does not roll the other.
TEST_F(RemoteLog, ItRotatesApartFromTheProgramsLog)
{
    EXPECT_TRUE(remote_log_files().isEmpty());
    // A line logged before the start is dropped; the check on the older file below confirms it.
    remote_log(QStringLiteral("before the start"));
    LOG_FILE program;
    program.Configure(folder.filePath(QStringLiteral("Log_Program")), 4, 1000);
    ASSERT_TRUE(program.Write(QStringLiteral("the program's own line\n")));
    remote_log_start(folder.path());
    const QStringList files = remote_log_files();
    // The list is complete from the start: the current file comes first and RemoteCallers_3.txt
    // last, before the log has rotated.
    ASSERT_EQ(files.size(), remote_log_files_to_keep);
    EXPECT_EQ(files.front(), Current());
    EXPECT_EQ(files.back(), folder.filePath(QStringLiteral("RemoteCallers_3.txt")));

    // Past the size limit the remote log moves on to its next file; the program's log,
    // whose limit is far smaller, keeps its one line.
    const QString padding(200, u'.');
    // The bound ends the loop if the log never rotates. Afterwards written is the number of the
    // last line logged, which must be the last entry of the current file.
    int written = 0;
    while (!QFileInfo::exists(folder.filePath(QStringLiteral("RemoteCallers_1.txt"))) && written < 100000)
        remote_log(QStringLiteral("Connection established: line %1 %2").arg(++written).arg(padding));
    const QStringList older = remote_entries(folder.filePath(QStringLiteral("RemoteCallers_1.txt")));
    EXPECT_FALSE(older.contains(QStringLiteral("before the start")));
    EXPECT_TRUE(older.front().startsWith(QStringLiteral("Connection established: line 1 ")));
    EXPECT_EQ(remote_entries(Current()).back(), QStringLiteral("Connection established: line %1 %2").arg(written).arg(padding));
    EXPECT_EQ(remote_entries(folder.filePath(QStringLiteral("Log_Program.txt"))),
              QStringList{QStringLiteral("the program's own line")});
}

// Callers log from the link's reader and input threads and from the main thread at once:
// every line arrives whole.
TEST_F(RemoteLog, LinesFromManyThreadsArriveWhole)
{
    remote_log_start(folder.path());
    std::vector<std::thread> threads;
    // t is captured by value, since the loop changes it while the threads run.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 250; ++i)
                remote_log(QStringLiteral("thread %1 line %2").arg(t).arg(i));
        });
    for (std::thread& thread : threads)
        thread.join();
    remote_log_stop();
    const QStringList entries = remote_entries(Current());
    // Four threads with 250 different lines each make 1000 entries, provided they fit in one file
    // without rotation. A torn or lost line changes the count or is missed by the samples below.
    ASSERT_EQ(entries.size(), 1000);
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 250; i += 49)
            EXPECT_TRUE(entries.contains(QStringLiteral("thread %1 line %2").arg(t).arg(i)));
}
