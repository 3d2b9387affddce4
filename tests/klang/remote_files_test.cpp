// Paths as the system reaches them, names kept inside the folder they are given with, and
// what a remote caller may write: on a small tree of folders and links the test makes.
#include "klang/remote_files.h"

#include "core/errors.h"
#include "klang/settings_registry.h"
#include "platform/settings_store.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

namespace
{
class RemoteFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tree.isValid() && elsewhere.isValid());
        root = resolved_path(tree.path());
        away = resolved_path(elsewhere.path());
        ASSERT_TRUE(QDir().mkpath(root + "/a/sub"));
        ASSERT_TRUE(QFile::link(root + "/a", root + "/link"));
        ASSERT_TRUE(QFile::link(away, root + "/a/escape"));
        ASSERT_TRUE(QFile::link(away + "/missing", root + "/dangling"));
        ASSERT_TRUE(QFile::link(root + "/loop2", root + "/loop1"));
        ASSERT_TRUE(QFile::link(root + "/loop1", root + "/loop2"));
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
    ~REMOTE_FILES_VALUE() { m_key.SetText(QStringLiteral("remote_files"), QStringLiteral("0")); }

private:
    SETTINGS_KEY m_key;
};

QString data_folder()
{
    return resolved_path(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                         QStringLiteral("/VellastroPro"));
}
} // namespace

TEST_F(RemoteFiles, PathsResolveAsTheSystemReachesThem)
{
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
        if (c.expected.isEmpty())
            EXPECT_FALSE(resolved_path_is_below(c.given, away)) << c.name;
        else
            EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST_F(RemoteFiles, ANameGivenWithAFolderStaysInIt)
{
    const QString folder = root + "/a";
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
            EXPECT_TRUE(e.Text().startsWith(QStringLiteral("The name '%1' leads outside the folder").arg(c.given)))
                << c.name << ": " << e.Text().toStdString();
        }
        EXPECT_EQ(refused, !c.inside) << c.name;
        if (c.inside)
            EXPECT_TRUE(resolved_path_is_below(path, folder)) << c.name;
    }
}

TEST_F(RemoteFiles, ARemoteCallerWritesOnlyDataThatIsNotTheOperators)
{
    const QString data = data_folder();
    ASSERT_TRUE(QDir().mkpath(data + "/macros"));
    QFile::remove(data + "/out");
    ASSERT_TRUE(QFile::link(away, data + "/out"));
    const QString settings = QFileInfo(SETTINGS_STORE::FilePath(user_root)).absolutePath();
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
    for (const auto& c : cases) {
        QString reason;
        EXPECT_EQ(remote_write_allowed(c.path, &reason), c.allowed_off) << c.name;
        if (c.reason)
            EXPECT_EQ(reason, QString::fromLatin1(c.reason)) << c.name;
    }
    {
        const REMOTE_FILES_VALUE on(QStringLiteral("1"));
        for (const auto& c : cases)
            EXPECT_EQ(remote_write_allowed(c.path), c.allowed_on) << c.name << " (remote_files on)";
    }
    QFile::remove(data + "/out");
}

TEST_F(RemoteFiles, AFolderThatHoldsTheHomeOrTheSettingsIsNoDataFolder)
{
    const QStringList folders = remote_data_folders();
    EXPECT_TRUE(folders.contains(data_folder()));
    const QString home = resolved_path(QDir::homePath());
    for (const QString& folder : folders) {
        EXPECT_NE(folder, QStringLiteral("/"));
        EXPECT_FALSE(folder == home || resolved_path_is_below(home, folder)) << folder.toStdString();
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
        const REMOTE_CALLER_SCOPE link(REMOTE_MARK{QStringLiteral("the automation link (COM7)"), false});
        EXPECT_TRUE(remote_caller_running());
        EXPECT_EQ(running_remote_caller(), QStringLiteral("the automation link (COM7)"));
        {
            const REMOTE_CALLER_SCOPE preset(REMOTE_MARK{QStringLiteral("a layer's macro"), true});
            EXPECT_TRUE(remote_caller_running()) << "untrusted text is guarded alike";
            EXPECT_EQ(running_remote_caller(), QString()) << "but names no remote caller";
        }
        {
            const REMOTE_CALLER_SCOPE none(REMOTE_MARK{});
            EXPECT_EQ(running_remote_caller(), QStringLiteral("the automation link (COM7)"))
                << "an empty mark leaves the current one";
        }
        const REMOTE_MARK handed = current_remote_mark();
        bool worker_guarded = false;
        QString worker_caller;
        std::thread worker([&] {
            const REMOTE_CALLER_SCOPE kept(handed);
            worker_guarded = remote_caller_running();
            worker_caller = running_remote_caller();
        });
        worker.join();
        EXPECT_TRUE(worker_guarded);
        EXPECT_EQ(worker_caller, QStringLiteral("the automation link (COM7)"));
        bool stranger_guarded = true;
        std::thread stranger([&] { stranger_guarded = remote_caller_running(); });
        stranger.join();
        EXPECT_FALSE(stranger_guarded) << "a thread's mark is its own";
        EXPECT_THROW(check_remote_settings_change(), DIVUD_EXCEPTION);
        try {
            check_remote_settings_change();
        } catch (const DIVUD_EXCEPTION& refusal) {
            EXPECT_EQ(refusal.Text(), QStringLiteral("A remote caller may not change the settings (they are the operator's)"));
        }
    }
    EXPECT_FALSE(remote_caller_running());
    EXPECT_NO_THROW(check_remote_settings_change());
}

// What a remote caller may read: the data folders, anywhere when the operator allows, the
// settings never.
TEST_F(RemoteFiles, ARemoteCallerReadsOnlyInTheDataFolders)
{
    const QString data = data_folder();
    ASSERT_TRUE(QDir().mkpath(data));
    const QString settings = resolved_path(QFileInfo(SETTINGS_STORE::FilePath(user_root)).absolutePath());
    ASSERT_TRUE(QDir().mkpath(settings));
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
    };
    QFile::remove(data + "/out_link");
    ASSERT_TRUE(QFile::link(away, data + "/out_link"));
    const REMOTE_CALLER_SCOPE caller(REMOTE_MARK{QStringLiteral("the session bus (a test client)"), false});
    for (const bool on : {false, true}) {
        const REMOTE_FILES_VALUE value(on ? QStringLiteral("1") : QStringLiteral("0"));
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (on ? " (remote_files on)" : " (remote_files off)"));
            const bool expected = on ? c.allowed_on : c.allowed_off;
            EXPECT_EQ(remote_read_allowed(c.path), expected);
            EXPECT_EQ(remote_read_refusal(c.path).isEmpty(), expected);
            if (!expected)
                EXPECT_THROW(check_remote_read(c.path), DIVUD_EXCEPTION);
        }
    }
    QFile::remove(data + "/out_link");
}
