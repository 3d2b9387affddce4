// The macro window played by the real program: samples/macro_window.mcr writes lines into
// the window, saves them, opens the file again, adds a line outside the 8-bit code page,
// saves that as UTF-16 and plays the window's text, all headless.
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
QByteArray file_bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

QByteArray utf16_with_mark(const QString& text)
{
    QByteArray bytes("\xFF\xFE", 2);
    for (const QChar c : text)
        bytes.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    return bytes;
}
} // namespace

TEST(MacroWindowMacro, PlaysHeadlessAndLeavesItsFiles)
{
    const QString program = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../VellastroPro");
    if (!QFileInfo::exists(program))
        FAIL() << "the program is not built: " << program.toStdString();
    QString source = QStringLiteral(__FILE__);
    if (QDir::isRelativePath(source))
        source = QCoreApplication::applicationDirPath() + "/../" + source;
    const QString sample = QDir::cleanPath(source + "/../../../samples/macro_window.mcr");
    ASSERT_TRUE(QFileInfo::exists(sample)) << sample.toStdString();

    const QString root = test_root_dir() + "/macro_window_macro";
    QDir().mkpath(root + "/work");
    ProgramFolders folders(root);
    ASSERT_TRUE(folders.IsValid());

    QProcess process;
    process.setProcessEnvironment(folders.Environment());
    process.setWorkingDirectory(root + "/work");
    process.start(program, {sample});
    ASSERT_TRUE(process.waitForFinished(120000)) << "still running";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

    QString log;
    const QDir logs(root + "/state/vellastro-pro");
    for (const QString& name : logs.entryList(QDir::Files)) {
        QFile file(logs.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            log += QString::fromUtf8(file.readAll());
    }
    const QByteArray first("global $mw_count\n$mw_count = $mw_count + 1\n");
    const QString second = QStringLiteral("global $mw_name\n$mw_name = \"\u03A9mega\"\n") + QString::fromLatin1(first);
    EXPECT_EQ(file_bytes(root + "/work/count.mcr"), first);
    EXPECT_EQ(file_bytes(root + "/work/count_named.mcr"), utf16_with_mark(second));
    const QString expected = QStringLiteral("Macro window: saved 11, opened 1; played twice, count 2, name \u03A9mega; "
                                            "files of %1 and %2 bytes")
                                 .arg(first.size())
                                 .arg(2 + 2 * second.size());
    EXPECT_TRUE(log.contains(expected)) << log.toStdString();
    EXPECT_TRUE(log.contains("Vellastro Pro shutting down"));
}
