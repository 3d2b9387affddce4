// A value typed in the motion window's value toolbar reaches the played effect: in the real
// program, run inside this process, the incoming graphic's opacity is switched on and its
// last keyframe typed as 0.5; the motion is saved, and a new program process plays it over
// a red card, writing the last frame (effect_save writes effect_frame's picture byte for
// byte). ImageMagick reads the card's pixel: half the values, premultiplied, of the same
// frame played from the motion saved before the edit.
#include "geometry/curve.h"
#include "motion/motion_doc.h"
#include "motion_window_fixture.h"
#include "support/program_folders.h"
#include "shell/controls/num_edit.h"
#include "support/tool_locale.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>

namespace
{
// "r,g,b,a" of the pixel, each 0..255, as ImageMagick reads it; empty when it cannot say.
QList<int> magick_rgba(const QString& path, int x, int y)
{
    QProcess tool;
    pin_tool_locale(tool);
    tool.start(QStringLiteral("convert"), {path, QStringLiteral("-alpha"), QStringLiteral("on"),
                                           QStringLiteral("-format"),
                                           QStringLiteral("%[fx:int(255*p{%1,%2}.r+0.5)],%[fx:int(255*p{%1,%2}.g+0.5)],"
                                                          "%[fx:int(255*p{%1,%2}.b+0.5)],%[fx:int(255*p{%1,%2}.a+0.5)]")
                                               .arg(x)
                                               .arg(y),
                                           QStringLiteral("info:")});
    if (!tool.waitForFinished(60000))
        return {};
    QList<int> values;
    for (const QString& part : QString::fromUtf8(tool.readAllStandardOutput()).trimmed().split(u','))
        values << part.toInt();
    return values.size() == 4 ? values : QList<int>{};
}

// The new program's log files, oldest first, as one text.
QString program_log(const ProgramFolders& folders)
{
    QString all;
    const QDir dir(folders.Root() + QStringLiteral("/state/vellastro-pro"));
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            all += QString::fromUtf8(file.readAll());
    }
    return all;
}

class MotionValuePlay : public MotionWindow {};

TEST_F(MotionValuePlay, AnOpacityTypedAsHalfPlaysAtHalfInANewProcess)
{
    MOT_CHILD_FRM* frame = StartWithTheSample();
    ASSERT_NE(frame, nullptr);
    MOTION_DOC* document = frame->MotionDocument();
    ASSERT_NE(document, nullptr);
    frame->resize(1300, 520);
    frame->show();

    ProgramFolders folders;
    ASSERT_TRUE(folders.IsValid());
    const QDir work(folders.Root());

    // The incoming graphic, its opacity switched on as the tree's check does.
    enum : int { incoming = 1, opacity_param = 10, opacity_row = 8 };
    document->SelectObject(incoming, nullptr, false);
    ASSERT_EQ(document->GetCurrentObjectIndex(), int(incoming));
    document->SetChannelActive(opacity_param, true, nullptr);
    frame->SelectChannel(opacity_row);
    QCoreApplication::processEvents();
    ASSERT_EQ(document->SaveNative(work.filePath(QStringLiteral("full.mot")), true, false), 1);

    const CURVE* curve = document->GetCurrentCurve();
    ASSERT_NE(curve, nullptr);
    const int last = curve->Count() - 1;
    ASSERT_GT(last, 0);
    document->SetCurrentPoint(last, nullptr, false);
    TypeInto(frame->ValueBar()->ValueEdit(), QStringLiteral("0.5"));
    QTest::keyClick(frame->ValueBar()->ValueEdit(), Qt::Key_Return);
    ASSERT_DOUBLE_EQ(document->GetCurrentCurve()->GetPoint(last)->y, 0.5);
    ASSERT_EQ(document->SaveNative(work.filePath(QStringLiteral("half.mot")), true, false), 1);

    // A new program plays both motions over a red card and writes their last frames.
    const QString macro = work.filePath(QStringLiteral("play.mcr"));
    {
        QFile file(macro);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(R"(global $folder $full $half $a $b
$folder = @working_dir
view_show preview
@root = root
rectangle box=(fbox 100 -100 -300 300) look=(look (face (rgb 80 0 0))) layer_name="Red card"
$full = motion motionname=($folder %% "/full.mot") rate=10 units=frames insert=0
$half = motion motionname=($folder %% "/half.mot") rate=10 units=frames insert=0
$a = effect_save name=($folder %% "/full.tga") effect=$full frame1=10 frame2=10
$b = effect_save name=($folder %% "/half.tga") effect=$half frame1=10 frame2=10
message_box ("Played " %% $a %% " and " %% $b)
shutdown
)");
    }
    QProcess program;
    program.setProcessEnvironment(folders.Environment());
    program.setWorkingDirectory(work.path());
    program.start(QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../VellastroPro")),
                  {macro});
    ASSERT_TRUE(program.waitForFinished(300000)) << "still running";
    const QString log = program_log(folders);
    ASSERT_EQ(program.exitCode(), 0) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Played 1 and 1"))) << log.toStdString();

    const QString full = work.filePath(QStringLiteral("full.tga"));
    const QString half = work.filePath(QStringLiteral("half.tga"));
    ASSERT_TRUE(QFile::exists(full) && QFile::exists(half)) << log.toStdString();
    // The middle of the card on the raster.
    const QList<int> card_full = magick_rgba(full, 360, 243);
    const QList<int> card_half = magick_rgba(half, 360, 243);
    ASSERT_EQ(card_full.size(), 4);
    ASSERT_EQ(card_half.size(), 4);
    EXPECT_GT(card_full[0], 150) << "the card shows at full opacity";
    EXPECT_EQ(card_full[3], 255) << "the card is opaque in the frame played unedited";
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(card_half[c], card_full[c] / 2.0, 1.0) << "channel " << c;
}
} // namespace
