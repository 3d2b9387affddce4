// The hardware settings and the channel commands played by the real program:
// samples/channels.mcr changes the standard to PAL and drives the channels headless, and
// the next start of the program finds PAL again while the other hardware values start
// at their defaults.
#include "support/program_run.h"

#include <QFile>
#include <gtest/gtest.h>

namespace
{
class VideoMacro : public ProgramRun {};

TEST_F(VideoMacro, StandardAndChannelsHeadlessAndTheStandardAtTheNextStart)
{
    QProcess* first = Start({SamplePath("channels.mcr")});
    ExpectCleanExit(first);
    const QString log = Log();
    EXPECT_TRUE(log.contains("Video: standard 2 became 3 with 576 lines and a world of 576.; usage 0, then 1; "
                             "keying 1"))
        << log.toStdString();
    // The board's output modes for PAL.
    QFile modes(Dir() + "/config/vellastro-pro/machine/dvr.ini");
    ASSERT_TRUE(modes.open(QIODevice::ReadOnly));
    EXPECT_EQ(modes.readAll(), QByteArray("[VideoOutput 1]\nMode=KVEPCRGB.MOD\nMODSET=KVEPCRGB.MOD\n"
                                          "[VideoOutput 2]\nMode=KVEPCRGB.MOD\nMODSET=KVEPCRGB.MOD\n"));

    const QString check = WriteMacro("check.mcr", "message_box (\"Next start: standard \" %% @hardware:video_standard "
                                                  "%% \", in_alpha \" %% @hardware:in_alpha %% \", \" %% @lines %% "
                                                  "\" lines\")\nshutdown\n");
    QProcess* second = Start({check});
    ExpectCleanExit(second);
    EXPECT_TRUE(Log().contains("Next start: standard 3, in_alpha 0, 576 lines")) << Log().toStdString();
}
} // namespace
