// What the style window learned, played headless by the real program twice:
// samples/style_window.mcr types a word on a new graphic, plays the lines the form learned
// (the size, an edge and its size, the layer's box) and saves the graphic; the second run
// opens the file and saves it again, and the file keeps its bytes.
#include "support/program_run.h"

#include <QFile>
#include <gtest/gtest.h>

namespace
{
class StyleWindowProgram : public ProgramRun {};

QByteArray bytes_of(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(StyleWindowProgram, TheLearnedLinesBuildAGraphicThatReopensToTheSameBytes)
{
    // The size and the edge the form set are the field's; one layer.
    const QString style = "; size 60., details 2, layers 1";

    ExpectCleanExit(Start({SamplePath("style_window.mcr")}));
    const QString built = Log();
    EXPECT_TRUE(built.contains("Style window: saved 1" + style)) << built.toStdString();
    EXPECT_FALSE(built.contains("is not available yet")) << built.toStdString();
    const QByteArray first = bytes_of(Dir() + "/style_window.kvo");
    ASSERT_FALSE(first.isEmpty());
    EXPECT_TRUE(first.startsWith("kavo"));

    ExpectCleanExit(Start({SamplePath("style_window.mcr")}));
    const QString again = Log();
    EXPECT_TRUE(again.contains("Style window: read 1, saved again 1" + style)) << again.toStdString();
    EXPECT_EQ(bytes_of(Dir() + "/style_window.kvo"), first);
}
} // namespace
