// The style presets played by the real program: samples/style_presets.mcr picks the
// presets from a graphic of three styles, stores a fourth in preset 8, gives the first
// word preset 2 and saves the presets; a second run reads that file and saves it again,
// byte for byte the same.
#include "support/program_run.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

TEST_F(ProgramRun, TheStylePresetsMacroPicksSelectsAndSavesThePresets)
{
    ExpectCleanExit(Start({QStringLiteral("verbose"), SamplePath("style_presets.mcr")}));
    const QString log = Log();
    EXPECT_TRUE(log.contains("Presets: saved 1, second ")) << log.toStdString();
    EXPECT_FALSE(log.contains("is not available yet")) << log.toStdString();
    // Preset 2 took the second style of the graphic, preset 8 the one stored, and the
    // current style is preset 2's.
    const qsizetype at = log.indexOf("Presets: saved 1");
    ASSERT_GE(at, 0);
    const QString line = log.mid(at, log.indexOf('\n', at) - at);
    const qsizetype eighth = line.indexOf(", eighth ");
    const qsizetype style = line.indexOf(", style ");
    ASSERT_TRUE(eighth > 0 && style > eighth) << line.toStdString();
    EXPECT_TRUE(line.mid(0, eighth).contains("rgb 0. 0. 100.")) << line.toStdString();
    EXPECT_TRUE(line.mid(eighth, style - eighth).contains("rgb 100. 100. 0.")) << line.toStdString();
    EXPECT_TRUE(line.mid(style).contains("rgb 0. 0. 100.")) << line.toStdString();
    const QString saved = Dir() + "/evening.pst";
    ASSERT_TRUE(QFileInfo::exists(saved));

    // A new run reads the file and writes the same bytes.
    const QString again = Dir() + "/again.pst";
    const QString macro = WriteMacro("again.mcr", QStringLiteral("global $read $again\n"
                                                                 "$read = file_open \"%1\"\n"
                                                                 "$again = file_save_as \"%2\" \"Evening presets\" "
                                                                 "type=presets\n"
                                                                 "message_box (\"Again: read \" %% $read %% \", saved \" "
                                                                 "%% $again)\n"
                                                                 "shutdown\n")
                                                      .arg(saved, again));
    ExpectCleanExit(Start({QStringLiteral("verbose"), macro}));
    EXPECT_TRUE(Log().contains("Again: read 1, saved 1")) << Log().toStdString();
    QFile one(saved), two(again);
    ASSERT_TRUE(one.open(QIODevice::ReadOnly));
    ASSERT_TRUE(two.open(QIODevice::ReadOnly));
    EXPECT_EQ(one.readAll(), two.readAll());
}
