// The file commands played by the real program: samples/files.mcr saves, queries, reads
// back and refuses files headless, and reports a missing file to the operator.
#include "support/program_folders.h"
#include "support/program_run.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

TEST(FileMacro, PlaysHeadlessAndLeavesItsFiles)
{
    const QString program = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../VellastroPro");
    if (!QFileInfo::exists(program))
        FAIL() << "the program is not built: " << program.toStdString();
    const QString sample = sample_file(QStringLiteral("files.mcr"));
    ASSERT_TRUE(QFileInfo::exists(sample)) << sample.toStdString();

    // The program runs in a folder of its own: its working folder takes the files.
    const QString root = test_root_dir() + "/file_macro";
    QDir().mkpath(root + "/work");
    ProgramFolders folders(root);
    ASSERT_TRUE(folders.IsValid());
    const QProcessEnvironment environment = folders.Environment();

    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(root + "/work");
    process.start(program, {sample});
    ASSERT_TRUE(process.waitForFinished(60000)) << "still running";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

    QString log;
    const QDir logs(root + "/state/vellastro-pro");
    for (const QString& name : logs.entryList(QDir::Files)) {
        QFile file(logs.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            log += QString::fromUtf8(file.readAll());
    }
    EXPECT_TRUE(log.contains("Files: saved 11, read 1, refused 0; after look07 comes look08.sty of ")) << log.toStdString();
    EXPECT_TRUE(log.contains("look07 is 'Look of the evening news'; look09 exists: 0"));
    // The log writes the message's line end as CR LF.
    EXPECT_TRUE(log.contains("Could not open file '" + root + "/work/look09.sty'.\r\nFile not found."));
    EXPECT_TRUE(log.contains("Vellastro Pro shutting down"));
    EXPECT_TRUE(QFileInfo::exists(root + "/work/look07.sty"));
    EXPECT_TRUE(QFileInfo::exists(root + "/work/look08.sty"));
}
