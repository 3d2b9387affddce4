// A reveal played by the real program: samples/sequence_reveal.mcr saves a card and a word
// as graphics, builds a sequence that cuts to the card and reveals the word over it, saves
// the sequence and plays it. Run as a process it reports the word on program and nothing
// playing.
#include "support/program_run.h"

#include <QFile>

namespace
{
QString seed_file()
{
    return sample_file(QStringLiteral("sequence_new.seq"));
}

class RevealMacro : public ProgramRun {};

TEST_F(RevealMacro, CutsToTheCardAndRevealsTheWord)
{
    ASSERT_TRUE(QFile::copy(seed_file(), Dir() + "/sequence_new.seq"));
    ExpectCleanExit(Start({SamplePath("sequence_reveal.mcr")}));
    const QString log = Log();
    EXPECT_TRUE(log.contains("Reveal: on program Line, playing 0")) << log.toStdString();
    EXPECT_TRUE(QFile::exists(Dir() + "/cut_reveal.seq"));
}
} // namespace
