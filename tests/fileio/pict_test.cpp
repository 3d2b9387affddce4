// PICT: the writer's layout (components, row counts of one and two bytes, PackBits runs),
// hand-made pictures for the reader (little-endian words, 16-bit pixels, comments and
// clips before the pixels, opcodes it does not take, two bands, damaged rows), and files
// of ImageMagick read here and ours read by ImageMagick.
#include "fileio/pict.h"

#include "fileio/picture_import.h"
#include "fileio_test_support.h"
#include "platform/byte_file.h"
#include "pixels/fbuf.h"

#include <QFileInfo>
#include <gtest/gtest.h>
#include <vector>

namespace
{
using ftest::fresh_folder;
using ftest::make_picture;
using ftest::read_bytes;

QByteArray pict_of(const FBUF& frame, int bits)
{
    MEMORY_FILE memory;
    EXPECT_TRUE(pict_write_image(memory, frame, bits));
    return QByteArray(reinterpret_cast<const char*>(memory.Data()), memory.Length());
}

bool read_into(const QByteArray& bytes, FBUF& frame)
{
    MEMORY_FILE memory;
    memory.Attach(bytes.constData(), bytes.size());
    return pict_read_image(memory, frame);
}

bool info_of(const QByteArray& bytes, PICT_INFO& info)
{
    MEMORY_FILE memory;
    memory.Attach(bytes.constData(), bytes.size());
    return pict_read_info(memory, info);
}

int be16(const QByteArray& bytes, qsizetype at)
{
    return uint8_t(bytes[at]) << 8 | uint8_t(bytes[at + 1]);
}

// A PICT made by hand, in big-endian words or (little) with every word turned around.
class PICT_BUILDER {
public:
    explicit PICT_BUILDER(bool little = false) : m_little(little) {}

    void Word(int v)
    {
        const char big[2] = {char(v >> 8), char(v)}, little[2] = {char(v), char(v >> 8)};
        m_bytes.append(m_little ? little : big, 2);
    }
    void Long(uint32_t v)
    {
        if (m_little) {
            Word(int(v & 0xFFFF));
            Word(int(v >> 16));
        } else {
            Word(int(v >> 16));
            Word(int(v & 0xFFFF));
        }
    }
    void Rect(int top, int left, int bottom, int right)
    {
        Word(top);
        Word(left);
        Word(bottom);
        Word(right);
    }
    void Bytes(const QByteArray& bytes) { m_bytes += bytes; }
    // Preamble, frame and the header up to the opcodes.
    void Header(int height, int width)
    {
        m_bytes = QByteArray(512, '\0');
        Word(0);
        Rect(0, 0, height, width);
        Word(0x0011);
        Word(0x02FF);
        Word(0x0C00);
        Word(0xFFFE);
        Word(0);
        Long(0x00480000);
        Long(0x00480000);
        Rect(0, 0, height, width);
        Word(0);
    }
    // A DirectBitsRect record; the rows follow as the caller writes them.
    void DirectBits(int row_bytes, int top, int height, int width, int pack_type, int pixel_size, int components)
    {
        Word(0x009A);
        Long(0xFF);
        Word(row_bytes | 0x8000);
        Rect(0, 0, height, width);
        Word(0);
        Word(pack_type);
        Long(0);
        Long(0x00480000);
        Long(0x00480000);
        Word(16);
        Word(pixel_size);
        Word(components);
        Word(8);
        Long(0);
        Long(0);
        Long(0);
        Rect(0, 0, height, width);
        Rect(top, 0, top + height, width);
        Word(64);
    }
    QByteArray Result() const { return m_bytes; }

private:
    bool m_little;
    QByteArray m_bytes;
};

// One row of a 32-bit, 3-component picture: byte count, then literal planes R, G, B.
QByteArray rgb_row(const QByteArray& r, const QByteArray& g, const QByteArray& b)
{
    const QByteArray planes = r + g + b;
    return QByteArray(1, char(planes.size() + 1)) + QByteArray(1, char(planes.size() - 1)) + planes;
}
} // namespace

TEST(PictPackBits, RunsOfThreeOrMoreAndLiteralsOfAtMost128)
{
    const QByteArray equal(300, 'x');
    const QByteArray packed = pict_pack_bits(reinterpret_cast<const uint8_t*>(equal.constData()), equal.size());
    EXPECT_EQ(packed.toHex(), QByteArray("81788178d578"));   // 128, 128 and 44
    const QByteArray mixed = QByteArray::fromHex("0102020303030404");
    EXPECT_EQ(pict_pack_bits(reinterpret_cast<const uint8_t*>(mixed.constData()), mixed.size()).toHex(),
              QByteArray("02010202fe03010404"));
    QByteArray many;
    for (int i = 0; i < 200; ++i)
        many.append(char(i));
    const QByteArray literal = pict_pack_bits(reinterpret_cast<const uint8_t*>(many.constData()), many.size());
    EXPECT_EQ(uint8_t(literal[0]), 127);
    EXPECT_EQ(uint8_t(literal[129]), 71);
    EXPECT_EQ(literal.size(), 202);
}

TEST(PictWriter, RecordRowCountsAndPlanes)
{
    struct CASE {
        const char* name;
        int width, bits;
        int count_bytes;
    };
    const CASE cases[] = {
        {"62 wide: one-byte counts", 62, 32, 1},
        {"63 wide: two-byte counts", 63, 32, 2},
        {"24 bits: three planes", 62, 24, 1},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        KPTR<FBUF> frame(new FBUF(c.width, 2));
        frame->Fill(0x80102030);   // alpha 128, red 16, green 32, blue 48: each plane one run
        const QByteArray bytes = pict_of(*frame, c.bits);
        // The record follows the comment and the clip; the rows follow the record.
        const qsizetype record = 552 + 2 + 4 + 40 + 2 + 10 + 2;
        ASSERT_EQ(be16(bytes, record - 2), 0x009A);
        EXPECT_EQ(be16(bytes, record + 4), (c.width * 4) | 0x8000);
        EXPECT_EQ(be16(bytes, record + 16), 4);          // pack type
        EXPECT_EQ(be16(bytes, record + 32), 32);         // pixel size
        EXPECT_EQ(be16(bytes, record + 34), c.bits / 8); // components
        const qsizetype row = record + 68;
        const int planes = c.bits / 8;
        const int packed = c.count_bytes == 1 ? uint8_t(bytes[row]) : be16(bytes, row);
        EXPECT_EQ(packed, planes * 2);   // one run packet per plane
        const QByteArray first_run = bytes.mid(row + c.count_bytes, 2);
        EXPECT_EQ(uint8_t(first_run[1]), c.bits == 32 ? 0x80 : 0x10);   // alpha first at 32 bits
        EXPECT_EQ(be16(bytes, bytes.size() - 2), 0x00FF);
        EXPECT_EQ((bytes.size() - 2) % 2, 0);

        KPTR<FBUF> back(new FBUF(c.width, 2));
        back->Fill(0x11000000);
        ASSERT_TRUE(read_into(bytes, *back));
        EXPECT_EQ(back->GetPixel(c.width - 1, 1), c.bits == 32 ? 0x80102030u : 0x11102030u);
    }
}

TEST(PictReader, HandMadePictures)
{
    struct CASE {
        const char* name;
        QByteArray file;
        bool readable;
        bool has_alpha;
        std::vector<uint32_t> row0, row1;   // expected pixels (the frame starts as 0x11000000)
    };
    const auto build = [](bool little, const std::function<void(PICT_BUILDER&)>& body, int height = 2, int width = 2) {
        PICT_BUILDER p(little);
        p.Header(height, width);
        body(p);
        p.Word(0x00FF);
        return p.Result();
    };
    const QByteArray row_a = rgb_row(QByteArray::fromHex("0102"), QByteArray::fromHex("0304"), QByteArray::fromHex("0506"));
    const QByteArray row_b = rgb_row(QByteArray::fromHex("0708"), QByteArray::fromHex("090A"), QByteArray::fromHex("0B0C"));
    const auto two_rows = [&](PICT_BUILDER& p) {
        p.DirectBits(8, 0, 2, 2, 4, 32, 3);
        p.Bytes(row_a + row_b);
    };
    const auto comments_and_clip = [&](PICT_BUILDER& p) {
        p.Word(0x00A1);
        p.Word(100);
        p.Word(3);
        p.Bytes("abc");
        p.Bytes(QByteArray(1, '\0'));   // opcodes stay on even offsets
        p.Word(0x001E);
        p.Word(0x0001);
        p.Word(10);
        p.Rect(0, 0, 2, 2);
        p.Word(0x00A1);
        p.Word(498);
        p.Word(0);
        two_rows(p);
    };
    const CASE cases[] = {
        {"big-endian", build(false, two_rows), true, false, {0x11010305, 0x11020406}, {0x1107090B, 0x11080A0C}},
        {"little-endian words", build(true, two_rows), true, false, {0x11010305, 0x11020406}, {0x1107090B, 0x11080A0C}},
        {"comments and a clip first", build(false, comments_and_clip), true, false, {0x11010305, 0x11020406},
         {0x1107090B, 0x11080A0C}},
        {"a colour-table bitmap first", build(false, [&](PICT_BUILDER& p) { p.Word(0x0098); two_rows(p); }), false,
         false, {0x11000000, 0x11000000}, {0x11000000, 0x11000000}},
        {"four components", build(false, [](PICT_BUILDER& p) {
             p.DirectBits(8, 0, 1, 2, 4, 32, 4);
             p.Bytes(QByteArray::fromHex("09") + QByteArray::fromHex("07" "8090" "0102" "0304" "0506"));
         }, 1), true, true, {0x80010305, 0x90020406}, {0x11000000, 0x11000000}},
        // Four 16-bit pixels, packed by 16-bit units: two literal, then a run of two.
        {"16-bit pixels", build(false, [](PICT_BUILDER& p) {
             p.DirectBits(8, 0, 1, 4, 3, 16, 3);
             p.Bytes(QByteArray::fromHex("08" "01" "7FFF" "0000" "FF" "0000"));
         }, 1), true, false, {0x00F8F8F8, 0x00000000}, {0x11000000, 0x11000000}},
        {"16-bit pixels, little-endian", build(true, [](PICT_BUILDER& p) {
             p.DirectBits(8, 0, 1, 4, 3, 16, 3);
             p.Bytes(QByteArray::fromHex("08" "01" "FF7F" "0000" "FF" "0000"));
         }, 1), true, false, {0x00F8F8F8, 0x00000000}, {0x11000000, 0x11000000}},
        {"two bands", build(false, [&](PICT_BUILDER& p) {
             p.DirectBits(8, 0, 1, 2, 4, 32, 3);
             p.Bytes(row_a);
             p.DirectBits(8, 1, 1, 2, 4, 32, 3);
             p.Bytes(row_b);
         }), true, false, {0x11010305, 0x11020406}, {0x1107090B, 0x11080A0C}},
        {"a run past the row is cut at it", build(false, [&](PICT_BUILDER& p) {
             p.DirectBits(8, 0, 1, 2, 4, 32, 3);
             p.Bytes(QByteArray::fromHex("02" "8177"));   // 128 bytes of 0x77 into a row of 6
         }, 1), true, false, {0x11777777, 0x11777777}, {0x11000000, 0x11000000}},
        {"rows that end early", build(false, [&](PICT_BUILDER& p) {
             p.DirectBits(8, 0, 2, 2, 4, 32, 3);
             p.Bytes(row_a + QByteArray::fromHex("40"));   // a count beyond the file
         }), true, false, {0x11010305, 0x11020406}, {0x11FF0000, 0x11000000}},   // the end opcode's FF
        {"row bytes short of the bounds", build(false, [&](PICT_BUILDER& p) {
             p.DirectBits(4, 0, 2, 2, 4, 32, 3);
             p.Bytes(row_a + row_b);
         }), false, false, {0x11000000, 0x11000000}, {0x11000000, 0x11000000}},
        {"8-bit pixels", build(false, [&](PICT_BUILDER& p) {
             p.DirectBits(8, 0, 2, 2, 4, 8, 3);
             p.Bytes(row_a + row_b);
         }), false, false, {0x11000000, 0x11000000}, {0x11000000, 0x11000000}},
        {"a band below the frame", build(false, [&](PICT_BUILDER& p) {
             p.DirectBits(8, 5, 1, 2, 4, 32, 3);
             p.Bytes(row_a);
         }), true, false, {0x11000000, 0x11000000}, {0x11000000, 0x11000000}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        PICT_INFO info;
        EXPECT_EQ(info_of(c.file, info), c.readable);
        if (c.readable) {
            EXPECT_EQ(info.width, 2);
            EXPECT_EQ(info.has_alpha, c.has_alpha);
        }
        KPTR<FBUF> frame(new FBUF(2, 2));
        frame->Fill(0x11000000);
        EXPECT_EQ(read_into(c.file, *frame), c.readable);
        EXPECT_EQ(frame->GetPixel(0, 0), c.row0[0]);
        EXPECT_EQ(frame->GetPixel(1, 0), c.row0[1]);
        EXPECT_EQ(frame->GetPixel(0, 1), c.row1[0]);
        EXPECT_EQ(frame->GetPixel(1, 1), c.row1[1]);
    }
    // Too short for the header: nothing to read.
    PICT_INFO info;
    EXPECT_FALSE(info_of(QByteArray(530, '\0'), info));
}

TEST(PictInterop, ImageMagickFilesImportAndOursReadInImageMagick)
{
    const QString missing = ftest::missing_tool({ftest::convert_tool, ftest::compare_tool});
    if (!missing.isEmpty())
        GTEST_SKIP() << missing.toStdString() << " comes with scripts/setup.sh";
    const QString folder = fresh_folder("pict_interop");
    const int width = 70, height = 13;   // rows of more than 250 bytes: two-byte counts
    KPTR<FBUF> picture(make_picture(width, height, 6));

    // ImageMagick's pictures, with and without a key, through the import.
    struct CASE {
        const char* name;
        QStringList options;
        bool has_alpha;
    };
    const CASE cases[] = {
        {"im32.pct", {}, true},
        {"im24.pct", {"-alpha", "off"}, false},
        {"im_narrow.pict", {"-crop", "40x13+0+0"}, true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder + "/" + c.name;
        ASSERT_EQ(ftest::magick_write(*picture, path, c.options), QString());
        const QByteArray rgba = ftest::magick_rgba(path);
        const int w = QString(c.name).contains("narrow") ? 40 : width;
        ASSERT_EQ(rgba.size(), w * height * 4);
        PICTURE_IMPORT record(true, path);
        ASSERT_EQ(record.Type(), PIC_PICT) << record.ErrorText().toStdString();
        EXPECT_EQ(record.HasAlpha(), c.has_alpha);
        KPTR<FBUF> read(record.ReadImage());
        ASSERT_TRUE(read) << record.ErrorText().toStdString();
        // ImageMagick 6 reads a PICT's colours but not its alpha plane (it writes it): the
        // colours are compared with its reading, the key with the picture it was given.
        KPTR<FBUF> expected(ftest::picture_from_rgba(rgba, w, height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < w; ++x)
                expected->SetPixel(x, y, (expected->GetPixel(x, y) & 0xFFFFFF) |
                                             (c.has_alpha ? picture->GetPixel(x, y) & 0xFF000000 : 0xFF000000));
        if (c.has_alpha)
            expected->Premultiply();
        EXPECT_EQ(ftest::differing_pixels(*read, *expected), 0);
    }

    // Ours, read by ImageMagick (and by netpbm's picttoppm where it is installed).
    for (int bits : {24, 32}) {
        SCOPED_TRACE(bits);
        const QString ours = folder + QStringLiteral("/ours%1.pct").arg(bits);
        ftest::write_bytes(ours, pict_of(*picture, bits));
        KPTR<FBUF> expected(new FBUF(*picture));
        expected->SetAlpha(255);   // ImageMagick reads the colours only
        EXPECT_TRUE(ftest::magick_rgba(ours) == ftest::rgba_bytes(*expected));
        // The key is in the file: our reader gives it back.
        KPTR<FBUF> back(new FBUF(width, height));
        back->Fill(0xFF000000);
        ASSERT_TRUE(read_into(ftest::read_bytes(ours), *back));
        EXPECT_EQ(ftest::differing_pixels(*back, bits == 32 ? *picture : *expected), 0);
        // Debian's netpbm leaves picttoppm out; where it is there it reads the colours too.
        if (QFileInfo::exists("/usr/bin/picttoppm")) {
            int code = 0;
            const QByteArray ppm = ftest::run_tool("/usr/bin/picttoppm", {ours}, &code);
            EXPECT_EQ(code, 0);
            QByteArray rgb;
            const QByteArray rgba = ftest::rgba_bytes(*expected);
            for (qsizetype i = 0; i < rgba.size(); i += 4)
                rgb += rgba.mid(i, 3);
            EXPECT_TRUE(ppm.endsWith(rgb));
        }
    }
}
