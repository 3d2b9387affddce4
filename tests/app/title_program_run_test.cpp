// The graphic the K program samples/title_model.mcr builds, played by the real program
// headless: it reports its layers and that the copy of a layer equals it. (The graphic
// built through the language in the test's process: tests/model/title_program_test.cpp.)
#include "support/program_folders.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

namespace
{
TEST(TitleProgramRun, TheProgramPlaysTheSampleHeadlessAndReportsItsLayers)
{
    const QString program = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../VellastroPro");
    if (!QFileInfo::exists(program))
        FAIL() << "the program is not built: " << program.toStdString();
    ProgramFolders folders;
    ASSERT_TRUE(folders.IsValid());
    const QProcessEnvironment env = folders.Environment();

    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(folders.Root());
    process.start(program, {source_path(QStringLiteral("samples/title_model.mcr"))});
    ASSERT_TRUE(process.waitForStarted(10000));
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        FAIL() << "the program did not finish";
    }
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    QString log;
    QDir logs(folders.Root() + "/state/vellastro-pro");
    for (const QString& name : logs.entryList(QDir::Files, QDir::Name)) {
        QFile file(logs.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            log += QString::fromUtf8(file.readAll());
    }
    EXPECT_TRUE(log.contains("Graphic of 3 layers: [Sun][Lower third][Sky]; the copy of the sun is equal: 1"))
        << log.toStdString();
}
} // namespace
