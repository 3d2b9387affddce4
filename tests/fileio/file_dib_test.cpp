// The imaging library: pictures of the formats it reads imported as ImageMagick's own
// tools read them, a GIF's pictures counted and read one by one, pictures beyond the
// import's size refused before they are decoded, what it cannot or may not read refused
// with the texts of the kit, its table, and the switch that hands the formats back to the
// program's own readers.
#include "fileio/file_dib.h"

#include "fileio/picture_filters.h"
#include "fileio/picture_import.h"
#include "fileio_test_support.h"
#include "platform/byte_file.h"
#include "pixels/fbuf.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace
{
using ftest::fresh_folder;
using ftest::IMAGING_SCOPE;
using ftest::make_picture;

// Brings ImageMagick's straight RGBA bytes into the form an import is compared in. With a key the
// colours are multiplied by their alpha; without one the alpha is set to 255 throughout, so an
// alpha left in the bytes cannot count as a difference.
KPTR<FBUF> premultiplied(const QByteArray& rgba, int width, int height, bool has_alpha)
{
    KPTR<FBUF> expected(ftest::picture_from_rgba(rgba, width, height));
    if (has_alpha)
        expected->Premultiply();
    else
        expected->SetAlpha(255);
    return expected;
}

// Only answers the question: GTEST_SKIP returns from the function it stands in, so each test has
// to call it in its own body.
bool skip_without_tools()
{
    return !ftest::missing_tool({ftest::convert_tool}).isEmpty();
}
} // namespace

TEST(ImagingLibrary, PicturesImportAsImageMagickReadsThem)
{
    if (skip_without_tools())
        GTEST_SKIP() << "ImageMagick comes with scripts/setup.sh";
    IMAGING_SCOPE library(true);
    ASSERT_TRUE(kit_available());
    const QString folder = fresh_folder("kit_import");
    const int width = 41, height = 17;
    KPTR<FBUF> picture(make_picture(width, height, 4));
    struct CASE {
        const char* name;
        QStringList options;
        bool has_alpha;
    };
    const CASE cases[] = {
        {"key.png", {}, true},
        {"opaque.png", {"-alpha", "off"}, false},
        {"palette.gif", {"-alpha", "off"}, false},
        {"picture.pcx", {"-alpha", "off"}, false},
        // The composite, the first of its list (a keyed one is unblended from white, and
        // ImageMagick's own tools round that once more than its library does).
        {"picture.psd", {"-alpha", "off"}, false},
        {"picture.sgi", {"-alpha", "off"}, false},
        {"key.sgi", {}, true},
        {"picture.xyz.tif", {"-compress", "LZW"}, true},   // TIFF the program's reader refuses
        {"signature_only.xyz", {"-alpha", "off"}, false},  // a PNG known by its signature
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder + "/" + c.name;
        // ImageMagick picks the format to write from the extension, and .xyz names none. So
        // signature_only.xyz is written as signature_only.xyz.png and renamed, while
        // picture.xyz.tif ends in .tif and is written under its own name.
        const QString made = QString(c.name).endsWith(".xyz") ? path + ".png" : path;
        ASSERT_EQ(ftest::magick_write(*picture, made, c.options), QString());
        // QFile::rename does not replace an existing file, so this relies on the folder starting
        // out fresh.
        if (made != path)
            QFile::rename(made, path);
        // The "png:" prefix names the format that the renamed file's extension no longer tells.
        // The "[0]" keeps the bytes to one picture where a file holds several, as the PSD does.
        const QByteArray rgba = ftest::magick_rgba((QString(c.name).endsWith(".xyz") ? "png:" + path : path) + "[0]");
        // Four bytes a pixel, 41 * 17 * 4 = 2788. A conversion that failed or gave another size
        // stops here, before its bytes are taken for a picture of 41 by 17.
        ASSERT_EQ(rgba.size(), width * height * 4);
        PICTURE_IMPORT record(false, path);
        ASSERT_EQ(record.Type(), PIC_KIT) << record.ErrorText().toStdString();
        EXPECT_EQ(record.Width(), width);
        EXPECT_EQ(record.Height(), height);
        EXPECT_EQ(record.PictureCount(), 1);
        KPTR<FBUF> read(record.ReadImage());
        ASSERT_TRUE(read) << record.ErrorText().toStdString();
        // TIFF tells of its key only when its pixels are read.
        EXPECT_EQ(record.HasAlpha(), c.has_alpha);
        EXPECT_EQ(ftest::differing_pixels(*read, *premultiplied(rgba, width, height, c.has_alpha)), 0);
    }
}

TEST(ImagingLibrary, AnAnimationCountsAndReadsEachPicture)
{
    if (skip_without_tools())
        GTEST_SKIP() << "ImageMagick comes with scripts/setup.sh";
    IMAGING_SCOPE library(true);
    const QString folder = fresh_folder("kit_gif");
    QStringList frames;
    for (int i = 0; i < 3; ++i) {
        // The last argument is 10, 30 and 50 in turn, so the three frames are not made from the
        // same values and a frame read under the wrong index can be noticed.
        KPTR<FBUF> picture(make_picture(12, 9, 10 + 20 * i));
        frames << folder + QStringLiteral("/f%1.png").arg(i);
        ASSERT_EQ(ftest::magick_write(*picture, frames.last(), {"-alpha", "off"}), QString());
    }
    int code = 0;
    // The output name has to come last; the frames before it go into the GIF in the order given,
    // which is what ties index i below to file f0, f1 or f2.
    ftest::run_tool(ftest::convert_tool, frames + QStringList{folder + "/anim.gif"}, &code);
    ASSERT_EQ(code, 0);

    PICTURE_IMPORT record(false, folder + "/anim.gif");
    ASSERT_EQ(record.Type(), PIC_KIT) << record.ErrorText().toStdString();
    EXPECT_EQ(record.PictureCount(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QByteArray rgba = ftest::magick_rgba(folder + QStringLiteral("/anim.gif[%1]").arg(i));
        // Both sides count from zero: the index handed to GetBitmap is the one ImageMagick takes
        // in the brackets.
        KPTR<FBUF> read(record.GetBitmap(VIDEO_RASTER(), PICTURE_CONVERSION(), i));
        ASSERT_TRUE(read) << record.ErrorText().toStdString();
        EXPECT_EQ(ftest::differing_pixels(*read, *premultiplied(rgba, 12, 9, false)), 0);
    }
    // With three pictures the valid indexes are 0 to 2, so one past the end and a negative one
    // must both give null, not the nearest frame.
    EXPECT_FALSE(record.ReadImage(3));
    EXPECT_FALSE(record.ReadImage(-1));
}

TEST(ImagingLibrary, OversizedPicturesAreRefusedBeforeDecoding)
{
    if (skip_without_tools())
        GTEST_SKIP() << "ImageMagick comes with scripts/setup.sh";
    IMAGING_SCOPE library(true);
    const QString folder = fresh_folder("kit_size");
    // Pictures whose pixel data is damaged: measured, they are fine; decoded, they fail.
    const auto damaged_png = [&](const QString& name, int width, int height) {
        const QString path = folder + "/" + name;
        int code = 0;
        ftest::run_tool(ftest::convert_tool,
                        {"-size", QStringLiteral("%1x%2").arg(width).arg(height), "plasma:", "-depth", "8", path}, &code);
        QByteArray bytes = ftest::read_bytes(path);
        // The size stands in the IHDR chunk, ahead of IDAT, and stays intact. The damage starts 8
        // bytes on, past the chunk's type and the first four data bytes, and covers at most 32
        // bytes. The last 12 bytes, the closing IEND chunk, are spared. XOR with a value other
        // than zero changes each byte it touches.
        const qsizetype data = bytes.indexOf("IDAT");
        for (qsizetype i = data + 8; i < data + 40 && i < bytes.size() - 12; ++i)
            bytes[i] = char(bytes[i] ^ 0x5A);
        ftest::write_bytes(path, bytes);
        return path;
    };
    struct CASE {
        const char* name;
        int width, height;
        const char* error;
    };
    // The first two are one past the limit in one direction, as 3000 by 2 passes below. The third
    // is well within it and is refused for its width of 1.
    const CASE cases[] = {
        {"wide.png", 3001, 2, "Invalid size or resolution"},
        {"tall.png", 2, 3001, "Invalid size or resolution"},
        {"thin.png", 1, 40, "Invalid size or resolution"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        PICTURE_IMPORT record(true, damaged_png(c.name, c.width, c.height));
        EXPECT_EQ(record.Type(), PIC_NONE);
        // The exact text shows which check refused the picture: had the damaged pixels been
        // decoded first, the text would begin with "File import error" instead.
        EXPECT_EQ(record.ErrorText(), QString(c.error));
    }
    // Within the limit the same damage is found by decoding.
    PICTURE_IMPORT record(false, damaged_png("fits.png", 3000, 2));
    ASSERT_EQ(record.Type(), PIC_KIT) << record.ErrorText().toStdString();
    EXPECT_FALSE(record.ReadImage());
    EXPECT_TRUE(record.ErrorText().startsWith("File import error ")) << record.ErrorText().toStdString();
}

TEST(ImagingLibrary, WhatItCannotOrMayNotReadIsRefused)
{
    IMAGING_SCOPE library(true);
    const QString folder = fresh_folder("kit_refused");
    struct CASE {
        const char* name;
        QByteArray bytes;
        const char* error;
    };
    // SVG and MVG are drawings ImageMagick can render, and an MVG can name further pictures to
    // load, so both must be refused just as plain words are. broken.png has a true PNG signature
    // followed by junk: it is recognised and fails in the reading, hence its different text.
    const CASE cases[] = {
        {"notes.xyz", "just some words\n", "File importer could not handle the file"},
        {"drawing.xyz", "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"9\" height=\"9\"/>",
         "File importer could not handle the file"},
        {"script.mvg", "viewbox 0 0 10 10\nimage over 0,0 0,0 'https://example.com/x.png'\n",
         "File importer could not handle the file"},
        {"broken.png", QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(30, '\x01'), "File import error"},
        {"empty.pcx", QByteArray(), "File importer could not handle the file"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder + "/" + c.name;
        ftest::write_bytes(path, c.bytes);
        PICTURE_IMPORT record(true, path);
        EXPECT_EQ(record.Type(), PIC_NONE);
        EXPECT_TRUE(record.ErrorText().startsWith(c.error)) << record.ErrorText().toStdString();
    }

    FileDib dib;
    EXPECT_EQ(dib.LoadFile(folder + "/missing.png"), 0);
    EXPECT_TRUE(dib.ErrorText().isEmpty());   // the library was not asked
    // Asking again after a failed load must answer 0 too, as there is no picture to fetch.
    EXPECT_EQ(dib.EnsureLoaded(), 0);
}

TEST(ImagingLibrary, TheTableAndTheSwitch)
{
    int rows = 0;
    const KIT_FORMAT* table = kit_format_table(&rows);
    EXPECT_EQ(rows, 21);
    int keyed = 0;
    for (int i = 0; i < rows; ++i) {
        keyed += table[i].keeps_key;
        // A substring test: the extensions carry their dot, so ".gif" is found in the list and
        // must have 8 bits, while ".tif" is not and must have 24.
        EXPECT_EQ(table[i].bits, QString(".cut.gif.wpg").contains(table[i].extension) ? 8 : 24);
    }
    EXPECT_EQ(keyed, 3);   // .bmp, .tif, .tga
    {
        IMAGING_SCOPE library(true);
        // The upper-case name checks that the extension is matched whatever its case.
        EXPECT_TRUE(kit_export_keeps_alpha("A.TIF"));
        EXPECT_TRUE(kit_export_keeps_alpha("a.tga"));
        EXPECT_TRUE(kit_export_keeps_alpha("a.bmp"));
        EXPECT_FALSE(kit_export_keeps_alpha("a.jpg"));
        EXPECT_FALSE(kit_export_keeps_alpha("a.png"));
        EXPECT_FALSE(kit_export_keeps_alpha("a.xyz"));
        // The type told from the name alone stays the program's own TIFF reader even with the
        // library on. A record may still end as PIC_KIT, as the LZW file in the first test does.
        EXPECT_EQ(picture_type_of_file("a.tif"), PIC_TIFF);
        EXPECT_EQ(picture_type_of_file("a.jpg"), PIC_KIT);
        // FlashPix is offered only where the library reads it; ImageMagick 6 here does not.
        EXPECT_EQ(import_filter_list().contains("*.fpx"), kit_reads_extension(".fpx"));
    }
    {
        // Each switch setting lives in a block of its own, so the first scope has ended before
        // this one begins.
        IMAGING_SCOPE library(false);
        EXPECT_FALSE(kit_available());
        EXPECT_FALSE(kit_export_keeps_alpha("a.tif"));
        EXPECT_EQ(picture_type_of_file("a.jpg"), PIC_JPEG);
        EXPECT_FALSE(import_filter_list().contains("*.fpx"));
        // Without the library a picture only it reads is no picture.
        const QString path = fresh_folder("kit_off") + "/x.png";
        // The signature alone is enough here, since the refusal must come before any decoding.
        ftest::write_bytes(path, QByteArray("\x89PNG\r\n\x1a\n", 8));
        PICTURE_IMPORT record(true, path);
        EXPECT_EQ(record.Type(), PIC_NONE);
        FileDib dib;
        EXPECT_EQ(dib.LoadFile(path), 0);
        DISK_FILE file;
        file.Open(path, DISK_FILE::ReadOnly);
        EXPECT_EQ(dib.LoadInfoFrom(file, path), 0);
        // Unlike a missing file, which leaves the text empty, a missing library is told to the
        // caller.
        EXPECT_EQ(dib.ErrorText(), QString("File import: Failed to get the imaging library"));
    }
}
