// Learning and the command dialog played by the real program: samples/learning.mcr turns
// the recorder on and off, saves a graphic of two letters that share a look, plays what
// learning writes for it in a new graphic and saves that too: the two files hold the same
// bytes. Its `prompt` finds nobody to fill the dialog in, says so and goes on.
#include "support/program_run.h"

#include <QFile>
#include <gtest/gtest.h>

namespace
{
class LearningMacro : public ProgramRun {};

QByteArray bytes_of(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(LearningMacro, LearnedLinesRebuildTheGraphicAndPromptGoesOnHeadless)
{
    QProcess* process = Start({SamplePath("learning.mcr")});
    ExpectCleanExit(process);
    const QString log = Log();
    EXPECT_TRUE(log.contains("Learning: recorder on 1, off 0, saved 1 and 1")) << log.toStdString();
    EXPECT_TRUE(log.contains("The command dialog of 'font' was not opened: nobody is there to fill it in"))
        << log.toStdString();
    EXPECT_TRUE(log.contains("Command 'no_such_command_here' not found")) << log.toStdString();
    EXPECT_FALSE(log.contains("is not available yet"));
    const QByteArray built = bytes_of(Dir() + "/built.kvo");
    const QByteArray played = bytes_of(Dir() + "/played.kvo");
    ASSERT_FALSE(built.isEmpty());
    EXPECT_EQ(played, built);
}
} // namespace
