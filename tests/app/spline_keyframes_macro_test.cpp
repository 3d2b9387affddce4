// A line of bottom-justified text interpolated between two keyframes by the real program,
// headless: at the times of the keyframes each spline (made again from its keys at every
// evaluation, the default, or prepared once) makes a field that looks exactly like its
// keyframe, pixel for pixel as ImageMagick reads the pictures, and holds the keyframe's
// letters and its one row end. A spline made again from keys that have left the graphic
// (detached, or the graphic replaced) is refused with its reason, and puts nothing into
// the graphic.
#include "saved_pictures.h"
#include "support/program_run.h"

#include <QFile>
#include <QHash>

namespace
{
class SplineKeyframes : public ProgramRun {};

// The letter codes of the field in $made, appended to $report after the label.
QString codes_of_made(const QString& label)
{
    return QStringLiteral("$codes = \"\"\n"
                          "$l = objinfo $made child\n"
                          "while (objinfo $l isnode)\n"
                          "    $codes = $codes %% \" \" %% $l:code\n"
                          "    $l = objinfo $l next\n"
                          "end\n"
                          "$report = $report %% \" %1\" %% $n %% \":\" %% $codes\n")
        .arg(label);
}

TEST_F(SplineKeyframes, TheirTimesGiveTheKeyframesAndKeysOutOfTheGraphicAreRefused)
{
    QString macro = QStringLiteral(
        "global $first $second $moving $still $made $saved $report $codes $l $n\n"
        "@root = root\n"
        "$first = field box=(fbox 120 -80 -300 60) vertical=bottom look=(look (face @white)) "
        "font=(font \"Liberation Sans\" size=40.)\n"
        "type \"AB\"\n"
        "$second = field box=(fbox 40 -180 -100 260) vertical=bottom look=(look (face @white)) "
        "font=(font \"Liberation Sans\" size=40.)\n"
        "@field_number = 2\n"
        "type \"AB\"\n"
        "$moving = spline $first lineto $second\n"
        "$still = spline -nodynamic $first lineto $second\n"
        "$saved = 0\n"
        "$report = \"\"\n"
        // Each keyframe alone.
        "detach $second\n"
        "$saved = $saved + (file_save_as (@working_dir %% \"/key_0.tga\"))\n"
        "attach $second @root\n"
        "detach $first\n"
        "$saved = $saved + (file_save_as (@working_dir %% \"/key_1.tga\"))\n"
        "attach $first @root\n"
        // What each spline makes at the keyframes' times, alone: the keys are in the
        // graphic while the spline reads them, and taken out for the picture.
        "for $n=0 $n<=1 $n+=1\n"
        "    $made = splineval $moving $n\n"
        "    detach $first\n"
        "    detach $second\n"
        "    $saved = $saved + (file_save_as (@working_dir %% \"/moving_\" %% $n %% \".tga\"))\n");
    macro += codes_of_made(QStringLiteral("moving "));
    macro += QStringLiteral("    detach $made\n"
                            "    attach $first @root\n"
                            "    attach $second @root\n"
                            "    $made = splineval $still $n\n"
                            "    detach $first\n"
                            "    detach $second\n"
                            "    $saved = $saved + (file_save_as (@working_dir %% \"/still_\" %% $n %% \".tga\"))\n");
    macro += codes_of_made(QStringLiteral("still "));
    macro += QStringLiteral(
        "    detach $made\n"
        "    attach $first @root\n"
        "    attach $second @root\n"
        "end\n"
        // The keys leave the graphic: the spline that reads them again refuses, and goes
        // on only because the macro says so.
        "exit_option cancel\n"
        "detach $first\n"
        "$saved = $saved + (file_save_as (@working_dir %% \"/without_keys.tga\"))\n"
        "splineval $moving 0.5\n"
        "$saved = $saved + (file_save_as (@working_dir %% \"/without_keys_after.tga\"))\n"
        "attach $first @root\n"
        "@root = root\n"
        "$saved = $saved + (file_save_as (@working_dir %% \"/replaced.tga\"))\n"
        "splineval $moving 0.5\n"
        "$saved = $saved + (file_save_as (@working_dir %% \"/replaced_after.tga\"))\n"
        // The spline prepared once still gives its keyframes without them.
        "$made = splineval $still 0\n"
        "$saved = $saved + (file_save_as (@working_dir %% \"/still_alone.tga\"))\n"
        "exit_option error\n"
        "message_box (\"Keyframes: \" %% $saved %% \" saved;\" %% $report)\n"
        "shutdown\n");
    ExpectCleanExit(Start({WriteMacro("keyframes.mcr", macro)}));
    const QString log = Log().replace(QStringLiteral("\r\n"), QStringLiteral("\n"));

    // Every picture saved; each field holds A, B and one row end.
    EXPECT_TRUE(log.contains(QStringLiteral("Keyframes: 11 saved; moving 0: 65 66 10 still 0: 65 66 10 "
                                            "moving 1: 65 66 10 still 1: 65 66 10")))
        << log.toStdString();
    // Both refusals say why, once each.
    const QString refusal = QStringLiteral("spline: knot 1 is no longer in a graphic");
    EXPECT_EQ(log.count(refusal), 2) << log.toStdString();

    // The pictures' signatures, as ImageMagick computes them from the pixels.
    const QStringList names = {"key_0",         "key_1",     "moving_0",           "moving_1",
                               "still_0",       "still_1",   "without_keys",       "without_keys_after",
                               "replaced",      "replaced_after", "still_alone"};
    QStringList paths;
    for (const QString& name : names) {
        paths << Dir() + u'/' + name + QStringLiteral(".tga");
        QFile::copy(paths.last(), test_output_path(QStringLiteral("spline_keyframes_") + name + ".tga"));
    }
    QString error;
    const QByteArray signatures = run_tool(identify_tool, QStringList{"-format", "%#\\n"} + paths, error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const QList<QByteArray> lines = signatures.trimmed().split('\n');
    ASSERT_EQ(lines.size(), names.size()) << signatures.toStdString();
    QHash<QString, QByteArray> signature;
    for (int i = 0; i < names.size(); ++i)
        signature[names[i]] = lines[i];
    const struct {
        const char* made;
        const char* like;
    } same[] = {
        {"moving_0", "key_0"},       {"still_0", "key_0"},           {"moving_1", "key_1"},
        {"still_1", "key_1"},        {"without_keys_after", "without_keys"}, {"replaced_after", "replaced"},
        {"still_alone", "key_0"},
    };
    for (const auto& pair : same)
        EXPECT_EQ(signature[pair.made], signature[pair.like]) << pair.made << " against " << pair.like;
    // The two keyframes do differ: the comparison sees text where it is.
    EXPECT_NE(signature["key_0"], signature["key_1"]);
    EXPECT_NE(signature["key_0"], signature["replaced"]);
}
} // namespace
