// Frames of an effect written to disk by the real program: samples/effect_save.mcr saves a
// red card and writes the first four frames of a dissolve to it as shot07.tga to
// shot10.tga with their keys, nothing for frames the wrong way round, and three frames as
// spin.avi and spin_key.avi, and as UP.AVI and Mixed.Avi with their keys (an ending in
// capitals names a movie as well). ImageMagick's identify reads each file at the raster's
// size; every key's grey is its alpha; ffprobe reads every movie as uncompressed pages at
// the raster's size and rate; ffmpeg decodes every page opaque (alpha 255) and equal to
// the Targa of its frame (ImageMagick's compare, colour for colour). Played
// inside this process, each frame written is the frame effect_frame gives (ImageMagick's
// compare counts no pixel that differs). A dissolve between two opaque cards begins and ends
// on the cards' own pictures, byte for byte and opaque; a render into a folder that cannot be
// written fails at its first page, says so and writes no key.
#include "effects/effect.h"
#include "effects/effect_doc_commands.h"
#include "fileio/picture_import.h"
#include "klang/execute.h"
#include "klang/kval.h"
#include "pixels/fbuf.h"
#include "support/app_in_process.h"
#include "support/program_run.h"
#include "support/special_files.h"
#include "support/tool_locale.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace
{
class EffectSaveMacro : public ProgramRun {};

// What identify says of a file ("width height"), or the failure.
QString identify(const QString& path)
{
    QProcess process;
    pin_tool_locale(process);
    process.start(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%w %h"), path});
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return QStringLiteral("identify failed: ") + QString::fromLocal8Bit(process.readAllStandardError());
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

// What ffprobe says of a movie's video stream, one key=value a line.
QString probe(const QString& path)
{
    QProcess process;
    pin_tool_locale(process);
    process.start(QStringLiteral("ffprobe"),
                  {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                   "stream=codec_name,width,height,r_frame_rate,nb_read_frames", "-of", "default=noprint_wrappers=1",
                   path});
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return QStringLiteral("ffprobe failed: ") + QString::fromLocal8Bit(process.readAllStandardError());
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

// Every pixel of an uncompressed 32-bit Targa file has red = green = blue = alpha.
bool grey_is_alpha(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 18 || bytes[2] != 2 || uint8_t(bytes[16]) != 32)
        return false;
    const qsizetype start = 18 + uint8_t(bytes[0]);
    const qsizetype pixels = qsizetype(uint8_t(bytes[12]) | uint8_t(bytes[13]) << 8) *
                             qsizetype(uint8_t(bytes[14]) | uint8_t(bytes[15]) << 8);
    if (bytes.size() < start + pixels * 4)
        return false;
    for (qsizetype i = 0; i < pixels; ++i) {
        const char* p = bytes.constData() + start + i * 4;
        if (p[0] != p[3] || p[1] != p[3] || p[2] != p[3])
            return false;
    }
    return true;
}

// The number of pixels ImageMagick's compare finds different in colour (alpha set aside),
// or -1 when it cannot say.
int64_t colours_differing(const QString& a, const QString& b)
{
    QProcess process;
    pin_tool_locale(process);
    process.start(QStringLiteral("compare"), {"-metric", "AE", "-alpha", "off", a, b, "null:"});
    if (!process.waitForFinished(120000))
        return -1;
    bool ok = false;
    const int64_t count = QString::fromLocal8Bit(process.readAllStandardError()).trimmed().toLongLong(&ok);
    return ok ? count : -1;
}

// Page n of a movie as ffmpeg decodes it: its R, G, B, A bytes from the top row, and the
// page written as a PNG picture at png (empty bytes when ffmpeg failed).
QByteArray decoded_page(const QString& movie, int n, const QString& png)
{
    const QString select = QStringLiteral("select=eq(n\\,%1)").arg(n);
    QProcess picture;
    pin_tool_locale(picture);
    picture.start(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-i", movie, "-vf", select, "-frames:v", "1",
                                             "-pix_fmt", "rgba", png});
    if (!picture.waitForFinished(120000) || picture.exitCode() != 0)
        return {};
    QProcess raw;
    pin_tool_locale(raw);
    raw.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", movie, "-vf", select, "-frames:v", "1", "-f",
                                         "rawvideo", "-pix_fmt", "rgba", "-"});
    if (!raw.waitForFinished(120000) || raw.exitCode() != 0)
        return {};
    return raw.readAllStandardOutput();
}

TEST_F(EffectSaveMacro, WritesFourFramesAndTheirKeysAtTheRastersSize)
{
    ExpectCleanExit(Start({SamplePath("effect_save.mcr")}));
    const QString log = Log();
    EXPECT_TRUE(log.contains("Effect save: 4 frames, 0 the wrong way round, 3 pages; 3 and 3 pages in capitals"))
        << log.toStdString();
    QStringList files = QDir(Dir()).entryList({QStringLiteral("*.tga")}, QDir::Files, QDir::Name);
    EXPECT_EQ(files, QStringList({"shot07.tga", "shot07_key.tga", "shot08.tga", "shot08_key.tga", "shot09.tga",
                                  "shot09_key.tga", "shot10.tga", "shot10_key.tga"}));
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(identify(Dir() + u'/' + name), QStringLiteral("720 486"));
        if (name.contains(QStringLiteral("_key")))
            EXPECT_TRUE(grey_is_alpha(Dir() + u'/' + name));
    }
    // Every movie, fill and key, whatever the case of its ending: three pages, each opaque
    // and the frame its Targa holds.
    struct MOVIE {
        const char* name;
        const char* frame_suffix;   // the Targas of its frames: shot07 on, and this
    };
    const MOVIE movies[] = {{"spin.avi", ""},     {"spin_key.avi", "_key"},   {"UP.AVI", ""},
                            {"UP_key.AVI", "_key"}, {"Mixed.Avi", ""},          {"Mixed_key.Avi", "_key"}};
    for (const MOVIE& movie : movies) {
        SCOPED_TRACE(movie.name);
        const QString path = Dir() + u'/' + QString::fromLatin1(movie.name);
        EXPECT_EQ(probe(path),
                  QStringLiteral("codec_name=rawvideo\nwidth=720\nheight=486\nr_frame_rate=30000/1001\nnb_read_frames=3"));
        for (int page = 0; page < 3; ++page) {
            SCOPED_TRACE(page);
            const QString png = Dir() + QStringLiteral("/page_%1_%2.png").arg(QString::fromLatin1(movie.name)).arg(page);
            const QByteArray rgba = decoded_page(path, page, png);
            ASSERT_EQ(rgba.size(), 720 * 486 * 4);
            qsizetype clear = 0;
            for (qsizetype i = 3; i < rgba.size(); i += 4)
                clear += uint8_t(rgba[i]) != 255;
            EXPECT_EQ(clear, 0) << "pixels not opaque";
            const QString targa = Dir() + QStringLiteral("/shot%1%2.tga").arg(7 + page, 2, 10, QLatin1Char('0'))
                                              .arg(QString::fromLatin1(movie.frame_suffix));
            EXPECT_EQ(colours_differing(png, targa), 0) << targa.toStdString();
        }
    }
}
// The sample played inside this process: its folder the test's temporary one, without its
// closing "shutdown".
class EffectSaveInProcess : public ProgramInProcess {
protected:
    static QString PreparedSample(const QString& folder)
    {
        QFile sample(sample_file(QStringLiteral("effect_save.mcr")));
        if (!sample.open(QIODevice::ReadOnly))
            return {};
        QStringList kept;
        for (const QString& line : QString::fromUtf8(sample.readAll()).split(u'\n')) {
            if (line.trimmed() == "shutdown")
                continue;
            kept << (line.startsWith("$folder = @working_dir") ? "$folder = \"" + folder + "\"" : line);
        }
        const QString path = QDir(folder).filePath(QStringLiteral("effect_save_open.mcr"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(kept.join(u'\n').toUtf8());
        return path;
    }
};

// The picture at path with its top row first, as a PNG file beside it (ImageMagick takes
// a run-length Targa whose rows run from the bottom upside down unless told to turn it),
// or empty when convert failed.
QString top_row_first(const QString& path)
{
    const QString turned = path + QStringLiteral(".upright.png");
    QProcess process;
    pin_tool_locale(process);
    process.start(QStringLiteral("convert"), {path, QStringLiteral("-auto-orient"), turned});
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return {};
    return turned;
}

// The number of pixels ImageMagick's compare finds different, each picture read with its
// top row first, or -1 when it cannot say.
int64_t pixels_differing(const QString& a, const QString& b)
{
    const QString first = top_row_first(a);
    const QString second = top_row_first(b);
    if (first.isEmpty() || second.isEmpty())
        return -1;
    QProcess process;
    pin_tool_locale(process);
    process.start(QStringLiteral("compare"), {QStringLiteral("-metric"), QStringLiteral("AE"), first, second,
                                              QStringLiteral("null:")});
    if (!process.waitForFinished(120000))
        return -1;
    bool ok = false;
    const int64_t count = QString::fromLocal8Bit(process.readAllStandardError()).trimmed().toLongLong(&ok);
    return ok ? count : -1;
}

TEST_F(EffectSaveInProcess, EachFrameWrittenIsTheFrameEffectFrameGives)
{
    const QString folder = qEnvironmentVariable("TMPDIR") + QStringLiteral("/effect_save");
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString macro = PreparedSample(folder);
    ASSERT_FALSE(macro.isEmpty());
    ASSERT_TRUE(Start({macro}));
    ASSERT_TRUE(WaitUntilSettled());
    const KVAL* made = execute_command_text(
        QStringLiteral("dissolve name=\"%1/card_red.kvo\" rate=10 units=frames insert=0").arg(folder));
    ASSERT_NE(made, nullptr);
    KPTR<KOBJ> fade(k_object_or_null(*made));
    ASSERT_TRUE(fade);
    for (int frame = 0; frame < 4; ++frame) {
        SCOPED_TRACE(frame);
        KPTR<FBUF> expected(cmd_effect_frame(fade.get(), frame, 0, 1));
        ASSERT_TRUE(expected);
        const QString reference = QStringLiteral("%1/frame%2.tga").arg(folder).arg(frame);
        PICTURE_IMPORT writer;
        ASSERT_EQ(writer.export_picture_file(reference, *expected, 32, false, false), 1);
        const QString written = QStringLiteral("%1/shot%2.tga").arg(folder).arg(7 + frame, 2, 10, QLatin1Char('0'));
        EXPECT_EQ(pixels_differing(written, reference), 0);
    }
}

// The macro that saves an opaque card on the program and another on the preview, each also
// as a picture, then renders a dissolve from one to the other with effect_save under the
// name given, a page a field (the first field is the dissolve's start, the last its end),
// and reports the pages. Each card carries the words given in white letters, unless empty.
QString dissolve_macro(const QString& folder, const QString& name, const QString& out_words = {},
                       const QString& in_words = {})
{
    const auto words = [](const QString& text) {
        return text.isEmpty() ? QString()
                              : QStringLiteral("field box=(fbox 40 -40 -300 300) look=(look (face @white)) "
                                               "font=(font \"Liberation Sans\" size=40. bold=1) string=\"%1\" add=1\n")
                                    .arg(text);
    };
    return QStringLiteral("view_show program\n"
                          "@root = root\n"
                          "background_shader (rgb 80 15 15)\n") +
           words(out_words) +
           QStringLiteral("file_save_as \"%1/out_card.kvo\" \"Out\"\n"
                          "file_save_as \"%1/out_card.tga\"\n"
                          "view_show preview\n"
                          "@root = root\n"
                          "background_shader (rgb 10 25 75)\n")
               .arg(folder) +
           words(in_words) +
           QStringLiteral("file_save_as \"%1/in_card.kvo\" \"In\"\n"
                          "file_save_as \"%1/in_card.tga\"\n"
                          "$fade = dissolve name=\"%1/in_card.kvo\" rate=6 units=frames insert=0\n"
                          "$pages = effect_save name=\"%2\" effect=$fade type=frame_per_field\n"
                          "message_box (\"Dissolve pages \" %% $pages)\n"
                          "shutdown\n")
               .arg(folder, name);
}

// The smallest grey of a picture (a key's grey is its alpha), or of its alpha, or -1 when
// it cannot be read.
int smallest_grey(const QString& path, bool of_alpha = false)
{
    QProcess process;
    pin_tool_locale(process);
    process.start(QStringLiteral("convert"), {path, "-alpha", of_alpha ? "extract" : "off", "-colorspace", "gray",
                                              "-format", "%[fx:int(minima.r*255+0.5)]", "info:"});
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return -1;
    bool ok = false;
    const int grey = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed().toInt(&ok);
    return ok ? grey : -1;
}

// Plain cards, and cards whose white letters' soft edges lie over the opaque card: what
// the letters leave uncovered of the card fills the key to 255 again, on the stills and on
// every page.
TEST_F(EffectSaveMacro, ADissolveBetweenOpaqueCardsBeginsAndEndsOnTheirPictures)
{
    struct CARDS {
        const char* name;
        QString out_words;
        QString in_words;
    };
    const CARDS cases[] = {
        {"plain cards", {}, {}},
        {"white letters on the outgoing card", QStringLiteral("OUTGOING"), {}},
        {"white letters on both cards", QStringLiteral("OUTGOING"), QStringLiteral("INCOMING")},
    };
    for (const CARDS& cards : cases) {
        SCOPED_TRACE(cards.name);
        const QString folder = Dir() + u'/' + QString::fromLatin1(cards.name).replace(u' ', u'_');
        ASSERT_TRUE(QDir().mkpath(folder));
        ExpectCleanExit(Start({WriteMacro(QStringLiteral("dissolve_ends.mcr"),
                                          dissolve_macro(folder, folder + "/mix00.tga", cards.out_words, cards.in_words))}));
        EXPECT_TRUE(Log().contains("Dissolve pages ")) << Log().toStdString();
        QStringList pages = QDir(folder).entryList({QStringLiteral("mix*.tga")}, QDir::Files, QDir::Name);
        pages = pages.filter(QRegularExpression(QStringLiteral("^mix\\d+\\.tga$")));
        ASSERT_GE(pages.size(), 3) << pages.join(u' ').toStdString();
        struct END {
            const char* name;
            QString page;
            const char* card;
        };
        const END ends[] = {{"first page", pages.first(), "out_card.tga"}, {"last page", pages.last(), "in_card.tga"}};
        for (const END& end : ends) {
            SCOPED_TRACE(end.name);
            const QString page = folder + u'/' + end.page;
            const QString card = folder + u'/' + QString::fromLatin1(end.card);
            // Every channel, alpha with them.
            EXPECT_EQ(pixels_differing(page, card), 0) << page.toStdString() << " and " << card.toStdString();
            EXPECT_EQ(smallest_grey(card, true), 255) << card.toStdString();
        }
        // Every page's key: the mix of two opaque pictures is opaque.
        for (const QString& name : pages) {
            QString key = folder + u'/' + name;
            key.replace(QStringLiteral(".tga"), QStringLiteral("_key.tga"));
            EXPECT_EQ(smallest_grey(key), 255) << key.toStdString();
        }
    }
}

TEST_F(EffectSaveMacro, ARenderIntoAFolderThatCannotBeWrittenFailsWithoutAKeyPass)
{
    const QString locked = unwritable_folder(Dir());
    for (const char* name : {"locked00.tga", "locked.avi"}) {
        SCOPED_TRACE(name);
        const QString target = locked + u'/' + QString::fromLatin1(name);
        const qsizetype before = Log().size();
        QProcess* running = Start({WriteMacro(QStringLiteral("locked.mcr"), dissolve_macro(Dir(), target))});
        EXPECT_EQ(ExitCode(running), std::optional<int>(0)) << Log().toStdString();
        const QString log = Log().mid(before);
        const qsizetype at = log.indexOf(QStringLiteral("Effect render failed after 0 pages: "));
        EXPECT_GE(at, 0) << log.toStdString();
        // Said once: the key pass never began (it would have failed at its first page too).
        EXPECT_EQ(log.count(QStringLiteral("Effect render failed")), 1) << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("_key"))) << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("Dissolve pages 0"))) << "effect_save counted pages that failed";
        EXPECT_FALSE(QFileInfo::exists(target));
    }
}
} // namespace
