// Learning and the command dialog played by the real program: samples/learning.mcr turns
// the recorder on and off, saves a graphic of two letters that share a look, plays what
// learning writes for it in a new graphic and saves that too: the two files hold the same
// bytes. Its `prompt` finds nobody to fill the dialog in, says so and goes on. A graphic of
// three fields with their own boxes, fonts, looks and texts, learned in one run, is rebuilt
// by another run byte for byte.
#include "support/program_run.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <algorithm>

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

TEST_F(LearningMacro, AGraphicOfThreeFieldsLearnedInOneRunIsRebuiltByteForByteInAnother)
{
    // Three fields, each with a box, a font, a look and a text of its own; the later two
    // made the top layer as they come (add=1), which makes each the field typed into and
    // its style the current one.
    const QString built = Dir() + "/three.kvo";
    const QString learned = Dir() + "/three_learned.mcr";
    const QString played = Dir() + "/three_played.kvo";
    const QString make = QStringLiteral(
        "@root = root\n"
        "field box=(fbox 200 120 -300 0) look=(look (face (rgb 100 20 10)) (edge @black size=3.)) "
        "font=(font \"Liberation Sans\" size=40.)\n"
        "type \"Red\"\n"
        "field box=(fbox 60 -40 -100 300) look=(look (face (rgb 10 30 100)) (shadow distance=5.)) "
        "font=(font \"Liberation Serif\" size=30. italic=1) add=1\n"
        "type \"Blue\"\n"
        "field box=(fbox -80 -200 -300 200) look=(look (face (hsv 120 80 90))) "
        "font=(font \"Liberation Mono\" size=24. bold=1) add=1\n"
        "type \"Green 3\"\n"
        "file_save_as \"%1\" \"Learned\"\n"
        "learn @root -declare\n"
        "window select \"Macro - Untitled\"\n"
        "file_save_as \"%2\"\n"
        "shutdown\n")
                             .arg(built, learned);
    ExpectCleanExit(Start({WriteMacro("three.mcr", make)}));
    const QByteArray text = bytes_of(learned);
    ASSERT_FALSE(text.isEmpty()) << Log().toStdString();
    const QByteArray original = bytes_of(built);
    ASSERT_FALSE(original.isEmpty());
    // Each field with its own letters, its look and font written out.
    const QString lines = QString::fromUtf8(text);
    EXPECT_EQ(lines.count(QRegularExpression(QStringLiteral("\\n\\tfield \\$FBOX\\d+ \\$LOOK\\d+ \\$TFORM\\d+ \\$FONT\\d+"))), 3)
        << text.toStdString();
    EXPECT_EQ(lines.count(QStringLiteral("\n\t{")), 3) << text.toStdString();

    // A new run, with the style it starts with, plays what was learned.
    const QString play = QString::fromUtf8(text) + QStringLiteral("\nfile_save_as \"%1\" \"Learned\"\nshutdown\n").arg(played);
    ExpectCleanExit(Start({WriteMacro("three_play.mcr", play)}));
    const QByteArray rebuilt = bytes_of(played);
    ASSERT_FALSE(rebuilt.isEmpty()) << Log().toStdString();
    qsizetype first = 0;
    while (first < std::min(rebuilt.size(), original.size()) && rebuilt[first] == original[first])
        ++first;
    EXPECT_EQ(rebuilt, original) << "first difference at byte " << first << " of " << original.size() << "/"
                                 << rebuilt.size() << "; learned:\n"
                                 << text.toStdString();
}
} // namespace
