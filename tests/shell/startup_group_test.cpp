// The program's autostart entry: written where the desktop looks for it, valid for
// desktop-file-validate whatever characters the program's path holds, carrying the path
// back as one argument, and removed again (an entry already gone is no failure).
#include "shell/startup_group.h"

#include "support/test_env.h"
#include "support/tool_locale.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace
{
// desktop-file-validate's verdict: empty when the file passes, else what it printed.
QString validation_errors(const QString& path)
{
    QProcess process;
    pin_tool_locale(process);
    process.start(QStringLiteral("desktop-file-validate"), {path});
    if (!process.waitForFinished(120000))
        return QStringLiteral("desktop-file-validate did not finish");
    const QString output = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return output.isEmpty() ? QStringLiteral("failed") : output;
    // Hints are not errors; anything else printed is.
    QString errors;
    for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (!line.contains(QStringLiteral("hint:")))
            errors += line + QLatin1Char('\n');
    return errors;
}

// The Exec line's program, read back the way a desktop reads it: the file's string
// escapes first, then the quoting of the argument.
QString exec_program(const QString& entry)
{
    for (const QString& line : entry.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QStringLiteral("Exec=")))
            continue;
        QString value;
        const QString raw = line.mid(5);
        for (int i = 0; i < raw.size(); ++i) {
            if (raw[i] == QLatin1Char('\\') && i + 1 < raw.size()) {
                const QChar next = raw[++i];
                value += next == QLatin1Char('s') ? QChar(' ') : next;
            } else {
                value += raw[i];
            }
        }
        if (!value.startsWith(QLatin1Char('"')) || !value.endsWith(QLatin1Char('"')))
            return QStringLiteral("(not one quoted argument) ") + value;
        QString program;
        for (int i = 1; i + 1 < value.size(); ++i) {
            if (value[i] == QLatin1Char('\\') && i + 2 < value.size())
                program += value[++i];
            else if (value[i] == QLatin1Char('%') && i + 2 < value.size() && value[i + 1] == QLatin1Char('%'))
                program += value[++i];
            else
                program += value[i];
        }
        return program;
    }
    return QString();
}

class StartupGroupTest : public ::testing::Test {
protected:
    void SetUp() override { QFile::remove(STARTUP_GROUP_CLIENT::EntryPath()); }
    void TearDown() override { QFile::remove(STARTUP_GROUP_CLIENT::EntryPath()); }
};
} // namespace

TEST_F(StartupGroupTest, TheEntryIsValidAndCarriesThePathBack)
{
    EXPECT_EQ(STARTUP_GROUP_CLIENT::AutostartFolder(), qEnvironmentVariable("XDG_CONFIG_HOME") + "/autostart");
    const QString folder = test_root_dir() + "/work folder";
    const QStringList programs = {
        "/opt/vellastro/bin/VellastroPro",
        "/opt/Vellastro Pro/bin/VellastroPro",
        "/opt/odd \"quoted\" $HOME `cmd` 100% back\\slash/VellastroPro",
    };
    for (const QString& program : programs) {
        SCOPED_TRACE(program.toStdString());
        STARTUP_GROUP_CLIENT group;
        ASSERT_EQ(group.AddItem("Vellastro Pro", program, folder), 1);
        EXPECT_TRUE(STARTUP_GROUP_CLIENT::HasItem());
        QFile file(STARTUP_GROUP_CLIENT::EntryPath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString entry = QString::fromUtf8(file.readAll());
        EXPECT_TRUE(entry.startsWith("[Desktop Entry]\nType=Application\nName=Vellastro Pro\n")) << entry.toStdString();
        EXPECT_TRUE(entry.contains("Path=" + folder + "\n"));
        EXPECT_EQ(exec_program(entry), program);
        EXPECT_EQ(validation_errors(STARTUP_GROUP_CLIENT::EntryPath()), QString());
    }
}

TEST_F(StartupGroupTest, RemovingIsDoneOnceAndAgainWithoutFailing)
{
    STARTUP_GROUP_CLIENT group;
    EXPECT_EQ(group.DeleteItem(), 1);   // nothing there yet
    ASSERT_EQ(group.AddItem("Vellastro Pro", "/usr/bin/VellastroPro", QString()), 1);
    ASSERT_TRUE(STARTUP_GROUP_CLIENT::HasItem());
    EXPECT_EQ(group.DeleteItem(), 1);
    EXPECT_FALSE(STARTUP_GROUP_CLIENT::HasItem());
    EXPECT_EQ(group.DeleteItem(), 1);
}

TEST_F(StartupGroupTest, AValueALineBreakWouldSplitIsRefused)
{
    // A line break would end the key and begin another (a second Exec, say).
    EXPECT_TRUE(STARTUP_GROUP_CLIENT::EntryText("Vellastro Pro", "/usr/bin/x\nExec=/bin/rm", "").isEmpty());
    EXPECT_TRUE(STARTUP_GROUP_CLIENT::EntryText("Vellastro Pro", "/usr/bin/x", "/tmp\nX=1").isEmpty());
    EXPECT_TRUE(STARTUP_GROUP_CLIENT::EntryText("Vellastro Pro", "", "").isEmpty());
    EXPECT_FALSE(STARTUP_GROUP_CLIENT::EntryText("Vellastro Pro", "/usr/bin/x", "").isEmpty());
}
