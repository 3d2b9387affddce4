// Picture export: a rendered (premultiplied) picture written by every path the picture
// rules pick, with the imaging library on and off, and read by ImageMagick and by the
// import as the pixels it stands for (straight colour beside its key, else over black);
// the export list; the caller's picture untouched; refused and failed writes leave no
// file behind and never spoil the one that was there; movie frames through one writer.
#include "fileio/picture_import.h"

#include "fileio/file_dib.h"
#include "fileio/picture_filters.h"
#include "fileio/targa.h"
#include "fileio/vii_codec.h"
#include "fileio_test_support.h"
#include "platform/byte_file.h"
#include "pixels/fbuf.h"
#include "video/movie_writer.h"
#include "shell/divud_doc.h"
#include "support/special_files.h"
#include "pixels/video_raster.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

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
    ftest::IMAGING_SCOPE library(false);
    const struct {
        const char* name;
        int bits;
        bool file_error;
        const char* error;
    } cases[] = {
        {"still.jpg", 32, false, ""},    // the imaging library's, and it is off
        {"still.png", 24, false, "No picture is saved as type \".png\""},
        {"still.pct", 24, false, ""},    // PICT at 24 bits is the library's too
        {"still.pict", 32, false, "No picture is saved as type \".pict\""},   // not in the export list
        {"still.pic", 32, false, "No picture is saved as type \".pic\""},
        {"notes.txt", 32, false, ""},    // not a picture
        {"still.g", 32, false, ""},      // GENIE pictures are full frames
        {"still.fw", 32, false, "Must be running in PAL or RP125 to export FW still"},
        {"missing/still.tga", 32, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder + "/" + c.name;
        PICTURE_IMPORT exporter;
        EXPECT_EQ(exporter.export_picture_file(path, *picture, c.bits, true, true), 0);
        EXPECT_FALSE(QFileInfo::exists(path));
        EXPECT_EQ(exporter.FileErrorCause() != 0, c.file_error);
        EXPECT_EQ(exporter.ErrorText(), QString(c.error));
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

namespace
{
// Every path the picture rules pick for an export, with the library on and off: the file
// written (or not), read by ImageMagick as the picture our pixels stand for.
struct EXPORT_CASE {
    const char* extension;
    bool library;
    int bits;
    bool compress;
    bool written;
    bool keyed;   // the file holds the key (straight colour beside it)
};
} // namespace

TEST(PictureExport, EveryPathReadsInImageMagickAsOurPixels)
{
    const QString missing = ftest::missing_tool({ftest::convert_tool, ftest::compare_tool});
    if (!missing.isEmpty())
        GTEST_SKIP() << missing.toStdString() << " comes with scripts/setup.sh";
    const QString folder = fresh_folder("export_paths");
    // A frame with partial alpha, as rendered; its first pixel (64, 64, 64, 128).
    KPTR<FBUF> picture = rendered_picture(29, 11);
    picture->SetPixel(0, 0, 0x80404040);
    const EXPORT_CASE cases[] = {
        // The program's own writers (the library off, or Targa with compression).
        {"tga", false, 32, true, true, true},   {"tga", false, 24, false, true, false},
        {"tif", false, 32, false, true, true},  {"tif", false, 24, false, true, false},
        {"bmp", false, 32, false, true, true},  {"bmp", false, 24, false, true, false},
        {"pct", false, 32, false, true, true},  {"pct", false, 24, false, false, false},
        {"png", false, 32, false, false, false}, {"psd", false, 24, false, false, false},
        {"tga", true, 32, true, true, true},    {"pct", true, 32, false, true, true},
        // Through the library.
        {"tga", true, 32, false, true, true},   {"tga", true, 24, false, true, false},
        {"tif", true, 32, false, true, true},   {"tif", true, 24, false, true, false},
        {"bmp", true, 32, false, true, true},   {"bmp", true, 24, false, true, false},
        {"pct", true, 24, false, true, false},
        {"psd", true, 32, false, true, false},  {"psd", true, 24, false, true, false},
        // PNG is read, never written: the export list leaves it out.
        {"png", true, 32, false, false, false}, {"png", true, 24, false, false, false},
    };
    KPTR<FBUF> keyed(new FBUF(*picture));
    keyed->Unpremultiply();
    EXPECT_EQ(keyed->GetPixel(0, 0), 0x80808080u);
    KPTR<FBUF> over_black(new FBUF(*picture));
    over_black->SetAlpha(255);
    ASSERT_EQ(ftest::magick_write(*keyed, folder + "/keyed.png", {}), QString());
    ASSERT_EQ(ftest::magick_write(*over_black, folder + "/over_black.png", {}), QString());
    KPTR<FBUF> keyed_colour(new FBUF(*keyed));
    keyed_colour->SetAlpha(255);
    ASSERT_EQ(ftest::magick_write(*keyed_colour, folder + "/keyed_colour.png", {}), QString());

    for (const EXPORT_CASE& c : cases) {
        const QString name = QStringLiteral("%1_%2_%3%4.%5")
                                 .arg(c.library ? "lib" : "own")
                                 .arg(c.bits)
                                 .arg(c.compress ? "c" : "")
                                 .arg(c.keyed ? "k" : "")
                                 .arg(c.extension);
        SCOPED_TRACE(name.toStdString());
        ftest::IMAGING_SCOPE library(c.library);
        const QString path = folder + "/" + name;
        PICTURE_IMPORT exporter;
        ASSERT_EQ(exporter.export_picture_file(path, *picture, c.bits, c.compress, true), c.written ? 1 : 0)
            << exporter.ErrorText().toStdString();
        ASSERT_EQ(QFileInfo::exists(path), c.written);
        if (!c.written)
            continue;
        // ImageMagick keeps a Targa's origin as an orientation: -auto-orient applies it. A
        // Photoshop file is its composite (the first picture) and its layer.
        const QString shown = path + ".png";
        int code = 0;
        ftest::run_tool(ftest::convert_tool, {path + "[0]", "-auto-orient", shown}, &code);
        ASSERT_EQ(code, 0);
        // ImageMagick reads a PICT's colours but not its alpha plane.
        const bool pict = QString(c.extension) == "pct";
        const QString expected = !c.keyed ? folder + "/over_black.png"
                                 : pict   ? folder + "/keyed_colour.png"
                                          : folder + "/keyed.png";
        EXPECT_EQ(ftest::magick_differences(shown, expected), 0);
        // The program reads every file it wrote back, whichever side wrote it.
        PICTURE_IMPORT back(true, path);
        ASSERT_NE(back.Type(), PIC_NONE) << back.ErrorText().toStdString();
        KPTR<FBUF> read(back.ReadImage());
        ASSERT_TRUE(read) << back.ErrorText().toStdString();
        EXPECT_EQ(read->GetPixel(0, 0), c.keyed ? 0x80404040u : 0xFF404040u);
    }
}

TEST(PictureExport, TheExportListDecidesWhatMayBeWritten)
{
    ftest::IMAGING_SCOPE library(true);
    EXPECT_EQ(find_filter_row("*.TGA"), 14);
    EXPECT_EQ(picture_type_of_file("x.pict", 1, 32, false), PIC_NONE);
    EXPECT_EQ(picture_type_of_file("x.pct", 1, 32, false), PIC_PICT);
    EXPECT_EQ(picture_type_of_file("x.pct", 1, 24, false), PIC_KIT);
    EXPECT_EQ(picture_type_of_file("x.png", 1, 24, false), PIC_NONE);   // read, never written
    EXPECT_EQ(picture_type_of_file("x.avi", 1, 24, false), PIC_KIT);    // a movie passes
    EXPECT_EQ(picture_type_of_file("x.tga", 1, 32, true), PIC_TARGA);
    EXPECT_EQ(picture_type_of_file("x.tga", 1, 32, false), PIC_KIT);

    const QString folder = fresh_folder("export_list");
    KPTR<FBUF> picture = rendered_picture(8, 4);
    for (const char* name : {"x.pict", "x.pic", "x.xyz", "Graphic.qvxstorm_warning"}) {
        SCOPED_TRACE(name);
        PICTURE_IMPORT exporter;
        EXPECT_EQ(exporter.export_picture_file(folder + "/" + name, *picture, 32, false, true), 0);
        EXPECT_FALSE(QFileInfo::exists(folder + "/" + name));
        // Refused with the reason: the type the name ends in.
        EXPECT_EQ(exporter.ErrorText(),
                  QStringLiteral("No picture is saved as type \".%1\"").arg(QFileInfo(QString::fromUtf8(name)).suffix()));
    }
    // A .jpg at 32 bits goes out at 24 (the table keeps no key for it); a .gif at 8.
    PICTURE_IMPORT exporter;
    ASSERT_EQ(exporter.export_picture_file(folder + "/x.jpg", *picture, 32, false, true), 1)
        << exporter.ErrorText().toStdString();
    // The library writes .wmf in the list but cannot: a clean failure, no file.
    EXPECT_EQ(exporter.export_picture_file(folder + "/x.wmf", *picture, 24, false, true), 0);
    EXPECT_FALSE(QFileInfo::exists(folder + "/x.wmf"));
    EXPECT_TRUE(exporter.ErrorText().startsWith("File export error")) << exporter.ErrorText().toStdString();
    FileDib gif;
    ASSERT_TRUE(gif.SetFromFrame(*picture));
    ASSERT_EQ(gif.SaveFile(folder + "/x.gif", 32, false), 1);
    int code = 0;
    const QByteArray type = ftest::run_tool(ftest::convert_tool, {folder + "/x.gif", "-format", "%z %r", "info:"}, &code);
    EXPECT_TRUE(type.startsWith("8 ")) << type.toStdString();
    EXPECT_TRUE(type.contains("PseudoClass")) << type.toStdString();
}

namespace
{
// A movie writer that keeps what it was asked.
struct FAKE_MOVIE : MOVIE_WRITER {
    struct LOG {
        QString path;
        bool dv = false;
        std::vector<int> frames;
        std::vector<uint32_t> first_pixels;
        bool closed = false;
        bool fail_setup = false;
    };
    explicit FAKE_MOVIE(LOG& log) : log(log) {}
    bool Open(const QString& path) override
    {
        log.path = path;
        return true;
    }
    bool Setup(const FBUF&, bool dv) override
    {
        log.dv = dv;
        return !log.fail_setup;
    }
    bool WriteFrame(int frame_number, const FBUF& frame) override
    {
        log.frames.push_back(frame_number);
        log.first_pixels.push_back(frame.GetPixel(0, 0));
        return true;
    }
    bool Close() override
    {
        log.closed = true;
        return true;
    }
    QString ErrorText() const override { return QStringLiteral("Error Set Format"); }
    LOG& log;
};

struct MOVIE_SCOPE {
    explicit MOVIE_SCOPE(MOVIE_WRITER_FACTORY factory) : saved(set_movie_writer_factory(std::move(factory))) {}
    ~MOVIE_SCOPE() { set_movie_writer_factory(saved); }
    MOVIE_WRITER_FACTORY saved;
};
} // namespace

TEST(PictureExport, MovieFramesGoToOneWriterUntilTheRecordCloses)
{
    const QString folder = fresh_folder("export_movie");
    KPTR<FBUF> picture = rendered_picture(8, 4);
    picture->SetPixel(0, 0, 0x80404040);
    FAKE_MOVIE::LOG log;
    MOVIE_SCOPE movies([&log] { return std::make_unique<FAKE_MOVIE>(log); });
    {
        PICTURE_IMPORT exporter;
        EXPECT_EQ(exporter.export_picture_file(folder + "/clip.AVI", *picture, 32, true, true, 0), 1);
        EXPECT_EQ(exporter.export_picture_file(folder + "/clip.avi", *picture, 32, true, true, 1), 1);
        // A later frame under another name still goes into the movie.
        EXPECT_EQ(exporter.export_picture_file(folder + "/frame.tga", *picture, 32, true, true, 2), 1);
        EXPECT_FALSE(QFileInfo::exists(folder + "/frame.tga"));
        EXPECT_TRUE(exporter.HasMovie());
        EXPECT_FALSE(log.closed);
    }
    EXPECT_TRUE(log.closed);
    EXPECT_EQ(log.path, folder + "/clip.AVI");
    EXPECT_TRUE(log.dv);
    EXPECT_EQ(log.frames, (std::vector<int>{0, 1, 2}));
    // Frames are the picture over black, opaque; the caller's picture is as it was.
    EXPECT_EQ(log.first_pixels.front(), 0xFF404040u);
    EXPECT_EQ(picture->GetPixel(0, 0), 0x80404040u);

    // A writer whose stream cannot start, and no writer at all.
    log = FAKE_MOVIE::LOG();
    log.fail_setup = true;
    PICTURE_IMPORT failing;
    EXPECT_EQ(failing.export_picture_file(folder + "/bad.avi", *picture, 24, false, true), 0);
    EXPECT_EQ(failing.ErrorText(), QString("Error Set Format"));
    EXPECT_FALSE(failing.HasMovie());
    MOVIE_SCOPE none{MOVIE_WRITER_FACTORY()};
    PICTURE_IMPORT without;
    EXPECT_EQ(without.export_picture_file(folder + "/none.avi", *picture, 24, false, true), 0);
    EXPECT_FALSE(without.ErrorText().isEmpty());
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
