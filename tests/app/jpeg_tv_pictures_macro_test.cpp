// Pictures the program reads itself with the imaging library off, played by the real
// program: samples/jpeg_tv_pictures.mcr opens a JPEG file and a videoDesigner .tv picture
// (its JPEG form) as the backgrounds of new graphics and saves each as a Targa picture,
// which holds the file's colour as djpeg reads it.
#include "saved_pictures.h"
#include "support/program_run.h"

#include "pixels/fbuf.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstdlib>
#include <memory>

namespace
{
class JpegTvPicturesMacro : public ProgramRun {};

// The largest difference of a channel from the colour inside the picture; -1 when a pixel
// there is not opaque. The pictures are scaled to the program's raster, which softens
// their outermost pixels: a margin is left out.
int largest_difference(const FBUF& picture, int r, int g, int b)
{
    constexpr int margin = 8;
    int most = 0;
    for (int y = margin; y < picture.Height() - margin; ++y)
        for (int x = margin; x < picture.Width() - margin; ++x) {
            const uint32_t p = picture.GetPixel(x, y);
            if (p >> 24 != 255)
                return -1;
            most = std::max({most, std::abs(int((p >> 16) & 255) - r), std::abs(int((p >> 8) & 255) - g),
                             std::abs(int(p & 255) - b)});
        }
    return most;
}
} // namespace

TEST_F(JpegTvPicturesMacro, OpensBothPicturesAsBackgroundsWithTheirColours)
{
    for (const char* name : {"pastel.jpg", "pastel.tv"})
        ASSERT_TRUE(QFile::copy(SamplePath(name), Dir() + "/" + name)) << name;
    m_env.insert("VELLASTRO_IMAGING_LIBRARY", "off");
    EXPECT_EQ(ExitCode(Start({SamplePath("jpeg_tv_pictures.mcr")})), 0);
    const QString log = Log();
    EXPECT_TRUE(log.contains("Pictures read: JPEG opened 1, saved 1; videoDesigner opened 1, saved 1"))
        << log.toStdString();

    // djpeg reads the JPEG file as 255, 230, 181 and the .tv's picture as 180, 220, 255.
    struct CASE {
        const char* file;
        int r, g, b;
    };
    for (const CASE& c : {CASE{"from_jpeg.tga", 255, 230, 181}, CASE{"from_tv.tga", 180, 220, 255}}) {
        SCOPED_TRACE(c.file);
        QString error;
        const std::unique_ptr<FBUF> picture = read_saved_targa(Dir() + "/" + c.file, &error);
        ASSERT_TRUE(picture) << error.toStdString();
        const int most = largest_difference(*picture, c.r, c.g, c.b);
        EXPECT_GE(most, 0) << "a pixel is not opaque";
        EXPECT_LE(most, 3);
    }
}
