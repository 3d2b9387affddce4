// Folders copied by the real program: tests/fileio/multi_file_copy.mcr plays headless in a
// tree this test builds, and what it leaves is read back with diff, stat and the log: the
// whole source path kept below the target, a second run copying nothing, `never` and
// `older` after a change, graphics with a texture from the search path and two graphics
// using each other (each copied once), extraneous files removed from the real destination
// only, a target inside the source never walked into, and a pipe reported without being
// opened, the copy then answering 0. A quiet copy to a target that is not there answers 0
// and logs what failed and where. The results boxes, as the log keeps them, are held
// against a reviewed copy.
#include "support/program_folders.h"
#include "support/test_env.h"
#include "support/tool_locale.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace
{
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
    QDir().mkpath(QFileInfo(path).path());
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

// Every results box in the log, in order, with the test's folder put in words.
QString results_of(const QString& log, const QString& root)
{
    QString results;
    qsizetype at = 0;
    const QString head = QStringLiteral("FILE COPY RESULTS");
    while ((at = log.indexOf(head, at)) >= 0) {
        qsizetype end = log.indexOf(head, at + 1);
        const qsizetype summary = log.indexOf(QStringLiteral("Multi file copy: "), at);
        if (end < 0 || (summary >= 0 && summary < end))
            end = summary;
        QString block = log.mid(at, end < 0 ? -1 : end - at);
        // The log's own line that follows the box's text.
        block = block.left(block.lastIndexOf(u'\n', block.size() - 2) + 1);
        results += block + QStringLiteral("----\n");
        at += head.size();
    }
    results.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    results.replace(root, QStringLiteral("<ROOT>"));
    return results;
}

QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    pin_tool_locale(process);
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return QStringLiteral("did not finish");
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

QString modified(const QString& path)
{
    return run(QStringLiteral("stat"), {QStringLiteral("-c"), QStringLiteral("%Y"), path}).trimmed();
}
} // namespace

TEST(MultiFileCopyMacro, CopiesFoldersByTheRulesAndReportsWhatItDid)
{
    const QString program = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../VellastroPro");
    if (!QFileInfo::exists(program))
        FAIL() << "the program is not built: " << program.toStdString();
    const QString sample = source_path(QStringLiteral("tests/fileio/multi_file_copy.mcr"));
    const QString root = test_root_dir() + "/multi_file_copy_macro";
    QDir(root).removeRecursively();
    const QString work = root + "/work";
    // The mirror of the work folder below the backup exists already, so the folders the
    // copy makes are named below it only.
    const QString mirror = work + "/backup" + work;
    struct FILE_ROW {
        const char* path;
        const char* text;
    };
    const FILE_ROW files[] = {
        {"/src/a.txt", "alpha"}, {"/src/b.txt", "bravo"}, {"/src/sub/c.txt", "charlie"},
        // A folder whose name begins with a dot is not followed.
        {"/src/.cache/d.txt", "delta"},
        {"/src2/x.txt", "x-ray"}, {"/src2/deep/y.txt", "yankee"}, {"/src3/a.txt", "alpha"},
        // The top target's own file and files of the real destination: one outside the
        // filter, one the source lacks.
        {"/backup/keep.txt", "top"},
    };
    for (const FILE_ROW& f : files)
        ASSERT_TRUE(write_file(work + QString::fromLatin1(f.path), f.text)) << f.path;
    ASSERT_TRUE(write_file(mirror + "/src/stale.txt", "old"));
    ASSERT_TRUE(write_file(mirror + "/src/stale.dat", "old"));
    ASSERT_TRUE(write_file(work + "/textures/grain.tga", small_targa()));
    for (const char* folder : {"/gfx", "/gfx_copy", "/src2/inner", "/out3"})
        ASSERT_TRUE(QDir().mkpath(work + QString::fromLatin1(folder)));
    ASSERT_EQ(mkfifo(QFile::encodeName(work + "/src3/zz.pipe").constData(), 0600), 0);

    QFile macro(sample);
    ASSERT_TRUE(macro.open(QIODevice::ReadOnly)) << sample.toStdString();
    QByteArray text = macro.readAll();
    text.prepend(QStringLiteral("edit @preference graphic_path=\"%1\"\n").arg(work + "/textures").toUtf8());
    ASSERT_TRUE(write_file(root + "/multi_file_copy.mcr", text));

    ProgramFolders folders(root);
    ASSERT_TRUE(folders.IsValid());
    QProcess process;
    process.setProcessEnvironment(folders.Environment());
    process.setWorkingDirectory(work);
    process.start(program, {root + "/multi_file_copy.mcr"});
    ASSERT_TRUE(process.waitForFinished(120000)) << "still running";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QString log = read_logs(root);
    // Every copy answers 1 but the first (its target is not there) and the last (a pipe
    // among its files).
    EXPECT_TRUE(log.contains("Multi file copy: 011111110 changed 1")) << log.toStdString();
    const QString missing = work + "/no_such_target";
    EXPECT_TRUE(log.contains("Multi file copy from '" + work + "/src' to '" + missing +
                             "' failed. Destination directory '" + missing + "' does not exist."))
        << log.toStdString();
    EXPECT_FALSE(QFileInfo::exists(missing));

    // The copy and its source agree, but for the file outside the filter kept there.
    EXPECT_EQ(run("diff", {"-r", "-x", ".cache", "-x", "stale.dat", work + "/src", mirror + "/src"}), QString());
    EXPECT_FALSE(QFileInfo::exists(mirror + "/src/stale.txt"));
    EXPECT_TRUE(QFileInfo::exists(mirror + "/src/stale.dat"));
    EXPECT_TRUE(QFileInfo::exists(work + "/backup/keep.txt"));
    EXPECT_FALSE(QFileInfo::exists(mirror + "/src/.cache"));
    // Each copy has its source's modification time.
    for (const char* name : {"/src/a.txt", "/src/sub/c.txt"})
        EXPECT_EQ(modified(mirror + QString::fromLatin1(name)), modified(work + QString::fromLatin1(name))) << name;
    for (const char* name : {"pair_a.kvo", "pair_b.kvo", "grained.kvo"}) {
        EXPECT_EQ(modified(work + "/gfx_copy/" + name), modified(work + "/gfx/" + name)) << name;
        EXPECT_EQ(run("cmp", {work + "/gfx_copy/" + name, work + "/gfx/" + name}), QString()) << name;
    }
    EXPECT_EQ(run("cmp", {work + "/gfx_copy/grain.tga", work + "/textures/grain.tga"}), QString());
    // The target inside the source holds the source's files once, never itself.
    EXPECT_EQ(run("diff", {"-r", "-x", "inner", work + "/src2", work + "/src2/inner"}), QString());
    EXPECT_FALSE(QFileInfo::exists(work + "/src2/inner/inner"));
    // Copies are written beside their targets and renamed: nothing half-written stays.
    EXPECT_EQ(run("find", {work, "-name", ".*.tmp"}), QString());

    QFile golden(source_path(QStringLiteral("tests/fileio/multi_file_copy_results.txt")));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    EXPECT_EQ(results_of(log, root).toStdString(), QString::fromUtf8(golden.readAll()).toStdString());
}
