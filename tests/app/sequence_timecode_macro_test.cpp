// A sequence whose event waits for timecode, played by the real program headless:
// samples/sequence_timecode.mcr with COM9 mapped to one end of a socat pty pair and the
// sample responder counting time on the other. The second card airs once the source has
// reached its in time, and not before: the source was asked until then.
#include "support/program_run.h"
#include "video/timecode_source_fixture.h"

#include <QFile>

namespace
{
class SequenceTimecodeMacro : public ProgramRun {};

// The program's settings store is written through the test's own, pointed at the
// program's folder for the while.
void map_port_for_program(const QString& config_home, const TIMECODE_SOURCE& source)
{
    const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config_home.toLocal8Bit());
    source.MapPort(QStringLiteral("COM9"));
    qputenv("XDG_CONFIG_HOME", previous);
}
} // namespace

TEST_F(SequenceTimecodeMacro, TheTimecodeEventAirsWhenTheSourceReachesItsInTime)
{
    QDir().mkpath(Dir() + "/line");
    TIMECODE_SOURCE source(Dir() + "/line");
    ASSERT_TRUE(source.IsStarted());
    // Protocol 1, a fifth of a second further at each request; frames stay under any rate.
    QStringList replies;
    for (const char* time : {"00:00:00:00", "00:00:00:12", "00:00:01:00", "00:00:01:12", "00:00:02:00"})
        replies << QString::fromLatin1(time) + QStringLiteral(" \r");
    ASSERT_TRUE(source.Respond(1, replies));
    map_port_for_program(Dir() + "/config", source);
    ASSERT_TRUE(QFile::copy(sample_file(QStringLiteral("sequence_new.seq")), Dir() + "/sequence_new.seq"));

    ExpectCleanExit(Start({SamplePath("sequence_timecode.mcr")}));
    const QString log = Log();
    EXPECT_TRUE(log.contains("Timecode: on program Timecode card, playing 0")) << log.toStdString();
    EXPECT_FALSE(log.contains("No comport assigned")) << log.toStdString();
    // Every reply up to the in time was asked for.
    EXPECT_GE(source.Requests(), int(replies.size())) << source.LogLines().join(' ').toStdString();
}
