// The real program plays samples/stills.mcr headless and saves the sequence the stills
// window made; a second run of the program reads it back, in the order the window left.
#include "support/program_run.h"

#include <QFile>
#include <QString>
#include <algorithm>
#include <gtest/gtest.h>

namespace
{
class StillsMacro : public ProgramRun {};

TEST_F(StillsMacro, TheSequenceTheWindowMadeIsSavedAndReadBackByANewProcess)
{
    ExpectCleanExit(Start({SamplePath("stills.mcr")}));
    const QString made = Log();
    EXPECT_TRUE(made.contains("Stills: saved 1")) << made.toStdString();
    const QString saved = Dir() + QStringLiteral("/stills.seq");
    ASSERT_TRUE(QFile::exists(saved)) << made.toStdString();

    const QString reader = WriteMacro(QStringLiteral("read_stills.mcr"), QStringLiteral(
        "global $report\n"
        "file_open \"%1\"\n"
        "$report = \"Read back:\"\n"
        "sequence_select 1\n$report = $report %% \" \" %% @current_event:name %% \" \" %% @current_event:control\n"
        "sequence_select 2\n$report = $report %% \" \" %% @current_event:name %% \" \" %% @current_event:control\n"
        "sequence_select 3\n$report = $report %% \" \" %% @current_event:name %% \" \" %% @current_event:control\n"
        "sequence_select 4\n$report = $report %% \" \" %% @current_event:name %% \" \" %% @current_event:control\n"
        "message_box $report\n"
        "shutdown\n").arg(saved));
    ExpectCleanExit(Start({reader}));
    const QString log = Log();
    const qsizetype line = log.lastIndexOf(QStringLiteral("Read back:"));
    ASSERT_GE(line, 0) << log.toStdString();
    const QString read = log.mid(line, log.indexOf(QLatin1Char('\n'), line) - line);
    // Card 1 moved to the third place; each a cut held by a pause.
    qsizetype at = 0;
    for (const char* name : {"still_2.kvo", "still_3.kvo", "still_1.kvo", "still_4.kvo"}) {
        const qsizetype found = read.indexOf(QLatin1String(name), at);
        EXPECT_GE(found, at) << name << " in " << read.toStdString();
        at = std::max(at, found);
    }
    EXPECT_EQ(read.count(QStringLiteral(" 1")), 4) << "each held by a pause: " << read.toStdString();
}
} // namespace
