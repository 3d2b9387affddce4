// A styled title built by commands alone, played by the real program twice:
// samples/styled_title.mcr builds the shapes, edits the current style, types two fields in
// it, sets a tab stop and saves the graphic; the second run opens the file and saves it
// again, and the file keeps its bytes. Each field's text is read back: the strap's text
// goes into the strap, not into the headline at its cursor.
#include "support/program_run.h"

#include <QFile>
#include <gtest/gtest.h>

namespace
{
class StyledTitleMacro : public ProgramRun {};

QByteArray bytes_of(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(StyledTitleMacro, BuildsAndSavesThenReopensAndSavesTheSameBytes)
{
    const QString layers = "[Headline][Strap][Badge][Band]";
    // Each field holds its own text; the headline keeps its centre tab stop (its place
    // depends on the typeface's advances).
    const QString styles =
        "; headline [Evening news], DejaVu Sans bold 1, details 3, tabs tablist decimal_tab=\".\" center ";
    const QString strap = "; strap [Rain spreading from the west\t12 C], italic 1, details 2";

    ExpectCleanExit(Start({SamplePath("styled_title.mcr")}));
    const QString built = Log();
    EXPECT_TRUE(built.contains("Styled title: built 4 layers, saved 1; " + layers + styles)) << built.toStdString();
    EXPECT_TRUE(built.contains(strap)) << built.toStdString();
    const QByteArray first = bytes_of(Dir() + "/styled_title.kvo");
    ASSERT_FALSE(first.isEmpty());
    EXPECT_TRUE(first.startsWith("kavo"));

    ExpectCleanExit(Start({SamplePath("styled_title.mcr")}));
    const QString again = Log();
    EXPECT_TRUE(again.contains("Styled title: read 1, saved again 1, layers 4; " + layers + styles))
        << again.toStdString();
    EXPECT_TRUE(again.contains(strap)) << again.toStdString();
    EXPECT_EQ(bytes_of(Dir() + "/styled_title.kvo"), first);
}
} // namespace
