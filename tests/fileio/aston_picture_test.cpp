// Aston pictures and logo-typeface glyphs: the row codes case by case, the limits of a
// row, damaged block and letter tables, and pictures the fixture script coded, decoded and
// written as Targa and BMP files that ImageMagick and Pillow read back (and read again into
// a smaller raster).
#include "fileio/aston_picture.h"

#include "aston_fixture.h"
#include "platform/byte_file.h"
#include "pixels/fbuf.h"
#include "support/imagemagick_tools.h"

#include <QFile>
#include <gtest/gtest.h>
#include <vector>

namespace
{
// Pixels as words: alpha, red, green, blue from the top byte down.
constexpr uint32_t argb(int a, int r, int g, int b)
{
    // The casts come before the shifts: an alpha of 128 or more moved up by 24 bits would not fit
    // a signed int.
    return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

// Row codes are 16-bit words stored with the high byte first, whatever the machine's own order.
QByteArray codes(std::initializer_list<uint16_t> words)
{
    QByteArray bytes;
    for (uint16_t w : words) {
        bytes.append(char(w >> 8));
        bytes.append(char(w & 0xFF));
    }
    return bytes;
}

// A literal in file order red, alpha, green, blue (alpha even).
QByteArray literal(int r, int g, int b, int a)
{
    // The even alpha makes the first word even, while the other codes built here are odd; that is
    // how a literal is told from them. literal(255, 0, 0, 0xFE) is the words FFFE 0000.
    return codes({uint16_t(r << 8 | a), uint16_t(g << 8 | b)});
}

// Two's complement cut to the given width: -1 in four bits is 1111. A value outside the width
// wraps without notice, so callers have to keep to the range.
uint16_t signed_bits(int v, int bits)
{
    return uint16_t(v & ((1 << bits) - 1));
}
// Green has five bits, -16 to 15, blue and red four each, -8 to 7; the low three bits 101 name the
// code. delta5(1, -1, 2) is F800 + 0100 + 0008 + 5 = F90D.
uint16_t delta5(int dr, int dg, int db)
{
    return uint16_t(signed_bits(dg, 5) << 11 | signed_bits(db, 4) << 7 | signed_bits(dr, 4) << 3 | 5);
}
// As above with alpha added and narrower fields: green -8 to 7, the other three -4 to 3, low bits
// 111. With no change at all the word is 0007, the one written out in the cases below.
uint16_t delta7(int dr, int dg, int db, int da)
{
    return uint16_t(signed_bits(dg, 4) << 12 | signed_bits(db, 3) << 9 | signed_bits(dr, 3) << 6 |
                    signed_bits(da, 3) << 3 | 7);
}
// The count has the upper 13 bits, so 8191 is the longest run a single word can hold. run(6) is 6
// * 8 + 3 = 0x33, the code in the first case.
uint16_t run(int n)
{
    return uint16_t(n << 3 | 3);
}
const QByteArray end_code = codes({0x8001});

// Hands over one row, which goes to the picture's next row; that counter moves on only if the row
// was written.
void decode(ASTON_PICTURE& picture, const QByteArray& row)
{
    decode_aston_row(picture, reinterpret_cast<const uint8_t*>(row.constData()), row.size());
}

// The row above matters because a row starts out from the one before it: a run at the row's start
// repeats a pixel from there, and the place-holding code lets one show through.
struct ROW_CASE {
    const char* name;
    QByteArray above;     // decoded first into row 0 (empty: none)
    QByteArray row;       // decoded into row 1
    // A closing 0 in the list checks that the row stopped where it should. In the place-holding
    // case 0x0009 adds one to the row's length without moving the literal from pixel 0, so pixel 1
    // keeps the 9, 9, 9 from above; the case after it has no 0x0009 and pixel 1 is 0.
    std::vector<uint32_t> expected;   // row 1 from its left
    // 2 when row 1 was written. It stays 1 when the row ended without its end code or inside a
    // literal, so the following row would take the same place.
    int next_row;         // where the picture goes on afterwards
};
} // namespace

TEST(AstonRowCodes, EachCodeWritesWhatItSays)
{
    const uint32_t red = argb(0xFE, 0xFF, 0, 0);
    const uint32_t grey = argb(0x40, 10, 20, 30);
    const std::vector<ROW_CASE> cases = {
        {"run after a red literal gives seven red pixels", {}, literal(255, 0, 0, 0xFE) + codes({0x0033}) + end_code,
         {red, red, red, red, red, red, red, 0}, 2},
        {"111 with no change at a row's start is a zero pixel", {}, codes({0x0007}) + end_code, {0, 0}, 2},
        {"111 with no change repeats the left pixel", {}, literal(10, 20, 30, 0x40) + codes({0x0007}) + end_code,
         {grey, grey, 0}, 2},
        {"101 changes red, green and blue and keeps alpha", {},
         literal(10, 20, 30, 0x40) + codes({delta5(1, -1, 2), delta5(-8, 15, 7)}) + end_code,
         {grey, argb(0x40, 11, 19, 32), argb(0x40, 3, 34, 39)}, 2},
        {"deltas wrap within each channel, alpha of 111 too", {},
         literal(255, 0, 255, 0) + codes({delta7(1, -1, 1, -1), delta5(-1, 1, -1)}) + end_code,
         {argb(0, 255, 0, 255), argb(255, 0, 255, 0), argb(255, 255, 0, 255)}, 2},
        {"a run at a row's start repeats the last pixel of the row before", literal(10, 20, 30, 0x40) + end_code,
         codes({run(2)}) + end_code, {grey, grey, 0}, 2},
        {"the place-holding code keeps the row above at its place", literal(9, 9, 9, 0x10) + codes({run(3)}) + end_code,
         codes({0x0009}) + literal(1, 2, 3, 4) + end_code, {argb(4, 1, 2, 3), argb(0x10, 9, 9, 9), 0}, 2},
        {"a short row writes only its own length", literal(9, 9, 9, 0x10) + codes({run(3)}) + end_code,
         literal(1, 2, 3, 4) + end_code, {argb(4, 1, 2, 3), 0, 0}, 2},
        {"a row without its end code writes nothing", {}, literal(255, 0, 0, 0xFE) + codes({run(5)}), {0, 0}, 1},
        {"a literal cut in half ends the row unwritten", {}, codes({0xFF00}), {0}, 1},
    };
    for (const ROW_CASE& c : cases) {
        SCOPED_TRACE(c.name);
        ASTON_PICTURE picture;
        ASSERT_TRUE(picture.Create(720, 3));
        if (!c.above.isEmpty())
            decode(picture, c.above);
        // Set by hand so that the row lands in row 1 whether or not a row above was decoded first.
        picture.SetNextRow(1);
        decode(picture, c.row);
        for (size_t x = 0; x < c.expected.size(); ++x)
            EXPECT_EQ(picture.Picture()->GetPixel(int(x), 1), c.expected[x]) << "pixel " << x;
        EXPECT_EQ(picture.NextRow(), c.next_row);
    }
}

TEST(AstonRowCodes, LongRowsStopAtThePictureAndTheLine)
{
    const uint32_t red = argb(0xFE, 0xFF, 0, 0);
    const uint32_t blue = argb(0x80, 0, 0, 0xFF);
    // A 1,000-pixel row: 720 into the picture, 768 into the line the next row starts from.
    ASTON_PICTURE picture;
    ASSERT_TRUE(picture.Create(720, 2));
    // One literal and 999 repeats make the 1,000 pixels. Element 768 of the line is read as well,
    // to show that nothing was written past the 768 that are kept.
    decode(picture, literal(0, 0, 255, 0x80) + codes({run(999)}) + end_code);
    EXPECT_EQ(picture.Picture()->GetPixel(719, 0), blue);
    EXPECT_EQ(picture.PreviousRow()[767], blue);
    EXPECT_EQ(picture.PreviousRow()[768], 0u);
    // Runs far longer than any row only count: the row is still written, 720 wide.
    decode(picture, literal(255, 0, 0, 0xFE) + codes({run(8191), run(8191), 0x0009}) + end_code);
    EXPECT_EQ(picture.Picture()->GetPixel(0, 1), red);
    EXPECT_EQ(picture.Picture()->GetPixel(719, 1), red);
    EXPECT_EQ(picture.PreviousRow()[767], red);
    EXPECT_EQ(picture.PreviousRow()[768], 0u);

    // A glyph narrower than its rows takes only its own width.
    ASTON_PICTURE glyph;
    ASSERT_TRUE(glyph.Create(5, 1));
    decode(glyph, literal(255, 0, 0, 0xFE) + codes({run(100)}) + end_code);
    EXPECT_EQ(glyph.Picture()->Width(), 5);
    EXPECT_EQ(glyph.Picture()->GetPixel(4, 0), red);
    // Decoding past the last row writes nowhere.
    decode(glyph, literal(1, 2, 3, 4) + end_code);
    EXPECT_EQ(glyph.Picture()->GetPixel(0, 0), red);
}

TEST(AstonRowCodes, RowsSplitAtEndCodesNotInsideLiterals)
{
    // A literal whose second word is 0x8001 (green 0x80, blue 1) is not an end.
    const QByteArray bytes = literal(1, 0x80, 1, 2) + end_code + codes({run(2)}) + end_code + codes({run(1)});
    // The splitter has to step over a literal as two words, or the first row would be cut at its
    // second word. The last run has no end code behind it, so it makes no row and two are returned
    // although ten were allowed.
    const std::vector<QByteArray> rows = split_aston_rows(bytes, 10);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], literal(1, 0x80, 1, 2) + end_code);
    EXPECT_EQ(rows[1], codes({run(2)}) + end_code);
    // The second argument is a limit on the rows: with 1 the splitting ends after the first,
    // though another complete one follows.
    EXPECT_EQ(split_aston_rows(bytes, 1).size(), 1u);
}

namespace
{
QByteArray be32(uint32_t v)
{
    const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(bytes, 4);
}

// A logo font of one glyph for 'A' (3 x 2) and the letter table's other entries as given.
QByteArray small_font(int32_t b_offset, int32_t b_size)
{
    // The letter table starts at byte 512 with eight bytes for each of the 26 letters, offset then
    // size, so it ends at 512 + 208 = 720, where the glyph for 'A' is put. Entries left at zero
    // are absent letters.
    QByteArray bytes(512 + 26 * 8, '\0');
    QByteArray glyph(256, '\0');
    // The width is a two-byte number at 152, high byte first. The rest of the 256-byte glyph
    // header stays zero, so the height of 2 has to come from the number of rows behind it.
    glyph[152] = 0;
    glyph[153] = 3;
    glyph += literal(255, 0, 0, 0xFE) + codes({run(2)}) + end_code + literal(0, 255, 0, 0xFE) + end_code;
    bytes.replace(512, 8, be32(uint32_t(bytes.size())) + be32(uint32_t(glyph.size())));
    // The entry of 'B' follows eight bytes after that of 'A'. The values are signed here so that a
    // test can pass a negative offset.
    bytes.replace(520, 8, be32(uint32_t(b_offset)) + be32(uint32_t(b_size)));
    return bytes + glyph;
}

// The file object reads from the caller's bytes and is gone on return, so the picture must have
// taken all it needs by then.
int read_glyph(const QByteArray& bytes, ASTON_PICTURE& picture, int letter)
{
    MEMORY_FILE file;
    file.Attach(bytes.constData(), bytes.size());
    return picture.ReadGlyph(file, letter);
}

int read_picture(const QByteArray& bytes, ASTON_PICTURE& picture)
{
    MEMORY_FILE file;
    file.Attach(bytes.constData(), bytes.size());
    return picture.ReadPicture(file);
}

// Pixels of the corner that differ from the same place of the whole picture.
int corner_differences(const FBUF& corner, const FBUF& whole)
{
    int differences = 0;
    for (int y = 0; y < corner.Height(); ++y)
        for (int x = 0; x < corner.Width(); ++x)
            differences += corner.GetPixel(x, y) != whole.GetPixel(x, y);
    return differences;
}
} // namespace

TEST(AstonGlyphs, LettersAbsentDamagedOrRead)
{
    ASTON_PICTURE picture;
    const QByteArray font = small_font(0, 300);
    ASSERT_EQ(read_glyph(font, picture, 'A'), 1);
    ASSERT_EQ(picture.Picture()->Width(), 3);
    ASSERT_EQ(picture.Picture()->Height(), 2);
    // The first stored row is the bottom one.
    EXPECT_EQ(picture.Picture()->GetPixel(0, 1), argb(0xFE, 255, 0, 0));
    EXPECT_EQ(picture.Picture()->GetPixel(2, 1), argb(0xFE, 255, 0, 0));
    EXPECT_EQ(picture.Picture()->GetPixel(0, 0), argb(0xFE, 0, 255, 0));
    EXPECT_EQ(picture.Picture()->GetPixel(1, 0), 0u);   // the top row is one pixel long

    // The same picture object is used for all refusals, and the unchanged pointer shows that a
    // refused letter leaves the glyph read earlier in place.
    const FBUF* before = picture.Picture();
    // The cases damage either the letter asked for or its table entry. In the one with the short
    // table, C's entry starts at 512 + 2 * 8 = 528, so a file of 530 bytes holds two of its eight
    // bytes.
    struct REFUSED {
        const char* name;
        QByteArray bytes;
        int letter;
    } refused[] = {
        {"offset 0 is an absent letter", font, 'B'},
        {"a letter outside A to Z", font, '['},
        {"a lower-case letter", font, 'a'},
        {"a negative offset", small_font(-5, 300), 'B'},
        {"a size below the glyph's header", small_font(int32_t(font.size()) - 10, 100), 'B'},
        {"a size past the file", small_font(600, 1 << 30), 'B'},
        {"an offset past the file", small_font(1 << 30, 300), 'B'},
        {"a letter table cut short", font.left(530), 'C'},
    };
    for (const REFUSED& r : refused) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(read_glyph(r.bytes, picture, r.letter), 0);
        EXPECT_EQ(picture.Picture(), before);
    }
}

TEST(AstonPictures, DamagedBlockTablesAreRefused)
{
    // The block table starts at byte 258 with eight bytes an entry, offset then length. The first
    // offset also tells where the table ends: 266 - 258 = 8, so there is one entry and its rows
    // follow at once.
    QByteArray good(258, '\0');
    const QByteArray rows = literal(1, 2, 3, 4) + end_code;
    good += be32(266) + be32(uint32_t(rows.size())) + rows;
    ASTON_PICTURE picture;
    ASSERT_EQ(read_picture(good, picture), 1);
    // Rows are stored from the bottom up, so the first lands in row 575 of 576, and the row above
    // it stays zero because the data ends there.
    EXPECT_EQ(picture.Picture()->GetPixel(0, 575), argb(4, 1, 2, 3));
    EXPECT_EQ(picture.Picture()->GetPixel(0, 574), 0u);

    // One table entry with the given values and the good rows behind it, so a refusal can only
    // come from the entry. The last case, with two entries, is put together by hand: its first
    // offset is 258 + 16 = 274.
    auto with_entry = [&](uint32_t offset, uint32_t length) {
        QByteArray bytes(258, '\0');
        return bytes + be32(offset) + be32(length) + rows;
    };
    struct CASE {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"too short for the table", good.left(262)},
        {"a first offset inside the table", with_entry(258, 4)},
        {"a table longer than the file", with_entry(0x7FFFFFF0, 4)},
        {"a block past the file's end", with_entry(266, 5000)},
        {"a block offset past the file", (QByteArray(258, '\0') + be32(274) + be32(4) + be32(0xFFFFFFF0) +
                                          be32(4) + rows)},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_picture(c.bytes, picture), 0);
    }
}

TEST(AstonPictures, FixturePictureAndGlyphsExportAsOutsideToolsRead)
{
    const QString missing = ftest::missing_tool({QString::fromLatin1(ftest::python_tool)});
    // A missing Python makes the test fail rather than skip, so a machine without it does not pass
    // unnoticed.
    ASSERT_TRUE(missing.isEmpty()) << missing.toStdString();
    QString error;
    const QString folder = aston_test::build_fixture(QStringLiteral("aston_picture"), {}, &error);
    ASSERT_FALSE(folder.isEmpty()) << error.toStdString();

    ASTON_PICTURE picture;
    ASSERT_EQ(read_picture(ftest::read_bytes(folder + "/back.s0"), picture), 1);
    const QString targa = folder + "/back.tga";
    const QString bmp = folder + "/back.bmp";
    ASSERT_EQ(picture.SaveTarga(targa, &error), 1) << error.toStdString();
    ASSERT_EQ(picture.SaveBmp(bmp, &error), 1) << error.toStdString();
    EXPECT_EQ(imagemagick_size(targa), "720x576");
    EXPECT_EQ(imagemagick_size(bmp), "720x576");
    // The Targa keeps every pixel with its alpha; the bitmap its colours.
    EXPECT_EQ(aston_test::pillow_differences(targa, folder + "/expected_back.png", "RGBA"), "0");
    EXPECT_EQ(aston_test::pillow_differences(bmp, folder + "/expected_back.png", "RGB"), "0");
    EXPECT_EQ(aston_test::python("import sys\nfrom PIL import Image\n"
                                 "im = Image.open(sys.argv[1])\n"
                                 "print(im.mode, im.getpixel((5, 10)), im.getpixel((5, 500)))\n",
                                 {targa}),
              "RGBA (200, 0, 0, 254) (0, 0, 181, 129)");

    // A smaller raster keeps the top-left corner of the same decode.
    ASTON_PICTURE corner;
    // The limit has to be set before reading, since the raster is made during the read. Although
    // rows are stored from the bottom up, the corner that stays is the top-left one.
    corner.SetRasterLimit(40, 30);
    ASSERT_EQ(read_picture(ftest::read_bytes(folder + "/back.s0"), corner), 1);
    ASSERT_EQ(corner.Picture()->Width(), 40);
    ASSERT_EQ(corner.Picture()->Height(), 30);
    EXPECT_EQ(corner.Picture()->GetPixel(5, 10), argb(254, 200, 0, 0));
    EXPECT_EQ(corner_differences(*corner.Picture(), *picture.Picture()), 0);

    for (const char letter : {'A', 'B'}) {
        SCOPED_TRACE(letter);
        ASTON_PICTURE glyph;
        ASSERT_EQ(read_glyph(ftest::read_bytes(folder + "/rose.lm"), glyph, letter), 1);
        const QString out = folder + QStringLiteral("/glyph_%1.tga").arg(QLatin1Char(letter));
        ASSERT_EQ(glyph.SaveTarga(out), 1);
        EXPECT_EQ(aston_test::pillow_differences(out, folder + QStringLiteral("/expected_glyph_%1.png")
                                                              .arg(QLatin1Char(letter)),
                                                 "RGBA"),
                  "0");

        const int width = glyph.Picture()->Width();
        const int height = glyph.Picture()->Height();
        // With at least two pixels each way, the halved limits below are not zero.
        ASSERT_GE(width, 2);
        ASSERT_GE(height, 2);
        ASTON_PICTURE corner;
        corner.SetRasterLimit(width / 2, height / 2);
        ASSERT_EQ(read_glyph(ftest::read_bytes(folder + "/rose.lm"), corner, letter), 1);
        ASSERT_EQ(corner.Picture()->Width(), width / 2);
        ASSERT_EQ(corner.Picture()->Height(), height / 2);
        EXPECT_EQ(corner_differences(*corner.Picture(), *glyph.Picture()), 0);
    }
    ASTON_PICTURE absent;
    // The fixture's font has no 'C', so reading it gives 0, as for the absent letter of the small
    // font above.
    EXPECT_EQ(read_glyph(ftest::read_bytes(folder + "/rose.lm"), absent, 'C'), 0);
}
