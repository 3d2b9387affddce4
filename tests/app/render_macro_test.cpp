// Rendering in the real program: samples/title_render.mcr builds a graphic of three shapes
// headless, the idle loop renders it while the macro waits, and the report shows the
// glyphs the renderer built in the glyph cache.
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

TEST(RenderMacro, TheIdleLoopRendersAGraphicBuiltHeadless)
{
    const QString program = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../VellastroPro");
    if (!QFileInfo::exists(program))
        GTEST_SKIP() << "the program is not built: " << program.toStdString();
    QString source = QStringLiteral(__FILE__);
    if (QDir::isRelativePath(source))
        source = QCoreApplication::applicationDirPath() + "/../" + source;
    const QString sample = QDir::cleanPath(source + "/../../../samples/title_render.mcr");
    ASSERT_TRUE(QFileInfo::exists(sample)) << sample.toStdString();

    const QString root = test_root_dir() + "/render_macro";
    QDir().mkpath(root + "/work");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "TMPDIR"}) {
        const QString folder = root + "/" + QString(variable).toLower();
        QDir().mkpath(folder);
        environment.insert(variable, folder);
    }
    const QString runtime = root + "/runtime";
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    environment.insert("XDG_RUNTIME_DIR", runtime);
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.remove("VELLASTRO_MACHINE_DIR");

    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(root + "/work");
    process.start(program, {sample});
    ASSERT_TRUE(process.waitForFinished(60000)) << "still running";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

    QString log;
    const QDir logs(root + "/xdg_state_home/vellastro-pro");
    for (const QString& name : logs.entryList(QDir::Files)) {
        QFile file(logs.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            log += QString::fromUtf8(file.readAll());
    }
    const QRegularExpression report(
        QStringLiteral("Rendered 3 layers; the glyph cache holds (\\d+) of (\\d+) bytes"));
    const QRegularExpressionMatch match = report.match(log);
    ASSERT_TRUE(match.hasMatch()) << log.toStdString();
    // One glyph for each of the three shapes, well inside the budget.
    EXPECT_GT(match.captured(1).toLongLong(), 0);
    EXPECT_LT(match.captured(1).toLongLong(), match.captured(2).toLongLong());
    EXPECT_TRUE(log.contains("Vellastro Pro shutting down"));
}
