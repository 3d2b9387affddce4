// Hostile and unusual file names played by the real program, headless: pipes, sockets,
// folders and devices named as titles, pictures, styles, macros and text are refused at
// once (the program ends on its own instead of waiting for ever on a pipe); a query on a
// pipe gives its empty answer; a save as a folder's name is refused; each refused open is
// logged once. replace_background takes only a picture: the others are refused, logged
// once, and the background stays. A save past a file-size limit fails with the system's reason and the
// program goes on.
#include "saved_pictures.h"
#include "support/program_run.h"
#include "support/special_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/resource.h>

namespace
{
class HostileFiles : public ProgramRun {};

TEST_F(HostileFiles, AreRefusedAtOnceAndLoggedOnce)
{
    // Every kind as a title; the pipe as a picture, a style, a macro and a text too. (Where a
    // person sees the box, each refusal holds a running macro two seconds for the operator
    // to read it; headless, the run goes straight on.)
    std::vector<std::unique_ptr<SPECIAL_FILES>> made;
    QStringList opened;
    for (const char* extension : {".kvo", ".tga", ".sty", ".mcr", ".txt"}) {
        made.push_back(std::make_unique<SPECIAL_FILES>(Dir() + "/specials", extension));
        for (const SPECIAL_FILE& special : made.back()->All())
            if (QString(extension) == ".kvo" || QString(special.kind) == "pipe")
                opened << special.path;
    }
    ASSERT_EQ(opened.size(), 9);
    QDir().mkpath(Dir() + "/titles");
    QString macro;
    for (const QString& path : opened)
        macro += "file_open \"" + path + "\"\n";
    macro += "message_box (\"comment of a pipe: [\" %% (file_util \"" + Dir() +
             "/specials/pipe.kvo\" comment) %% \"]\")\n";
    macro += "message_box (\"saved as a folder: \" %% (file_save_as \"" + Dir() + "/titles/\"))\n";
    macro += "shutdown\n";

    QProcess* program = Start({WriteMacro("hostile.mcr", macro)});
    EXPECT_EQ(ExitCode(program, 120000), 0);
    // The log ends its lines with CR LF.
    const QString log = Log().replace("\r\n", "\n");
    for (const QString& path : opened) {
        SCOPED_TRACE(path.toStdString());
        const QString refusal = "'" + path + "' is not a file";
        // The shown message, logged once: the reader's own line does not say it again.
        EXPECT_EQ(log.count("Could not open file '" + path + "'.\n " + refusal) +
                      log.count("Could not open file '" + path + "'.\n" + refusal + "."),
                  1)
            << log.toStdString();
        EXPECT_EQ(log.count("File " + path + ": "), 0) << log.toStdString();
    }
    EXPECT_TRUE(log.contains("comment of a pipe: []"));
    EXPECT_EQ(log.count("Could not save file.  Missing file name."), 1);
    EXPECT_TRUE(log.contains("saved as a folder: 0"));
    EXPECT_TRUE(QDir(Dir() + "/titles").entryList(QDir::Files | QDir::Hidden).isEmpty());
    for (const QString& path : opened)
        EXPECT_FALSE(QFileInfo(path).isFile()) << path.toStdString();
}

TEST_F(HostileFiles, ABackgroundIsReplacedOnlyByAPictureAndARefusalIsLoggedOnce)
{
    // A pipe, a socket, a folder, a link to /dev/zero, a link to the pipe, a missing name
    // and a text file, all named as Targa pictures: each is refused (0), said once, and
    // the green background stays. A real picture then replaces it (1).
    SPECIAL_FILES specials(Dir() + "/specials", ".tga");
    QStringList refused;
    for (const SPECIAL_FILE& special : specials.All())
        refused << special.path;
    refused << Dir() + "/missing.tga";
    {
        QFile text(Dir() + "/words.tga");
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("not a picture at all, only words in a file named like one\n");
        refused << text.fileName();
    }
    const QString picture = Dir() + "/red.tga";
    QString macro = "global $answers\n@root = root\nbackground_shader (rgb 0 100 0)\n"
                    "file_save_as \"" + Dir() + "/before.tga\"\n$answers = \"\"\n";
    for (const QString& path : refused)
        macro += "$answers = $answers %% \" \" %% (replace_background \"" + path + "\")\n";
    macro += "file_save_as \"" + Dir() + "/after.tga\"\n"
             "background_shader (rgb 100 0 0)\nfile_save_as \"" + picture + "\"\nbackground_shader (rgb 0 100 0)\n"
             "$answers = $answers %% \" \" %% (replace_background \"" + picture + "\")\n"
             "file_save_as \"" + Dir() + "/replaced.tga\"\n"
             "message_box (\"Backgrounds:\" %% $answers)\nshutdown\n";

    QProcess* program = Start({WriteMacro("backgrounds.mcr", macro)});
    EXPECT_EQ(ExitCode(program, 120000), 0);
    const QString log = Log().replace("\r\n", "\n");
    QString answers = "Backgrounds:";
    for (int i = 0; i < refused.size(); ++i)
        answers += " 0";
    EXPECT_TRUE(log.contains(answers + " 1")) << log.toStdString();
    for (const QString& path : refused) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(log.count("File not found or not a picture: " + path), 1) << log.toStdString();
        EXPECT_EQ(log.count("File " + path + ": "), 0) << log.toStdString();
    }
    // The background as it was after every refusal; the picture's red once it is taken.
    QString error;
    const QByteArray signatures = run_tool(identify_tool, {"-format", "%#\n", Dir() + "/before.tga",
                                                                  Dir() + "/after.tga", Dir() + "/replaced.tga"},
                                           error);
    const QList<QByteArray> lines = signatures.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 3) << error.toStdString();
    EXPECT_EQ(lines[1], lines[0]);
    EXPECT_NE(lines[2], lines[0]);
}

TEST_F(HostileFiles, ASavePastAFileSizeLimitIsRefusedAndTheProgramGoesOn)
{
    // A limit as `ulimit -f` sets one: room for the log and the settings, not for the
    // picture's 1.4 MB. The system would end the program at the write; it fails instead.
    const QString picture = Dir() + "/pictures/big.tga";
    QDir().mkpath(Dir() + "/pictures");
    const QString macro = "message_box (\"picture saved: \" %% (file_save_as \"" + picture + "\" compress=0))\n"
                          "shutdown\n";
    QProcess* program = Start({WriteMacro("limited.mcr", macro)}, [] {
        const struct rlimit limit {256 * 1024, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    EXPECT_EQ(ExitCode(program, 120000), 0);
    const QString log = Log().replace("\r\n", "\n");
    EXPECT_EQ(log.count("File too large: " + picture), 1) << log.toStdString();
    EXPECT_TRUE(log.contains("picture saved: 0"));
    EXPECT_TRUE(log.contains("shutting down"));
    // Neither the picture nor its temporary file is left.
    EXPECT_TRUE(QDir(Dir() + "/pictures").entryList(QDir::Files | QDir::Hidden).isEmpty());
}
} // namespace
