// Pictures exchanged with other makers' tools by the real program, headless, with the
// imaging library on and off; each test plays a macro of `file_open` and `file_save_as`
// lines and reads what the program wrote with ImageMagick and Pillow:
// - CMYK JPEG and TIFF files ImageMagick writes open as ImageMagick's own conversion to
//   sRGB shows them (white stays white);
// - the damaged JPEGs of the fuzz corpus each answer 0 with a message naming the file, and
//   the macro goes on to its end; fifty refusals take under five seconds in all (each once
//   held the run two seconds for a box nobody could see);
// - a graphic saved as BMP at 1, 4, 8, 16, 24 and 32 bits reads in ImageMagick and Pillow
//   as the program's picture, the palette depths as the program quantises them;
// - ImageMagick's BMP2, BMP3 and BMP4 files open as ImageMagick reads them, and a core
//   header 40,000 wide is refused for the same reason on both roads;
// - writetext refuses a character 8-bit text has no byte for, naming it.
#include "saved_pictures.h"
#include "support/program_run.h"
#include "support/test_env.h"

#include "pixels/dib.h"
#include "shell/bmp_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cstdlib>

namespace
{
constexpr const char* tiffcp_tool = "/usr/bin/tiffcp";
constexpr int raster_width = 720;
constexpr int raster_height = 486;

// The road is the parameter: true with the imaging library, false without it.
class PictureExchange : public ProgramRun, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        ProgramRun::SetUp();
        if (!GetParam())
            m_env.insert("VELLASTRO_IMAGING_LIBRARY", "off");
    }

    static bool ToolsMissing()
    {
        for (const char* tool : {identify_tool, convert_tool, python_tool, tiffcp_tool})
            if (!QFileInfo::exists(tool))
                return true;
        return false;
    }

    // Plays the macro to its end; the log with LF line ends.
    QString Play(const QString& name, const QString& macro)
    {
        QProcess* program = Start({WriteMacro(name, macro)});
        EXPECT_EQ(ExitCode(program), 0) << Log().toStdString();
        return Log().replace("\r\n", "\n");
    }

    // A picture of the program's raster with smooth and sharp changes, pure white and pure
    // black among them.
    QString SourcePicture()
    {
        const QString path = Dir() + "/source.png";
        QString error;
        run_tool(convert_tool,
                 {"-size", QStringLiteral("%1x%2").arg(raster_width).arg(raster_height), "-seed", "7",
                  "plasma:fractal", "-fill", "white", "-draw", "rectangle 20,20 200,120", "-fill", "black",
                  "-draw", "rectangle 220,20 400,120", "-depth", "8", "PNG24:" + path},
                 error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return path;
    }

    // ImageMagick's R, G, B bytes of a picture file, made sRGB and upright.
    static QByteArray MagickRgb(const QString& path)
    {
        QString error;
        const QByteArray rgb = run_tool(convert_tool, {path, "-auto-orient", "-colorspace", "sRGB", "-depth", "8", "rgb:-"}, error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return rgb;
    }
    static QByteArray PillowRgb(const QString& path)
    {
        QString error;
        const QByteArray rgb = run_tool(
            python_tool,
            {"-c", "import sys; from PIL import Image; sys.stdout.buffer.write(Image.open(sys.argv[1]).convert('RGB').tobytes())",
             path},
            error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return rgb;
    }
    static int LargestDifference(const QByteArray& a, const QByteArray& b)
    {
        if (a.size() != b.size() || a.isEmpty())
            return -1;
        int most = 0;
        for (qsizetype i = 0; i < a.size(); ++i)
            most = std::max(most, std::abs(int(uint8_t(a[i])) - int(uint8_t(b[i]))));
        return most;
    }
};

std::string road_name(const ::testing::TestParamInfo<bool>& info)
{
    return info.param ? "LibraryOn" : "LibraryOff";
}
} // namespace

TEST_P(PictureExchange, CmykPicturesOpenAsImageMagicksSrgbDecodeShowsThem)
{
    if (ToolsMissing())
        GTEST_SKIP() << "ImageMagick, libtiff's tools and python3-pil come with scripts/setup.sh";
    const QString source = SourcePicture();
    struct CASE {
        const char* file;
        QStringList options;   // convert's, between the source and the file
        bool planes;           // tiffcp makes the samples planes
        bool read;             // on this road
    };
    const CASE cases[] = {
        {"cmyk.jpg", {"-colorspace", "CMYK", "-quality", "92"}, false, true},
        {"cmyk.tif", {"-colorspace", "CMYK", "-compress", "None"}, false, true},
        {"cmyk_packbits.tif", {"-colorspace", "CMYK", "-compress", "RLE"}, false, true},
        {"cmyk_planes.tif", {"-colorspace", "CMYK", "-compress", "None"}, true, true},
        // `convert source.png -colorspace CMYK x.tif` as it stands: Deflate, which only the
        // library reads; without it the file is refused and says why.
        {"cmyk_deflate.tif", {"-colorspace", "CMYK"}, false, GetParam()},
    };
    QString macro = "global $opened $saved\n";
    for (const CASE& c : cases) {
        const QString path = Dir() + "/" + c.file;
        QString error;
        run_tool(convert_tool, QStringList{source} + c.options + QStringList{path}, error);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        if (c.planes) {
            run_tool(tiffcp_tool, {"-p", "separate", path, path + ".planes"}, error);
            ASSERT_TRUE(error.isEmpty() && QFile::remove(path) && QFile::rename(path + ".planes", path));
        }
        macro += QStringLiteral("$opened = file_open (@working_dir %% \"/%1\")\n"
                                "$saved = file_save_as name=(@working_dir %% \"/%1.tga\") export_key=0\n"
                                "message_box (\"Picture %1: opened \" %% $opened %% \", saved \" %% $saved)\n")
                     .arg(c.file);
    }
    macro += "message_box \"The pictures are through\"\nshutdown\n";
    const QString log = Play("cmyk.mcr", macro);
    EXPECT_TRUE(log.contains("The pictures are through")) << log.toStdString();

    for (const CASE& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = Dir() + "/" + c.file;
        if (!c.read) {
            EXPECT_TRUE(log.contains(QStringLiteral("Picture %1: opened 0").arg(c.file))) << log.toStdString();
            EXPECT_TRUE(log.contains("Could not open file '" + path + "'", Qt::CaseInsensitive)) << log.toStdString();
            EXPECT_TRUE(log.contains("Unsupported TIFF compression 8")) << log.toStdString();
            continue;
        }
        ASSERT_TRUE(log.contains(QStringLiteral("Picture %1: opened 1, saved 1").arg(c.file))) << log.toStdString();
        const QByteArray expected = MagickRgb(path);
        ASSERT_EQ(expected.size(), raster_width * raster_height * 3);
        // White is white: before, the library's inks came in as blue, green and red.
        EXPECT_EQ(expected.mid((30 * raster_width + 30) * 3, 3), QByteArray("\xFF\xFF\xFF", 3));
        EXPECT_LE(LargestDifference(MagickRgb(path + ".tga"), expected), 2);
    }
}

TEST_P(PictureExchange, DamagedJpegsAnswerZeroNamingTheFileAndTheMacroGoesOn)
{
    const QDir corpus(source_path("fuzz/corpus/jpeg"));
    const QStringList damaged = corpus.entryList({"damaged_*.jpg"}, QDir::Files, QDir::Name);
    ASSERT_GE(damaged.size(), 4);
    // Fifty refused files: the damaged ones by turns.
    constexpr int files = 50;
    QString macro = "global $start $refused\n$refused = 0\n$start = @clock\n";
    QStringList paths;
    for (int i = 0; i < files; ++i) {
        const QString path = Dir() + QStringLiteral("/refused%1_").arg(i, 2, 10, QLatin1Char('0')) + damaged[i % damaged.size()];
        ASSERT_TRUE(QFile::copy(corpus.filePath(damaged[i % damaged.size()]), path));
        paths << path;
        macro += QStringLiteral("$refused = $refused + 1 - (file_open \"%1\")\n").arg(path);
    }
    macro += "message_box (\"Refused \" %% $refused %% \" files in \" %% (@clock - $start) %% \" tenths\")\n"
             "message_box \"The macro reached its end\"\nshutdown\n";
    const QString log = Play("damaged.mcr", macro);
    EXPECT_TRUE(log.contains("The macro reached its end")) << log.toStdString();
    for (const QString& path : paths)
        EXPECT_TRUE(log.contains("Could not open file '" + path + "'", Qt::CaseInsensitive)) << path.toStdString();
    const QRegularExpressionMatch refused =
        QRegularExpression(QStringLiteral("Refused (\\d+) files in (\\d+) tenths")).match(log);
    ASSERT_TRUE(refused.hasMatch()) << log.toStdString();
    EXPECT_EQ(refused.captured(1).toInt(), files);
    // A refusal no longer holds the run for a box nobody sees: held, each of the fifty would
    // take two seconds (a hundred in all). Half of that is the bound, which a slow machine
    // (the sanitizer build beside other work took six seconds) stays far below.
    EXPECT_LT(refused.captured(2).toInt(), files * 20 / 2);
}

TEST_P(PictureExchange, BmpDepthsReadInImageMagickAndPillowAsTheProgramsPicture)
{
    if (ToolsMissing())
        GTEST_SKIP() << "ImageMagick and python3-pil come with scripts/setup.sh";
    const int depths[] = {1, 4, 8, 16, 24, 32};
    QString macro = "global $saved\n"
                    "background_shader (ramp (rgb 100 20 0) (rgb 0 80 30) (rgb 10 20 100) (rgb 90 90 10))\n"
                    "field box=(fbox 60 -60 -300 300) look=(look (face @white) (edge @black size=4.)) "
                    "font=(font \"Liberation Sans\" size=60. bold=1) string=\"Depths\" layer_name=\"Title\"\n"
                    "$saved = file_save_as name=(@working_dir %% \"/picture.tga\") export_key=0\n"
                    "$saved = $saved + (file_save_as name=(@working_dir %% \"/keyed.tga\"))\n";
    for (int depth : depths)
        macro += QStringLiteral("$saved = $saved + (file_save_as name=(@working_dir %% \"/depth%1.bmp\") bmp_bits=%1)\n")
                     .arg(depth);
    macro += "message_box (\"Pictures saved: \" %% $saved)\nshutdown\n";
    const QString log = Play("depths.mcr", macro);
    ASSERT_TRUE(log.contains("Pictures saved: 8")) << log.toStdString();

    // The program's picture: without its key (where the title's edges leave the key short
    // of opaque, the colour as it shows over black), and at 32 bits with it (straight).
    const QByteArray over_black = MagickRgb(Dir() + "/picture.tga");
    const QByteArray keyed = MagickRgb(Dir() + "/keyed.tga");
    ASSERT_EQ(over_black.size(), raster_width * raster_height * 3);
    for (int depth : depths) {
        SCOPED_TRACE(depth);
        const QByteArray& picture = depth == 32 ? keyed : over_black;
        const QString path = Dir() + QStringLiteral("/depth%1.bmp").arg(depth);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray head = file.read(30);
        ASSERT_EQ(head.size(), 30);
        EXPECT_EQ(uint8_t(head[28]), depth) << "the header's bit count";
        // What the program's picture becomes at the depth: the nearest entry of the fixed
        // palette, 5-6-5 (compared in its own bits), or the colour itself.
        QByteArray expected = picture;
        for (qsizetype i = 0; i < expected.size(); i += 3) {
            const int r = uint8_t(picture[i]), g = uint8_t(picture[i + 1]), b = uint8_t(picture[i + 2]);
            if (depth <= 8) {
                const RGB_QUAD* table = nullptr;
                bmp_palette(depth, &table);
                const RGB_QUAD entry = table[bmp_palette_index(depth, r, g, b)];
                expected[i] = char(entry.red), expected[i + 1] = char(entry.green), expected[i + 2] = char(entry.blue);
            }
        }
        for (const QByteArray& read : {MagickRgb(path), PillowRgb(path)}) {
            ASSERT_EQ(read.size(), expected.size());
            int differing = 0;
            for (qsizetype i = 0; i < read.size(); i += 3)
                for (int c = 0; c < 3; ++c) {
                    const int ours = uint8_t(expected[i + c]), theirs = uint8_t(read[i + c]);
                    // 16 bits keep 5 bits of red and blue and 6 of green.
                    const int shift = depth != 16 ? 0 : c == 1 ? 2 : 3;
                    differing += (ours >> shift) != (theirs >> shift) ? 1 : 0;
                }
            EXPECT_EQ(differing, 0);
        }
    }
}

TEST_P(PictureExchange, ImageMagicksBmpFilesAndAWideCoreHeaderOpenAlikeOnBothRoads)
{
    if (ToolsMissing())
        GTEST_SKIP() << "ImageMagick comes with scripts/setup.sh";
    const QString source = SourcePicture();
    const QString wide = Dir() + "/core_40000_wide.bmp";
    ASSERT_TRUE(QFile::copy(source_path("fuzz/corpus/bmp/core24_40000_wide.bmp"), wide));
    QString macro = "global $opened $saved\n";
    // ImageMagick 6 writes the version 4 and 5 headers (BMP4) as its plain BMP.
    const char* const coders[] = {"BMP2", "BMP3", "BMP4"};
    for (const char* coder : coders) {
        const QString path = Dir() + "/" + coder + ".bmp";
        QString error;
        const QString written_as = QString(coder) == "BMP4" ? QStringLiteral("BMP") : QString(coder);
        run_tool(convert_tool, {source, written_as + ":" + path}, error);
        ASSERT_TRUE(error.isEmpty() && QFileInfo::exists(path)) << error.toStdString();
        macro += QStringLiteral("$opened = file_open (@working_dir %% \"/%1.bmp\")\n"
                                "$saved = file_save_as name=(@working_dir %% \"/%1.tga\") export_key=0\n"
                                "message_box (\"Picture %1: opened \" %% $opened %% \", saved \" %% $saved)\n")
                     .arg(coder);
    }
    macro += "message_box (\"Wide core header: opened \" %% (file_open \"" + wide + "\"))\nshutdown\n";
    const QString log = Play("bmp.mcr", macro);

    for (const char* coder : coders) {
        SCOPED_TRACE(coder);
        ASSERT_TRUE(log.contains(QStringLiteral("Picture %1: opened 1, saved 1").arg(coder))) << log.toStdString();
        EXPECT_EQ(LargestDifference(MagickRgb(Dir() + "/" + coder + ".tga"), MagickRgb(Dir() + "/" + coder + ".bmp")), 0);
    }
    // Its 16-bit width read for what it is (signed, it was -25,536): too large, on both roads.
    EXPECT_TRUE(log.contains("Wide core header: opened 0")) << log.toStdString();
    EXPECT_TRUE(log.contains("Could not open file '" + wide + "'", Qt::CaseInsensitive)) << log.toStdString();
    EXPECT_TRUE(log.contains("The bitmap of 40000 x 2 pixels is too large")) << log.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Roads, PictureExchange, ::testing::Bool(), road_name);

namespace
{
class WritetextMacro : public ProgramRun {};
} // namespace

TEST_F(WritetextMacro, ACharacterEightBitTextHasNoByteForIsRefusedByName)
{
    const QString macro = "global $eight $sixteen\n"
                          "$eight = writetext \"omega.txt\" \"Ω here\" where=replace directory=@working_dir\n"
                          "$sixteen = writetext \"omega16.txt\" \"Ω here\" where=replace -unicode directory=@working_dir\n"
                          "message_box (\"Written: 8-bit \" %% $eight %% \", UTF-16 \" %% $sixteen)\nshutdown\n";
    QProcess* program = Start({WriteMacro("omega.mcr", macro)});
    EXPECT_EQ(ExitCode(program), 0);
    const QString log = Log();
    EXPECT_TRUE(log.contains("Written: 8-bit 0, UTF-16 1")) << log.toStdString();
    EXPECT_TRUE(log.contains("Could not write '" + Dir() + "/omega.txt': the character 'Ω' (U+03A9) in line 1 of "
                             "the text has no 8-bit form"))
        << log.toStdString();
    // Nothing written in place of the character: no file with a '?' in it.
    EXPECT_FALSE(QFileInfo::exists(Dir() + "/omega.txt"));
    QFile unicode(Dir() + "/omega16.txt");
    ASSERT_TRUE(unicode.open(QIODevice::ReadOnly));
    EXPECT_EQ(unicode.readAll(), QByteArray("\xFF\xFE\xA9\x03 \0h\0e\0r\0e\0", 14));
}
