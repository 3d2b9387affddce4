// The current style and the tools window played by the real program: samples/
// style_tools.mcr shows the tools window, saves the style as a .sty file, reads it back
// into the style and types in it.
#include "support/program_run.h"

#include <QFileInfo>
#include <gtest/gtest.h>

TEST_F(ProgramRun, TheStyleAndToolsMacroSavesAndReadsAStyle)
{
    QProcess* process = Start({QStringLiteral("verbose"), SamplePath("style_tools.mcr")});
    ExpectCleanExit(process);
    const QString log = Log();
    EXPECT_TRUE(log.contains("Start-up step 12 (dedicated keyboard): done")) << log.toStdString();
    EXPECT_TRUE(log.contains("Style: saved 1, read 1, font font")) << log.toStdString();
    // The font read back is the one saved, not the one set after the save.
    EXPECT_TRUE(log.contains("size=3.")) << log.toStdString();
    EXPECT_TRUE(log.contains("-bold"));
    EXPECT_FALSE(log.contains("is not available yet"));
    EXPECT_TRUE(log.contains("Vellastro Pro shutting down"));
    EXPECT_TRUE(QFileInfo::exists(Dir() + "/evening.sty"));
}
