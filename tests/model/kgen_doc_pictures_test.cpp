// The pictures a title document makes of itself: regions of the plane tiled from screens,
// the whole screen at another raster, the native file's thumbnail, page pictures and
// embedded roll picture, and rolls saved as Targa and vii pictures, read back by
// ImageMagick and by a reader of the saved graphic written from the file's description.
#include "render_test_support.h"

#include "fileio/picture_import.h"
#include "fileio/targa.h"
#include "fileio/vii_codec.h"
#include "core/world_coords.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/look.h"
#include "model/root.h"
#include "model/shape.h"
#include "platform/byte_file.h"
#include "pixels/fbuf.h"
#include "render/font.h"
#include "pixels/pixarr.h"
#include "render/texture.h"
#include "support/tool_locale.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>

namespace
{
// A program's standard output; the exit code is -1 when it did not run or finish (the
// wait only guards against a hang).
QByteArray run_tool(const QString& program, const QStringList& arguments, int* exit_code)
{
    QProcess process;
    pin_tool_locale(process);
    process.start(program, arguments);
    const bool finished = process.waitForFinished(120000);
    *exit_code = finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAllStandardOutput();
}

// The pictures' pixels as straight R, G, B, A bytes from the top, stacked and cut to
// rows.
QByteArray straight_rgba(const std::vector<KPTR<FBUF>>& pages, int rows)
{
    QByteArray out;
    for (const KPTR<FBUF>& page : pages) {
        FBUF straight(*page);
        straight.Unpremultiply();
        for (int y = 0; y < straight.Height() && rows > 0; ++y, --rows)
            for (int x = 0; x < straight.Width(); ++x) {
                const uint32_t p = straight.GetPixel(x, y);
                out.append(char(p >> 16)).append(char(p >> 8)).append(char(p)).append(char(p >> 24));
            }
    }
    return out;
}

// Reads the frame record of a saved graphic as the editor plug-ins do: the header's
// picture offsets, the record's size, its 18-byte Targa header and the pixels behind it,
// given back as "width height" and R, G, B, A bytes.
const char* frame_record_reader = R"PY(
import struct, sys
data = open(sys.argv[1], 'rb').read()
assert data[0:4] == b'kavo', 'magic'
version, = struct.unpack_from('<H', data, 4)
name_length, = struct.unpack_from('<H', data, 8)
assert name_length == 8 and data[10:18] == b'KGEN_DOC', 'class'
def skip_text(at):
    length = data[at]; at += 1
    if length == 255:
        length, = struct.unpack_from('<H', data, at); at += 2
        if length == 0xFFFE:
            at = skip_text(at)
            return at
        if length == 0xFFFF:
            length, = struct.unpack_from('<I', data, at); at += 4
    return at + length
def skip_wide(at):
    # After the 0xFFFE mark the length escapes again and counts UTF-16 units.
    length = data[at]; at += 1
    if length == 255:
        length, = struct.unpack_from('<H', data, at); at += 2
        if length == 0xFFFF:
            length, = struct.unpack_from('<I', data, at); at += 4
    return at + 2 * length
def skip_archive_text(at):
    if data[at] == 255 and struct.unpack_from('<H', data, at + 1)[0] == 0xFFFE:
        return skip_wide(at + 3)
    return skip_text(at)
at = skip_archive_text(18)
at += 7 * 4
at = skip_archive_text(at)
count = 1
if version >= 2:
    count, = struct.unpack_from('<I', data, at); at += 4
offsets = struct.unpack_from('<%dI' % (count + 1), data, at)
assert count > 2 and offsets[count - 1] == 0 and offsets[count] != 0, 'no frame record'
record = offsets[count]
size, = struct.unpack_from('<I', data, record)
x_origin, y_origin, width, height = struct.unpack_from('<4H', data, record + 4 + 8)
pixels = data[record + 22: record + 4 + size]
assert len(pixels) == size - 18 == width * height * 4, 'size'
sys.stdout.buffer.write(b'%d %d\n' % (width, height))
out = bytearray(len(pixels))
out[0::4] = pixels[2::4]; out[1::4] = pixels[1::4]; out[2::4] = pixels[0::4]; out[3::4] = pixels[3::4]
sys.stdout.buffer.write(bytes(out))
)PY";

constexpr const char* convert_tool = "/usr/bin/convert";
constexpr const char* identify_tool = "/usr/bin/identify";
constexpr const char* python_tool = "/usr/bin/python3";
} // namespace

class KgenDocPicturesTest : public RenderTest {
protected:
    // Three shapes: red in the middle of the screen, green in the screen to its left
    // (a quarter of a screen from its right edge), blue in the screen below.
    void AddMarks()
    {
        red = Look("look (face (rgb 100 0 0))");
        green = Look("look (face (rgb 0 100 0))");
        blue = Look("look (face (rgb 0 0 100))");
        // 640 x 480 world units on 720 x 486 pixels: pixel x = (wx + 320) x 1.125.
        AddShape(false, DRECT(-170, 10, -150, -10), red.get(), "red");      // pixels 168..191
        AddShape(false, DRECT(-490, 10, -470, -10), green.get(), "green");  // pixels -192..-169
        AddShape(false, DRECT(-10, -470, 10, -490), blue.get(), "blue");    // a screen down
    }
    KPTR<LOOK> red, green, blue;
};

TEST_F(KgenDocPicturesTest, ARegionBeyondTheScreenIsTiledFromScreensOfLayersOnly)
{
    AddMarks();
    background.background = Colour("rgb 50 50 50");
    const VIDEO_RASTER raster(720, 486, 4.0 / 3.0);
    // The background shows where the whole picture has nothing else.
    QString error;
    KPTR<FBUF> whole(document->RenderToFrameBuffer(raster, error, 4));
    ASSERT_TRUE(whole);
    const uint32_t grey = whole->GetPixel(101, 201);
    ASSERT_NE(grey, 0u);
    const struct {
        const char* name;
        INT_RECT target;
        std::vector<std::pair<IPOINT, uint32_t>> pixels;   // in the result
    } cases[] = {
        {"twice as tall: the screen and the one below",
         INT_RECT(0, 0, 720, 972),
         {{IPOINT(180, 243), RGBA::Red.Word()}, {IPOINT(360, 486 + 243), RGBA::Blue.Word()}, {IPOINT(5, 5), 0u}}},
        {"left -W: the screen to the left, whole",
         INT_RECT(-720, 0, 0, 486),
         {{IPOINT(720 - 180, 243), RGBA::Green.Word()}, {IPOINT(180, 243), 0u}}},
        {"left -W/2: the right half of the screen to the left, then the left half of the screen",
         INT_RECT(-360, 0, 360, 486),
         {{IPOINT(360 - 180, 243), RGBA::Green.Word()}, {IPOINT(360 + 180, 243), RGBA::Red.Word()}}},
        {"inside the screen: a part of the whole picture, background and all",
         INT_RECT(100, 200, 300, 300),
         {{IPOINT(80, 43), RGBA::Red.Word()}, {IPOINT(1, 1), grey}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KPTR<FBUF> region(document->RenderRegion(raster, c.target, error, 4));
        ASSERT_TRUE(region) << error.toStdString();
        EXPECT_EQ(region->Width(), c.target.Width());
        EXPECT_EQ(region->Height(), c.target.Height());
        for (const auto& [at, pixel] : c.pixels)
            EXPECT_EQ(region->GetPixel(at.x, at.y), pixel) << at.x << "," << at.y;
    }
}

TEST_F(KgenDocPicturesTest, AnotherRasterIsRenderedFromACopyAndTheGraphicKeepsItsOwn)
{
    AddMarks();
    const VIDEO_RASTER before = document->GetRaster();
    const int layers = document->GetLayerCount();
    QString error;
    KPTR<FBUF> half(document->RenderToFrameBuffer(VIDEO_RASTER(360, 243, 4.0 / 3.0), error, 4));
    ASSERT_TRUE(half) << error.toStdString();
    EXPECT_EQ(half->Width(), 360);
    EXPECT_EQ(half->Height(), 243);
    EXPECT_EQ(half->GetPixel(90, 121), RGBA::Red.Word());
    EXPECT_TRUE(document->GetRaster().Matches(before));
    EXPECT_EQ(document->GetLayerCount(), layers);

    KPTR<FBUF> own(document->RenderToFrameBuffer(before, error, 4));
    ASSERT_TRUE(own);
    EXPECT_EQ(own->GetPixel(180, 243), RGBA::Red.Word());
    EXPECT_FALSE(document->RenderToFrameBuffer(VIDEO_RASTER(), error, 4));
    EXPECT_EQ(error, "Couldn't create frame buffer");
}

TEST_F(KgenDocPicturesTest, TheThumbnailIsAFifthOfTheRasterAndPagesFollowTheScroll)
{
    AddMarks();
    KPTR<PIXARR> thumbnail(dynamic_cast<PIXARR*>(document->MakeThumbnail()));
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->Width(), 144);
    EXPECT_EQ(thumbnail->Height(), 97);
    KPTR<PIXARR> page(dynamic_cast<PIXARR*>(document->MakePagePicture(1)));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->Width(), 720);
    EXPECT_EQ(page->Height(), 486);
}

// A roll two and a half screens deep: the lowest text ends 1200 world units (2.5 x 480)
// below the screen's top.
class RollPicturesTest : public ProgramLinkRenderTest {
protected:
    void SetUp() override
    {
        ProgramLinkRenderTest::SetUp();
        white = Look("look (face (rgb 100 100 100))");
        FONT_VALUES values;
        values.typeface = QStringLiteral("DejaVu Sans");
        values.size = 60.0;
        KPTR<FONT> font(new FONT(values));
        FIELD_SETTINGS settings;
        settings.font = font.get();
        settings.wordwrap = 0;
        KPTR<FBOX> box(new FBOX(DRECT(-300, 220, 300, -1000)));
        field = new FIELD(box.get(), white.get(), nullptr, settings, 0, 1, 0, 0, nullptr, QString(), usage_none, 0.0,
                          0, QString());
        document->GetRoot()->AttachLastChild(field);
        field->SetText(QStringLiteral("Producer\nDirector\nWriter\nEditor\nMusic\nSound\nLights\nCamera\nGrip\n"
                                      "Catering\nDriver\nExtras\nThanks"),
                       false, false, false);
        field->LayoutIfNeeded();
        document->SetGraphicType(graphic_roll);
        PlaceBottom();
    }
    // Moves the text so that it ends just below 2.5 screens (the picture is 1215 rows).
    // Letters cover their drawn area once their glyphs are made: measured again then.
    void PlaceBottom()
    {
        const DRECT screen = render_world_box();
        low = screen.top - 2.5 * (screen.top - screen.bottom) - 0.0005;
        for (int pass = 0; pass < 2; ++pass) {
            for (int page = 0; page < 3; ++page)
                document->RenderPage(page, KGEN_RENDERER::mode_all, 4);
            const double bottom = document->GetScrollExtent().bottom;
            field->Translate(0.0, low - bottom, 0.0, 1);
            document->UpdateLayoutIfNeeded();
        }
    }
    // The graphic's Targa picture saved into a disk file at path; false when the save fails.
    bool SaveTga(const QString& path)
    {
        DISK_FILE file;
        file.Open(path, DISK_FILE::ReadWrite | DISK_FILE::Create);
        const bool saved = document->SaveTga(file, true);
        file.Close();
        return saved;
    }
    std::vector<KPTR<FBUF>> Pages(int count)
    {
        std::vector<KPTR<FBUF>> pages;
        for (int page = 0; page < count; ++page)
            pages.emplace_back(new FBUF(*document->RenderPage(page, KGEN_RENDERER::mode_all, 4)));
        return pages;
    }
    KPTR<LOOK> white;
    FIELD* field = nullptr;
    double low = 0.0;
    QTemporaryDir folder;
};

TEST_F(RollPicturesTest, TheTargaPictureIsThePagesStackedAndTheViiOpensWithAClearImage)
{
    ASSERT_NEAR(document->GetScrollExtent().bottom, low, 1e-6);
    EXPECT_EQ(document->CountPages(), 3);
    const QString targa = folder.filePath(QStringLiteral("roll.tga"));
    ASSERT_TRUE(SaveTga(targa));
    int code = 0;
    const QByteArray size = run_tool(identify_tool, {"-format", "%w %h", targa}, &code);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(size, "720 1215");
    const std::vector<KPTR<FBUF>> pages = Pages(3);
    const QByteArray read = run_tool(convert_tool, {targa, "rgba:-"}, &code);
    ASSERT_EQ(code, 0);
    const QByteArray expected = straight_rgba(pages, 1215);
    ASSERT_EQ(read.size(), expected.size());
    EXPECT_TRUE(read == expected);
    // Something of the text is on every page.
    for (const KPTR<FBUF>& page : pages)
        EXPECT_FALSE(page->IsTransparent());

    const QString vii = folder.filePath(QStringLiteral("roll.vii"));
    {
        DISK_FILE file;
        file.Open(vii, DISK_FILE::ReadWrite | DISK_FILE::Create);
        ASSERT_TRUE(document->SaveVii(file, true));
        file.Close();
    }
    DISK_FILE file;
    file.Open(vii, DISK_FILE::ReadOnly);
    VII_CODEC codec;
    uint8_t header[VII_CODEC::header_size];
    ASSERT_EQ(codec.ReadHeader(file, header), 1);
    EXPECT_EQ(codec.Type(), VII_CODEC::type_scroll);
    ASSERT_EQ(codec.Width(), 720);
    ASSERT_EQ(codec.Height(), 4 * 486);
    FBUF back(720, 4 * 486);
    ASSERT_EQ(codec.ReadPicture(file, back), 1);
    FBUF clear(720, 486);
    clear.CopyFrom(back);
    EXPECT_TRUE(clear.IsBlank());
    for (int page = 0; page < 3; ++page) {
        FBUF straight(*pages[size_t(page)]);
        straight.Unpremultiply();
        int differing = 0;
        for (int y = 0; y < 486; ++y)
            for (int x = 0; x < 720; ++x)
                differing += back.GetPixel(x, 486 * (page + 1) + y) != straight.GetPixel(x, y);
        EXPECT_EQ(differing, 0) << "page " << page;
    }

    // Saved by name, the roll goes out as the same vii, and a failed save leaves that file.
    const QString by_name = folder.filePath(QStringLiteral("by_name.vii"));
    ASSERT_EQ(document->SaveNative(by_name, true, false), 1);
    QFile written(vii), named(by_name);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly) && named.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll() == named.readAll());
    EXPECT_EQ(document->SaveNative(folder.filePath(QStringLiteral("no/such/folder/roll.vii")), true, false), 0);
}

TEST_F(RollPicturesTest, AMemoryFileTakesTheBytesOfADiskFileWhetherPagesAreDrawnInBandsOrBySteps)
{
    // A memory file's rows are filled as the bands of each page are drawn; a page drawn
    // another way (a ramp is drawn by the steps) is converted once it is drawn. Either way
    // the file holds what a disk file gets, row by row, and nothing of the room it was
    // given before shows through.
    const struct {
        const char* name;
        const char* look;   // of a panel at the top of the first page; null: none
    } cases[] = {
        {"the letters alone: every page in bands", nullptr},
        {"a translucent panel: merged in bands", "look (face (rgb 10 40 90 60))"},
        {"a ramp panel: the first page by the steps, the others in bands",
         "look (face (ramp @black @white @black @white))"},
    };
    const QString path = folder.filePath(QStringLiteral("memory_or_disk.tga"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KPTR<LOOK> look(c.look ? Look(QString::fromLatin1(c.look)) : nullptr);
        SHAPE* panel = look ? AddShape(false, DRECT(-250, 230, 250, 150), look.get(), QStringLiteral("Panel")) : nullptr;
        ASSERT_TRUE(SaveTga(path));
        QFile disk(path);
        ASSERT_TRUE(disk.open(QIODevice::ReadOnly));
        const QByteArray expected = disk.readAll();
        ASSERT_EQ(expected.size(), 18 + 720 * 1215 * 4);

        // Room that held other bytes, after three bytes of the file's own.
        MEMORY_FILE memory(1 << 16);
        const QByteArray earlier(int(expected.size()) + 64, char(0xA5));
        memory.Write(earlier.constData(), earlier.size());
        memory.SetLength(3);
        ASSERT_TRUE(document->SaveTga(memory, true));
        ASSERT_EQ(memory.Length(), 3 + expected.size());
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(memory.Data()), 3), earlier.left(3));
        const QByteArray saved(reinterpret_cast<const char*>(memory.Data()) + 3, expected.size());
        int64_t first_difference = -1;
        for (qsizetype i = 0; i < saved.size() && first_difference < 0; ++i)
            if (saved[i] != expected[i])
                first_difference = i;
        EXPECT_EQ(first_difference, -1) << "row " << (first_difference - 18) / (720 * 4);
        if (panel) {
            // The panel is in the picture.
            uint32_t word = 0;
            std::memcpy(&word, saved.constData() + 18 + (int64_t(20) * 720 + 360) * 4, 4);
            EXPECT_NE(word >> 24, 0u);
            panel->Detach();
        }
    }
}

TEST_F(RollPicturesTest, PagesDrawnSeveralAPassAreThePagesDrawnOneByOne)
{
    // A pass of the renderer walks the whole graphic, so the Targa save draws the pages a
    // stretch of them a pass, as one taller picture. At 720 x 486 the three pages are one
    // stretch; at 1440 x 1080 two of them, then the last alone. Into a memory file and
    // into a disk file, the picture is the pages as RenderPage draws them one by one, made
    // straight and stacked, byte for byte.
    const struct {
        VIDEO_RASTER raster;
        int rows;
    } rasters[] = {{VIDEO_RASTER(720, 486, aspect_4x3), 1215}, {VIDEO_RASTER(1440, 1080, aspect_4x3), 2700}};
    const QString path = folder.filePath(QStringLiteral("stretches.tga"));
    for (const auto& r : rasters) {
        SCOPED_TRACE(r.raster.Width());
        document->SetRaster(r.raster, 0);
        const int width = r.raster.Width();
        QByteArray expected;
        for (const KPTR<FBUF>& page : Pages(3)) {
            FBUF straight(*page);
            straight.Unpremultiply();
            for (int y = 0; y < straight.Height() && expected.size() < qsizetype(r.rows) * width * 4; ++y)
                expected.append(reinterpret_cast<const char*>(straight.Row(y)), width * 4);
        }
        ASSERT_EQ(expected.size(), qsizetype(r.rows) * width * 4);
        MEMORY_FILE memory(1 << 16);
        ASSERT_TRUE(document->SaveTga(memory, true));
        ASSERT_EQ(memory.Length(), 18 + expected.size());
        EXPECT_TRUE(QByteArray(reinterpret_cast<const char*>(memory.Data()) + 18, expected.size()) == expected)
            << "into memory";
        ASSERT_TRUE(SaveTga(path));
        QFile disk(path);
        ASSERT_TRUE(disk.open(QIODevice::ReadOnly));
        EXPECT_TRUE(disk.readAll().mid(18) == expected) << "into a disk file";
    }
}

TEST_F(RollPicturesTest, ASaveInStretchesKeepsTheGlyphsOfEveryPage)
{
    // At 1440 x 1080 the Targa save draws pages 0 and 1 in one pass and page 2 in the next.
    // A pass lets the glyphs of letters outside it and outside the view go; the second
    // pass let page 1's go, so every save built them again and a deep roll cost more a
    // screen than a shallow one. The save's passes keep them.
    document->SetRaster(VIDEO_RASTER(1440, 1080, aspect_4x3), 0);
    MEMORY_FILE memory(1 << 16);
    ASSERT_TRUE(document->SaveTga(memory, true));
    const DRECT screen = render_world_box();
    const double page = screen.top - screen.bottom;
    int on_page_1 = 0;
    for (LETTER* letter = field->GetFirstLetter(false); letter; letter = letter->GetNextLetter()) {
        const DRECT area = letter->Area();
        if (area.IsEmpty())
            continue;
        const double middle = (area.top + area.bottom) / 2.0;
        SCOPED_TRACE(middle);
        on_page_1 += middle < screen.top - page && middle > screen.top - 2.0 * page;
        EXPECT_NE(letter->GetGlyphDesc(), nullptr);
    }
    EXPECT_GT(on_page_1, 0);
}

TEST_F(RollPicturesTest, TheSavedGraphicEmbedsTheRollAsAFrameRecordWhateverTheFormatWord)
{
    GRAPHIC_SAVE_OPTIONS options;
    options.bitmap = 1;
    document->SetSaveOptions(options);
    const QString saved = folder.filePath(QStringLiteral("roll.kvo"));
    // A native save sets the world of the graphic's standard: the text is placed again in it.
    ASSERT_EQ(document->SaveNative(saved, true, false), 1);
    PlaceBottom();
    ASSERT_EQ(document->SaveNative(saved, true, false), 1);
    const QString reader = folder.filePath(QStringLiteral("frame_record.py"));
    {
        QFile script(reader);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(frame_record_reader);
    }
    int code = 0;
    const QByteArray record = run_tool(python_tool, {reader, saved}, &code);
    ASSERT_EQ(code, 0);
    const qsizetype line = record.indexOf('\n');
    ASSERT_GT(line, 0);
    EXPECT_EQ(record.left(line), "720 1215");

    const QString targa = folder.filePath(QStringLiteral("roll.tga"));
    ASSERT_TRUE(SaveTga(targa));
    const QByteArray converted = run_tool(convert_tool, {targa, "rgba:-"}, &code);
    ASSERT_EQ(code, 0);
    ASSERT_EQ(record.size() - line - 1, converted.size());
    EXPECT_TRUE(record.mid(line + 1) == converted);
}

TEST_F(KgenDocPicturesTest, ThePictureImportRendersAGraphicFileAtTheRasterAskedFor)
{
    AddMarks();
    QTemporaryDir folder;
    const QString saved = folder.filePath(QStringLiteral("marks.kvo"));
    ASSERT_EQ(document->SaveNative(saved, true, false), 1);
    PICTURE_IMPORT import(true, saved);
    ASSERT_EQ(import.Type(), PIC_NATIVE);
    PICTURE_CONVERSION settings;
    settings.quality = 4;
    KPTR<FBUF> half(import.GetBitmap(VIDEO_RASTER(360, 243, 4.0 / 3.0), settings));
    ASSERT_TRUE(half) << import.ErrorText().toStdString();
    EXPECT_EQ(half->Width(), 360);
    EXPECT_EQ(half->Height(), 243);
    EXPECT_EQ(half->GetPixel(90, 121), RGBA::Red.Word());
}
