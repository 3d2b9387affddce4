// A custom typeface made and used by the real program: samples/custom_typeface.mcr imports an
// 'A' that ImageMagick draws in DejaVu Sans, saves the typeface as Letters.FAC and a title
// typed in it as a Targa picture. A second process opens the .FAC and saves it again: the
// same bytes. A face folder set among the preferences is kept across a restart: a new process
// finds the typeface there and draws its letter. The pictures are read back with ImageMagick.
#include "support/program_run.h"
#include "support/tool_locale.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

namespace
{
class CustomTypefaceMacro : public ProgramRun {};

// What an ImageMagick tool prints (its standard output), trimmed.
QString magick(const QString& tool, const QStringList& arguments)
{
    QProcess process;
    pin_tool_locale(process);
    process.start(tool, arguments);
    if (!process.waitForFinished(60000))
        return QString();
    return QString::fromLatin1(process.readAllStandardOutput() + process.readAllStandardError()).trimmed();
}

// The size of the picture's inked part (its alpha trimmed): width and height.
QSize letter_size(const QString& picture)
{
    const QString geometry =
        magick(QStringLiteral("convert"), {picture, QStringLiteral("-alpha"), QStringLiteral("extract"),
                                           QStringLiteral("-trim"), QStringLiteral("-format"), QStringLiteral("%w %h"),
                                           QStringLiteral("info:")});
    const QStringList parts = geometry.split(u' ');
    return parts.size() == 2 ? QSize(parts[0].toInt(), parts[1].toInt()) : QSize();
}

// How far the inked part of one picture is from another's, as ImageMagick's normalised RMSE
// of their alpha: each trimmed to its ink, the second resized to the first's size. Negative
// when a tool fails. A Targa picture keeps its rows bottom row first, as its header says;
// this ImageMagick hands them over in file order unless asked to orient them, which would
// show a rightly drawn title upside down.
double ink_rmse(const QString& picture, const QString& reference, const QString& folder)
{
    const QSize size = letter_size(picture);
    if (!size.isValid())
        return -1.0;
    const QString drawn = folder + "/ink_drawn.png", expected = folder + "/ink_expected.png";
    const auto ink = [](const QString& from, const QStringList& after, const QString& to) {
        magick(QStringLiteral("convert"), QStringList{from, QStringLiteral("-auto-orient"), QStringLiteral("-alpha"),
                                                      QStringLiteral("extract"), QStringLiteral("-trim"),
                                                      QStringLiteral("+repage")} +
                                              after + QStringList{to});
    };
    ink(picture, {}, drawn);
    ink(reference, {QStringLiteral("-resize"), QStringLiteral("%1x%2!").arg(size.width()).arg(size.height())},
        expected);
    // compare prints "absolute (normalised)" and exits 1 when the pictures differ at all.
    const QString result = magick(QStringLiteral("compare"), {QStringLiteral("-metric"), QStringLiteral("RMSE"), drawn,
                                                              expected, QStringLiteral("null:")});
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("\\(([0-9.eE+-]+)\\)")).match(result);
    return match.hasMatch() ? match.captured(1).toDouble() : -1.0;
}

QByteArray bytes_of(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

TEST_F(CustomTypefaceMacro, DrawsATitleInATypefaceMadeFromAPicture)
{
    const QString letter = Dir() + "/letter_a.png";
    ASSERT_EQ(magick(QStringLiteral("convert"),
                     {QStringLiteral("-size"), QStringLiteral("240x240"), QStringLiteral("xc:none"), QStringLiteral("-font"),
                      QStringLiteral("DejaVu-Sans"), QStringLiteral("-pointsize"), QStringLiteral("192"),
                      QStringLiteral("-fill"), QStringLiteral("white"), QStringLiteral("-gravity"),
                      QStringLiteral("center"), QStringLiteral("-annotate"), QStringLiteral("+0+0"), QStringLiteral("A"),
                      QStringLiteral("PNG32:") + letter}),
              QString());
    ASSERT_TRUE(QFileInfo::exists(letter));

    ExpectCleanExit(Start({SamplePath("custom_typeface.mcr")}));
    const QString typeface = Dir() + "/Letters.FAC";
    const QString picture = Dir() + "/custom_typeface.tga";
    EXPECT_TRUE(Log().contains("Custom typeface: saved 1 to " + typeface + ", title picture saved 1 to " + picture))
        << Log().toStdString();
    ASSERT_TRUE(QFileInfo::exists(typeface));
    ASSERT_TRUE(QFileInfo::exists(picture));
    EXPECT_EQ(magick(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%wx%h"), picture}),
              QStringLiteral("720x486"));

    // The letter is drawn: the PNG's 'A' fitted to the raster (as the importer fits a picture)
    // and scaled by the font, its proportions kept within a few pixels.
    const QSize drawn = letter_size(picture);
    const QSize source = letter_size(letter);
    ASSERT_TRUE(drawn.isValid() && source.isValid());
    EXPECT_GT(drawn.height(), 100);
    const double fitted_aspect = (double(source.width()) / source.height()) * (720.0 / 240.0) / (486.0 / 240.0);
    EXPECT_NEAR(double(drawn.width()) / drawn.height(), fitted_aspect, 0.05);
    // And it is the PNG's letter the right way up: it comes within about 0.04 of it, the same
    // letter upside down about 0.65 away.
    const double rmse = ink_rmse(picture, letter, Dir());
    EXPECT_GE(rmse, 0.0);
    EXPECT_LT(rmse, 0.1) << "the drawn letter against the PNG's, resized to it";

    // A second process opens the typeface and saves it again: the same file.
    const QString reopen = WriteMacro(
        "reopen.mcr", "global $opened $saved\n"
                      "$opened = file_open name=(@working_dir %% \"/Letters.FAC\") type=face\n"
                      "$saved = file_save_as (@working_dir %% \"/Reopened.FAC\") type=face\n"
                      "message_box (\"Reopened: opened \" %% $opened %% \", saved \" %% $saved)\n"
                      "shutdown\n");
    ExpectCleanExit(Start({reopen}));
    EXPECT_TRUE(Log().contains("Reopened: opened 1, saved 1")) << Log().toStdString();
    const QByteArray first = bytes_of(typeface);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(bytes_of(Dir() + "/Reopened.FAC"), first);
}

namespace
{
// `cface function=importfile` gives 1 only when the picture became a character: a missing,
// a cut-off, a one-pixel and a far too large picture each give 0 and leave the typeface as
// it was (saved before and after, the same bytes); a good picture after them gives 1.
TEST_F(CustomTypefaceMacro, ImportFileGivesZeroForEachBadPictureAndAddsNothing)
{
    const auto make = [this](const QStringList& arguments, const QString& name) {
        magick(QStringLiteral("convert"), arguments + QStringList{QStringLiteral("PNG32:") + Dir() + u'/' + name});
        return QFileInfo::exists(Dir() + u'/' + name);
    };
    ASSERT_TRUE(make({QStringLiteral("-size"), QStringLiteral("1x1"), QStringLiteral("xc:white")}, "one.png"));
    ASSERT_TRUE(make({QStringLiteral("-size"), QStringLiteral("4200x4200"), QStringLiteral("xc:white")}, "huge.png"));
    ASSERT_TRUE(make({QStringLiteral("-size"), QStringLiteral("200x200"), QStringLiteral("xc:none"),
                      QStringLiteral("-fill"), QStringLiteral("white"), QStringLiteral("-draw"),
                      QStringLiteral("rectangle 40,40 160,160")},
                     "good.png"));
    // The good picture cut off after its first third.
    QByteArray whole = bytes_of(Dir() + "/good.png");
    ASSERT_GT(whole.size(), 60);
    {
        QFile cut(Dir() + "/cut.png");
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
        cut.write(whole.left(whole.size() / 3));
    }
    const QString macro = WriteMacro(
        "bad_pictures.mcr",
        "global $before $after $missing $cut $one $huge $good\n"
        "cd name=@working_dir type=face\n"
        "file_new type=face\n"
        "$before = file_save_as (@working_dir %% \"/Before.FAC\") type=face\n"
        "$missing = cface function=importfile code=65 name=(@working_dir %% \"/missing.png\")\n"
        "$cut = cface function=importfile code=66 name=(@working_dir %% \"/cut.png\")\n"
        "$one = cface function=importfile code=67 name=(@working_dir %% \"/one.png\")\n"
        "$huge = cface function=importfile code=68 name=(@working_dir %% \"/huge.png\")\n"
        "$after = file_save_as (@working_dir %% \"/After.FAC\") type=face\n"
        "$good = cface function=importfile code=69 name=(@working_dir %% \"/good.png\")\n"
        "message_box (\"Imports: \" %% $missing %% \" \" %% $cut %% \" \" %% $one %% \" \" %% $huge %% \" then \" %% "
        "$good %% \", saved \" %% $before %% \" \" %% $after)\n"
        "shutdown\n");
    ExpectCleanExit(Start({macro}));
    EXPECT_TRUE(Log().contains("Imports: 0 0 0 0 then 1, saved 1 1")) << Log().toStdString();
    const QByteArray before = bytes_of(Dir() + "/Before.FAC");
    ASSERT_FALSE(before.isEmpty());
    EXPECT_EQ(bytes_of(Dir() + "/After.FAC"), before);
}
} // namespace

TEST_F(CustomTypefaceMacro, AFaceFolderSetAmongThePreferencesHoldsTheTypefacesAfterARestart)
{
    const QString letter = Dir() + "/letter_a.png";
    ASSERT_EQ(magick(QStringLiteral("convert"),
                     {QStringLiteral("-size"), QStringLiteral("240x240"), QStringLiteral("xc:none"), QStringLiteral("-font"),
                      QStringLiteral("DejaVu-Sans"), QStringLiteral("-pointsize"), QStringLiteral("192"),
                      QStringLiteral("-fill"), QStringLiteral("white"), QStringLiteral("-gravity"),
                      QStringLiteral("center"), QStringLiteral("-annotate"), QStringLiteral("+0+0"), QStringLiteral("A"),
                      QStringLiteral("PNG32:") + letter}),
              QString());
    const QString faces = Dir() + "/faces";
    ASSERT_TRUE(QDir().mkpath(faces));
    // The typeface made in the face folder the preferences then name.
    ExpectCleanExit(Start({WriteMacro(QStringLiteral("make_face.mcr"),
                                      QStringLiteral("cd name=\"%1\" type=face\n"
                                                     "file_new type=face\n"
                                                     "cface function=importfile code=65 name=\"%2\"\n"
                                                     "file_save_as \"%1/Letters.FAC\"\n"
                                                     "file_close type=face\n"
                                                     "edit @preference face_dir=\"%1\"\n"
                                                     "shutdown\n")
                                          .arg(faces, letter))}));
    ASSERT_TRUE(QFileInfo::exists(faces + "/Letters.FAC")) << Log().toStdString();

    // A new process: the title in the typeface, saved as a picture.
    const qsizetype before = Log().size();
    const QString picture = Dir() + "/restarted.tga";
    ExpectCleanExit(Start({WriteMacro(
        QStringLiteral("use_face.mcr"),
        QStringLiteral("@root = root\n"
                       "field box=(fbox -60 -180 -160 160) look=(look (face @white)) font=(font \"Letters (Kavo)\" "
                       "size=150.) string=\"A\" layer_name=\"Letter\" add=1\n"
                       "file_save_as \"%1\" type=preview\n"
                       "message_box (\"Face folder \" %% @preference:face_dir)\n"
                       "shutdown\n")
            .arg(picture))}));
    const QString log = Log().mid(before);
    EXPECT_TRUE(log.contains("Face folder " + faces)) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("not found"), Qt::CaseInsensitive)) << log.toStdString();
    ASSERT_TRUE(QFileInfo::exists(picture));
    const QSize drawn = letter_size(picture);
    ASSERT_TRUE(drawn.isValid()) << "no letter in " << picture.toStdString();
    EXPECT_GT(drawn.height(), 100);
    const double rmse = ink_rmse(picture, letter, Dir());
    EXPECT_GE(rmse, 0.0);
    EXPECT_LT(rmse, 0.1) << "the drawn letter against the PNG's, resized to it";
}
