// Paths as the system reaches them, names kept inside the folder they are given with, and
// what a remote caller may write: on a small tree of folders and links the test makes.
#include "core/remote_files.h"

#include "core/errors.h"
#include "core/settings_registry.h"
#include "platform/settings_store.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{
// The tests work on two separate temporary folders: root holds the tree with its links, and away
// stands for whatever lies outside it. Both are kept in resolved form because the expected strings
// are built from them, and the temporary path may itself run through a link.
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
        // Nothing creates the target: a symbolic link can be made to a name that does not exist.
        ASSERT_TRUE(QFile::link(away + "/missing", root + "/dangling"));
        // Each of these two links names the other, so following them never reaches a file or
        // folder.
        ASSERT_TRUE(QFile::link(root + "/loop2", root + "/loop1"));
        ASSERT_TRUE(QFile::link(root + "/loop1", root + "/loop2"));
        // A relative target counts from the folder that holds the link, root/a, so this one
        // reaches root/a/sub whatever the working folder is.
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
    // The setting ends as "0" and not as the value it had before, so code that runs after the
    // object finds it off.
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
    // The expected paths come from walking the links. For root/link/sub/../../b, link leads to
    // root/a, so the walk stands in root/a/sub; two steps up give root and the result is root/b.
    // Tails such as new/file need not exist.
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
        // An empty expected path marks the loop. Its resolved text is not fixed here; the test
        // asks just that the path does not count as lying below away.
        if (c.expected.isEmpty())
            EXPECT_FALSE(resolved_path_is_below(c.given, away)) << c.name;
        else
            EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST_F(RemoteFiles, ANameGivenWithAFolderStaysInIt)
{
    const QString folder = root + "/a";
    // A name is judged by where it leads: relative/x.txt reaches root/a/sub/x.txt and is accepted,
    // while escape/x.txt reaches away/x.txt and is refused although its text has no '..'.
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
    };
    for (const auto& c : cases) {
        bool refused = false;
        QString path;
        try {
            path = path_inside_folder(c.given, folder);
        } catch (const DIVUD_EXCEPTION& e) {
            refused = true;
            // The check covers the start of the message, so the text after it can change freely.
            EXPECT_TRUE(e.Text().startsWith(QStringLiteral("The name '%1' leads outside the folder").arg(c.given)))
                << c.name << ": " << e.Text().toStdString();
        }
        // Catches both mistakes: a bad name let through and a good name refused.
        EXPECT_EQ(refused, !c.inside) << c.name;
        if (c.inside)
            EXPECT_TRUE(resolved_path_is_below(path, folder)) << c.name;
    }
    // An absolute name is the caller's own choice, as it always was.
    EXPECT_EQ(path_inside_folder(away + "/y", folder), away + "/y");
}

TEST_F(RemoteFiles, ARemoteCallerWritesOnlyDataThatIsNotTheOperators)
{
    const QString data = data_folder();
    ASSERT_TRUE(QDir().mkpath(data + "/macros"));
    // The data folder is not part of the temporary tree, so a link from a run that stopped early
    // may still be there, and QFile::link does not replace an existing name.
    QFile::remove(data + "/out");
    ASSERT_TRUE(QFile::link(away, data + "/out"));
    const QString settings = QFileInfo(SETTINGS_STORE::FilePath(user_root)).absolutePath();
    // The settings folder and the macros of the data folders stay refused whatever remote_files
    // says; for the other refused rows the setting opens the way. The link row shows that the
    // target counts: data/out/x.txt leads to away/x.txt and gets the reason of a file elsewhere.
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
    // This pass needs remote_files off, so it runs before the block below turns it on.
    for (const auto& c : cases) {
        QString reason;
        EXPECT_EQ(remote_write_allowed(c.path, &reason), c.allowed_off) << c.name;
        if (c.reason)
            EXPECT_EQ(reason, QString::fromLatin1(c.reason)) << c.name;
    }
    {
        // Lives to the end of this block; its destructor turns the setting off again.
        const REMOTE_FILES_VALUE on(QStringLiteral("1"));
        for (const auto& c : cases)
            EXPECT_EQ(remote_write_allowed(c.path), c.allowed_on) << c.name << " (remote_files on)";
    }
    // Removes the link itself, not the folder it leads to.
    QFile::remove(data + "/out");
}

TEST_F(RemoteFiles, AFolderThatHoldsTheHomeOrTheSettingsIsNoDataFolder)
{
    const QStringList folders = remote_data_folders();
    EXPECT_TRUE(folders.contains(data_folder()));
    const QString home = resolved_path(QDir::homePath());
    for (const QString& folder : folders) {
        EXPECT_NE(folder, QStringLiteral("/"));
        // A data folder may lie below the home, but must not be the home or hold it: with /home as
        // a data folder, /home/user would be below it and the check fails.
        EXPECT_FALSE(folder == home || resolved_path_is_below(home, folder)) << folder.toStdString();
        // Overlap is excluded both ways. A data folder above the settings would take them in, and
        // one below them would open part of the settings folder.
        for (const QString& own : settings_folders())
            EXPECT_FALSE(folder == own || resolved_path_is_below(own, folder) || resolved_path_is_below(folder, own))
                << folder.toStdString();
    }
}
