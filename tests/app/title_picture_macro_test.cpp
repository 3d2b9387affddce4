// A graphic saved as a picture by its name, by the real program: samples/title_picture.mcr
// gives a title a teal background and saves it with `file_save_as name=title_picture.tga`.
// Programs of other makers read the picture back: ImageMagick (`identify`, `convert`) and
// Python's Pillow see the program's raster and the background's colour. The same graphic
// saved as a BMP and opened again is the background of a new graphic, saved as the same
// picture. The same words in a UTF-16 text file with its mark and in a Windows-1252 one
// open as graphics of the same letters: their pictures are the same.
#include "saved_pictures.h"
#include "support/program_run.h"

#include <QFile>
#include <QFileInfo>
#include <cstdlib>

namespace
{
class TitlePictureMacro : public ProgramRun {};
} // namespace

TEST_F(TitlePictureMacro, ThePictureSavedByNameReadsBackInOtherProgramsTools)
{
    for (const char* tool : {identify_tool, convert_tool, python_tool})
        if (!QFileInfo::exists(tool))
            GTEST_SKIP() << tool << " comes with scripts/setup.sh";

    ExpectCleanExit(Start({SamplePath("title_picture.mcr")}));
    const QString path = Dir() + "/title_picture.tga";
    const QString log = Log();
    EXPECT_TRUE(log.contains("Title picture: saved 1 to " + path + ", as BMP 1, opened 1 as the background of a graphic of "))
        << log.toStdString();
    EXPECT_TRUE(log.contains(" layers, saved again 1")) << log.toStdString();
    ASSERT_TRUE(QFileInfo::exists(path));

    // The background is rgb 0 75 75 percent: 0, 191, 191 and opaque, at the top left
    // away from the title.
    QString error;
    EXPECT_EQ(run_tool(identify_tool, {"-format", "%m %w %h", path}, error), QByteArray("TGA 720 486"))
        << error.toStdString();
    const QByteArray rgba = run_tool(convert_tool, {path, "rgba:-"}, error);
    ASSERT_EQ(rgba.size(), 720 * 486 * 4) << error.toStdString();
    const int at = (10 * 720 + 135) * 4;
    EXPECT_EQ(rgba.mid(at, 4), QByteArray("\x00\xBF\xBF\xFF", 4));
    const QByteArray pillow =
        run_tool(python_tool,
                 {"-c", "import sys; from PIL import Image; im = Image.open(sys.argv[1]).convert('RGBA'); "
                        "print(im.size[0], im.size[1], *im.getpixel((135, 10)))",
                  path},
                 error);
    EXPECT_EQ(pillow.trimmed(), QByteArray("720 486 0 191 191 255")) << error.toStdString();

    // The title is on it too: white faces in the middle rows.
    int white = 0;
    for (int y = 200; y < 290; ++y)
        for (int x = 0; x < 720; ++x) {
            const int i = (y * 720 + x) * 4;
            white += uint8_t(rgba[i]) > 240 && uint8_t(rgba[i + 1]) > 240 && uint8_t(rgba[i + 2]) > 240 ? 1 : 0;
        }
    EXPECT_GT(white, 500);

    // The BMP opened as a background and saved again: the same picture. Where the title's
    // edges are blended the colour went through the picture's straight colour and back,
    // which may round by a step or two.
    const QByteArray again = run_tool(convert_tool, {Dir() + "/from_bmp.tga", "rgba:-"}, error);
    ASSERT_EQ(again.size(), rgba.size()) << error.toStdString();
    int differing = 0;
    for (int i = 0; i < again.size(); i += 4) {
        bool near = true;
        for (int c = 0; c < 4; ++c)
            near = near && std::abs(int(uint8_t(again[i + c])) - int(uint8_t(rgba[i + c]))) <= 2;
        differing += near ? 0 : 1;
    }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(again.mid(at, 4), QByteArray("\x00\xBF\xBF\xFF", 4));

    // The text files as written: UTF-16 with its mark, and one byte a letter in
    // Windows-1252 (ü, é, è and ß above 127).
    QFile utf16(Dir() + "/words_utf16.TXT"), cp1252(Dir() + "/words_1252.TXT");
    ASSERT_TRUE(utf16.open(QIODevice::ReadOnly) && cp1252.open(QIODevice::ReadOnly));
    EXPECT_TRUE(utf16.readAll().startsWith("\xFF\xFE"));
    EXPECT_TRUE(cp1252.readAll().startsWith("Gr\xFC\xDF" "e aus K\xF6ln, caf\xE9 cr\xE8me"));
    EXPECT_TRUE(log.contains("Text files: written 2, opened 2, saved as pictures 2")) << log.toStdString();
    const QByteArray from_utf16 = run_tool(convert_tool, {Dir() + "/words_utf16.tga", "rgba:-"}, error);
    const QByteArray from_1252 = run_tool(convert_tool, {Dir() + "/words_1252.tga", "rgba:-"}, error);
    ASSERT_EQ(from_utf16.size(), 720 * 486 * 4) << error.toStdString();
    EXPECT_TRUE(from_utf16 == from_1252);
    // The letters are drawn: pixels unlike the top left corner's.
    int lettered = 0;
    for (qsizetype i = 4; i < from_utf16.size(); i += 4)
        lettered += from_utf16.mid(i, 4) != from_utf16.left(4) ? 1 : 0;
    EXPECT_GT(lettered, 500);
}
