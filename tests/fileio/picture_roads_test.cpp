// One picture, one answer, whichever road reads it: with the imaging library on and off.
// Pictures in inks (CMYK JPEG and TIFF files ImageMagick writes, chunky, in planes, with a
// key, PackBits and Deflate) read as ImageMagick's own conversion to sRGB decodes them; the
// damaged JPEGs of the fuzz corpus refused with words and no picture, nothing shown or
// thrown; BMP files (ImageMagick's three header forms, run-length rows, top-down rows, a
// core header 40,000 wide, a file cut short) read or refused alike by the import on both
// roads and by the shell's BMP functions.
#include "fileio/jpeg_import.h"
#include "fileio/picture_import.h"
#include "fileio_test_support.h"
#include "platform/byte_file.h"
#include "pixels/dib.h"
#include "pixels/fbuf.h"
#include "shell/bmp_files.h"
#include "support/test_env.h"

#include <QDir>
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <memory>

namespace
{
using ftest::fresh_folder;

bool tools_present()
{
    return ftest::missing_tool({ftest::convert_tool, ftest::tiffcp_tool}).isEmpty();
}

// ImageMagick's decode of the file converted to sRGB: R, G, B, A bytes.
QByteArray magick_srgb(const QString& path)
{
    int code = -1;
    const QByteArray rgba =
        ftest::run_tool(ftest::convert_tool, {path, "-colorspace", "sRGB", "-depth", "8", "rgba:-"}, &code);
    return code == 0 ? rgba : QByteArray();
}

// The largest difference of a channel between the picture as imported and straight R, G,
// B, A bytes of another reader, made premultiplied as the import makes a picture with a
// key (one without is made opaque as it is); the alpha compared too. -1 when the sizes
// differ.
int largest_difference(const FBUF& picture, const QByteArray& rgba, bool keyed = false)
{
    if (rgba.size() != qsizetype(picture.Width()) * picture.Height() * 4)
        return -1;
    KPTR<FBUF> expected(ftest::picture_from_rgba(rgba, picture.Width(), picture.Height()));
    if (keyed)
        expected->Premultiply();
    const QByteArray ours = ftest::rgba_bytes(picture), theirs = ftest::rgba_bytes(*expected);
    int most = 0;
    for (qsizetype i = 0; i < ours.size(); ++i)
        most = std::max(most, std::abs(int(uint8_t(ours[i])) - int(uint8_t(theirs[i]))));
    return most;
}

// A picture with smooth and sharp changes in every channel, as a PNG ImageMagick reads.
QString source_picture(const QString& folder, bool keyed)
{
    KPTR<FBUF> picture(ftest::make_picture(67, 41, 3));
    if (!keyed)
        picture->SetAlpha(255);
    const QString path = folder + (keyed ? "/keyed.png" : "/source.png");
    EXPECT_EQ(ftest::magick_write(*picture, path, keyed ? QStringList() : QStringList{"-alpha", "off"}), QString());
    return path;
}
} // namespace

TEST(PictureRoads, PicturesInInksReadAsTheLibraryMakesThemSrgb)
{
    if (!tools_present())
        GTEST_SKIP() << "ImageMagick and libtiff's tools come with scripts/setup.sh";
    const QString folder = fresh_folder("roads_inks");
    const QString source = source_picture(folder, false);
    const QString keyed = source_picture(folder, true);
    struct CASE {
        const char* file;
        QStringList make;          // convert's arguments before the output name ("pillow": Pillow's)
        const char* tiffcp;        // tiffcp's options over the file made, or none
        bool keyed;
        int own_type;              // the type with the library off; PIC_NONE: refused
        const char* own_refusal;   // then the words
    };
    const CASE cases[] = {
        // ImageMagick codes inks as Y, Cb, Cr, K; Pillow as C, M, Y, K; with chroma of half
        // the resolution the library's own conversion runs.
        {"inks.jpg", {source, "-colorspace", "CMYK", "-quality", "92"}, nullptr, false, PIC_JPEG, ""},
        {"inks_pillow.jpg", {"pillow", source}, nullptr, false, PIC_JPEG, ""},
        {"inks_420.jpg", {source, "-colorspace", "CMYK", "-sampling-factor", "2x2,1x1,1x1,2x2", "-quality", "92"},
         nullptr, false, PIC_JPEG, ""},
        {"inks.tif", {source, "-colorspace", "CMYK", "-compress", "None"}, nullptr, false, PIC_TIFF, ""},
        {"inks_packbits.tif", {source, "-colorspace", "CMYK", "-compress", "RLE"}, nullptr, false, PIC_TIFF, ""},
        {"inks_planes.tif", {source, "-colorspace", "CMYK", "-compress", "None"}, "separate", false, PIC_TIFF, ""},
        {"inks_key.tif", {keyed, "-colorspace", "CMYK", "-compress", "None"}, nullptr, true, PIC_TIFF, ""},
        // ImageMagick's own choice for a PNG's picture: Deflate, which only the library reads.
        {"inks_deflate.tif", {source, "-colorspace", "CMYK"}, nullptr, false, PIC_NONE,
         "Unsupported TIFF compression 8"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = folder + "/" + c.file;
        int code = -1;
        if (c.make.first() == "pillow")
            ftest::run_tool(ftest::python_tool,
                            {"-c", "import sys; from PIL import Image; "
                                   "Image.open(sys.argv[1]).convert('CMYK').save(sys.argv[2], quality=92)",
                             c.make[1], path},
                            &code);
        else
            ftest::run_tool(ftest::convert_tool, c.make + QStringList{path}, &code);
        ASSERT_EQ(code, 0);
        if (c.tiffcp) {
            const QString planes = path + ".planes.tif";
            ftest::run_tool(ftest::tiffcp_tool, {"-p", c.tiffcp, path, planes}, &code);
            ASSERT_EQ(code, 0);
            ASSERT_TRUE(QFile::remove(path) && QFile::rename(planes, path));
        }
        const QByteArray expected = magick_srgb(path);
        ASSERT_FALSE(expected.isEmpty());
        for (bool library : {true, false}) {
            SCOPED_TRACE(library ? "library on" : "library off");
            ftest::IMAGING_SCOPE road(library);
            ftest::REPORT_CAPTURE capture;
            PICTURE_IMPORT record(true, path);
            // A JPEG in inks stays with the program's reader either way.
            const int type = !library ? c.own_type : QString(c.file).endsWith(".jpg") ? PIC_JPEG : PIC_KIT;
            ASSERT_EQ(record.Type(), type) << record.ErrorText().toStdString();
            if (type == PIC_NONE) {
                EXPECT_EQ(record.ErrorText(), QString::fromUtf8(c.own_refusal));
                continue;
            }
            KPTR<FBUF> picture(record.ReadImage());
            ASSERT_TRUE(picture) << record.ErrorText().toStdString();
            // The library tells of a TIFF's key only once its pixels are read.
            EXPECT_EQ(record.HasAlpha(), c.keyed);
            const int most = largest_difference(*picture, expected, c.keyed);
            EXPECT_GE(most, 0);
            // White stays white: before, the library's inks came in as blue, green, red.
            EXPECT_LE(most, 2);
            EXPECT_TRUE(ftest::REPORT_CAPTURE::boxes.isEmpty());
        }
    }
}

TEST(PictureRoads, DamagedJpegsOfTheFuzzCorpusAreRefusedWithWords)
{
    const QDir corpus(source_path("fuzz/corpus/jpeg"));
    const QStringList damaged = corpus.entryList({"damaged_*.jpg"}, QDir::Files, QDir::Name);
    ASSERT_GE(damaged.size(), 4);
    // What the decoders say of each: the same damage on both roads.
    const char* const words[] = {"Corrupt JPEG data", "Premature end", "Unsupported marker", "bad Huffman code"};
    for (const QString& name : damaged) {
        SCOPED_TRACE(name.toStdString());
        for (bool library : {true, false}) {
            SCOPED_TRACE(library ? "library on" : "library off");
            ftest::IMAGING_SCOPE road(library);
            ftest::REPORT_CAPTURE capture;
            PICTURE_IMPORT record(true, corpus.filePath(name));
            // The header is whole: the damage shows in the pixels.
            ASSERT_EQ(record.Type(), library ? PIC_KIT : PIC_JPEG) << record.ErrorText().toStdString();
            KPTR<FBUF> picture;
            EXPECT_NO_THROW(picture = record.ReadImage());
            EXPECT_FALSE(picture);
            const QString error = record.ErrorText();
            if (library)
                EXPECT_TRUE(error.startsWith("File import error")) << error.toStdString();
            else
                EXPECT_TRUE(std::any_of(std::begin(words), std::end(words),
                                        [&](const char* w) { return error.contains(QLatin1String(w)); }))
                    << error.toStdString();
            EXPECT_TRUE(ftest::REPORT_CAPTURE::boxes.isEmpty()) << ftest::REPORT_CAPTURE::boxes.join('|').toStdString();
        }
    }
    // The sound pictures beside them still read on both roads.
    for (bool library : {true, false}) {
        ftest::IMAGING_SCOPE road(library);
        PICTURE_IMPORT record(true, corpus.filePath("yuv444.jpg"));
        KPTR<FBUF> picture(record.ReadImage());
        EXPECT_TRUE(picture) << record.ErrorText().toStdString();
    }
}

namespace
{
// The bytes of a BMP file with a 12-byte core header of the size, 24 bits, and `pixels`
// bytes of rows behind it.
QByteArray core_header_bmp(int width, int height, int pixels)
{
    QByteArray bytes(26 + pixels, '\0');
    auto put16 = [&](int at, int v) {
        bytes[at] = char(v & 0xFF);
        bytes[at + 1] = char((v >> 8) & 0xFF);
    };
    bytes[0] = 'B', bytes[1] = 'M';
    put16(2, (26 + pixels) & 0xFFFF), put16(4, (26 + pixels) >> 16);
    put16(10, 26);
    put16(14, 12);
    put16(18, width), put16(20, height), put16(22, 1), put16(24, 24);
    return bytes;
}

// A BMP's answer on one road: the picture, or the reason it was refused.
struct ANSWER {
    KPTR<FBUF> picture;
    QString refusal;
};

ANSWER import_answer(const QString& path, bool library)
{
    ftest::IMAGING_SCOPE road(library);
    PICTURE_IMPORT record(true, path);
    ANSWER answer;
    if (record.Type() != PIC_NONE)
        answer.picture = record.ReadImage();
    if (!answer.picture)
        answer.refusal = record.ErrorText();
    EXPECT_TRUE(record.Type() == PIC_BMP || record.Type() == PIC_NONE) << record.Type();
    return answer;
}

ANSWER shell_answer(const QString& path)
{
    DISK_FILE file;
    file.Open(path, DISK_FILE::ReadOnly);
    ANSWER answer;
    BITMAP_INFO_HEADER header;
    QString error;
    if (!read_bmp_header(file, header, &error)) {
        answer.refusal = error;
        return answer;
    }
    KPTR<FBUF> frame(new FBUF(header.biWidth, std::abs(header.biHeight)));
    if (read_bmp_into_fbuf(file, *frame, &error))
        answer.picture = frame;
    else
        answer.refusal = error;
    return answer;
}
} // namespace

TEST(PictureRoads, BmpFilesAreReadOrRefusedAlikeOnEveryRoad)
{
    if (!tools_present())
        GTEST_SKIP() << "ImageMagick comes with scripts/setup.sh";
    const QString folder = fresh_folder("roads_bmp");
    const QString source = source_picture(folder, false);
    const QString keyed = source_picture(folder, true);
    struct CASE {
        const char* file;
        QStringList make;       // convert's arguments (the output's name follows), or none
        QByteArray bytes;       // else the file's bytes
        bool read;
        const char* refusal;    // the reason every road gives
    };
    const QByteArray core24 = core_header_bmp(40000, 2, 64);
    const CASE cases[] = {
        {"bmp2.bmp", {source, "BMP2:"}, {}, true, ""},
        {"bmp3.bmp", {source, "BMP3:"}, {}, true, ""},
        // ImageMagick 6 writes the version 4 and 5 headers (BMP4) as its plain BMP.
        {"bmp4.bmp", {source, "BMP:"}, {}, true, ""},
        {"bmp4_keyed.bmp", {keyed, "BMP:"}, {}, true, ""},
        {"palette_rle.bmp", {source, "-colors", "200", "-compress", "RLE", "BMP3:"}, {}, true, ""},
        {"palette.bmp", {source, "-colors", "16", "BMP3:"}, {}, true, ""},
        // Read signed, the core header's width 40,000 was -25,536: now it is read for what
        // it is, and refused as too large everywhere.
        {"core_40000.bmp", {}, core24, false, "The bitmap of 40000 x 2 pixels is too large"},
        {"core_cut.bmp", {}, core_header_bmp(300, 4, 100), false,
         "The bitmap's pixels are cut short (3600 bytes needed, 100 present)"},
        {"not_a_bmp.bmp", {}, QByteArray("GIF89a") + QByteArray(60, 'x'), false,
         "The file is not a bitmap (it does not begin with \"BM\")"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = folder + "/" + c.file;
        if (!c.make.isEmpty()) {
            QStringList arguments = c.make;
            const QString coder = arguments.takeLast();
            int code = -1;
            ftest::run_tool(ftest::convert_tool, arguments + QStringList{coder + path}, &code);
            ASSERT_EQ(code, 0);
        } else {
            ftest::write_bytes(path, c.bytes);
        }
        const ANSWER on = import_answer(path, true), off = import_answer(path, false);
        ANSWER shell = shell_answer(path);
        ASSERT_EQ(bool(on.picture), c.read) << on.refusal.toStdString();
        ASSERT_EQ(bool(off.picture), c.read) << off.refusal.toStdString();
        ASSERT_EQ(bool(shell.picture), c.read) << shell.refusal.toStdString();
        if (!c.read) {
            EXPECT_EQ(on.refusal, QString::fromUtf8(c.refusal));
            EXPECT_EQ(off.refusal, QString::fromUtf8(c.refusal));
            EXPECT_EQ(shell.refusal, QString::fromUtf8(c.refusal));
            continue;
        }
        // The same pixels, and ImageMagick's. The shell's frame holds the file's straight
        // colour and fourth byte; the import makes a keyed picture premultiplied and one
        // without a key opaque.
        const bool keyed = QString(c.file).contains("keyed");
        if (keyed)
            shell.picture->Premultiply();
        else
            shell.picture->SetAlpha(255);
        EXPECT_EQ(ftest::differing_pixels(*on.picture, *off.picture), 0);
        EXPECT_EQ(ftest::differing_pixels(*on.picture, *shell.picture), 0);
        EXPECT_EQ(largest_difference(*on.picture, ftest::magick_rgba(path), keyed), 0);
    }
}
