// A reveal played by the real program: samples/sequence_reveal.mcr saves a card and a word
// as graphics, builds a sequence that cuts to the card and reveals the word over it, saves
// the sequence and plays it. Run as a process it reports the word on program and nothing
// playing, and the program's graphic saved after the play shows the whole word.
#include "saved_pictures.h"
#include "support/program_run.h"

#include "render/fbuf.h"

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

    // Every letter is shown again at the end: white faces over the card.
    FBUF picture(720, 486);
    QString error;
    ASSERT_TRUE(read_saved_targa(Dir() + "/revealed.tga", picture, &error)) << error.toStdString();
    int white = 0;
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x)
            white += (picture.GetPixel(x, y) & 0xFFFFFFu) == 0xFFFFFFu ? 1 : 0;
    EXPECT_GT(white, 300);
}
} // namespace
