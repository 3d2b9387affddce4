// Finding a running program by its file name: the prefix rule for long names (case
// counts), the whole-name rule for short names and names ending in ".exe" (case does not),
// the alternate name, the path given only for the match, and only the user's own
// processes looked at.
#include "shell/running_process.h"

#include "support/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
// A process table of the test's own: "<id>/exe" links to a program file.
class RunningProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        table = test_root_dir() + "/proc_table";
        QDir(table).removeRecursively();
        QDir().mkpath(table + "/bin");
        Add(100, "VellastroPro");
        Add(200, "Vellastro-helper");
        Add(300, "TOOL");
        Add(40, "other");
        QDir().mkpath(table + "/500");        // a process without a program (a kernel thread)
        QDir().mkpath(table + "/self_info");  // not a process
        set_process_table_root(table);
    }
    void TearDown() override
    {
        set_process_table_root(QString());
        QDir(table).removeRecursively();
    }
    void Add(int id, const QString& program)
    {
        const QString file = table + "/bin/" + program;
        QFile(file).open(QIODevice::WriteOnly);
        QDir().mkpath(table + "/" + QString::number(id));
        ASSERT_TRUE(QFile::link(file, table + "/" + QString::number(id) + "/exe"));
    }
    QString table;
};
} // namespace

TEST_F(RunningProcessTest, NamesMatchByTheirRule)
{
    struct CASE {
        const char* name;
        const char* alternate;
        int64_t id;
        const char* program;
    };
    const CASE cases[] = {
        {"VellastroPro", "", 100, "VellastroPro"},
        {"Vella", "", 100, "VellastroPro"},            // a prefix: the lowest id first
        {"Vellastro-", "", 200, "Vellastro-helper"},
        {"vellastropro", "", -1, nullptr},             // a long name's case counts
        {"VellastroPro.exe", "", -1, nullptr},         // ".exe" is compared whole
        {"tool", "", 300, "TOOL"},                     // a short name in any case
        {"TOO", "", -1, nullptr},                      // and only whole
        {"nothing", "tool", 300, "TOOL"},
        {"nothing", "", -1, nullptr},
        {"", "", -1, nullptr},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        QString path = "untouched";
        EXPECT_EQ(FindRunningProcess(c.name, c.alternate, &path), c.id);
        EXPECT_EQ(path, c.program ? table + "/bin/" + c.program : QStringLiteral("untouched"));
    }
    EXPECT_EQ(FindRunningProcess("other"), 40);
}

TEST_F(RunningProcessTest, AnotherUsersProcessIsNotLookedAt)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving an entry to another user needs root";
    ASSERT_EQ(chown(QFile::encodeName(table + "/100").constData(), 4242, 4242), 0);
    EXPECT_EQ(FindRunningProcess("VellastroPro"), -1);
    EXPECT_EQ(FindRunningProcess("Vella"), 200);
}

TEST(RunningProcess, FindsThisProgram)
{
    set_process_table_root(QString());
    const QString own = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    QString path;
    const int64_t id = FindRunningProcess(own, QString(), &path);
    ASSERT_NE(id, -1);
    // Another copy of this test program may run beside it; each is this program's file name.
    EXPECT_EQ(QFileInfo(path).fileName(), own);
}
