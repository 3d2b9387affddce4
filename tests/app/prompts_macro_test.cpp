// The number and colour prompts played by the real program: samples/prompts.mcr asks for
// a number and a colour; headless the program's own dialogs are built, not shown, and the
// defaults are kept and logged.
#include "support/program_run.h"

#include <gtest/gtest.h>

TEST_F(ProgramRun, ThePromptsMacroKeepsItsDefaultsWithoutAPerson)
{
    QProcess* process = Start({QStringLiteral("verbose"), SamplePath("prompts.mcr")});
    ExpectCleanExit(process);
    const QString log = Log();
    EXPECT_TRUE(log.contains("Lines: the number dialog was not shown (nobody to ask)")) << log.toStdString();
    EXPECT_TRUE(log.contains("Headline: the colour dialog was not shown (nobody to ask)")) << log.toStdString();
    EXPECT_TRUE(log.contains("Prompts: lines 12, colour rgb")) << log.toStdString();
    EXPECT_FALSE(log.contains("is not available yet"));
    EXPECT_TRUE(log.contains("Vellastro Pro shutting down"));
}
