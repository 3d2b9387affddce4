// A title filled with a picture, played by the real program: samples/texture_title.mcr
// renders bands of colour into a Targa file, fills a title's word faces and letter edges
// with it and a band with a missing replaceable picture, saves the graphic and draws it.
// The drawing is held against a reviewed reference; the graphic, moved to another folder
// with its picture, opens there and draws the same.
#include "support/program_run.h"

#include "fileio/targa.h"
#include "platform/byte_file.h"
#include "pixels/fbuf.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <memory>

namespace
{
class TextureTitleMacro : public ProgramRun {};

// The program draws a full frame of textures twice; under the sanitizers on a busy machine
// that takes a while: the wait only guards against a hang.
constexpr int program_timeout_ms = 600000;

std::unique_ptr<FBUF> read_picture(const QString& path)
{
    if (!QFileInfo::exists(path))
        return nullptr;
    DISK_FILE file;
    file.Open(path, DISK_FILE::ReadOnly);
    TARGA_HEADER header;
    QString error;
    if (read_targa_header(file, header, error) != 1)
        return nullptr;
    file.Seek(0);
    auto frame = std::make_unique<FBUF>(header.width, header.height);
    if (read_targa(file, *frame, error) != 1)
        return nullptr;
    return frame;
}

// Pixels that differ from the reference picture (all when the sizes differ). The reference
// holds the drawing's words as they are: premultiplied pixels kept as plain ARGB, so no
// conversion rounds them on the way in or out.
int differing_from(const FBUF& frame, const QImage& reference)
{
    if (reference.width() != frame.Width() || reference.height() != frame.Height())
        return frame.Width() * frame.Height();
    const QImage ours = reference.convertToFormat(QImage::Format_ARGB32);
    int different = 0;
    for (int y = 0; y < frame.Height(); ++y)
        for (int x = 0; x < frame.Width(); ++x)
            different += frame.GetPixel(x, y) != ours.pixel(x, y) ? 1 : 0;
    return different;
}

QImage image_of(const FBUF& frame)
{
    QImage image(frame.Width(), frame.Height(), QImage::Format_ARGB32);
    for (int y = 0; y < frame.Height(); ++y)
        for (int x = 0; x < frame.Width(); ++x)
            image.setPixel(x, y, frame.GetPixel(x, y));
    return image;
}
} // namespace

TEST_F(TextureTitleMacro, DrawsTheReviewedTitleAndReopensWhereverItMovesWithItsPicture)
{
    EXPECT_EQ(ExitCode(Start({SamplePath("texture_title.mcr")}), program_timeout_ms), 0);
    const QString drawn_path = Dir() + "/texture_title.tga";
    const QString log = Log();
    EXPECT_TRUE(log.contains("Texture title: picture made 1, 2 layers, graphic saved 1, picture drawn 1 to " +
                             drawn_path))
        << log.toStdString();
    const std::unique_ptr<FBUF> drawn = read_picture(drawn_path);
    ASSERT_TRUE(drawn);
    const QImage reference(source_path(QStringLiteral("tests/app/reference/texture_title_720x486.png")));
    ASSERT_FALSE(reference.isNull());
    const int different = differing_from(*drawn, reference);
    if (different != 0)
        image_of(*drawn).save(Dir() + "/texture_title_ours.png");
    EXPECT_EQ(different, 0) << "ours: " << (Dir() + "/texture_title_ours.png").toStdString();

    // The graphic and its picture moved together to a folder the graphic never knew.
    const QString moved = Dir() + "/elsewhere/titles";
    ASSERT_TRUE(QDir().mkpath(moved));
    for (const char* name : {"texture_title.kvo", "bands.tga"})
        ASSERT_TRUE(QFile::rename(Dir() + "/" + name, moved + "/" + name)) << name;
    const QString again_path = moved + "/again.tga";
    const QString macro = WriteMacro("reopen.mcr",
                                     "$read = file_open \"" + moved + "/texture_title.kvo\"\n"
                                     "$drawn = file_save_as \"" + again_path + "\"\n"
                                     "message_box (\"Reopened \" %% $read %% \", drawn \" %% $drawn)\n"
                                     "shutdown\n");
    EXPECT_EQ(ExitCode(Start({macro}), program_timeout_ms), 0);
    const QString reopened = Log();
    EXPECT_TRUE(reopened.contains("Reopened 1, drawn 1")) << reopened.toStdString();
    const std::unique_ptr<FBUF> again = read_picture(again_path);
    ASSERT_TRUE(again);
    EXPECT_EQ(differing_from(*again, image_of(*drawn)), 0);
}
