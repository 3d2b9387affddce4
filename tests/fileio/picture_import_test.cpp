// Picture import: the type of a name, measuring and refusing pictures, reading them into
// premultiplied frame buffers, fitting them to a raster, textures, and the reports.
#include "fileio/picture_import.h"

#include "fileio/targa.h"
#include "fileio/vii_codec.h"
#include "fileio_test_support.h"
#include "platform/byte_file.h"
#include "pixels/dib.h"
#include "pixels/fbuf.h"
#include "pixels/warper.h"
#include "shell/divud_doc.h"
#include "pixels/video_raster.h"

#include <gtest/gtest.h>

namespace
{
using ftest::fresh_folder;
using ftest::make_picture;

// The current raster for one test; the world goes back to nothing afterwards.
struct RASTER_SCOPE {
    explicit RASTER_SCOPE(const VIDEO_RASTER& raster) { set_current_raster(raster, 0); }
    // Runs on every way out of a test, a failed ASSERT included, so the raster set here does not
    // reach the tests that follow.
    ~RASTER_SCOPE() { reset_video_world(); }
};

// Copies the hooks in force and puts them back at the end of the test. Declare it before
// installing hooks of one's own: what it saves is whatever is installed when it is constructed.
struct HOOKS_SCOPE {
    HOOKS_SCOPE() : saved(picture_import_hooks()) {}
    ~HOOKS_SCOPE() { set_picture_import_hooks(saved); }
    PICTURE_IMPORT_HOOKS saved;
};

// With 32 bits the frame's alpha goes into the file; with 24 it is dropped, and the picture reads
// back opaque. The frames passed in are straight, not premultiplied, since premultiplying is left
// to the import.
void write_targa_file(const QString& path, const FBUF& frame, int bits, bool rle)
{
    DISK_FILE disk;
    disk.Open(path, DISK_FILE::WriteOnly | DISK_FILE::Create);
    write_targa(disk, frame, bits, rle, 0, 0);
}

// A failed ASSERT leaves this helper but not the test that called it, and it compiles here because
// the function returns void.
void write_vii_file(const QString& path, const FBUF& frame)
{
    DISK_FILE disk;
    disk.Open(path, DISK_FILE::WriteOnly | DISK_FILE::Create);
    VII_CODEC codec;
    ASSERT_EQ(codec.WritePicture(disk, frame), 1);
}

// A 24-bit BMP file of the picture's colours (rows bottom-up, padded to four bytes).
QByteArray bmp24(const FBUF& frame)
{
    // Rounds the row up to a multiple of four: 11 pixels take 33 bytes, (33 + 3) & ~3 = 36, so
    // three bytes of padding follow. A width divisible by four would need none and would not
    // exercise the padding.
    const int stride = (frame.Width() * 3 + 3) & ~3;
    // Copies the number's bytes as they lie in memory, which gives the file's low-byte-first order
    // on a little-endian machine.
    const auto le32 = [](uint32_t v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
    // Pixels begin at 54: a file header of 14 bytes and an info header of 40. For 11 x 6 the whole
    // file is 54 + 36 * 6 = 270 bytes.
    QByteArray bytes = "BM" + le32(uint32_t(54 + stride * frame.Height())) + le32(0) + le32(54);
    // The hex digits are two 16-bit fields, low byte first: one plane and 24 bits a pixel. The
    // height is positive, which in a BMP means that the bottom row comes first.
    bytes += le32(40) + le32(uint32_t(frame.Width())) + le32(uint32_t(frame.Height())) + QByteArray::fromHex("01001800");
    bytes += le32(0) + le32(uint32_t(stride * frame.Height())) + le32(0) + le32(0) + le32(0) + le32(0);
    for (int y = frame.Height() - 1; y >= 0; --y) {
        QByteArray row;
        for (int x = 0; x < frame.Width(); ++x) {
            // The pixel holds blue in its lowest byte, then green, then red, which is also the
            // order in the file; the alpha in the top byte is left out.
            const uint32_t p = frame.GetPixel(x, y);
            row.append(char(p)).append(char(p >> 8)).append(char(p >> 16));
        }
        bytes += row + QByteArray(stride - row.size(), '\0');
    }
    return bytes;
}

// A header with no pixels behind it, enough for the tests that measure. Numbers are split low byte
// first: a width of 3812 (0x0EE4) is stored as E4, 0E.
QByteArray vii_header(int type, int width, int height)
{
    QByteArray header(VII_CODEC::header_size, '\0');
    header[0] = char(0xEF), header[1] = char(0xBD);
    header[2] = char(type & 255), header[3] = char(type >> 8);
    header[8] = char(width & 255), header[9] = char(width >> 8);
    header[10] = char(height & 255), header[11] = char(height >> 8);
    return header;
}
} // namespace

// None of the named files is created: the type has to come from the name, the direction, the bits,
// the compression and whether the imaging library is there.
TEST(PictureType, DecidedByTheExtensionAlone)
{
    ftest::DOCUMENT_WORLD world(fresh_folder("picture_type"));
    HOOKS_SCOPE scope;
    struct CASE {
        const char* name;
        bool kit;
        int export_mode;
        int bits;
        bool compress;
        int type;
    };
    // The same name can give different types. A .tga is read by the program's own reader even with
    // the library present, and written by the program at 32 bits compressed, but goes to PIC_KIT
    // at 32 bits uncompressed. PIC_KIT does not imply that the library is available: name.xyz gets
    // it with the hook answering false. Rows that read (export_mode 0) leave bits and compress at
    // zero.
    const CASE cases[] = {
        {"PHOTO.JPG", false, 0, 0, false, PIC_JPEG},
        {"photo.jpg", false, 0, 0, false, PIC_JPEG},
        {"photo.jpg", true, 0, 0, false, PIC_KIT},
        {"photo.jpg", false, 1, 24, false, PIC_KIT},
        {"name", false, 0, 0, false, PIC_NONE},
        {"/folder.d/name", false, 0, 0, false, PIC_NONE},
        {"name.xyz", false, 0, 0, false, PIC_KIT},
        {"a.QVX", false, 0, 0, false, PIC_NATIVE},
        {"a.kvo", false, 0, 0, false, PIC_NATIVE},
        {"a.txt", false, 0, 0, false, PIC_TEXT},
        {"a.exe", false, 0, 0, false, PIC_NONE},
        {"a.sty", false, 0, 0, false, PIC_NONE},
        {"a.atx", false, 0, 0, false, PIC_NONE},
        {"a.vii", true, 0, 0, false, PIC_VII},
        {"a.tga", true, 0, 0, false, PIC_TARGA},
        {"a.tga", true, 1, 32, true, PIC_TARGA},
        {"a.tga", true, 1, 32, false, PIC_KIT},
        // BMP files go one road, the program's own, whether the library is there or not.
        {"a.bmp", true, 0, 0, false, PIC_BMP},
        {"a.bmp", true, 1, 24, false, PIC_BMP},
        {"a.bmp", false, 1, 8, false, PIC_BMP},
        {"a.tif", true, 0, 0, false, PIC_TIFF},
        {"a.tif", true, 1, 24, false, PIC_KIT},
        {"a.pct", false, 1, 24, false, PIC_KIT},
        {"a.pict", false, 1, 32, false, PIC_PICT},
        {"a.20k", false, 0, 0, false, PIC_KSERIES},
        {"a.20k", false, 1, 24, false, PIC_KIT},
        {"a.tv", false, 0, 0, false, PIC_IMAG},
        {"a.fw", false, 1, 24, false, PIC_FW_STILL},
        {"a.g", false, 0, 0, false, PIC_GENIE},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        PICTURE_IMPORT_HOOKS hooks;
        // Holds a reference to this row, so it must not be called once the row is gone; the next
        // pass replaces it, and the scope restores the earlier hooks after the loop.
        hooks.imaging_kit_available = [&c] { return c.kit; };
        set_picture_import_hooks(hooks);
        EXPECT_EQ(picture_type_of_file(c.name, c.export_mode, c.bits, c.compress), c.type);
    }
    EXPECT_TRUE(is_excluded_extension("x.cpp"));
    // A name without an extension counts as excluded, in line with the PIC_NONE that the table
    // expects for such names.
    EXPECT_TRUE(is_excluded_extension("noextension"));
    EXPECT_FALSE(is_excluded_extension("x.tga"));
}

// Every expected frame is derived from one straight picture, so a mismatch points to the reading
// and not to a difference in the sources.
TEST(PictureImport, ReadsPicturesIntoPremultipliedFrameBuffers)
{
    const QString folder = fresh_folder("picture_read");
    KPTR<FBUF> straight(make_picture(11, 6, 2));
    // Premultiply and SetAlpha change a frame in place, so each variant starts from its own copy
    // and the straight picture stays as it is for the files written below.
    KPTR<FBUF> premultiplied(new FBUF(*straight));
    premultiplied->Premultiply();
    KPTR<FBUF> opaque(new FBUF(*straight));
    opaque->SetAlpha(255);
    // The colours remain under an alpha of zero. Premultiplying by that alpha would turn the whole
    // picture black, which is why the import is expected to make it opaque instead.
    KPTR<FBUF> keyless(new FBUF(*straight));
    keyless->SetAlpha(0);
    // Differs from the keyless frame in that its colours are zero too. Making this one opaque
    // would turn an empty picture into solid black.
    KPTR<FBUF> blank(new FBUF(11, 6));
    blank->Fill(0);

    write_targa_file(folder + "/alpha.tga", *straight, 32, true);
    write_targa_file(folder + "/rgb.tga", *straight, 24, false);
    write_targa_file(folder + "/keyless.tga", *keyless, 32, false);
    write_targa_file(folder + "/blank.tga", *blank, 32, true);
    write_vii_file(folder + "/alpha.vii", *straight);
    ftest::write_bytes(folder + "/rgb.bmp", bmp24(*opaque));
    Dib(opaque->Header()).Save(folder + "/fields.bmp");

    struct CASE {
        const char* file;
        int type;
        bool has_alpha;
        const FBUF* expected;
    };
    const CASE cases[] = {
        {"alpha.tga", PIC_TARGA, true, premultiplied.get()},
        {"rgb.tga", PIC_TARGA, false, opaque.get()},
        {"keyless.tga", PIC_TARGA, true, opaque.get()},   // a key of nothing but zeros is no key
        {"blank.tga", PIC_TARGA, true, blank.get()},       // an empty picture stays empty
        {"alpha.vii", PIC_VII, true, premultiplied.get()},
        {"rgb.bmp", PIC_BMP, false, opaque.get()},
        {"fields.bmp", PIC_BMP, true, opaque.get()},   // 32 bits by bit fields, as frame buffers save
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.file);
        PICTURE_IMPORT record(true, folder + "/" + c.file);
        ASSERT_EQ(record.Type(), c.type) << record.ErrorText().toStdString();
        EXPECT_EQ(record.Width(), 11);
        EXPECT_EQ(record.Height(), 6);
        // Tells whether the file carries an alpha, not whether that alpha was used: keyless.tga
        // answers true although its picture comes out opaque.
        EXPECT_EQ(record.HasAlpha(), c.has_alpha);
        // The constructor measures the file and closes it again unless asked to keep it open;
        // ReadImage then works from a closed record.
        EXPECT_FALSE(record.IsOpen());
        KPTR<FBUF> picture(record.ReadImage());
        ASSERT_TRUE(picture) << record.ErrorText().toStdString();
        EXPECT_EQ(ftest::differing_pixels(*picture, *c.expected), 0);
    }
}

TEST(PictureImport, MeasuringRefusesWhatCannotBeUsed)
{
    // Two rows depend on this raster: the scrolling VII file, 9000 lines in its header, and the
    // text file are both measured at its height of 486.
    RASTER_SCOPE raster(VIDEO_RASTER(720, 486, aspect_4x3));
    const QString folder = fresh_folder("picture_measure");
    struct CASE {
        const char* file;
        QByteArray bytes;
        bool native_only;
        int type;
        int width, height;
        const char* error;
    };
    // Sides of 3000 are accepted and 3001 refused. VII files meet two limits: 3812 columns pass
    // the codec but fail the general size rule, while 3813 are stopped by the codec itself, hence
    // the different messages. Targa files refused for their size still report the size they
    // measured. A width of 0 in a row means that the size is not checked.
    const CASE cases[] = {
        {"max.tga", ftest::targa_header_bytes(2, 3000, 3000, 32, 0), false, PIC_TARGA, 3000, 3000, ""},
        {"wide.tga", ftest::targa_header_bytes(2, 3001, 20, 32, 0), false, PIC_NONE, 3001, 20, "Invalid size or resolution"},
        {"tall.tga", ftest::targa_header_bytes(2, 20, 3001, 32, 0), false, PIC_NONE, 20, 3001, "Invalid size or resolution"},
        {"thin.tga", ftest::targa_header_bytes(2, 1, 20, 32, 0), false, PIC_NONE, 1, 20, "Invalid size or resolution"},
        {"only.tga", ftest::targa_header_bytes(2, 20, 20, 32, 0), true, PIC_NONE, 0, 0, "Can only open native graphics and text files"},
        {"mapped.tga", ftest::targa_header_bytes(2, 20, 20, 32, 0).replace(2, 1, "\x01"), false, PIC_NONE, 0, 0,
         "Can not import targa file type 1."},
        // The reader takes what the writer writes: 3,812 columns, a 1080i frame among them.
        {"hd.vii", vii_header(200, 1920, 10), false, PIC_VII, 1920, 10, ""},
        {"widest.vii", vii_header(200, 3812, 10), false, PIC_NONE, 0, 0, "Invalid size or resolution"},
        {"wide.vii", vii_header(200, 3813, 10), false, PIC_NONE, 0, 0, "Excessive number of pixels in VII file"},
        {"scroll.vii", vii_header(201, 100, 9000), false, PIC_VII, 100, 486, ""},
        {"odd.vii", vii_header(300, 100, 10), false, PIC_NONE, 0, 0, "Currently support only 32 bit Picture VII files"},
        {"bad.vii", QByteArray(60, 'x'), false, PIC_NONE, 0, 0, "Invalid VII file"},
        {"notes.txt", QByteArray("just text"), false, PIC_TEXT, 760, 486, ""},
        {"notes2.txt", QByteArray("just text"), true, PIC_NONE, 0, 0, "Can only open native graphics and text files"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.file);
        ftest::write_bytes(folder + "/" + c.file, c.bytes);
        PICTURE_IMPORT record(false, folder + "/" + c.file, 0, false, c.native_only);
        EXPECT_EQ(record.Type(), c.type);
        // Compared for accepted files as well, which must leave the error text empty.
        EXPECT_EQ(record.ErrorText(), QString::fromUtf8(c.error));
        if (c.width) {
            EXPECT_EQ(record.Width(), c.width);
            EXPECT_EQ(record.Height(), c.height);
        }
    }
    // A file that cannot be opened leaves a cause from the file system, apart from the refusals
    // above that concern the contents. A record made without a name just has no type.
    PICTURE_IMPORT missing(false, folder + "/nothing.tga");
    EXPECT_EQ(missing.Type(), PIC_NONE);
    EXPECT_NE(missing.FileErrorCause(), 0);
    PICTURE_IMPORT unnamed;
    EXPECT_EQ(unnamed.Type(), PIC_NONE);
}

TEST(PictureImport, NativeGraphicsMeasureTheirStoredRaster)
{
    ftest::LANGUAGE_SCOPE language;
    ftest::DOCUMENT_WORLD world(fresh_folder("picture_native"));
    DIVUD_DOC* graphic = world.Open(kind_graphic);
    // Must come before the save: the record below is measured from the raster stored in the file,
    // not from the open document.
    graphic->SetRaster(VIDEO_RASTER(1280, 720, aspect_16x9), 0);
    const QString path = world.Folder(kind_graphic) + "/title.qvx";
    ASSERT_EQ(graphic->SaveNative(path, true, false), 1) << current_message_text().toStdString();
    PICTURE_IMPORT record(false, path);
    ASSERT_EQ(record.Type(), PIC_NATIVE) << record.ErrorText().toStdString();
    EXPECT_EQ(record.Width(), 1280);
    EXPECT_EQ(record.Height(), 720);
    EXPECT_TRUE(record.SourceRaster().Matches(VIDEO_RASTER(1280, 720, aspect_16x9)));
    EXPECT_TRUE(record.HasAlpha());
    // Native graphics are rendered, not decoded; without the renderer there is no picture.
    EXPECT_EQ(record.ReadImage(), nullptr);
}

TEST(PictureImport, DamagedPixelsFailTheImportWithAReport)
{
    const QString folder = fresh_folder("picture_damaged");
    KPTR<FBUF> picture(make_picture(40, 10, 6));
    write_targa_file(folder + "/cut.tga", *picture, 32, true);
    const QByteArray whole = ftest::read_bytes(folder + "/cut.tga");
    // Takes nine bytes off the end and leaves the header whole, so the constructor still accepts
    // the file and the failure appears in ReadImage.
    ftest::write_bytes(folder + "/cut.tga", whole.left(whole.size() - 9));
    PICTURE_IMPORT record(false, folder + "/cut.tga");
    ASSERT_EQ(record.Type(), PIC_TARGA);
    EXPECT_EQ(record.ReadImage(), nullptr);
    // Has to exist before ReportError, so that the message box is collected here. With no document
    // given, the report goes to a box; the last test of the file covers the road through a
    // document.
    ftest::REPORT_CAPTURE reports;
    record.ReportError(nullptr, false);
    ASSERT_EQ(reports.boxes.size(), 1);
    EXPECT_EQ(reports.boxes[0], "Could not open file '" + folder +
                                    "/cut.tga'.\nThe targa file is damaged: it ends before its pixels do.");
}

TEST(PictureImport, FittingToARaster)
{
    // The doubled size below needs the warper, so it is installed before any picture is fitted.
    install_image_warper();
    RASTER_SCOPE raster(VIDEO_RASTER(720, 486, aspect_4x3));
    const QString folder = fresh_folder("picture_fit");
    KPTR<FBUF> picture(make_picture(64, 48, 1));
    write_vii_file(folder + "/own.vii", *picture);
    PICTURE_IMPORT record(false, folder + "/own.vii");
    ASSERT_EQ(record.Type(), PIC_VII);
    const PICTURE_CONVERSION settings;
    KPTR<FBUF> same(record.GetBitmap(VIDEO_RASTER(64, 48, aspect_4x3), settings));
    ASSERT_TRUE(same);
    EXPECT_EQ(same->Width(), 64);   // made for this raster: as read
    // Uses the same record again: one fit does not use the picture up, and the second starts from
    // the file's 64 x 48, not from an earlier result.
    KPTR<FBUF> doubled(record.GetBitmap(VIDEO_RASTER(128, 96, aspect_4x3), settings));
    ASSERT_TRUE(doubled);
    EXPECT_EQ(doubled->Width(), 128);
    EXPECT_EQ(doubled->Height(), 96);
}

TEST(PictureImport, LargePicturesShrinkWhileHighResolutionIsOff)
{
    install_image_warper();
    RASTER_SCOPE raster(VIDEO_RASTER(100, 80, aspect_4x3));
    const QString folder = fresh_folder("picture_limit");
    KPTR<FBUF> picture(make_picture(300, 100, 1));
    write_targa_file(folder + "/big.tga", *picture, 32, false);
    // A setting for the whole program. The record is both constructed and read while it is off, so
    // the test does not say which of the two steps looks at it.
    set_hires_recording_allowed(false);
    PICTURE_IMPORT reduced(true, folder + "/big.tga");
    KPTR<FBUF> small(reduced.ReadImage());
    // Switched back before the ASSERT below, which could leave the test early and let later tests
    // run with reduced pictures.
    set_hires_recording_allowed(true);
    ASSERT_TRUE(small);
    // Limits 138 x 104 (1.3 times the raster): the factor 0.46 of the width decides.
    EXPECT_EQ(small->Width(), 138);
    // The height of 100 would fit under 104 by itself, but both sides take the smaller factor to
    // keep the proportions: 300 * 0.46 = 138 and 100 * 0.46 = 46.
    EXPECT_EQ(small->Height(), 46);
    PICTURE_IMPORT full(true, folder + "/big.tga");
    KPTR<FBUF> whole(full.ReadImage());
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->Width(), 300);
}

TEST(PictureImport, TexturesThatReferToThemselvesAreStopped)
{
    HOOKS_SCOPE scope;
    ftest::REPORT_CAPTURE reports;
    RASTER_SCOPE raster(VIDEO_RASTER(64, 48, aspect_4x3));
    const QString folder = fresh_folder("picture_texture");
    KPTR<FBUF> picture(make_picture(64, 48, 1));
    write_vii_file(folder + "/loop.vii", *picture);
    const VIDEO_RASTER target(64, 48, aspect_4x3);
    // Making the texture's glyph reads the same picture again: a loop.
    PICTURE_IMPORT_HOOKS hooks;
    // Called from within the outer LoadPicture. The inner record is a different object for the
    // same file, so the loop has to be recognised by more than the record's identity. The
    // exception passes through this hook on its way to the outer caller.
    hooks.make_texture_glyph = [&](KOBJ*, const VIDEO_RASTER&) -> KOBJ* {
        PICTURE_IMPORT inner(false, folder + "/loop.vii");
        return inner.LoadPicture(target, PICTURE_CONVERSION());
    };
    set_picture_import_hooks(hooks);
    PICTURE_IMPORT outer(false, folder + "/loop.vii");
    EXPECT_THROW(outer.LoadPicture(target, PICTURE_CONVERSION()), GLYPH_EXCEPTION);
    // One box, although two loads were under way when the loop was found: the outer load does not
    // report it again.
    ASSERT_EQ(reports.boxes.size(), 1);
    EXPECT_EQ(reports.boxes[0], "Texture " + folder + "/loop.vii is referenced recursively");

    // The next load starts clean.
    set_picture_import_hooks(PICTURE_IMPORT_HOOKS());
    // Loads through the record that has just thrown, so the mark of a load in progress must be
    // cleared on the way out by an exception too; otherwise this would count as another loop.
    KPTR<KOBJ> texture(outer.LoadPicture(target, PICTURE_CONVERSION()));
    EXPECT_TRUE(texture);
}

TEST(PictureImport, AKeptOpenRecordServesTheSameFile)
{
    const QString folder = fresh_folder("picture_current");
    KPTR<FBUF> picture(make_picture(8, 8, 1));
    write_targa_file(folder + "/kept.tga", *picture, 32, false);
    {
        // The fourth argument keeps the file open and lets the lookup find this record by its
        // path. The inner block ends the record's life before the last check, which expects that
        // its destruction takes it out of the lookup.
        PICTURE_IMPORT kept(false, folder + "/kept.tga", 0, true);
        EXPECT_TRUE(kept.IsOpen());
        // The lookup ignores the case of the name and returns this very record, not another one
        // for the same file.
        EXPECT_EQ(find_current_picture_import(folder + "/KEPT.tga"), &kept);
        EXPECT_EQ(find_current_picture_import(folder + "/other.tga"), nullptr);
    }
    EXPECT_EQ(find_current_picture_import(folder + "/kept.tga"), nullptr);
}

TEST(PictureImport, AFailedLoadIsReportedAsALoadAndAFailedExportAsASave)
{
    // The document's report learns which of the two failed: its text and its handling
    // (a save that found too many objects says so) depend on it.
    struct RECORDING_DOC : DIVUD_DOC {
        std::vector<bool> saving;
        QStringList messages;
        void ReportSaveLoadException(const QString&, const std::exception*, bool is_saving,
                                     const QString& default_message) override
        {
            // Both lists grow together, so entry n of each belongs to the same report. The
            // override stands in for the document's own handling and records the default message
            // as it is handed over.
            saving.push_back(is_saving);
            messages.append(default_message);
        }
    };
    const QString folder = fresh_folder("picture_report");
    RECORDING_DOC document;
    PICTURE_IMPORT missing(true, folder + "/missing.tga");
    ASSERT_NE(missing.FileErrorCause(), 0);
    missing.ReportError(&document, false);
    PICTURE_IMPORT exporter;
    KPTR<FBUF> picture(make_picture(4, 4, 1));
    // The folder does not exist, so the file cannot be created: the export returns 0 and keeps the
    // cause for the report.
    ASSERT_EQ(exporter.export_picture_file(folder + "/no/such/folder/x.tga", *picture, 32, false, false), 0);
    ASSERT_NE(exporter.FileErrorCause(), 0);
    exporter.ReportError(&document, true);
    // The order follows the two ReportError calls, the load first and then the save; the flag
    // given to ReportError also selects the default message.
    EXPECT_EQ(document.saving, (std::vector<bool>{false, true}));
    EXPECT_EQ(document.messages, (QStringList{"Failed to open document.", "Failed to save document."}));
}
