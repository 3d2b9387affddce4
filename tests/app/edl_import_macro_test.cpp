// An edit decision list imported by the real program headless: the same list written with
// carriage returns, line feeds and both is read by `readedl` (named relative to the folder
// the program works in) into the sequence the command makes (none is open), and the
// sequence is saved. The three files are the same, and the same as a reviewed copy: cuts
// at the record times, clears, a dissolve of 30 frames to the graphic and one to "clear",
// the graphics' names kept relative to the sequence. A list that cannot be opened is named
// in the program's one open-failure text, with the reason.
#include "support/program_run.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>

namespace
{
class EdlImportMacro : public ProgramRun {};

const char* const list_lines[] = {
    "TITLE: EVENING NEWS OPEN",
    "FCM: NON-DROP FRAME",
    "001  BL       V     C        00:00:00:00 00:00:02:00 01:00:00:00 01:00:02:00",
    "002  KV1      V     C        00:00:00:00 00:00:05:00 01:00:02:00 01:00:07:00",
    "CLIP: headline.kvo",
    "003  VTR2     V     C        00:10:00:00 00:10:04:00 01:00:07:00 01:00:11:00",
    "004  BL       V     C        00:00:00:00 00:00:00:00 01:00:12:00 01:00:12:00",
    "004  KV1      V     D    030 00:00:00:00 00:00:04:00 01:00:12:00 01:00:16:00",
    "CLIP: lower third.kvo",
    "005  KV2      V     C        00:00:00:00 00:00:03:00 01:00:16:00 01:00:19:00",
    "CLIP: strap.kvo",
    "005  VTR1     V     D    015 00:30:00:00 00:30:02:00 01:00:19:00 01:00:21:00",
    "999  KV9      V     C        00:00:00:00 00:00:02:00 01:00:28:00 01:00:30:00",
    "1000 KV1      V     C        00:00:00:00 00:00:02:00 01:00:30:00 01:00:32:00",
};

QByteArray read_all(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}
} // namespace

TEST_F(EdlImportMacro, EveryLineEndSavesTheSameSequence)
{
    const std::pair<const char*, const char*> endings[] = {{"cr", "\r"}, {"lf", "\n"}, {"crlf", "\r\n"}};
    const QByteArray golden = read_all(source_path(QStringLiteral("tests/effects/edl_import_golden.seq")));
    for (const auto& [name, line_end] : endings) {
        SCOPED_TRACE(name);
        QByteArray list;
        for (const char* line : list_lines)
            list += QByteArray(line) + line_end;
        QFile file(Dir() + "/list.edl");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(list);
        file.close();
        const QString saved = Dir() + "/imported_" + QString::fromLatin1(name) + ".seq";
        const QString macro = WriteMacro(QStringLiteral("import.mcr"),
                                         QStringLiteral("readedl \"list.edl\"\n"
                                                        "view_show sequence\n"
                                                        "$saved = file_save_as \"%1\" \"EDL import\"\n"
                                                        "message_box (\"EDL import: saved \" %% $saved)\n"
                                                        "shutdown\n")
                                             .arg(saved));
        ExpectCleanExit(Start({macro}));
        EXPECT_TRUE(Log().contains("EDL import: saved 1")) << Log().toStdString();
        EXPECT_EQ(read_all(saved).toHex().toStdString(), golden.toHex().toStdString());
    }
}

// A list that cannot be opened is named in the one text every open failure has, with the
// reason; the macro goes on.
TEST_F(EdlImportMacro, AListThatCannotBeOpenedIsNamedWithTheReason)
{
    ASSERT_TRUE(QDir().mkpath(Dir() + "/folder.edl"));
    const struct {
        const char* name;
        QString given;
        QString reason;
    } cases[] = {
        {"a missing list", QStringLiteral("missing.edl"), QStringLiteral("No such file or directory")},
        {"a folder", QStringLiteral("folder.edl"), QStringLiteral("'%1/folder.edl' is not a file").arg(Dir())},
    };
    QString text;
    for (const auto& c : cases)
        text += QStringLiteral("readedl \"%1\"\n").arg(c.given);
    ExpectCleanExit(Start({WriteMacro(QStringLiteral("import.mcr"), text + QStringLiteral("shutdown\n"))}));
    const QString log = Log();
    for (const auto& c : cases)
        EXPECT_TRUE(log.contains(QStringLiteral("Could not open file '%1'.\r\n%2").arg(c.given, c.reason)))
            << c.name << "\n" << log.toStdString();
}
