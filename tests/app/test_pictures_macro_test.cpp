// The test pictures in the real program: samples/test_pictures.mcr makes the colour bars,
// the multiburst (plain and keyed) and a border test the graphic's background in turn and
// saves each as a Targa picture. The pictures are read back here, the colour bars by
// ImageMagick and Pillow too. Undo after `unshape` gives the flattened layers back.
#include "saved_pictures.h"
#include "support/program_run.h"

#include "fileio/targa.h"
#include "platform/byte_file.h"
#include "pixels/fbuf.h"

#include <QFileInfo>

namespace
{
class TestPicturesMacro : public ProgramRun {};

constexpr uint32_t opaque(uint32_t r, uint32_t g, uint32_t b)
{
    return 0xFF000000u | r << 16 | g << 8 | b;
}
} // namespace

TEST_F(TestPicturesMacro, SavesEachTestPictureAtTheRastersSize)
{
    ExpectCleanExit(Start({SamplePath("test_pictures.mcr")}));
    const QString log = Log();
    EXPECT_TRUE(log.contains("Test pictures: 5 saved")) << log.toStdString();
    EXPECT_TRUE(log.contains("Unshaped to 1 layer, undone to 2 layers")) << log.toStdString();
    EXPECT_FALSE(log.contains("is not available yet")) << log.toStdString();

    const struct {
        const char* file;
        std::vector<std::pair<IPOINT, uint32_t>> pixels;
    } pictures[] = {
        {"bars.tga",
         {{{0, 0}, opaque(255, 255, 255)}, {{135, 10}, opaque(191, 191, 0)}, {{225, 100}, opaque(0, 191, 191)},
          {{315, 200}, opaque(0, 191, 0)}, {{405, 300}, opaque(191, 0, 191)}, {{495, 400}, opaque(191, 0, 0)},
          {{585, 450}, opaque(0, 0, 191)}, {{719, 485}, opaque(0, 0, 0)}}},
        {"multiburst.tga",
         {{{0, 0}, opaque(0, 0, 0)}, {{30, 240}, opaque(104, 104, 104)}, {{59, 485}, opaque(122, 122, 122)},
          {{719, 100}, opaque(0, 0, 0)}}},
        // Saved straight: the key of each pixel is its grey, the colour full.
        {"multiburst_key.tga", {{{30, 240}, 0x68FFFFFFu}, {{59, 0}, 0x7AFFFFFFu}}},
        {"border.tga",
         {{{0, 0}, opaque(191, 191, 0)}, {{3, 243}, opaque(191, 191, 0)}, {{4, 243}, opaque(0, 0, 0)},
          {{716, 485}, opaque(191, 191, 0)}, {{360, 243}, opaque(0, 0, 0)}}},
        // The first grey bar woven into the clear band, the panel, the bars beside it.
        {"keyer_test.tga",
         {{{135, 182}, opaque(191, 191, 191)}, {{360, 120}, 0x00000000u},
          {{67, 354}, opaque(191, 191, 191)}, {{22, 400}, opaque(255, 255, 255)}}},
    };
    for (const auto& picture : pictures) {
        SCOPED_TRACE(picture.file);
        const QString path = Dir() + "/" + picture.file;
        QString error;
        DISK_FILE file;
        file.Open(path, DISK_FILE::ReadOnly);
        TARGA_HEADER header;
        ASSERT_EQ(read_targa_header(file, header, error), 1) << error.toStdString();
        EXPECT_EQ(header.width, 720);
        EXPECT_EQ(header.height, 486);
        EXPECT_EQ(header.pixel_depth, 32);
        FBUF frame(720, 486);
        ASSERT_TRUE(read_saved_targa(path, frame, &error)) << error.toStdString();
        for (const auto& [at, pixel] : picture.pixels)
            EXPECT_EQ(frame.GetPixel(at.x, at.y), pixel) << at.x << "," << at.y << " " << std::hex << frame.GetPixel(at.x, at.y);
    }

    // The keyer test's ramps (dithered): opaque white to black above, white to clear below.
    FBUF keyer(720, 486);
    QString error;
    ASSERT_TRUE(read_saved_targa(Dir() + "/keyer_test.tga", keyer, &error)) << error.toStdString();
    const auto alpha = [&keyer](int x, int y) { return int(keyer.GetPixel(x, y) >> 24); };
    const auto red = [&keyer](int x, int y) { return int((keyer.GetPixel(x, y) >> 16) & 255); };
    EXPECT_EQ(alpha(0, 20), 255);
    EXPECT_GE(red(0, 20), 250);
    EXPECT_EQ(alpha(719, 20), 255);
    EXPECT_LE(red(719, 20), 5);
    EXPECT_GE(alpha(0, 90), 250);
    EXPECT_LE(alpha(719, 90), 5);

    // Programs of other makers read the colour bars as saved: ImageMagick and Pillow see
    // the raster and the yellow bar (75 %) at column 135.
    bool tools = true;
    for (const char* tool : {identify_tool, convert_tool, python_tool})
        tools = tools && QFileInfo::exists(tool);
    if (!tools)
        GTEST_SKIP() << "ImageMagick and python3-pil come with scripts/setup.sh";
    const QString bars = Dir() + "/bars.tga";
    EXPECT_EQ(run_tool(identify_tool, {"-format", "%m %w %h", bars}, error), QByteArray("TGA 720 486"))
        << error.toStdString();
    const QByteArray rgba = run_tool(convert_tool, {bars, "rgba:-"}, error);
    ASSERT_EQ(rgba.size(), 720 * 486 * 4) << error.toStdString();
    EXPECT_EQ(rgba.mid((10 * 720 + 135) * 4, 4), QByteArray("\xBF\xBF\x00\xFF", 4));
    const QByteArray pillow =
        run_tool(python_tool,
                    {"-c", "import sys; from PIL import Image; im = Image.open(sys.argv[1]).convert('RGBA'); "
                           "print(im.size[0], im.size[1], *im.getpixel((135, 10)))",
                     bars},
                    error);
    EXPECT_EQ(pillow.trimmed(), QByteArray("720 486 191 191 0 255")) << error.toStdString();
}
