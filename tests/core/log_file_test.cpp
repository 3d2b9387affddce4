/*
 * Drives the log code through real files and compares the names, bytes and permission modes left
 * on disk. Most tests go through one process-wide log, which log_configure or a start call sets
 * up, log_write or log_write_fault_text feeds, and log_reset turns off. The log, the environment
 * variables and the settings store outlive a test, so the fixture puts them back to a known state
 * before the body runs. Files are read back as raw bytes, split into entry texts that must each
 * carry a timestamp, and compared with the list the test expects.
 */
#include "core/log_file.h"

#include "platform/settings_store.h"
#include "support/test_env.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace
{
const QString product_key = "Software\\Quorvale Systems\\Vellastro Pro";
const QString logging_key = product_key + "\\Logging";
// The stamp is 19 characters and a closing space, 20 bytes in all. The offsets of 20 used
// throughout the tests rest on that width.
const QRegularExpression timestamp_pattern("^\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2} $");

// A file that cannot be opened gives a marker instead of empty bytes, so a missing file and an
// empty one do not compare equal. Passed on to entry_texts, the marker fails the timestamp check.
QByteArray read_bytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

// The mask keeps the set-id and sticky bits along with the permissions, so an unexpected one shows
// up in a comparison. A path that cannot be examined gives -1, which no mode can equal.
int mode_of(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// ASSERT_TRUE leaves just this helper when the file cannot be opened; the calling test is marked
// as failed but runs on.
void make_file(const QString& path, const QByteArray& bytes = "x")
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// The stamp's closing space is trimmed because the format has none and parsing would fail on it.
// The result is in local time with whole seconds, and it is invalid if the text does not match.
QDateTime parse_timestamp(const QByteArray& stamp)
{
    return QDateTime::fromString(QString::fromLatin1(stamp).trimmed(), "yyyy/MM/dd HH:mm:ss");
}

// Splits a log file into its entries' texts, checking that every line starts with a
// timestamp and ends with CR LF. A text the caller wrote without a line end runs on.
std::vector<QString> entry_texts(const QByteArray& bytes)
{
    std::vector<QString> texts;
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        // Near the end of the data this can be shorter than 20 bytes; the pattern then fails and
        // reports the stray bytes.
        const QByteArray stamp = bytes.mid(pos, 20);
        EXPECT_TRUE(timestamp_pattern.match(QString::fromLatin1(stamp)).hasMatch()) << "at byte " << pos;
        const qsizetype end = bytes.indexOf("\r\n", pos);
        EXPECT_GE(end, 0) << "entry without CR LF at byte " << pos;
        // Without a line end there is nothing to advance past, so the loop must stop here or it
        // would spin on the same position.
        if (end < 0)
            break;
        // For a 31-byte entry at 0, CR LF is found at 29, the text is the 9 bytes from 20 on, and
        // the next entry starts at 31.
        texts.push_back(QString::fromUtf8(bytes.mid(pos + 20, end - pos - 20)));
        pos = end + 2;
    }
    return texts;
}

// The test groups below are aliases of this fixture, so they share its set-up yet appear under
// suite names of their own. A new process-wide setting touched by a test has to be reset here or
// put back by that test.
class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Tests share one process when the program is run by hand: each gets its own folders.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The suite name is the alias given to TEST_F, so equally named tests in two groups still
        // get separate folders.
        m_dir = test_root_dir() + "/" + info->test_suite_name() + "." + info->name();
        // Files left by an earlier run must go first, since tests compare the exact list of files
        // in the folder.
        QDir(m_dir).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(m_dir + "/logs"));
        // The state folder is named but not made, so tests can tell whether the log code creates
        // it, and with which mode.
        setenv("XDG_STATE_HOME", QFile::encodeName(m_dir + "/state").constData(), 1);
        SETTINGS_STORE::DeleteKey(user_root, product_key);
        set_log_path_translator(nullptr);
        log_reset();
    }
    void TearDown() override
    {
        // Turns the shared log off, so that a later test does not write into this test's folder.
        log_reset();
        set_log_path_translator(nullptr);
    }

    QString Logs() const { return m_dir + "/logs"; }
    QString State() const { return m_dir + "/state/vellastro-pro"; }
    // Folders are listed too, so a stray folder fails the comparison just as a stray file does.
    // Callers that build their own list must sort it to match.
    QStringList LogFolderFiles() const { return QDir(Logs()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name); }

    QString m_dir;
};

// ---- names ----

using LogFileNames = LogFileTest;

// The first name has no number, so a count of 4 ends at _3. Counts below 1 still give one name,
// while an empty base gives none whatever the count. The base with percent signs guards against
// using it as a format string, where %1 would be replaced by the file number.
TEST_F(LogFileNames, ListFromBaseNameAndCount)
{
    const struct {
        const char* what;
        QString base;
        int count;
        QStringList expected;
    } cases[] = {
        {"four", "/x/run", 4, {"/x/run.txt", "/x/run_1.txt", "/x/run_2.txt", "/x/run_3.txt"}},
        {"two", "/x/run", 2, {"/x/run.txt", "/x/run_1.txt"}},
        {"one", "/x/run", 1, {"/x/run.txt"}},
        {"zero keeps one", "/x/run", 0, {"/x/run.txt"}},
        {"negative keeps one", "/x/run", -7, {"/x/run.txt"}},
        {"no base name turns logging off", "", 4, {}},
        {"percent signs stay", "/x/a%1b%2", 2, {"/x/a%1b%2.txt", "/x/a%1b%2_1.txt"}},
        {"a dot in the base is not an extension", "/x/run.old", 2, {"/x/run.old.txt", "/x/run.old_1.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LOG_FILE log;
        log.Configure(c.base, c.count, 1000);
        EXPECT_EQ(log.FileNames(), c.expected);
    }

    LOG_FILE log;
    log.Configure("/x/run", 12, 1000);
    const QStringList twelve = log.FileNames();
    // Must stop the test on a wrong size, because the next lines index elements 10 and 11.
    ASSERT_EQ(twelve.size(), 12);
    EXPECT_EQ(twelve[10], "/x/run_10.txt") << "numbers are plain decimal";
    EXPECT_EQ(twelve[11], "/x/run_11.txt");

    // A count that is only a number in the profile cannot make a list without end.
    log.Configure("/x/run", 2147483647, 1000);
    EXPECT_EQ(log.FileNames().size(), LOG_FILE::max_file_count);
}

// A negative limit becomes 0, and 4294967295 must survive whole, which it would not in a signed
// 32-bit field.
TEST_F(LogFileNames, LimitIsNeverNegative)
{
    const struct {
        int64_t given;
        int64_t kept;
    } cases[] = {{500000, 500000}, {0, 0}, {-1, 0}, {4294967295LL, 4294967295LL}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        LOG_FILE log;
        log.Configure("/x/run", 4, c.given);
        EXPECT_EQ(log.SizeLimit(), c.kept);
    }
}

// Stands in for a drive map that knows just C:. It replaces the two characters of the drive and
// passes the rest through untouched, so turning backslashes into slashes is left to
// log_resolve_file_name. An unknown drive gives a null string, which the resolver must turn into
// an empty name.
QString map_drive(const QString& windows_path)
{
    if (windows_path.startsWith("C:", Qt::CaseInsensitive))
        return "/mnt/c" + windows_path.mid(2);
    return QString();
}

TEST_F(LogFileNames, ResolvedAgainstTheLogFolder)
{
    const QString state = State();
    const struct {
        const char* what;
        QString name;
        bool translator;
        QString expected;
    } cases[] = {
        {"empty", "", false, ""},
        {"relative", "run", false, state + "/run"},
        {"relative with folders", "a/b/run", false, state + "/a/b/run"},
        {"backslashes", "sub\\run", false, state + "/sub/run"},
        {"absolute", "/var/tmp/run", false, "/var/tmp/run"},
        {"absolute, cleaned", "/var//tmp/../run", false, "/var/run"},
        {"drive letter without a drive map", "C:\\Logs\\run", false, ""},
        {"drive letter through the drive map", "C:\\Logs\\run", true, "/mnt/c/Logs/run"},
        {"drive the map does not know", "Q:\\Logs\\run", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set for every case, with nullptr where no map is wanted; otherwise the map of one case
        // would still be in force in the next.
        set_log_path_translator(c.translator ? map_drive : nullptr);
        EXPECT_EQ(log_resolve_file_name(c.name), c.expected);
    }
}

TEST_F(LogFileNames, FolderFollowsTheStateDirectory)
{
    // HOME is not among the things the fixture resets, so it is kept here and put back at the end.
    // The checks in between are EXPECTs, which do not leave the test early.
    const QByteArray home = qgetenv("HOME");
    setenv("HOME", QFile::encodeName(m_dir + "/home").constData(), 1);
    const struct {
        const char* what;
        const char* state;   // nullptr: unset
        QString expected;
    } cases[] = {
        {"XDG_STATE_HOME", "/srv/state", "/srv/state/vellastro-pro"},
        {"unset", nullptr, m_dir + "/home/.local/state/vellastro-pro"},
        {"empty", "", m_dir + "/home/.local/state/vellastro-pro"},
        {"relative is ignored", "state", m_dir + "/home/.local/state/vellastro-pro"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.state)
            setenv("XDG_STATE_HOME", c.state, 1);
        else
            unsetenv("XDG_STATE_HOME");
        EXPECT_EQ(log_folder(), c.expected);
    }
    // The last case left a relative XDG_STATE_HOME in place, which is ignored, so the default name
    // is expected below HOME.
    EXPECT_EQ(log_default_file_name("VellastroPro"), m_dir + "/home/.local/state/vellastro-pro/Log_VellastroPro");
    setenv("HOME", home.constData(), 1);
}

// ---- writing ----

using LogFileWrite = LogFileTest;

TEST_F(LogFileWrite, EntryIsLocalTimestampThenTheTextInUtf8WithCrLf)
{
    log_configure(Logs() + "/run", 4, 500000);
    // A second of slack on either side keeps the test from failing when the clock ticks over
    // around the writes.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const QString texts[] = {
        "Starting Vellastro Pro\n",
        QString::fromUtf8("Grüße, Ελλάδα, 日本語 \U0001F3AC\n"),
        "two\nlines\n",
        "no line end",   // the caller supplies line ends: the next entry runs on
        "\n",
    };
    for (const QString& text : texts)
        EXPECT_TRUE(log_write(text));
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);

    QByteArray expected;
    const QByteArray bytes = read_bytes(Logs() + "/run.txt");
    qsizetype pos = 0;
    for (const QString& text : texts) {
        // The position is computed from the texts rather than searched for. The stamp found there
        // is copied into the expected bytes, so the comparison at the end covers everything except
        // the time, which is checked on its own.
        const QByteArray stamp = bytes.mid(pos, 20);
        EXPECT_TRUE(timestamp_pattern.match(QString::fromLatin1(stamp)).hasMatch()) << stamp.constData();
        const QDateTime when = parse_timestamp(stamp);
        // Stamps have whole seconds, so the lower bound is cut to a whole second as well:
        // 12:00:04.700 becomes 12:00:04.000. Otherwise a stamp from that same second would seem
        // too early.
        EXPECT_TRUE(when >= before.addMSecs(-before.time().msec()) && when <= after) << stamp.constData();
        QByteArray body = text.toUtf8();
        body.replace("\n", "\r\n");
        expected += stamp + body;
        // Counted after the line ends are expanded: "two\nlines\n" is 10 bytes as given and 12 in
        // the file, so the next stamp is 32 bytes further on.
        pos += 20 + body.size();
    }
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(LogFolderFiles(), QStringList{"run.txt"});
}

TEST_F(LogFileWrite, NothingHappensBeforeConfiguration)
{
    EXPECT_FALSE(log_write("early\n"));
    EXPECT_TRUE(get_log_file().FileNames().isEmpty());
    // A refused write must leave no trace, not even the folder the log would have used.
    EXPECT_FALSE(QDir(State()).exists());
    EXPECT_TRUE(LogFolderFiles().isEmpty());

    log_configure(Logs() + "/run", 4, 500000);
    EXPECT_TRUE(log_write("configured\n"));
    log_reset();
    EXPECT_FALSE(log_write("after reset\n"));
    EXPECT_EQ(entry_texts(read_bytes(Logs() + "/run.txt")), std::vector<QString>{"configured"});

    // An empty name is a valid way to turn logging off, with the same result as never having
    // configured it.
    log_configure(QString(), 4, 500000);
    EXPECT_FALSE(log_write("no name\n"));
}

TEST_F(LogFileWrite, FilesAndTheFoldersMadeForThemArePrivate)
{
    // With no mask in force, the modes on disk are exactly those the log code asked for. A usual
    // mask could hide a file created with wider permissions.
    const mode_t old_mask = ::umask(0);
    log_configure("deep/er/run", 2, 500000);
    EXPECT_TRUE(log_write("x\n"));
    ::umask(old_mask);
    // The state directory itself is included, because the fixture leaves it for the log code to
    // make.
    for (const QString& dir : {m_dir + "/state", State(), State() + "/deep", State() + "/deep/er"})
        EXPECT_EQ(mode_of(dir), 0700) << dir.toStdString();
    EXPECT_EQ(mode_of(State() + "/deep/er/run.txt"), 0600);
    // Folders elsewhere are the user's: none is made for an absolute name outside the log folder.
    log_configure(Logs() + "/missing/run", 2, 500000);
    EXPECT_FALSE(log_write("x\n"));
    EXPECT_FALSE(QDir(Logs() + "/missing").exists());
}

TEST_F(LogFileWrite, UnusableFileGivesFalseAndOneLineOnStderr)
{
    const struct {
        const char* what;
        const char* base;
        // The set-up steps capture nothing, which is what lets them convert to plain function
        // pointers; they get the folder as an argument instead. A FIFO without a reader would hang
        // a blocking open for writing. With a reader that open succeeds, so the log must reject
        // the file for its kind.
        void (*setup)(const QString& logs);
    } cases[] = {
        {"folder is a file", "afile/run", [](const QString& logs) { make_file(logs + "/afile"); }},
        {"log name is a folder", "run", [](const QString& logs) { QDir().mkpath(logs + "/run.txt/inner"); }},
        {"log name is a FIFO without reader",
         "fifo",
         [](const QString& logs) { ::mkfifo(QFile::encodeName(logs + "/fifo.txt").constData(), 0600); }},
        {"log name is a FIFO with reader",
         "fifo2",
         [](const QString& logs) {
             // O_NONBLOCK lets the read side open at once; without it the open would wait for a
             // writer.
             const QByteArray path = QFile::encodeName(logs + "/fifo2.txt");
             ::mkfifo(path.constData(), 0600);
             // Left open on purpose for the test's life: a reader that never reads.
             static int reader = ::open(path.constData(), O_RDONLY | O_NONBLOCK);
             (void)reader;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.setup(Logs());
        // Configuring again must also re-arm the message: each case expects its own single line,
        // though the case before has already reported a failure.
        log_configure(Logs() + "/" + c.base, 4, 500000);
        ::testing::internal::CaptureStderr();
        // Three failed writes but one line expected, so a broken log cannot flood stderr.
        for (int i = 0; i < 3; ++i)
            EXPECT_FALSE(log_write("lost\n"));
        const std::string told = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
        EXPECT_NE(told.find(c.base), std::string::npos) << told;
    }
}

TEST_F(LogFileWrite, FailedWriteOfTheTextGivesFalse)
{
    log_configure(Logs() + "/run", 4, 500000);
    ASSERT_TRUE(log_write("first\n"));
    // A file-size limit makes the write itself fail, even for root.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit{};
    getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit limit = old_limit;
    // The first entry takes 20 + 5 + 2 = 27 bytes, leaving 13 of the 40 for an entry of 61. Part
    // of it may therefore reach the file, and a partial write has to count as a failure. The hard
    // limit is left alone so that the soft one can be raised again.
    limit.rlim_cur = 40;
    setrlimit(RLIMIT_FSIZE, &limit);
    // The result is kept and checked after the limit is lifted, since the limit covers the whole
    // process, including test output sent to a file.
    const bool written = log_write("this entry does not fit below the limit\n");
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(written);
    EXPECT_TRUE(log_write("later entries go on\n")) << "a failed entry does not break the log";
}

// ---- rotation ----

using LogFileRotation = LogFileTest;

// Entries of "entry NNN\n" are 20 + 9 + 2 = 31 bytes in the file, the closing entry 32.
QString numbered(int n)
{
    // Padding to three digits keeps the length, and so the byte counts in the rotation tables, the
    // same for numbers up to 999.
    return QString("entry %1\n").arg(n, 3, 10, QChar('0'));
}

// Gives the texts in the form entry_texts returns them, without line ends. A file that was rotated
// away is expected to close with "End of Log"; the one still being written is not.
std::vector<QString> numbered_run(int first, int last, bool ended)
{
    std::vector<QString> texts;
    for (int n = first; n <= last; ++n)
        texts.push_back(numbered(n).trimmed());
    if (ended)
        texts.push_back("End of Log");
    return texts;
}

TEST_F(LogFileRotation, RotatesThroughTheNamesEndsFullFilesAndDropsTheOldest)
{
    struct FILE_CONTENT {
        const char* name;
        int first, last;
        bool ended;
    };
    // The size is tested before an entry is written, and the file rotates when it is greater than
    // the limit. Ten entries make 310 bytes: with limits 300 and 309 the eleventh goes to a new
    // file, with 310 it still fits. With limit 0 an empty file is not over the limit, so it takes
    // exactly one entry.
    const struct {
        const char* what;
        int count;
        int64_t limit;
        int writes;
        std::vector<FILE_CONTENT> files;   // every file in the folder afterwards
    } cases[] = {
        {"ten entries pass 300 bytes but are not rotated yet", 4, 300, 10, {{"run.txt", 1, 10, false}}},
        {"the eleventh rotates", 4, 300, 11, {{"run.txt", 11, 11, false}, {"run_1.txt", 1, 10, true}}},
        {"all names in use", 4, 300, 35,
         {{"run.txt", 31, 35, false}, {"run_1.txt", 21, 30, true}, {"run_2.txt", 11, 20, true}, {"run_3.txt", 1, 10, true}}},
        {"the oldest is deleted", 4, 300, 41,
         {{"run.txt", 41, 41, false}, {"run_1.txt", 31, 40, true}, {"run_2.txt", 21, 30, true}, {"run_3.txt", 11, 20, true}}},
        {"two generations dropped", 4, 300, 60,
         {{"run.txt", 51, 60, false}, {"run_1.txt", 41, 50, true}, {"run_2.txt", 31, 40, true}, {"run_3.txt", 21, 30, true}}},
        {"a file exactly at the limit is not full", 4, 310, 11, {{"run.txt", 1, 11, false}}},
        {"one byte below it is", 4, 309, 11, {{"run.txt", 11, 11, false}, {"run_1.txt", 1, 10, true}}},
        {"one file: ended, deleted, started afresh", 1, 300, 25, {{"run.txt", 21, 25, false}}},
        {"two files", 2, 300, 25, {{"run.txt", 21, 25, false}, {"run_1.txt", 11, 20, true}}},
        {"limit 0: every entry in its own file", 3, 0, 5,
         {{"run.txt", 5, 5, false}, {"run_1.txt", 4, 4, true}, {"run_2.txt", 3, 3, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with an empty folder, as the whole listing is compared and files of the
        // case before would count as extra.
        QDir(Logs()).removeRecursively();
        QDir().mkpath(Logs());
        log_configure(Logs() + "/run", c.count, c.limit);
        for (int n = 1; n <= c.writes; ++n)
            ASSERT_TRUE(log_write(numbered(n))) << n;
        QStringList names;
        for (const FILE_CONTENT& file : c.files) {
            SCOPED_TRACE(file.name);
            names << file.name;
            EXPECT_EQ(entry_texts(read_bytes(Logs() + "/" + file.name)), numbered_run(file.first, file.last, file.ended));
        }
        names.sort();
        EXPECT_EQ(LogFolderFiles(), names);
    }
    // A full file passes the limit by its last entry and the closing one.
    EXPECT_EQ(QFileInfo(Logs() + "/run_1.txt").size(), 31 + 32);
}

TEST_F(LogFileRotation, FilesThatWillNotGoArePassedOver)
{
    struct FILE_CONTENT {
        const char* name;
        int first, last;
        bool ended;
    };
    // A file missing in the middle leaves a gap that moves up. After 35 writes run_1.txt is
    // deleted; at write 41 run_2.txt becomes run_3.txt and run.txt becomes run_1.txt, so there is
    // no run_2.txt. Where the current file itself cannot move, its ten entries are given up so
    // that logging can go on.
    const struct {
        const char* what;
        int count;
        const char* blocked;   // made a folder with something in it: cannot be deleted nor replaced
        int remove_after;      // after this many writes the file named next is deleted by hand
        const char* removed;
        int writes;
        std::vector<FILE_CONTENT> files;   // every file in the folder afterwards, besides the blocked one
    } cases[] = {
        // Rotations at 11, 21, 31 and 41; from the third on run_2.txt cannot move and is replaced.
        {"the oldest cannot go", 4, "run_3.txt", 0, nullptr, 41,
         {{"run.txt", 41, 41, false}, {"run_1.txt", 31, 40, true}, {"run_2.txt", 21, 30, true}}},
        {"a missing file in the middle", 4, nullptr, 35, "run_1.txt", 41,
         {{"run.txt", 41, 41, false}, {"run_1.txt", 31, 40, true}, {"run_3.txt", 11, 20, true}}},
        {"the next-to-last is missing: the oldest still goes", 4, nullptr, 35, "run_2.txt", 41,
         {{"run.txt", 41, 41, false}, {"run_1.txt", 31, 40, true}, {"run_2.txt", 21, 30, true}}},
        {"the current file cannot move: it starts afresh", 2, "run_1.txt", 0, nullptr, 11, {{"run.txt", 11, 11, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(Logs()).removeRecursively();
        QDir().mkpath(Logs());
        if (c.blocked) {
            // The inner folder matters: an empty folder could simply be removed, and then nothing
            // would be blocked.
            ASSERT_TRUE(QDir().mkpath(Logs() + "/" + c.blocked + "/inner"));
        }
        log_configure(Logs() + "/run", c.count, 300);
        for (int n = 1; n <= c.writes; ++n) {
            ASSERT_TRUE(log_write(numbered(n))) << n;
            // A remove_after of 0 never matches, because n starts at 1.
            if (n == c.remove_after) {
                ASSERT_TRUE(QFile::remove(Logs() + "/" + c.removed));
            }
        }
        QStringList names;
        for (const FILE_CONTENT& file : c.files) {
            SCOPED_TRACE(file.name);
            names << file.name;
            EXPECT_EQ(entry_texts(read_bytes(Logs() + "/" + file.name)), numbered_run(file.first, file.last, file.ended));
        }
        if (c.blocked) {
            EXPECT_TRUE(QDir(Logs() + "/" + c.blocked + "/inner").exists());
            names << c.blocked;
        }
        names.sort();
        EXPECT_EQ(LogFolderFiles(), names);
    }
}

// ---- threads ----

using LogFileThreads = LogFileTest;

TEST_F(LogFileThreads, ConcurrentWritersLoseAndSplitNoEntry)
{
    constexpr int thread_count = 8;
    constexpr int entries_per_thread = 200;
    constexpr int file_count = 64;
    // Small files, so that rotation happens often while the threads write, but enough
    // of them that nothing is deleted.
    log_configure(Logs() + "/run", file_count, 4000);

    std::atomic<int> ready{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        // The thread number is captured by value, since the loop variable changes while earlier
        // threads are running.
        threads.emplace_back([&, t] {
            ++ready;
            // Holds the threads until all have started, so that their writes really overlap
            // instead of running one after another.
            while (ready.load() < thread_count) {
            }
            for (int n = 0; n < entries_per_thread; ++n) {
                // Lengths differ from entry to entry so a torn entry cannot look whole.
                const QString text =
                    QString("thread %1 entry %2 %3|\n").arg(t).arg(n).arg(QString(n % 37, QChar('a' + t)));
                // Failures are counted here and checked after the join, when a single thread is
                // left.
                if (!log_write(text))
                    ++failures;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);

    const QStringList names = get_log_file().FileNames();
    // Takes one digit for the thread and the letters a to h, which fits 8 threads; raising
    // thread_count means widening this.
    const QRegularExpression entry_pattern("^thread (\\d) entry (\\d+) ([a-h]*)\\|$");
    std::map<std::pair<int, int>, int> seen;
    // Starts at -1 so that entry 0 passes the greater-than check below.
    std::vector<int> last_of_thread(thread_count, -1);
    int files_used = 0;
    // Oldest file first, so each thread's entries must come in the order it wrote them.
    for (qsizetype i = names.size() - 1; i >= 0; --i) {
        if (!QFile::exists(names[i]))
            continue;
        ++files_used;
        const std::vector<QString> texts = entry_texts(read_bytes(names[i]));
        for (size_t k = 0; k < texts.size(); ++k) {
            if (texts[k] == "End of Log") {
                // The closing entry must be the last in its file; anything behind it would be a
                // write that reached a file already rotated away.
                EXPECT_EQ(k + 1, texts.size()) << "closing entry inside " << names[i].toStdString();
                continue;
            }
            const auto match = entry_pattern.match(texts[k]);
            ASSERT_TRUE(match.hasMatch()) << texts[k].toStdString();
            const int t = match.captured(1).toInt();
            const int n = match.captured(2).toInt();
            EXPECT_EQ(match.captured(3), QString(n % 37, QChar('a' + t))) << texts[k].toStdString();
            ++seen[{t, n}];
            EXPECT_GT(n, last_of_thread[t]) << "thread " << t << " out of order";
            last_of_thread[t] = n;
        }
        // Index 0 is the file still being written. The older ones were ended by a rotation and
        // must show it.
        if (i > 0) {
            EXPECT_EQ(texts.empty() ? QString() : texts.back(), "End of Log") << names[i].toStdString();
        }
    }
    // An entry averages about 59 bytes, so 1600 of them fill roughly 23 files of 4000 bytes, well
    // between the two bounds. Changes to the counts or the limit should keep it there.
    EXPECT_GT(files_used, 5) << "the test must rotate while the threads write";
    EXPECT_LT(files_used, file_count) << "nothing may have been deleted";
    // Together with the check that each key was seen once, this shows that no entry was lost or
    // doubled.
    EXPECT_EQ(seen.size(), size_t(thread_count * entries_per_thread));
    for (const auto& [key, times] : seen)
        EXPECT_EQ(times, 1) << "thread " << key.first << " entry " << key.second;
}

// ---- the fault line ----

using LogFileFault = LogFileTest;

TEST_F(LogFileFault, FaultLineMatchesTheLocalTimeOfOrdinaryEntries)
{
    const QByteArray old_tz = qgetenv("TZ");
    // The fault line computes its date by itself; it must agree with the C library's.
    for (const char* zone : {"UTC0", "XST-05:30", "YST+11", "NZST-12NZDT,M9.5.0,M4.1.0/3"}) {
        SCOPED_TRACE(zone);
        setenv("TZ", zone, 1);
        // Makes the C library take up the new TZ value before any time is formatted.
        tzset();
        // The first three letters differ between the zones, so each one writes to a file of its
        // own.
        const QString base = Logs() + "/" + QString(zone).left(3);
        log_configure(base, 2, 500000);
        ASSERT_TRUE(log_write("before\n"));
        const char fault[] = "fatal fault: Access violation at 0x00000001\n";
        // The length leaves out the closing zero byte, which would otherwise end up in the log.
        log_write_fault_text(fault, sizeof fault - 1);

        const QByteArray bytes = read_bytes(base + ".txt");
        EXPECT_EQ(entry_texts(bytes), (std::vector<QString>{"before", "fatal fault: Access violation at 0x00000001"}));
        const QDateTime ordinary = parse_timestamp(bytes.left(20));
        // The second stamp starts at 28: 20 for the first, 6 for "before" and 2 for its CR LF.
        const QDateTime faulted = parse_timestamp(bytes.mid(28, 20));
        ASSERT_TRUE(ordinary.isValid() && faulted.isValid()) << bytes.constData();
        EXPECT_LE(std::llabs(ordinary.secsTo(faulted)), 2);
    }
    // A null result means TZ was not set at all, which is different from set but empty, so the
    // variable is removed rather than emptied.
    if (old_tz.isNull())
        unsetenv("TZ");
    else
        setenv("TZ", old_tz.constData(), 1);
    tzset();
}

TEST_F(LogFileFault, LongTextArrivesWholeAndUnconfiguredLogTakesNothing)
{
    // The 60 lines are 1850 bytes and grow to 1910 with their carriage returns. They count as one
    // entry: one stamp in front, none on the lines inside.
    QByteArray text;
    for (int i = 0; i < 60; ++i)
        text += "line " + QByteArray::number(i) + " of a long fault report\n";
    log_write_fault_text(text.constData(), size_t(text.size()));
    EXPECT_TRUE(LogFolderFiles().isEmpty());

    log_configure(Logs() + "/run", 2, 500000);
    log_write_fault_text(text.constData(), size_t(text.size()));
    const QByteArray bytes = read_bytes(Logs() + "/run.txt");
    ASSERT_TRUE(timestamp_pattern.match(QString::fromLatin1(bytes.left(20))).hasMatch());
    QByteArray expected = text;
    expected.replace("\n", "\r\n");
    EXPECT_EQ(bytes.mid(20), expected);
}

// ---- start-up ----

using LogFileStart = LogFileTest;

SETTINGS_KEY logging_profile()
{
    return SETTINGS_STORE::OpenKey(user_root, logging_key, true, false);
}

TEST_F(LogFileStart, ReadsNumbersOrTextsWithDefaults)
{
    const QString fallback = "/x/Log_prog";
    struct VALUE {
        enum KIND { missing, number, text } kind = missing;
        uint32_t stored_number = 0;
        QString stored_text = {};
    };
    // A stored number with all bits set reads as -1 for the count but as 4294967295 for the limit.
    // Texts may have blanks around the number, yet "12kB" is rejected as a whole and gives the
    // default. Texts too large stop at the highest value, and a negative limit becomes 0, while a
    // negative count stays as it is and is raised to one file by Configure.
    const struct {
        const char* what;
        VALUE file_name, count, limit;
        LOG_SETTINGS expected;
    } cases[] = {
        {"nothing stored", {VALUE::missing}, {VALUE::missing}, {VALUE::missing}, {fallback, 4, 500000}},
        {"numbers", {VALUE::text, 0, "mine"}, {VALUE::number, 2}, {VALUE::number, 1000}, {"mine", 2, 1000}},
        {"texts", {VALUE::text, 0, "/var/log/v"}, {VALUE::text, 0, " 7 "}, {VALUE::text, 0, "300"}, {"/var/log/v", 7, 300}},
        {"texts that are no numbers", {VALUE::missing}, {VALUE::text, 0, "many"}, {VALUE::text, 0, "12kB"}, {fallback, 4, 500000}},
        {"all bits as numbers", {VALUE::missing}, {VALUE::number, 0xFFFFFFFFu}, {VALUE::number, 0xFFFFFFFFu},
         {fallback, -1, 4294967295LL}},
        {"negative texts", {VALUE::missing}, {VALUE::text, 0, "-3"}, {VALUE::text, 0, "-5"}, {fallback, -3, 0}},
        {"texts beyond 32 bits", {VALUE::missing}, {VALUE::text, 0, "99999999999"}, {VALUE::text, 0, "99999999999"},
         {fallback, 2147483647, 4294967295LL}},
        {"a number as file name is no name", {VALUE::number, 5}, {VALUE::missing}, {VALUE::missing}, {fallback, 4, 500000}},
        {"empty file name is kept", {VALUE::text, 0, ""}, {VALUE::missing}, {VALUE::missing}, {"", 4, 500000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Values from the case before would otherwise turn up where this one expects them to be
        // missing.
        SETTINGS_STORE::DeleteKey(user_root, product_key);
        SETTINGS_KEY key = logging_profile();
        const std::pair<QString, const VALUE*> values[] = {
            {"FileName", &c.file_name}, {"NumFilesToKeep", &c.count}, {"MaxLogBytes", &c.limit}};
        // A value of kind missing takes neither branch and so stays out of the store.
        for (const auto& [name, value] : values) {
            if (value->kind == VALUE::number) {
                ASSERT_TRUE(key.SetNumber(name, value->stored_number));
            } else if (value->kind == VALUE::text) {
                ASSERT_TRUE(key.SetText(name, value->stored_text));
            }
        }
        const LOG_SETTINGS read = log_read_profile(product_key, fallback);
        EXPECT_EQ(read.file_name, c.expected.file_name);
        EXPECT_EQ(read.files_to_keep, c.expected.files_to_keep);
        EXPECT_EQ(read.max_log_bytes, c.expected.max_log_bytes);
    }
}

TEST_F(LogFileStart, FirstLineIsWrittenAndValuesAreStoredBack)
{
    {
        SETTINGS_KEY key = logging_profile();
        key.SetText("FileName", "mine");
        key.SetText("NumFilesToKeep", "2");
    }
    ASSERT_TRUE(log_start_from_profile(product_key, "prog"));
    EXPECT_EQ(get_log_file().FileNames(), (QStringList{State() + "/mine.txt", State() + "/mine_1.txt"}));
    EXPECT_EQ(get_log_file().SizeLimit(), 500000);
    // Starting writes an entry with an empty text, which also proves that the file can be written.
    EXPECT_EQ(entry_texts(read_bytes(State() + "/mine.txt")), std::vector<QString>{""});

    const SETTINGS_KEY key = logging_profile();
    EXPECT_EQ(key.GetText("FileName"), "mine") << "the name is kept as the user wrote it";
    // The count went in as the text "2" and must come back as a number; the limit was not stored
    // and is filled in with its default.
    EXPECT_EQ(key.GetNumber("NumFilesToKeep"), 2u);
    EXPECT_EQ(key.GetNumber("MaxLogBytes"), 500000u);
}

TEST_F(LogFileStart, DefaultNameIsThisProgramsInTheLogFolder)
{
    ASSERT_TRUE(log_start_from_profile());
    // The end of this name is the test program's own, so renaming the program breaks the test.
    const QString expected = State() + "/Log_test_core";
    EXPECT_EQ(get_log_file().FileNames().size(), 4);
    EXPECT_EQ(get_log_file().FileNames().front(), expected + ".txt");
    EXPECT_TRUE(QFile::exists(expected + ".txt"));
    // The default is stored as a full path, unlike a relative name from the user, which is kept as
    // written.
    EXPECT_EQ(logging_profile().GetText("FileName"), expected);
}

TEST_F(LogFileStart, UnwritableNameFallsBackToTheDefault)
{
    make_file(Logs() + "/afile");
    const QString default_name = State() + "/Log_prog";
    const struct {
        const char* what;
        QString file_name;
    } cases[] = {
        {"folder is a file", Logs() + "/afile/run"},
        {"drive letter without a drive map", "D:\\logs\\run"},
        {"empty", ""},
    };
    // In each case the stored name is given up but the stored count and limit are not: the
    // fallback runs with 3 files and 2000 bytes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SETTINGS_STORE::DeleteKey(user_root, product_key);
        {
            SETTINGS_KEY key = logging_profile();
            key.SetText("FileName", c.file_name);
            key.SetNumber("NumFilesToKeep", 3);
            key.SetNumber("MaxLogBytes", 2000);
        }
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(log_start_from_profile(product_key, "prog"));
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(get_log_file().FileNames().size(), 3);
        EXPECT_EQ(get_log_file().FileNames().front(), default_name + ".txt");
        EXPECT_EQ(get_log_file().SizeLimit(), 2000);
        EXPECT_TRUE(log_write("works\n"));
        const SETTINGS_KEY key = logging_profile();
        EXPECT_EQ(key.GetText("FileName"), default_name) << "the profile holds the values that worked";
        EXPECT_EQ(key.GetNumber("NumFilesToKeep"), 3u);
        EXPECT_EQ(key.GetNumber("MaxLogBytes"), 2000u);
    }
}

TEST_F(LogFileStart, LoggingIsOffWhenNothingCanBeWritten)
{
    // The state folder cannot be made: a file stands where it would go.
    make_file(m_dir + "/state");
    const struct {
        const char* what;
        QString file_name;
        int expected_failures;   // lines on stderr naming an unwritable file
    } cases[] = {
        {"the default name fails as well", Logs() + "/missing/run", 2},
        {"the stored name is the default (in another case)", State() + "/LOG_PROG", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SETTINGS_STORE::DeleteKey(user_root, product_key);
        logging_profile().SetText("FileName", c.file_name);
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(log_start_from_profile(product_key, "prog"));
        const std::string told = ::testing::internal::GetCapturedStderr();
        size_t failures = 0;
        for (size_t at = told.find("cannot write"); at != std::string::npos; at = told.find("cannot write", at + 1))
            ++failures;
        EXPECT_EQ(failures, size_t(c.expected_failures)) << told;
        EXPECT_NE(told.find("logging is off"), std::string::npos) << told;

        EXPECT_TRUE(get_log_file().FileNames().isEmpty());
        EXPECT_FALSE(log_write("nowhere\n"));
        const SETTINGS_KEY key = logging_profile();
        EXPECT_EQ(key.GetText("FileName"), c.file_name) << "nothing is written back";
        // The defaults in use during the failed start must not appear in the store either, so both
        // values still have no type.
        EXPECT_EQ(key.TypeOf("NumFilesToKeep"), SETTINGS_KEY::none);
        EXPECT_EQ(key.TypeOf("MaxLogBytes"), SETTINGS_KEY::none);
    }
}

TEST_F(LogFileStart, SettingsWithoutTheStore)
{
    const LOG_SETTINGS wanted{Logs() + "/direct", 3, 700};
    // The result holds the settings that worked, so the wanted name coming back, with direct.txt
    // alone in the folder, shows that the fallback was not tried.
    const std::optional<LOG_SETTINGS> worked = log_start(wanted, Logs() + "/fallback");
    ASSERT_TRUE(worked.has_value());
    EXPECT_EQ(worked->file_name, wanted.file_name);
    EXPECT_EQ(get_log_file().FileNames().size(), 3);
    EXPECT_EQ(get_log_file().SizeLimit(), 700);
    EXPECT_EQ(LogFolderFiles(), QStringList{"direct.txt"});
    EXPECT_FALSE(SETTINGS_STORE::KeyExists(user_root, logging_key)) << "the store is not touched";
}

} // namespace
