// Command and repeat-through events played by the real program: samples/command_events.mcr
// saves three cards, cuts to the first, repeats the cut through the third, and runs a
// command event whose text saves the graphic then on program as a file of its own.
#include "support/program_run.h"

#include <QFile>
#include <gtest/gtest.h>

namespace
{
class CommandEventsMacro : public ProgramRun {};

TEST_F(CommandEventsMacro, RepeatsACutThroughThreeCardsThenACommandEventWritesAFile)
{
    ASSERT_TRUE(QFile::copy(sample_file(QStringLiteral("sequence_new.seq")), Dir() + "/sequence_new.seq"));
    ExpectCleanExit(Start({SamplePath("command_events.mcr")}));
    const QString log = Log();
    EXPECT_TRUE(log.contains("Command events: on program Card 3, written 1 (Saved by a command event), playing 0"))
        << log.toStdString();
    EXPECT_TRUE(QFile::exists(Dir() + "/written_by_event.kvo"));
}
} // namespace
