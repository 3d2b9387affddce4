// The document and file commands played by the real program: tests/fileio/file_commands.mcr
// writes and reads text files, makes and deletes folders, starts a script, clears layers and
// undoes it, closes windows, lists related files and describes a graphic, headless. The
// files it leaves are read back here and by Python, and the report of file_info is held
// against a reviewed copy.
#include "support/program_folders.h"
#include "support/test_env.h"
#include "support/tool_locale.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

namespace
{
// A 2 x 2 uncompressed true-colour Targa picture.
QByteArray small_targa()
{
    QByteArray bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = 2;
    bytes[14] = 2;
    bytes[16] = 24;
    for (int i = 0; i < 4; ++i)
        bytes.append(QByteArray::fromRawData("\x20\x80\xC0", 3));
    return bytes;
}

bool write_file(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QString read_logs(const QString& root)
{
    QString log;
    const QDir logs(root + "/state/vellastro-pro");
    for (const QString& name : logs.entryList(QDir::Files)) {
        QFile file(logs.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            log += QString::fromUtf8(file.readAll());
    }
    return log;
}

// The report as the log holds it, with what changes from run to run put in words.
QString normalized_report(const QString& log, const QString& root)
{
    const qsizetype start = log.indexOf(QStringLiteral("-- FILE INFORMATION"));
    if (start < 0)
        return QString();
    // The first report ends where the log's next line begins.
    qsizetype end = log.indexOf(QStringLiteral("-- FILE INFORMATION"), start + 1);
    QString report = log.mid(start, end < 0 ? -1 : end - start);
    report.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // The macro editor breaks a long line with a backslash, as it does learned lines.
    report.replace(QStringLiteral("\\\n"), QString());
    // The log's own line that follows the box's text.
    report = report.left(report.lastIndexOf(u'\n', report.size() - 2) + 1);
    report.replace(root, QStringLiteral("<ROOT>"));
    report.replace(QRegularExpression(QStringLiteral("Modified:   [^\n]*")), QStringLiteral("Modified:   <DATE>"));
    report.replace(QRegularExpression(QStringLiteral("Size:       [0-9,]+")), QStringLiteral("Size:       <SIZE>"));
    report.replace(QRegularExpression(QStringLiteral("Version:    [^\n]*")), QStringLiteral("Version:    <VERSION>"));
    return report;
}

QString python_check(const QString& folder)
{
    // Python reads the files the macro wrote: 8-bit text in Windows-1252, UTF-16 with its
    // mark, and the texts readtext gave back, written again in UTF-16.
    const QString script = QStringLiteral(R"(
import sys, os
d = sys.argv[1]
def read(name, encoding):
    with open(os.path.join(d, name), 'rb') as f:
        return f.read().decode(encoding)
ansi = 'Caf\xe9 first\r\nmiddle line\r\nlast line\r\n'
wide = '\ufeffCaf\xe9 first\r\nmiddle \u03a9\r\nlast line\r\n'
ok = read('ansi.txt', 'cp1252') == ansi
ok = ok and open(os.path.join(d, 'wide.txt'), 'rb').read().count(b'\xff\xfe') == 1
ok = ok and read('wide.txt', 'utf-16-le') == wide
ok = ok and read('ansi_read.txt', 'utf-16-le') == '\ufeff' + ansi
ok = ok and read('wide_read.txt', 'utf-16-le') == wide
print('same' if ok else 'different')
)");
    QProcess python;
    pin_tool_locale(python);
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), script, folder});
    if (!python.waitForFinished(60000))
        return QStringLiteral("python did not finish");
    return QString::fromUtf8(python.readAllStandardOutput()).trimmed() +
           QString::fromUtf8(python.readAllStandardError()).trimmed();
}
} // namespace

TEST(FileCommandsMacro, PlaysHeadlessAndLeavesWhatItSays)
{
    const QString program = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../VellastroPro");
    if (!QFileInfo::exists(program))
        FAIL() << "the program is not built: " << program.toStdString();
    const QString sample = source_path(QStringLiteral("tests/fileio/file_commands.mcr"));
    ASSERT_TRUE(QFileInfo::exists(sample)) << sample.toStdString();

    const QString root = test_root_dir() + "/file_commands_macro";
    QDir(root).removeRecursively();
    const QString work = root + "/work";
    ASSERT_TRUE(QDir().mkpath(work + "/textures"));
    ASSERT_TRUE(write_file(work + "/textures/grain.tga", small_targa()));
    // The script the shell starts writes how many arguments it had and the first one.
    const QString script = work + "/args.sh";
    ASSERT_TRUE(write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"$(dirname \"$0\")/args.tmp\"\n"
                                   "mv \"$(dirname \"$0\")/args.tmp\" \"$(dirname \"$0\")/args.out\"\n"));
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The texture of the described graphic is found along the graphics' search path.
    QFile macro(sample);
    ASSERT_TRUE(macro.open(QIODevice::ReadOnly));
    QByteArray text = macro.readAll();
    text.prepend(QStringLiteral("edit @preference graphic_path=\"%1\"\n").arg(work + "/textures").toUtf8());
    ASSERT_TRUE(write_file(root + "/file_commands.mcr", text));

    ProgramFolders folders(root);
    ASSERT_TRUE(folders.IsValid());
    QProcess process;
    process.setProcessEnvironment(folders.Environment());
    process.setWorkingDirectory(work);
    process.start(program, {root + "/file_commands.mcr"});
    ASSERT_TRUE(process.waitForFinished(120000)) << "still running";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

    const QString log = read_logs(root);
    // The layers cleared leave the one empty layer a new graphic has.
    EXPECT_TRUE(log.contains("File commands: text 11111111; folder made 1, refused 0, emptied 1, deleted 1; shell 1; "
                             "layers 2 cleared 1 undone 2; styles 11 closed 2; info 11; related list "))
        << log.toStdString();
    // Two graphics that use each other: each listed once, the other one first.
    EXPECT_TRUE(log.contains("; info 11; related list \"" + work.toLower() + "/pair_b.kvo\" \"" + work.toLower() +
                             "/pair_a.kvo\""))
        << log.toStdString();
    // Their report follows the other graphic once and stops where the chain comes back.
    EXPECT_EQ(log.count(QStringLiteral(">> RELATED FILE 1 (LEVEL 1) used as TEXTURE SHADER")), 2);
    EXPECT_FALSE(log.contains(QStringLiteral("(LEVEL 2)")));
    // A folder that holds a file is refused with the system's own text.
    EXPECT_TRUE(log.contains("Directory not empty")) << log.toStdString();
    EXPECT_FALSE(QFileInfo::exists(work + "/made"));

    EXPECT_EQ(python_check(work).toStdString(), "same");

    // The script runs on its own; it has at most a minute to leave its answer.
    QDeadlineTimer deadline(60000);
    while (!QFileInfo::exists(work + "/args.out") && !deadline.hasExpired())
        QThread::msleep(50);
    QFile answer(work + "/args.out");
    ASSERT_TRUE(answer.open(QIODevice::ReadOnly)) << "the script did not run";
    EXPECT_EQ(answer.readAll().toStdString(), "1\none;two \"three\" 'four'\n");

    QFile golden(source_path(QStringLiteral("tests/fileio/file_info_golden.txt")));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    EXPECT_EQ(normalized_report(log, work).toStdString(), QString::fromUtf8(golden.readAll()).toStdString());
}
