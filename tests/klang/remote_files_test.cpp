// Paths as the system reaches them, names kept inside the folder they are given with, and
// what a remote caller may write: on a small tree of folders and links the test makes. What
// the file layer opens for a remote caller is what the judge judged: a link swapped in
// after the look leads nowhere, and a settings file or a file with a second hard link is
// refused whatever its name.
#include "klang/remote_files.h"

#include "core/errors.h"
#include "klang/macro_files.h"
#include "klang/settings_registry.h"
#include "platform/regular_file.h"
#include "platform/settings_store.h"
#include "support/language_support.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace
{
// Two separate temporary trees: root holds the folders and links under test, away is the outside
// that a link may lead to. Both are removed with the fixture, since QTemporaryDir deletes its
// folder when destroyed.
class RemoteFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tree.isValid() && elsewhere.isValid());
        // The temporary folder may itself be reached through a link. Resolving it first lets the
        // expected paths be compared as plain strings.
        root = resolved_path(tree.path());
        away = resolved_path(elsewhere.path());
        ASSERT_TRUE(QDir().mkpath(root + "/a/sub"));
        ASSERT_TRUE(QFile::link(root + "/a", root + "/link"));
        ASSERT_TRUE(QFile::link(away, root + "/a/escape"));
        // The target is not created, so this link has a name to lead to but nothing behind it.
        ASSERT_TRUE(QFile::link(away + "/missing", root + "/dangling"));
        // The two links point at each other, so following either one does not end at a real file.
        ASSERT_TRUE(QFile::link(root + "/loop2", root + "/loop1"));
        ASSERT_TRUE(QFile::link(root + "/loop1", root + "/loop2"));
        // The link stores the bare word "sub", which the system reads from the folder holding the
        // link: it leads to root/a/sub, not to a folder under the working directory.
        ASSERT_TRUE(QFile::link("sub", root + "/a/relative"));
    }

    QTemporaryDir tree;
    QTemporaryDir elsewhere;
    QString root;
    QString away;
};

// The operator's "remote_files" value for the length of a test.
class REMOTE_FILES_VALUE {
public:
    explicit REMOTE_FILES_VALUE(const QString& value)
        : m_key(SETTINGS_STORE::OpenKey(user_root, ObjectRegKeyPath(QStringLiteral("@settings")), true, false))
    {
        m_key.SetText(QStringLiteral("remote_files"), value);
    }
    // The end writes "0" and not the value found at the start, so two of these must not overlap:
    // the inner one would switch the setting off for the rest of the outer one.
    ~REMOTE_FILES_VALUE() { m_key.SetText(QStringLiteral("remote_files"), QStringLiteral("0")); }

private:
    SETTINGS_KEY m_key;
};

// Resolved, because the test below looks for this very string among the folders of
// remote_data_folders().
QString data_folder()
{
    return resolved_path(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                         QStringLiteral("/VellastroPro"));
}
} // namespace

TEST_F(RemoteFiles, PathsResolveAsTheSystemReachesThem)
{
    // The '..' row traced: link leads to a, so link/sub is a/sub; the first '..' gives a, the
    // second gives root, and the result is root/b. An empty expected path marks the loop.
    const struct {
        const char* name;
        QString given;
        QString expected;
    } cases[] = {
        {"a missing tail is kept", root + "/a/new/file", root + "/a/new/file"},
        {"a link is followed", root + "/link/x", root + "/a/x"},
        {"'..' after a link leaves the link's target", root + "/link/sub/../../b", root + "/b"},
        {"'.' and '..' of real folders", root + "/a/./sub/../x", root + "/a/x"},
        {"a link out of the tree", root + "/a/escape/x", away + "/x"},
        {"a dangling link names its target", root + "/dangling", away + "/missing"},
        {"a relative link", root + "/a/relative/y", root + "/a/sub/y"},
        {"a loop stays where it is", root + "/loop1/z", QString()},
    };
    for (const auto& c : cases) {
        const QString got = resolved_path(c.given);
        // For the loop no exact result is demanded, only that it does not come out below the other
        // tree.
        if (c.expected.isEmpty())
            EXPECT_FALSE(resolved_path_is_below(c.given, away)) << c.name;
        else
            EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST_F(RemoteFiles, ANameGivenWithAFolderStaysInIt)
{
    const QString folder = root + "/a";
    // A name is judged by where it ends up, not by how it looks: sub/../x.txt goes up and still
    // stays in, while escape/x.txt has no '..' and leaves through the link. The folder itself does
    // not count as inside.
    const struct {
        const char* name;
        QString given;
        bool inside;
    } cases[] = {
        {"a plain name", "x.txt", true},
        {"into a subfolder and back", "sub/../x.txt", true},
        {"up out of the folder", "../x.txt", false},
        {"far up", "sub/../../../../etc/passwd", false},
        {"through a link that leads out", "escape/x.txt", false},
        {"through a link that stays in", "relative/x.txt", true},
        {"the folder itself", ".", false},
        {"an absolute name inside", folder + "/x.txt", true},
        {"an absolute name elsewhere", away + "/y", false},
        {"an absolute name through a link that leads out", folder + "/escape/y", false},
    };
    for (const auto& c : cases) {
        bool refused = false;
        QString path;
        try {
            path = path_inside_folder(c.given, folder);
        } catch (const DIVUD_EXCEPTION& e) {
            refused = true;
            // The message must quote the name as it was given, not its resolved form. Only the
            // beginning is compared, so the text after it may vary.
            EXPECT_TRUE(e.Text().startsWith(QStringLiteral("The name '%1' leads outside the folder").arg(c.given)))
                << c.name << ": " << e.Text().toStdString();
        }
        // A refusal is required for the outside names: quietly trimming such a name to something
        // inside would fail here too.
        EXPECT_EQ(refused, !c.inside) << c.name;
        if (c.inside)
            EXPECT_TRUE(resolved_path_is_below(path, folder)) << c.name;
    }
}

TEST_F(RemoteFiles, ARemoteCallerWritesOnlyDataThatIsNotTheOperators)
{
    const QString data = data_folder();
    ASSERT_TRUE(QDir().mkpath(data + "/macros"));
    // A run that stopped early may have left the link behind, and QFile::link fails when the name
    // is taken. Removing a link leaves its target alone.
    QFile::remove(data + "/out");
    ASSERT_TRUE(QFile::link(away, data + "/out"));
    const QString settings = QFileInfo(SETTINGS_STORE::FilePath(user_root)).absolutePath();
    // The setting opens hidden files and places elsewhere, but not the settings folder or a macro
    // in the data folders. The kind of file alone does not decide: x.mcr in the other tree is
    // allowed once the setting is on.
    const struct {
        const char* name;
        QString path;
        bool allowed_off;   // remote_files off
        bool allowed_on;    // remote_files on
        const char* reason; // of the refusal with remote_files off
    } cases[] = {
        {"a file in the data folder", data + "/inbox/story.txt", true, true, nullptr},
        {"the settings file", settings + "/user.ini", false, false, "it is in the settings folder"},
        {"the settings folder itself", settings, false, false, "it is in the settings folder"},
        {"a new file among the settings", settings + "/machine/machine.ini", false, false,
         "it is in the settings folder"},
        {"a macro of the data folders", data + "/macros/INIT.mcr", false, false,
         "macros in the data folders are the operator's"},
        {"a hidden file of the data folder", data + "/.profile", false, true, "hidden files are the operator's"},
        {"a file in a hidden folder", data + "/.cache/x", false, true, "hidden files are the operator's"},
        {"a file elsewhere", away + "/x.txt", false, true, "the setting remote_files is off"},
        {"through a link out of the data folder", data + "/out/x.txt", false, true,
         "the setting remote_files is off"},
        {"a macro elsewhere", away + "/x.mcr", false, true, "the setting remote_files is off"},
    };
    // Nothing sets remote_files for this pass, so it relies on the setting being off, which is
    // also the state REMOTE_FILES_VALUE leaves behind.
    for (const auto& c : cases) {
        QString reason;
        EXPECT_EQ(remote_write_allowed(c.path, &reason), c.allowed_off) << c.name;
        if (c.reason)
            EXPECT_EQ(reason, QString::fromLatin1(c.reason)) << c.name;
    }
    {
        // The block ends the value before the clean-up, so the setting is off again for whatever
        // runs next.
        const REMOTE_FILES_VALUE on(QStringLiteral("1"));
        for (const auto& c : cases)
            EXPECT_EQ(remote_write_allowed(c.path), c.allowed_on) << c.name << " (remote_files on)";
    }
    QFile::remove(data + "/out");
}

// A data folder is open to remote callers with everything below it, so one that held the home or
// the settings would open those as well.
TEST_F(RemoteFiles, AFolderThatHoldsTheHomeOrTheSettingsIsNoDataFolder)
{
    const QStringList folders = remote_data_folders();
    EXPECT_TRUE(folders.contains(data_folder()));
    const QString home = resolved_path(QDir::homePath());
    for (const QString& folder : folders) {
        EXPECT_NE(folder, QStringLiteral("/"));
        // Checked in one direction only: a data folder may lie below the home, but may not be the
        // home or contain it.
        EXPECT_FALSE(folder == home || resolved_path_is_below(home, folder)) << folder.toStdString();
        // Here both directions count: a data folder may neither contain a settings folder nor lie
        // inside one.
        for (const QString& own : settings_folders())
            EXPECT_FALSE(folder == own || resolved_path_is_below(own, folder) || resolved_path_is_below(folder, own))
                << folder.toStdString();
    }
}

// Who is calling is the mark of the work: a scope on this thread, nested scopes by the
// innermost, untrusted local text guarded but naming no caller, and a thread started under
// a mark keeping it while one started without has none.
TEST(RemoteCallerMark, TheMarkOfTheWorkDecidesWhoIsGuarded)
{
    EXPECT_FALSE(remote_caller_running());
    {
        // The second member of the mark is false for a remote caller and true for untrusted local
        // text, as the nested scope below uses it.
        const REMOTE_CALLER_SCOPE link(REMOTE_MARK{QStringLiteral("the automation link (COM7)"), false});
        EXPECT_TRUE(remote_caller_running());
        EXPECT_EQ(running_remote_caller(), QStringLiteral("the automation link (COM7)"));
        {
            const REMOTE_CALLER_SCOPE preset(REMOTE_MARK{QStringLiteral("a layer's macro"), true});
            EXPECT_TRUE(remote_caller_running()) << "untrusted text is guarded alike";
            EXPECT_EQ(running_remote_caller(), QString()) << "but names no remote caller";
        }
        {
            // If an empty mark replaced the current one, opening a scope with a default mark would
            // lift the guard in the middle of a remote caller's work.
            const REMOTE_CALLER_SCOPE none(REMOTE_MARK{});
            EXPECT_EQ(running_remote_caller(), QStringLiteral("the automation link (COM7)"))
                << "an empty mark leaves the current one";
        }
        // Taken on the marked thread before the worker starts. Asked for inside the worker it
        // would be empty, since a new thread starts without a mark.
        const REMOTE_MARK handed = current_remote_mark();
        bool worker_guarded = false;
        QString worker_caller;
        // The worker writes to locals by reference, so they may be read only after the join.
        std::thread worker([&] {
            const REMOTE_CALLER_SCOPE kept(handed);
            worker_guarded = remote_caller_running();
            worker_caller = running_remote_caller();
        });
        worker.join();
        EXPECT_TRUE(worker_guarded);
        EXPECT_EQ(worker_caller, QStringLiteral("the automation link (COM7)"));
        // Starts as true so that the false expected below must have been written by the thread.
        bool stranger_guarded = true;
        std::thread stranger([&] { stranger_guarded = remote_caller_running(); });
        stranger.join();
        EXPECT_FALSE(stranger_guarded) << "a thread's mark is its own";
        EXPECT_THROW(check_remote_settings_change(), DIVUD_EXCEPTION);
        // EXPECT_THROW discards the exception, so the call is repeated to compare its text.
        try {
            check_remote_settings_change();
        } catch (const DIVUD_EXCEPTION& refusal) {
            EXPECT_EQ(refusal.Text(), QStringLiteral("A remote caller may not change the settings (they are the operator's)"));
        }
    }
    EXPECT_FALSE(remote_caller_running());
    // The same call that threw inside the scope passes once the scope has ended: the refusal
    // depends on the mark alone.
    EXPECT_NO_THROW(check_remote_settings_change());
}

// What a remote caller may read: the data folders and what lies right in a macro folder,
// anywhere when the operator allows, the settings never.
TEST_F(RemoteFiles, ARemoteCallerReadsOnlyInTheDataFolders)
{
    const QString data = data_folder();
    ASSERT_TRUE(QDir().mkpath(data));
    const QString settings = resolved_path(QFileInfo(SETTINGS_STORE::FilePath(user_root)).absolutePath());
    ASSERT_TRUE(QDir().mkpath(settings));
    // The data folder itself may be listed, not just what is in it. A macro folder gives less:
    // macros/x.mcr is readable with the setting off, macros/sub/x.mcr is not.
    const struct {
        const char* name;
        QString path;
        bool allowed_off;   // remote_files 0
        bool allowed_on;    // remote_files 1
    } cases[] = {
        {"a story in the data folder", data + "/story.txt", true, true},
        {"the data folder listed", data, true, true},
        {"a file elsewhere", away + "/passwd", false, true},
        {"through a link of the data folder that leads out", data + "/out_link/x", false, true},
        {"the settings file", SETTINGS_STORE::FilePath(user_root), false, false},
        {"the settings folder listed", settings, false, false},
        {"a macro right in a macro folder", away + "/macros/x.mcr", true, true},
        {"a file below a macro folder", away + "/macros/sub/x.mcr", false, true},
    };
    // The table holds only path strings, so the link can be made after it, as long as it stands
    // before the first path is judged.
    QFile::remove(data + "/out_link");
    ASSERT_TRUE(QFile::link(away, data + "/out_link"));
    // A macro folder outside the data folders: its macros run by their plain names.
    ASSERT_TRUE(QDir().mkpath(away + "/macros/sub"));
    // The registration outlives the fixture while the folder does not, so it has to be taken back
    // at the end of the test.
    add_macro_folder(away + "/macros");
    const REMOTE_CALLER_SCOPE caller(REMOTE_MARK{QStringLiteral("the session bus (a test client)"), false});
    for (const bool on : {false, true}) {
        const REMOTE_FILES_VALUE value(on ? QStringLiteral("1") : QStringLiteral("0"));
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (on ? " (remote_files on)" : " (remote_files off)"));
            const bool expected = on ? c.allowed_on : c.allowed_off;
            // Three functions answer the same question, as a yes or no, as a text and as an
            // exception, and they must agree on each path.
            EXPECT_EQ(remote_read_allowed(c.path), expected);
            EXPECT_EQ(remote_read_refusal(c.path).isEmpty(), expected);
            if (!expected)
                EXPECT_THROW(check_remote_read(c.path), DIVUD_EXCEPTION);
        }
    }
    // The folder goes away with the fixture, and a registration left behind would count for later
    // tests in the same process.
    remove_macro_folder(away + "/macros");
    QFile::remove(data + "/out_link");
}

namespace
{
// The swap a hostile local process makes between the judge's look and the open: the
// folder judged goes, a link to the settings folder takes its name.
QString g_swapped;
QString g_swap_target;
// Works through globals and ignores the path it is handed. An empty g_swapped switches it off, and
// a name that is already a link is left alone, so being called several times during one write
// swaps only once.
void swap_folder_for_link(const QString&)
{
    if (g_swapped.isEmpty() || QFileInfo(g_swapped).isSymLink())
        return;
    // The real folder is moved aside rather than deleted, which frees its name for the link and
    // keeps the judged folder in existence.
    ASSERT_TRUE(QDir().rename(g_swapped, g_swapped + ".real"));
    ASSERT_TRUE(QFile::link(g_swap_target, g_swapped));
}

// Holds the seam for one block and puts the previous one back, even when an exception leaves the
// block.
struct SEAM_SCOPE {
    explicit SEAM_SCOPE(FILE_OPEN_SEAM seam) : previous(set_file_open_seam(seam)) {}
    ~SEAM_SCOPE() { set_file_open_seam(previous); }
    FILE_OPEN_SEAM previous;
};

QStringList listing(const QString& folder)
{
    // Hidden entries and broken links are listed too, so a stray dot file in the settings folder
    // would show up in the comparison.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

// A remote caller's write through a folder of the data folder that is swapped for a link
// into the settings folder after the judge looked: the file layer reaches the name from the
// folder judged without following links, so the write is refused and lands nowhere, with
// remote_files off and on. The operator's own write goes where the name leads.
TEST_F(RemoteFiles, AFolderSwappedForALinkAfterTheJudgeLookedLeadsARemoteCallerNowhere)
{
    const QString sw = data_folder() + "/inbox/sw";
    const QString settings = resolved_path(QFileInfo(SETTINGS_STORE::FilePath(user_root)).absolutePath());
    ASSERT_TRUE(QDir().mkpath(settings));
    const QString evil = sw + "/evil.txt";
    g_swap_target = settings;
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "remote_files on" : "remote_files off");
        const REMOTE_FILES_VALUE value(on ? QStringLiteral("1") : QStringLiteral("0"));
        // Three ways to write through the same folder: opening a descriptor, saving a whole file
        // and making a folder. Each has to meet the swap and refuse on its own.
        const struct {
            const char* name;
            std::function<void()> write;
        } cases[] = {
            {"a new file", [&] { ::close(open_regular_file(evil, O_WRONLY | O_CREAT | O_TRUNC).fd); }},
            {"a whole file saved", [&] { save_whole_file(evil, "remote_shell=sz:1"); }},
            {"a folder made", [&] { make_folder(sw + "/made"); }},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            QDir(sw).removeRecursively();
            QFile::remove(sw);
            QDir(sw + ".real").removeRecursively();
            // The judge has to see a real folder at this name, otherwise the refusal would come
            // from the look and not from the open.
            ASSERT_TRUE(QDir().mkpath(sw));
            const QStringList before = listing(settings);
            {
                const REMOTE_CALLER_SCOPE caller(REMOTE_MARK{QStringLiteral("the automation link (a test peer)"), false});
                // Naming the folder arms the swap. It is armed only around the one write and
                // disarmed right after it, before the checks look at the result.
                g_swapped = sw;
                const SEAM_SCOPE seam(swap_folder_for_link);
                const QString refusal = ktest::error_of(c.write);
                g_swapped.clear();
                // Comparing with a std::string compares the characters and not the pointers. The
                // refusal names the path that was asked for: the new folder in the last case,
                // evil.txt in the others.
                const QString target = c.name == std::string("a folder made") ? sw + "/made" : evil;
                // The reason is the link on the way, with remote_files on as well as off, so the
                // setting does not open this route.
                EXPECT_EQ(refusal, QStringLiteral("A remote caller may not write '%1' (a symbolic link stood on the way "
                                                  "to it)")
                                       .arg(target));
            }
            // Shows that the swap really took place. Without it, an unchanged settings folder
            // would prove nothing.
            EXPECT_TRUE(QFileInfo(sw).isSymLink());
            EXPECT_EQ(listing(settings), before);
        }
    }
    // The operator's own write follows the name, as it always has.
    QFile::remove(sw + "/operator.txt");
    // The name sw is still the link left by the last round and no caller scope is open here, so
    // the file is created in the settings folder.
    const OPENED_DESCRIPTOR own = open_regular_file(sw + "/operator.txt", O_WRONLY | O_CREAT);
    EXPECT_TRUE(own.IsOpen());
    ::close(own.fd);
    EXPECT_TRUE(QFileInfo::exists(settings + "/operator.txt"));
    QFile::remove(settings + "/operator.txt");
    // Removes the link by its own name, then the real folder that was moved aside.
    QFile::remove(sw);
    QDir(sw + ".real").removeRecursively();
}

// The settings file is refused to every caller whatever name leads to it (a hard link in the
// data folder included), without losing a byte; a remote caller is refused any file with a
// second hard link, the operator is not.
TEST_F(RemoteFiles, TheSettingsFileIsRefusedUnderAnyNameAndATwinToARemoteCaller)
{
    // Links and twins are placed in the inbox of the data folder, where a path alone would be
    // readable by a remote caller even with the setting off.
    const QString data = data_folder();
    ASSERT_TRUE(QDir().mkpath(data + "/inbox"));
    const REMOTE_FILES_VALUE value(QStringLiteral("0"));
    const QString ini = SETTINGS_STORE::FilePath(user_root);
    const QString linked = data + "/inbox/ini.txt";
    const QString twin_a = data + "/inbox/twin_a.txt";
    const QString twin_b = data + "/inbox/twin_b.txt";
    // ::link and QFile::link both fail on a name that exists, so leftovers of an earlier run have
    // to go first.
    for (const QString& path : {linked, twin_a, twin_b})
        QFile::remove(path);
    {
        // The block closes the file, and so flushes its bytes, before a second name is given to
        // it.
        QFile twin(twin_a);
        ASSERT_TRUE(twin.open(QIODevice::WriteOnly));
        twin.write("twins");
    }
    const QString soft = data + "/inbox/soft_ini.txt";
    QFile::remove(soft);
    ASSERT_TRUE(QFile::link(ini, soft));
    // QFile::link makes symbolic links, hence the system call. A hard link needs an existing file
    // and a new name on the same file system.
    ASSERT_EQ(::link(QFile::encodeName(ini).constData(), QFile::encodeName(linked).constData()), 0);
    ASSERT_EQ(::link(QFile::encodeName(twin_a).constData(), QFile::encodeName(twin_b).constData()), 0);
    QFile settings_file(ini);
    // Read directly with QFile, because open_regular_file refuses this file to everyone.
    ASSERT_TRUE(settings_file.open(QIODevice::ReadOnly));
    const QByteArray kept = settings_file.readAll();
    settings_file.close();
    const QString operators = QStringLiteral("'%1' is a settings file: only the settings themselves are kept in it");
    // All three markers are filled in one call, so a path that happened to contain a percent
    // marker would not be filled in again.
    const QString remote = QStringLiteral("A remote caller may not %1 '%2' (%3)");
    // The remote reasons differ by how the file is recognised. The settings file and the symbolic
    // link resolve into the settings folder and are refused by place. The hard link lies in the
    // inbox, so it can be known only by the file behind the name. The twins are ordinary data,
    // refused for their second link.
    const struct {
        const char* name;
        QString path;
        int flags;
        QString operator_refusal;   // empty: opens
        QString remote_refusal;
    } cases[] = {
        {"the settings file read", ini, O_RDONLY, operators.arg(ini),
         remote.arg("read", ini, "it is in the settings folder")},
        {"its hard link read", linked, O_RDONLY, operators.arg(linked), remote.arg("read", linked, "it is a settings file")},
        {"a symbolic link to it read", soft, O_RDONLY, operators.arg(soft),
         remote.arg("read", soft, "it is in the settings folder")},
        {"its hard link appended to", linked, O_WRONLY | O_APPEND, operators.arg(linked),
         remote.arg("write", linked, "it is a settings file")},
        {"a data file with a twin read", twin_a, O_RDONLY, QString(),
         remote.arg("read", twin_a, "it has another hard link")},
        {"a data file with a twin emptied", twin_b, O_WRONLY | O_TRUNC, QString(),
         remote.arg("write", twin_b, "it has another hard link")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same opening runs twice in each round, first as the operator and then under a remote
        // mark, so the two results differ only by who asks.
        const auto open = [&] { ::close(open_regular_file(c.path, c.flags).fd); };
        if (c.operator_refusal.isEmpty())
            EXPECT_NO_THROW(open());
        else
            EXPECT_EQ(ktest::error_of(open), c.operator_refusal);
        // Opened after the operator's check and closed with the round, so the operator's check of
        // the next case runs without a mark again.
        const REMOTE_CALLER_SCOPE caller(REMOTE_MARK{QStringLiteral("the session bus (a test client)"), false});
        EXPECT_EQ(ktest::error_of(open), c.remote_refusal);
    }
    ASSERT_TRUE(settings_file.open(QIODevice::ReadOnly));
    // One case opens the settings file for writing through its hard link, so equal bytes show that
    // the refusal came before anything was changed.
    EXPECT_EQ(settings_file.readAll(), kept);
    // The hard links must not stay: a data file with a second name would be refused to remote
    // callers in later tests as well.
    for (const QString& path : {linked, twin_a, twin_b, soft})
        QFile::remove(path);
}
