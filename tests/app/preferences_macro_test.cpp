// Preferences played by the real program: samples/startup_entry.mcr turns automatic logon
// on, which writes the program's autostart entry (valid for desktop-file-validate, its
// Exec naming this program), and plays the line the Preferences sheet learns for Scale To
// Fit.
#include "support/program_run.h"
#include "support/tool_locale.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

TEST_F(ProgramRun, AutomaticLogonWritesTheAutostartEntry)
{
    QProcess* process = Start({QStringLiteral("verbose"), SamplePath("startup_entry.mcr")});
    ExpectCleanExit(process);
    const QString log = Log();
    EXPECT_TRUE(log.contains("Startup: auto_logon 1, default_scaling 1")) << log.toStdString();
    EXPECT_FALSE(log.contains("is not available yet"));

    const QString entry_path = Dir() + "/config/autostart/vellastro-pro.desktop";
    QFile entry(entry_path);
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly)) << entry_path.toStdString();
    const QString text = QString::fromUtf8(entry.readAll());
    EXPECT_TRUE(text.contains("Exec=\"" + QFileInfo(m_program).canonicalFilePath() + "\"\n")) << text.toStdString();

    QProcess validate;
    pin_tool_locale(validate);
    validate.start(QStringLiteral("desktop-file-validate"), {entry_path});
    ASSERT_TRUE(validate.waitForFinished(120000));
    const QString verdict = QString::fromUtf8(validate.readAllStandardOutput() + validate.readAllStandardError());
    EXPECT_EQ(validate.exitCode(), 0) << verdict.toStdString();
    EXPECT_FALSE(verdict.contains("error")) << verdict.toStdString();
}
