// The text fields the K program samples/text_field.mcr makes, played by the real program
// headless: it reports its fields. (The fields laid out in the test's process:
// tests/model/text_program_test.cpp.)
#include "support/program_run.h"

#include <gtest/gtest.h>

namespace
{
class TextProgramRun : public ProgramRun {};

TEST_F(TextProgramRun, TheProgramPlaysTheSampleHeadlessAndReportsItsFields)
{
    QProcess* process = Start({SamplePath(QStringLiteral("text_field.mcr"))});
    ASSERT_TRUE(process);
    ExpectCleanExit(process);
    EXPECT_TRUE(Log().contains(QStringLiteral("Fields: 2; headline 5; caption 4 8"))) << Log().toStdString();
}
} // namespace
