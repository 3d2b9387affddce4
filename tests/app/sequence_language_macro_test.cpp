// A sequence made by the language alone in the real program: samples/sequence_language.mcr
// saves two cards, makes a cut held by a delay and a half-second dissolve with the creating
// commands (no sequence window, no sequence file), and plays them: the second card ends on
// program and nothing plays.
#include "support/program_run.h"

#include <gtest/gtest.h>

namespace
{
class SequenceLanguageMacro : public ProgramRun {};

TEST_F(SequenceLanguageMacro, MakesAndPlaysASequenceWithoutItsWindow)
{
    ExpectCleanExit(Start({SamplePath("sequence_language.mcr")}));
    const QString log = Log();
    EXPECT_TRUE(log.contains("Sequence: event 2 is DISSOLVE(")) << log.toStdString();
    EXPECT_TRUE(log.contains("| on program White card, playing 0")) << log.toStdString();
}
} // namespace
