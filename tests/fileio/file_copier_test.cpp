// The copy engine on its own: targets that are no folder named in full (empty, relative, a
// file) refused with an error and nothing written anywhere; each failure told with its
// text; and a copy asking the main thread questions under a QCoreApplication (no progress
// window) ending rather than waiting for ever. `multi_file_copy` as the language runs it:
// its answer says whether every file was copied, and a quiet copy that left one behind
// logs what failed and where; a copy onto a full disk leaves no part of a file there.
#include "core/log_file.h"
#include "fileio/copy_threads.h"
#include "fileio/file_copier.h"
#include "klang/kval.h"
#include "small_disk.h"
#include "support/language_scope.h"
#include "support/language_support.h"
#include "support/test_env.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace
{
class FileCopier : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = test_root_dir() + QStringLiteral("/file_copier");
        QDir(root).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(root + "/source"));
        // A name found nowhere else, so that a copy landing in the wrong place is seen.
        name = QStringLiteral("copier_%1_probe.kvo").arg(::getpid());
        Write(root + "/source/" + name, "probe");
    }
    void TearDown() override
    {
        // Folders made unreadable by a case are given back their modes first.
        for (const QString& path : locked)
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir(root).removeRecursively();
    }
    static void Write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(bytes);
    }
    void Lock(const QString& path, QFile::Permissions permissions)
    {
        locked << path;
        ASSERT_TRUE(QFile::setPermissions(path, permissions));
    }

    QString root;
    QString name;
    QStringList locked;
};

// Runs the work as a user the file modes hold back: the tests run as root here, whose
// checks of access pass whatever the modes say. On a thread of its own the rights that
// pass them are dropped for that thread only (a thread's capabilities are its own).
void without_overriding_modes(const std::function<void()>& work)
{
    if (::geteuid() != 0) {
        work();
        return;
    }
    std::thread worker([&work] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2] = {};
        if (::syscall(SYS_capget, &header, data) == 0) {
            for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
                const uint32_t bit = 1u << (capability % 32);
                data[capability / 32].effective &= ~bit;
                data[capability / 32].permitted &= ~bit;
                data[capability / 32].inheritable &= ~bit;
            }
            ::syscall(SYS_capset, &header, data);
        }
        work();
    });
    worker.join();
}

TEST_F(FileCopier, TargetsThatAreNoFolderNamedInFullAreRefused)
{
    Write(root + "/a_file", "x");
    struct CASE {
        const char* name;
        QString target;
        QString file_error;     // of CopyFile
        QString folder_error;   // of CopyDirectory
    };
    const QString not_full = QStringLiteral("Destination directory 'backup' is not a full path.");
    const CASE cases[] = {
        {"empty", QString(), "No destination directory given.", "No destination directory given."},
        {"relative", QStringLiteral("backup"), not_full, not_full},
        {"a file", root + "/a_file", "a file has that name", "Destination '" + root + "/a_file' is a file"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool folder : {false, true}) {
            SCOPED_TRACE(folder ? "CopyDirectory" : "CopyFile");
            FILE_COPIER copier(false, QString(), false, false, true, false, FILE_COPIER::overwrite_always, false,
                               true);
            const int done = folder ? copier.CopyDirectory(root + "/source", c.target)
                                    : copier.CopyFile(root + "/source/" + name, c.target);
            EXPECT_EQ(done, 0);
            EXPECT_EQ(copier.CopiedCount(), 0);
            EXPECT_TRUE(copier.ErrorText().contains(folder ? c.folder_error : c.file_error))
                << copier.ErrorText().toStdString();
            EXPECT_TRUE(copier.ResultsText().contains(QStringLiteral("Copy failed.")));
        }
    }
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/") + name));
    EXPECT_FALSE(QFileInfo::exists(QDir::current().absoluteFilePath(QStringLiteral("backup/") + name)));
    EXPECT_FALSE(QFileInfo::exists(root + "/" + name));
}

TEST_F(FileCopier, EachFailureIsToldWithItsText)
{
    struct CASE {
        const char* name;
        std::function<void()> prepare;
        bool folder;             // CopyDirectory of the source folder, else CopyFile of the probe
        bool create_missing;
        bool delete_extraneous;
        QString target;
        QString error;
    };
    const QString target = root + "/target";
    const CASE cases[] = {
        {"a source folder that may not be read", [&] { Lock(root + "/source", QFile::WriteOwner); }, true, true,
         false, target, "No read access to source directory"},
        // A link to nowhere holds the name: nothing is there to copy into, and the folder
        // cannot be made under that name.
        {"a folder that cannot be made", [&] { QFile::link(root + "/nowhere/x", root + "/dangling"); }, false, true,
         false, root + "/dangling", "Couldn't create directory '" + root + "/dangling'"},
        {"a folder that may not be written", [&] {
             QDir().mkpath(target);
             Lock(target, QFile::ReadOwner | QFile::ExeOwner);
         }, false, true, false, target, "No 'read/write' access to '" + target + "'"},
        {"a copy that cannot be written", [&] {
             QDir().mkpath(target);
             Lock(target, QFile::ReadOwner | QFile::ExeOwner);
         }, false, false, false, target, "Couldn't copy '" + root + "/source/" + name + "'"},
        {"a target whose status cannot be read", [&] {
             QDir().mkpath(target);
             // A link to itself: looking at it fails with a loop, not with "no such file".
             QFile::link(target + "/" + name, target + "/" + name);
         }, false, true, false, target,
         "Couldn't get status of '" + target + "/" + name + "'. Too many levels of symbolic links"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.prepare();
        FILE_COPIER copier(false, QString(), false, false, c.create_missing, false, FILE_COPIER::overwrite_always,
                           c.delete_extraneous, true);
        int done = -1;
        without_overriding_modes([&] {
            done = c.folder ? copier.CopyDirectory(root + "/source", c.target)
                            : copier.CopyFile(root + "/source/" + name, c.target);
        });
        EXPECT_EQ(done, 0);
        EXPECT_TRUE(copier.ErrorText().contains(c.error)) << copier.ErrorText().toStdString();
        EXPECT_TRUE(copier.ResultsText().startsWith(QStringLiteral("FILE COPY RESULTS   \n\nCopy failed. ")))
            << copier.ResultsText().toStdString();
        for (const QString& path : locked)
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        locked.clear();
    }
}

TEST_F(FileCopier, AnExtraneousFileThatBecameAFolderIsNotDeletedAndTold)
{
    // The target's extra file is listed before the copy; while the copy runs it becomes a
    // folder with something in it, which a file's removal must not take.
    const QString target = root + "/target";
    ASSERT_TRUE(QDir().mkpath(target));
    Write(target + "/extra.kvo", "extra");
    const COPY_FILE_HOOK previous = set_copy_file_hook([&](const QString&) {
        QFile::remove(target + "/extra.kvo");
        QDir().mkpath(target + "/extra.kvo/inside");
    });
    FILE_COPIER copier(false, QString(), false, false, true, false, FILE_COPIER::overwrite_always, true, true);
    EXPECT_EQ(copier.CopyDirectory(root + "/source", target), 0);
    set_copy_file_hook(previous);
    EXPECT_TRUE(copier.ErrorText().contains("Couldn't delete '" + target + "/extra.kvo'"))
        << copier.ErrorText().toStdString();
    EXPECT_TRUE(QFileInfo(target + "/extra.kvo/inside").isDir());
    EXPECT_TRUE(QFileInfo(target + "/" + name).isFile());
}

TEST_F(FileCopier, ARelatedCopyUnderACoreApplicationEnds)
{
    // Each file's question (is it a document?) goes to the main thread, which has no
    // window to run: it must run its events until the worker ends.
    Write(root + "/source/second.kvo", "second");
    ASSERT_TRUE(QDir().mkpath(root + "/target"));
    QProcess peer;
    peer.setWorkingDirectory(root);
    peer.start(QStringLiteral(COPY_PEER), {root + "/source", root + "/target"});
    ASSERT_TRUE(peer.waitForStarted(60000));
    // Two minutes only guard against the hang this test is about.
    const bool ended = peer.waitForFinished(120000);
    if (!ended) {
        peer.kill();
        peer.waitForFinished(10000);
    }
    ASSERT_TRUE(ended) << "the copy under a QCoreApplication did not end";
    EXPECT_EQ(peer.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(peer.readAllStandardOutput()).trimmed().toStdString(), "copied 2");
    EXPECT_TRUE(QFileInfo(root + "/target/" + name).isFile());
    EXPECT_TRUE(QFileInfo(root + "/target/second.kvo").isFile());
}

// The program's log in a file of the test's own while it lives; unconfigured again after.
class LOG_SCOPE {
public:
    explicit LOG_SCOPE(const QString& base) : m_file(base + ".txt")
    {
        log_reset();
        log_configure(base, 1, 500000);
    }
    ~LOG_SCOPE() { log_reset(); }
    LOG_SCOPE(const LOG_SCOPE&) = delete;
    LOG_SCOPE& operator=(const LOG_SCOPE&) = delete;
    // What was logged since the last call.
    QString Taken()
    {
        QFile file(m_file);
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        const QString all = QString::fromUtf8(file.readAll());
        const QString fresh = all.mid(m_read);
        m_read = all.size();
        return fresh;
    }

private:
    QString m_file;
    qsizetype m_read = 0;
};

// A quiet `multi_file_copy` run by the language: its answer, or -1 with the error.
int quiet_copy(const QString& source, const QString& target, QString* error)
{
    const ktest::TEXT_RESULT result = ktest::run_text(
        QStringLiteral("multi_file_copy \"%1\" \"%2\" append=0 overwrite=always quiet=1").arg(source, target));
    *error = result.error;
    return result.value.type == KT::INT ? k_int(result.value) : -1;
}

TEST_F(FileCopier, TheCommandAnswersWhetherEveryFileWasCopiedAndLogsWhyNot)
{
    const ktest::LANGUAGE_SCOPE language;
    LOG_SCOPE log(root + "/run");
    const QString source = root + "/source";
    struct CASE {
        const char* name;
        std::function<void()> prepare;
        QString target;
        int answer;
        QString logged;   // the whole line the failure leaves in the log; empty: nothing
    };
    const QString missing = root + "/missing";
    const QString copied = root + "/copied";
    const QString pipe = source + "/zz.pipe";
    const CASE cases[] = {
        {"every file copied", [&] { QDir().mkpath(copied); }, copied, 1, QString()},
        {"a target that is not there", [] {}, missing, 0,
         "Multi file copy from '" + source + "' to '" + missing + "' failed. Destination directory '" + missing +
             "' does not exist."},
        {"a pipe among the files", [&] {
             QDir().mkpath(copied);
             ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
         }, copied, 0,
         "Multi file copy from '" + source + "' to '" + copied + "' failed. '" + pipe + "' is not a file"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(copied).removeRecursively();
        QFile::remove(pipe);
        c.prepare();
        log.Taken();
        QString error;
        EXPECT_EQ(quiet_copy(source, c.target, &error), c.answer);
        EXPECT_EQ(error, QString());
        const QString logged = log.Taken();
        if (c.logged.isEmpty())
            EXPECT_FALSE(logged.contains(QStringLiteral("Multi file copy"))) << logged.toStdString();
        else
            EXPECT_TRUE(logged.contains(c.logged + QStringLiteral("\r\n"))) << logged.toStdString();
        EXPECT_FALSE(QFileInfo::exists(missing));
    }
    EXPECT_TRUE(QFileInfo(copied + "/" + name).isFile());
    EXPECT_TRUE(ktest::LANGUAGE_SCOPE::shown.isEmpty()) << ktest::LANGUAGE_SCOPE::shown.join(" | ").toStdString();
}

TEST_F(FileCopier, ACopyOntoAFullDiskAnswersZeroAndLeavesNoPartOfTheFile)
{
    SMALL_DISK disk(root + "/disk", 64);
    if (!disk.IsMounted())
        GTEST_SKIP() << disk.Reason().toStdString();
    // Four times what the disk holds; first in the folder's order, so the copy stops on it.
    const QString big = root + "/source/big.kvo";
    Write(big, QByteArray(256 * 1024, 'b'));
    const ktest::LANGUAGE_SCOPE language;
    LOG_SCOPE log(root + "/run");
    QString error;
    EXPECT_EQ(quiet_copy(root + "/source", disk.Folder(), &error), 0);
    EXPECT_EQ(error, QString());
    EXPECT_TRUE(log.Taken().contains("Multi file copy from '" + root + "/source' to '" + disk.Folder() +
                                     "' failed. Couldn't copy '" + big + "' to '" + disk.Folder() +
                                     "/big.kvo'. No space left on device\r\n"));
    EXPECT_EQ(QDir(disk.Folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList());
}
} // namespace
