// A styled title rendered by the real program: samples/lower_third.mcr builds a lower third
// of a panel and two lines of text with edges and shadows from commands only, renders it
// whole and saves it as a Targa picture with its key. The picture is read back here.
#include "support/program_run.h"

#include "fileio/targa.h"
#include "platform/byte_file.h"
#include "pixels/fbuf.h"

#include <QFileInfo>

namespace
{
class LowerThirdMacro : public ProgramRun {};

int alpha_of(uint32_t pixel)
{
    return int(pixel >> 24);
}
int red_of(uint32_t pixel)
{
    return int((pixel >> 16) & 255);
}
int green_of(uint32_t pixel)
{
    return int((pixel >> 8) & 255);
}
bool white(uint32_t pixel)
{
    return alpha_of(pixel) == 255 && red_of(pixel) >= 250 && green_of(pixel) >= 250 && (pixel & 255) >= 250;
}
bool dark(uint32_t pixel)
{
    return alpha_of(pixel) == 255 && red_of(pixel) < 32 && green_of(pixel) < 32 && (pixel & 255) < 32;
}
} // namespace

TEST_F(LowerThirdMacro, BuildsAStyledTitleAndLeavesItsPicture)
{
    ExpectCleanExit(Start({SamplePath("lower_third.mcr")}));
    const QString log = Log();
    const QString picture_path = Dir() + "/lower_third.tga";
    EXPECT_TRUE(log.contains("Lower third: 3 layers rendered, picture saved 1 to " + picture_path))
        << log.toStdString();

    ASSERT_TRUE(QFileInfo::exists(picture_path));
    DISK_FILE file;
    file.Open(picture_path, DISK_FILE::ReadOnly);
    TARGA_HEADER header;
    QString error;
    ASSERT_EQ(read_targa_header(file, header, error), 1) << error.toStdString();
    // The program's raster, with the key.
    EXPECT_EQ(header.width, 720);
    EXPECT_EQ(header.height, 486);
    EXPECT_EQ(header.pixel_depth, 32);
    file.Seek(0);
    FBUF frame(header.width, header.height);
    ASSERT_EQ(read_targa(file, frame, error), 1) << error.toStdString();

    // Above the lower third the key is clear; the panel, away from the text, is its
    // translucent dark red.
    EXPECT_EQ(alpha_of(frame.GetPixel(360, 100)), 0);
    const uint32_t panel = frame.GetPixel(650, 435);
    EXPECT_NEAR(alpha_of(panel), 224, 2);
    EXPECT_GT(red_of(panel), 100);
    EXPECT_LT(green_of(panel), 30);

    // Each line of text: white faces inside black edges, over the panel.
    const struct {
        const char* name;
        int top, bottom, right;
    } lines[] = {{"headline", 350, 385, 680}, {"caption", 392, 420, 470}};
    for (const auto& line : lines) {
        SCOPED_TRACE(line.name);
        int faces = 0, edges = 0;
        for (int y = line.top; y < line.bottom; ++y)
            for (int x = 40; x < line.right; ++x) {
                faces += white(frame.GetPixel(x, y)) ? 1 : 0;
                edges += dark(frame.GetPixel(x, y)) ? 1 : 0;
            }
        EXPECT_GT(faces, 500);
        EXPECT_GT(edges, 100);
    }
}
