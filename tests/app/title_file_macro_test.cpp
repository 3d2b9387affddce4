// A title through the file commands, played by the real program: samples/title_file.mcr
// types a title, saves it, changes it, reads the saved file back over the change and
// saves it again; the two files hold the same bytes and the change is gone.
#include "support/program_run.h"

#include <QFile>
#include <gtest/gtest.h>

namespace
{
class TitleFileMacro : public ProgramRun {};

QByteArray bytes_of(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(TitleFileMacro, TypesSavesReadsBackAndSavesTheSameBytes)
{
    QProcess* process = Start({SamplePath("title_file.mcr")});
    ExpectCleanExit(process);
    const QString log = Log();
    EXPECT_TRUE(log.contains("Title: saved 11, read 1, layers 1, rows after the edit 2, row now 1"))
        << log.toStdString();
    const QByteArray first = bytes_of(Dir() + "/evening.kvo");
    const QByteArray second = bytes_of(Dir() + "/evening_again.kvo");
    ASSERT_FALSE(first.isEmpty());
    EXPECT_TRUE(first.startsWith("kavo"));
    EXPECT_EQ(second, first);
}
} // namespace

namespace
{
// A title that was drawn holds glyph descriptors, and they are saved with it; reading them
// back while the cache still holds their equals used to free the font that later letters
// of the file refer back to, and undoing the deletion of a drawn layer read the same way.
TEST_F(TitleFileMacro, ADrawnTitleReopensAndADrawnLayerComesBackByUndo)
{
    const QString macro = WriteMacro("drawn.mcr", R"(global $p $a $b
$p = @working_dir %% "/drawn.kvo"
@root = root
field box=(fbox -108 -150 -282 290) font=(font "Liberation Sans" size=32.) string="AB" add=1
text_cursor end
wait 2
file_save_as $p "drawn"
type "C"
file_open $p
select field
$a = @selected
select clear
layer_delete
undo
wait 1
select field
$b = @selected
select clear
message_box ("drawn: layers " %% @layer_count %% " [" %% (substr $a 1 2) %% "] after undo [" %% (substr $b 1 2) %% "]")
shutdown
)");
    ExpectCleanExit(Start({macro}));
    const QString log = Log();
    EXPECT_TRUE(log.contains("drawn: layers 1 [AB] after undo [AB]")) << log.toStdString();
}
} // namespace
