// Keyholes written in place and the clip commands without a clip server, played by the real
// program headless: `background_shader (keyhole)` and a look whose face is `(keyhole)` do
// what the same keyhole held in a variable does, and are undone and redone as they were
// written; `clipinfo` and `trelliva_info` answer the empty text where there is no clip.
#include "saved_pictures.h"
#include "support/program_run.h"

#include <QFile>

namespace
{
class KeyholeAndClips : public ProgramRun {};

TEST_F(KeyholeAndClips, KeyholesInPlaceActAsHeldOnesAndClipQueriesAnswerEmptyText)
{
    const QString macro = QStringLiteral(
        "global $k\n"
        "@root = root\n"
        "$k = keyhole\n"
        "background_shader $k\n"
        "rectangle box=(fbox 50 -50 -150 150) look=(look (face $k) (edge @white size=4.))\n"
        "file_save_as (@working_dir %% \"/held.tga\")\n"
        "@root = root\n"
        "background_shader (rgb 0 100 0)\n"
        "background_shader (keyhole)\n"
        "rectangle box=(fbox 50 -50 -150 150) look=(look (face (keyhole)) (edge @white size=4.))\n"
        "file_save_as (@working_dir %% \"/in_place.tga\")\n"
        "undo\n"
        "undo\n"
        "file_save_as (@working_dir %% \"/undone.tga\")\n"
        "redo\n"
        "redo\n"
        "file_save_as (@working_dir %% \"/redone.tga\")\n"
        "message_box (\"Clips: [\" %% (clipinfo first) %% \"] [\" %% (clipinfo next) %% \"] [\" %% "
        "(clipinfo error) %% \"] [\" %% (trelliva_info \"clip 1\" fill_file_name) %% \"] [\" %% "
        "(trelliva_info \"clip 1\" intime) %% \"]\")\n"
        "shutdown\n");
    ExpectCleanExit(Start({WriteMacro("keyholes.mcr", macro)}));
    const QString log = Log();
    EXPECT_FALSE(log.contains(QStringLiteral("too many parameters"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Clips: [] [] [] [] []"))) << log.toStdString();

    QStringList paths;
    for (const char* name : {"held", "in_place", "undone", "redone"}) {
        paths << Dir() + u'/' + QLatin1String(name) + QStringLiteral(".tga");
        QFile::copy(paths.last(), test_output_path(QStringLiteral("keyhole_") + QLatin1String(name) + ".tga"));
    }
    QString error;
    const QList<QByteArray> signatures =
        run_tool(identify_tool, QStringList{"-format", "%#\\n"} + paths, error).trimmed().split('\n');
    ASSERT_EQ(signatures.size(), 4) << error.toStdString();
    EXPECT_EQ(signatures[1], signatures[0]) << "the keyholes written in place";
    EXPECT_NE(signatures[2], signatures[0]) << "undone: the green background, no rectangle";
    EXPECT_EQ(signatures[3], signatures[0]) << "redone as written";
}
} // namespace
