// Picture export: a rendered (premultiplied) picture written as Targa and VII files, with
// straight colour beside its key or over black without one, and read back, the caller's
// picture untouched; types without a writer here and failed writes leave no file behind
// and never spoil the one that was there.
#include "fileio/picture_import.h"

#include "fileio/targa.h"
#include "fileio/vii_codec.h"
#include "fileio_test_support.h"
#include "platform/byte_file.h"
#include "render/fbuf.h"
#include "shell/divud_doc.h"
#include "support/special_files.h"
#include "video/video_raster.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <gtest/gtest.h>

namespace
{
using ftest::differing_pixels;
using ftest::fresh_folder;
using ftest::make_picture;
using ftest::read_bytes;
using ftest::write_bytes;

// The picture as the renderer leaves it: colour premultiplied by alpha.
KPTR<FBUF> rendered_picture(int width, int height)
{
    KPTR<FBUF> picture(make_picture(width, height, 7));
    picture->Premultiply();
    return picture;
}

// What a reader of the file should see: with the key, the picture in straight colour;
// without it, the picture as it shows over black.
KPTR<FBUF> file_copy(const FBUF& picture, bool with_key)
{
    KPTR<FBUF> copy(new FBUF(picture));
    if (with_key)
        copy->Unpremultiply();
    else
        copy->SetAlpha(255);
    return copy;
}

int read_back(const QString& path, FBUF& frame, QString& error)
{
    DISK_FILE file;
    file.Open(path, DISK_FILE::ReadOnly);
    if (path.endsWith(".vii")) {
        VII_CODEC codec;
        uint8_t header[VII_CODEC::header_size];
        if (!codec.ReadHeader(file, header))
            return 0;
        const int read = codec.ReadPicture(file, frame);
        error = codec.ErrorText();
        return read;
    }
    return read_targa(file, frame, error);
}
} // namespace

TEST(PictureExport, WritesWhatReadsBackAndLeavesThePictureAsItWas)
{
    const QString folder = fresh_folder("export");
    const struct {
        const char* name;
        int bits;
        bool compress;
    } cases[] = {{"frame.tga", 32, true}, {"frame_raw.tga", 32, false}, {"frame_24.tga", 24, true}, {"frame.vii", 32, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KPTR<FBUF> picture = rendered_picture(97, 41);
        const KPTR<FBUF> before(new FBUF(*picture));
        const QString path = folder + "/" + c.name;
        PICTURE_IMPORT exporter;
        ASSERT_EQ(exporter.export_picture_file(path, *picture, c.bits, c.compress, true), 1)
            << exporter.ErrorText().toStdString();
        EXPECT_EQ(differing_pixels(*picture, *before), 0);

        FBUF read(picture->Width(), picture->Height());
        read.Fill(0xFF000000u);
        QString error;
        ASSERT_EQ(read_back(path, read, error), 1) << error.toStdString();
        const bool with_key = c.bits == 32;
        EXPECT_EQ(differing_pixels(read, *file_copy(*picture, with_key)), 0);
        // Nothing is left beside the file.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).filter(".tmp").size(), 0);
    }
}

TEST(PictureExport, RefusesWithoutLeavingAFile)
{
    const QString folder = fresh_folder("refused");
    KPTR<FBUF> picture = rendered_picture(16, 8);
    const struct {
        const char* name;
        bool file_error;
    } cases[] = {
        {"still.bmp", false},     // no writer here yet
        {"still.tif", false},
        {"still.jpg", false},     // the imaging kit's
        {"notes.txt", false},     // not a picture
        {"missing/still.tga", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder + "/" + c.name;
        PICTURE_IMPORT exporter;
        EXPECT_EQ(exporter.export_picture_file(path, *picture, 32, true, true), 0);
        EXPECT_FALSE(QFileInfo::exists(path));
        EXPECT_EQ(exporter.FileErrorCause() != 0, c.file_error);
    }
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // A picture too wide for the VII rows fails while writing: the file that was there
    // keeps its bytes.
    const QString kept = folder + "/kept.vii";
    write_bytes(kept, "old picture");
    KPTR<FBUF> wide = rendered_picture(VII_CODEC::max_write_width + 1, 2);
    PICTURE_IMPORT exporter;
    EXPECT_EQ(exporter.export_picture_file(kept, *wide, 32, false, true), 0);
    EXPECT_FALSE(exporter.ErrorText().isEmpty());
    EXPECT_EQ(read_bytes(kept), QByteArray("old picture"));
}

TEST(PictureExport, A1080iFrameWrittenAsVIIReadsBackThroughTheImport)
{
    // The program writes a 1920-wide VII at 1080i; the import must take it back whole.
    const VIDEO_RASTER before = current_raster();
    set_current_raster(VIDEO_RASTER(1920, 1080, aspect_16x9), 0);
    const QString path = fresh_folder("export_1080i") + "/frame.vii";
    KPTR<FBUF> picture = rendered_picture(1920, 1080);
    PICTURE_IMPORT exporter;
    ASSERT_EQ(exporter.export_picture_file(path, *picture, 32, false, true), 1) << exporter.ErrorText().toStdString();

    PICTURE_IMPORT import(true, path);
    ASSERT_EQ(import.Type(), PIC_VII) << import.ErrorText().toStdString();
    EXPECT_EQ(import.Width(), 1920);
    EXPECT_EQ(import.Height(), 1080);
    FBUF* read = import.ReadImage();
    ASSERT_NE(read, nullptr) << import.ErrorText().toStdString();
    // The file holds straight colour; the import premultiplies it as every picture.
    KPTR<FBUF> expected = file_copy(*picture, true);
    expected->Premultiply();
    EXPECT_EQ(differing_pixels(*read, *expected), 0);
    set_current_raster(before, 0);
}

TEST(PictureExport, ATargaLargerThanItsHeaderCanSayIsRefused)
{
    const QString folder = fresh_folder("export_wide_targa");
    KPTR<FBUF> wide(new FBUF(targa_max_side + 1, 2));
    ASSERT_TRUE(wide->HasPixels());
    wide->Fill(0xFF808080u);
    PICTURE_IMPORT exporter;
    EXPECT_EQ(exporter.export_picture_file(folder + "/wide.tga", *wide, 32, true, true), 0);
    EXPECT_EQ(exporter.ErrorText(), targa_size_refusal(targa_max_side + 1, 2));
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST(PictureExport, AFailedWriteSaysWhatTheSystemSaid)
{
    // A file-size limit refuses the picture's bytes: the report names that, and reports a
    // save (a failed import is reported as a load: see the special files' test).
    const QString folder = fresh_folder("export_limited");
    const QString path = folder + "/big.tga";
    KPTR<FBUF> picture = rendered_picture(300, 200);
    PICTURE_IMPORT exporter;
    {
        const FILE_SIZE_LIMIT limit(8192);
        ASSERT_TRUE(limit.IsSet());
        EXPECT_EQ(exporter.export_picture_file(path, *picture, 32, false, true), 0);
    }
    EXPECT_EQ(exporter.OsError(), EFBIG);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());
    ftest::REPORT_CAPTURE reports;
    DIVUD_DOC document;
    exporter.ReportError(&document, true);
    EXPECT_EQ(reports.boxes, QStringList{"Failed to save document.\nFile too large: " + path});
}
