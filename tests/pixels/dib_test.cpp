/*
 * Checks the Dib bitmap class and its DibSection form: row layout, palettes, copying between
 * depths, run-length decoding, BMP files, the archive form and damaged input; the last test covers
 * drawing with a key colour. Pictures come from Dib itself, from BMP files that BMP_BUILDER
 * assembles in memory, and from ImageMagick. Built files go through read_bmp_bytes, and the loaded
 * picture is then read with GetPixel or copied by CopyFrom into another depth. The interop tests
 * exchange files with the outside tools through the test root directory. The section test sets the
 * shared application palette and clears it again at its end.
 */
#include "pixels/dib.h"

#include "core/errors.h"
#include "core/int_rect.h"
#include "platform/archive.h"
#include "platform/byte_file.h"
#include "platform/file_error.h"
#include "pixels/fbuf.h"
#include "support/test_env.h"
#include "support/tool_locale.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace
{
// Stores the low 16 bits of v with the low byte first, as BMP headers need; higher bits are
// dropped. The caller must leave two bytes of room at the offset, since nothing is checked here.
void put_u16(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
// Stores v low byte first. Signed fields are passed through a cast to uint32_t, so a height of -3
// is written as FD FF FF FF.
void put_u32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A BMP file built field by field, so a test can damage any one of them.
struct BMP_BUILDER {
    // The defaults describe a plain 4 x 3 picture at 24 bits. A test changes just the fields it
    // needs, and nothing checks that they agree, so the pixels must be sized by hand, with rows
    // padded to four bytes.
    int width = 4;
    int height = 3;
    int bits = 24;
    uint32_t compression = BI_RGB;
    int header_size = 40;
    std::vector<RGB_QUAD> table;
    std::vector<uint32_t> masks;   // written after a 40-byte header, or inside a longer one
    std::vector<uint8_t> pixels;   // as they lie in the file

    // Lays out the file as a 14-byte file header, the info header, masks, colour table and pixels,
    // and works out the offsets and sizes from the vectors. For small_24 the pixels start at 14 +
    // 40 = 54 and the file has 54 + 36 = 90 bytes. Damage is done afterwards on the returned
    // bytes, because the builder fills in matching numbers.
    std::vector<uint8_t> Bytes() const
    {
        // Masks add to the length only behind a 40-byte header. In a longer header they lie inside
        // header_size and would otherwise be counted twice.
        const size_t after_header = (header_size == 40 ? masks.size() * 4 : 0) + table.size() * 4;
        const size_t offset = 14 + size_t(header_size) + after_header;
        // The bytes start at zero, so header fields that are not written below, and the rest of a
        // longer header, read as 0.
        std::vector<uint8_t> b(offset + pixels.size(), 0);
        b[0] = 'B';
        b[1] = 'M';
        put_u32(b, 2, uint32_t(b.size()));
        put_u32(b, 10, uint32_t(offset));
        put_u32(b, 14, uint32_t(header_size));
        put_u32(b, 18, uint32_t(width));
        put_u32(b, 22, uint32_t(height));
        put_u16(b, 26, 1);
        put_u16(b, 28, uint32_t(bits));
        put_u32(b, 30, compression);
        put_u32(b, 34, uint32_t(pixels.size()));
        put_u32(b, 46, uint32_t(table.size()));
        // Offset 54 is right for both layouts: it is the first byte behind a 40-byte header and
        // also the place of the masks inside a longer one.
        size_t at = 14 + 40;
        for (uint32_t m : masks) {
            put_u32(b, at, m);
            at += 4;
        }
        // The table is placed anew from the header size, not from where the masks ended, because a
        // longer header may go on behind its masks.
        at = 14 + size_t(header_size) + (header_size == 40 ? masks.size() * 4 : 0);
        for (const RGB_QUAD& q : table) {
            std::memcpy(&b[at], &q, 4);
            at += 4;
        }
        std::memcpy(b.data() + offset, pixels.data(), pixels.size());
        return b;
    }
};

// A valid 24-bit picture, 4 x 3, every byte different.
BMP_BUILDER small_24()
{
    BMP_BUILDER bmp;
    // Four pixels of three bytes make 12-byte rows, already a multiple of four, so no padding is
    // needed. The largest value is 35 * 7 + 1 = 246, so nothing wraps and no two bytes are alike.
    bmp.pixels.resize(12 * 3);
    for (size_t i = 0; i < bmp.pixels.size(); ++i)
        bmp.pixels[i] = uint8_t(i * 7 + 1);
    return bmp;
}

// Returns the loader's answer as it is; after a refusal the reason can be read from
// dib.ErrorText().
bool read_bmp_bytes(Dib& dib, const std::vector<uint8_t>& bytes)
{
    return dib.LoadBmpBytes(bytes.data(), int64_t(bytes.size()));
}
} // namespace

// ---- derived facts ----

TEST(Dib, StridesAndSizes)
{
    struct CASE {
        const char* name;
        int width;
        int bits;
        int stride;
    };
    // Rows are rounded up to four bytes. At 1 bit, 33 pixels need 5 bytes and take 8; at 24 bits,
    // 5 pixels need 15 and take 16.
    const CASE cases[] = {
        {"1 bit, 9 wide", 9, 1, 4},   {"1 bit, 33 wide", 33, 1, 8},  {"4 bits, 9 wide", 9, 4, 8},
        {"8 bits, 5 wide", 5, 8, 8},  {"16 bits, 3 wide", 3, 16, 8}, {"24 bits, 5 wide", 5, 24, 16},
        {"32 bits, 3 wide", 3, 32, 12},
    };
    for (const CASE& c : cases) {
        Dib dib;
        ASSERT_TRUE(dib.Create(c.width, 3, c.bits)) << c.name;
        EXPECT_EQ(dib.GetRowBytes(), c.stride) << c.name;
        EXPECT_EQ(dib.GetImageSize(), c.stride * 3) << c.name;
        // Depths up to 8 bits have a full table, so 8 bits give 256 entries and a header size of
        // 40 + 1024 = 1064. Deeper pictures have no table and stay at 40.
        EXPECT_EQ(dib.GetColorCount(), c.bits <= 8 ? 1 << c.bits : 0) << c.name;
        EXPECT_EQ(dib.GetHeaderSize(), 40 + 4 * dib.GetColorCount()) << c.name;
        EXPECT_EQ(dib.GetRect(), INT_RECT(0, 0, c.width, 3)) << c.name;
    }
    // Create refuses a zero width, a depth of 7 bits and a side one above max_side.
    Dib bad;
    EXPECT_FALSE(bad.Create(0, 3, 24));
    EXPECT_FALSE(bad.Create(3, 3, 7));
    EXPECT_FALSE(bad.Create(Dib::max_side + 1, 1, 8));
}

TEST(Dib, PixelAddressesFollowRowOrder)
{
    // A positive height stores the bottom row first. With four rows of 16 bytes, y = 0 lies at 16
    // * 3 = 48, and (2, 3) lies in the first stored row at 2 * 3 = 6.
    Dib up;
    ASSERT_TRUE(up.Create(5, 4, 24));
    EXPECT_EQ(up.GetPixelPtr(0, 0), up.Bits() + 16 * 3);   // the last row in memory
    EXPECT_EQ(up.GetPixelPtr(2, 3), up.Bits() + 6);
    Dib down;
    // A negative height asks for top-down storage; the same coordinates then count rows from the
    // start of the memory.
    ASSERT_TRUE(down.Create(5, -4, 24));
    EXPECT_TRUE(down.IsTopDown());
    EXPECT_EQ(down.GetPixelPtr(0, 0), down.Bits());
    EXPECT_EQ(down.GetPixelPtr(1, 1), down.Bits() + 16 + 3);
    // Coordinates outside the picture give a null pointer, and GetPixel gives 0, so a caller of
    // GetPixelPtr has to test the result near the edges.
    EXPECT_EQ(up.GetPixelPtr(5, 0), nullptr);
    EXPECT_EQ(up.GetPixelPtr(0, -1), nullptr);
    EXPECT_EQ(up.GetPixel(9, 9), 0u);

    // The first byte is the highest of a 24-bit value.
    uint8_t* p = up.GetPixelPtr(1, 1);
    p[0] = 0x11;
    p[1] = 0x22;
    p[2] = 0x33;
    // As a 24-bit pixel is stored blue, green, red, GetPixel returns blue in the highest byte and
    // red in the lowest. Expected values elsewhere in these tests are written in that order.
    EXPECT_EQ(up.GetPixel(1, 1), 0x112233u);
    // A 16-bit pixel is read the other way round, as a word with the low byte first: 34 12 in
    // memory gives 0x1234.
    Dib words;
    ASSERT_TRUE(words.Create(2, 2, 16));
    words.GetPixelPtr(1, 0)[0] = 0x34;
    words.GetPixelPtr(1, 0)[1] = 0x12;
    EXPECT_EQ(words.GetPixel(1, 0), 0x1234u);
}

TEST(Dib, GradientAndCubePalettes)
{
    Dib dib;
    ASSERT_TRUE(dib.Create(2, 2, 8));
    // The ramp runs from the first colour at entry 0 to the second at entry 255. Entry 128 is 127
    // steps from the black end, so its red is 255 * 127 / 255 = 127.
    dib.SetGradientPalette(256, make_colorref(255, 255, 255), make_colorref(0, 0, 0));
    EXPECT_EQ(dib.ColorTable()[0], (RGB_QUAD{255, 255, 255, 0}));
    EXPECT_EQ(dib.ColorTable()[255], (RGB_QUAD{0, 0, 0, 0}));
    EXPECT_EQ(dib.ColorTable()[128].red, (255 * 127) / 255);

    // Entries beyond the given count are filled with grey 192; with a count of 0 that is the whole
    // table, and neither colour is used.
    dib.SetGradientPalette(0, make_colorref(1, 2, 3), make_colorref(4, 5, 6));
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(dib.ColorTable()[i], (RGB_QUAD{192, 192, 192, 0})) << i;

    // One entry: no ramp to divide, the first colour.
    dib.SetGradientPalette(1, make_colorref(10, 20, 30), make_colorref(0, 0, 0));
    // RGB_QUAD holds blue first while make_colorref takes red first, so (10, 20, 30) appears as
    // {30, 20, 10}.
    EXPECT_EQ(dib.ColorTable()[0], (RGB_QUAD{30, 20, 10, 0}));
    EXPECT_EQ(dib.ColorTable()[1], (RGB_QUAD{192, 192, 192, 0}));

    // The index is green * 32 + red * 4 + blue, with eight levels of green and red and four of
    // blue. Index 4 is red level 1, 255 / 7 = 36, and index 3 is blue level 3, the full 255.
    dib.SetCubePalette();
    // Green level, then red level, then blue level.
    EXPECT_EQ(dib.ColorTable()[0], (RGB_QUAD{0, 0, 0, 0}));
    EXPECT_EQ(dib.ColorTable()[3], (RGB_QUAD{255, 0, 0, 0}));
    EXPECT_EQ(dib.ColorTable()[4], (RGB_QUAD{0, 0, 255 / 7, 0}));
    EXPECT_EQ(dib.ColorTable()[32], (RGB_QUAD{0, 255 / 7, 0, 0}));
    EXPECT_EQ(dib.ColorTable()[255], (RGB_QUAD{255, 255, 255, 0}));

    Dib small;
    ASSERT_TRUE(small.Create(2, 2, 1));
    small.SetCubePalette();   // stops at the table's two entries
    // Entry 1 is blue level 1, 255 / 3 = 85. The table has two entries here, so filling 256 would
    // write past its end.
    EXPECT_EQ(small.ColorTable()[1], (RGB_QUAD{85, 0, 0, 0}));
}

// ---- copying between depths ----

TEST(Dib, CopyFromConvertsBetweenDepths)
{
    // 16 bits to 24 by the masks: the low bits of each channel stay 0.
    struct WORD_CASE {
        const char* name;
        // The masks are in the order red, green, blue, while the expected bytes below follow
        // memory order, blue first.
        uint32_t masks[3];
        uint16_t value;
        uint8_t blue, green, red;
    };
    // A channel is shifted up to the top of its byte and not stretched to 255. A full 5-bit
    // channel gives 31 * 8 = 248, and the full 6-bit green of 565 gives 63 * 4 = 252.
    const WORD_CASE words[] = {
        {"555 white", {0x7C00, 0x03E0, 0x001F}, 0x7FFF, 248, 248, 248},
        {"555 red", {0x7C00, 0x03E0, 0x001F}, 0x7C00, 0, 0, 248},
        {"555 green", {0x7C00, 0x03E0, 0x001F}, 0x03E0, 0, 248, 0},
        {"565 white", {0xF800, 0x07E0, 0x001F}, 0xFFFF, 248, 252, 248},
        {"565 green", {0xF800, 0x07E0, 0x001F}, 0x07E0, 0, 252, 0},
        {"565 blue", {0xF800, 0x07E0, 0x001F}, 0x001F, 248, 0, 0},
    };
    for (const WORD_CASE& c : words) {
        BMP_BUILDER bmp;
        bmp.width = 1;
        bmp.height = 1;
        bmp.bits = 16;
        bmp.compression = BI_BITFIELDS;
        bmp.masks = {c.masks[0], c.masks[1], c.masks[2]};
        // One 16-bit pixel takes two bytes; the two zeros pad the row to four.
        bmp.pixels = {uint8_t(c.value), uint8_t(c.value >> 8), 0, 0};
        Dib source;
        ASSERT_TRUE(read_bmp_bytes(source, bmp.Bytes())) << c.name << ": " << source.ErrorText().toStdString();
        Dib out;
        ASSERT_TRUE(out.Create(1, 1, 24));
        ASSERT_TRUE(out.CopyFrom(source)) << c.name;
        const uint8_t* p = out.GetPixelPtr(0, 0);
        EXPECT_EQ(p[0], c.blue) << c.name;
        EXPECT_EQ(p[1], c.green) << c.name;
        EXPECT_EQ(p[2], c.red) << c.name;
    }

    // Other masks copy nothing.
    BMP_BUILDER other;
    other.width = 1;
    other.height = 1;
    other.bits = 16;
    other.compression = BI_BITFIELDS;
    // These 4-bit masks load without error, but CopyFrom has no conversion for them.
    other.masks = {0x0F00, 0x00F0, 0x000F};
    other.pixels = {0xFF, 0x0F, 0, 0};
    Dib source;
    ASSERT_TRUE(read_bmp_bytes(source, other.Bytes()));
    Dib out;
    ASSERT_TRUE(out.Create(1, 1, 24));
    // The target is filled first so that an untouched pixel can be told from one written as black.
    // Four bytes are one padded row of a single 24-bit pixel.
    std::memset(out.Bits(), 0x5A, 4);
    out.CopyFrom(source);
    EXPECT_EQ(out.GetPixel(0, 0), 0x5A5A5Au);

    // 24 to 32 keeps the fourth byte; 32 to 24 drops it; 1 bit through the table.
    Dib rgb;
    ASSERT_TRUE(rgb.Create(2, 1, 24));
    std::memcpy(rgb.GetPixelPtr(0, 0), "\x01\x02\x03\x04\x05\x06", 6);
    Dib rgba;
    ASSERT_TRUE(rgba.Create(2, 1, 32));
    // The filler stands for fourth bytes already in the target. Pixel 1 then holds 04 05 06 77,
    // which reads as 0x77060504 because 32-bit pixels are read low byte first.
    std::memset(rgba.Bits(), 0x77, 8);
    ASSERT_TRUE(rgba.CopyFrom(rgb));
    EXPECT_EQ(rgba.GetPixel(1, 0), 0x77060504u);
    Dib back;
    ASSERT_TRUE(back.Create(2, 1, 24));
    ASSERT_TRUE(back.CopyFrom(rgba));
    // The bytes 04 05 06 are unchanged from the start; the value looks reversed against the 32-bit
    // one because 24-bit pixels are read with the first byte highest.
    EXPECT_EQ(back.GetPixel(1, 0), 0x040506u);

    Dib mono;
    ASSERT_TRUE(mono.Create(9, 1, 1));
    mono.ColorTable()[0] = RGB_QUAD{10, 20, 30, 0};
    mono.ColorTable()[1] = RGB_QUAD{40, 50, 60, 0};
    // The leftmost pixel is the highest bit of its byte. A width of 9 puts pixel 8 into a second
    // byte, so the step from byte to byte is tested too.
    mono.Bits()[0] = 0x80;   // pixel 0 set
    mono.Bits()[1] = 0x80;   // pixel 8 set
    Dib wide;
    ASSERT_TRUE(wide.Create(9, 1, 24));
    ASSERT_TRUE(wide.CopyFrom(mono));
    // 0x28323C is 40, 50, 60, the colour of entry 1, and 0x0A141E is 10, 20, 30, the colour of
    // entry 0.
    EXPECT_EQ(wide.GetPixel(0, 0), 0x28323Cu);
    EXPECT_EQ(wide.GetPixel(1, 0), 0x0A141Eu);
    EXPECT_EQ(wide.GetPixel(8, 0), 0x28323Cu);

    // 4 bits to 8 and to 4; a pair without a converter is refused.
    Dib nibbles;
    ASSERT_TRUE(nibbles.Create(3, 1, 4));
    // The left pixel is the high half of a byte, so 12 30 holds the indices 1, 2, 3 and an unused
    // half.
    nibbles.Bits()[0] = 0x12;
    nibbles.Bits()[1] = 0x30;
    Dib bytes;
    ASSERT_TRUE(bytes.Create(3, 1, 8));
    ASSERT_TRUE(bytes.CopyFrom(nibbles));
    EXPECT_EQ(bytes.GetPixel(0, 0), 1u);
    EXPECT_EQ(bytes.GetPixel(2, 0), 3u);
    Dib shifted;
    ASSERT_TRUE(shifted.Create(3, 1, 4));
    // The rectangle is in the target. With no source point given, reading starts at the source's
    // (0, 0), so indices 1 and 2 land on pixels 1 and 2. An odd start moves each index to the
    // other half of a byte: 12 becomes 01 20.
    const INT_RECT right(1, 0, 3, 0 + 1);
    ASSERT_TRUE(shifted.CopyFrom(nibbles, &right));
    EXPECT_EQ(shifted.Bits()[0], 0x01);
    EXPECT_EQ(shifted.Bits()[1], 0x20);
    // 24 bits to 8 has no converter, and an empty Dib cannot be a target; both make CopyFrom
    // return false.
    EXPECT_FALSE(bytes.CopyFrom(rgb));
    Dib empty;
    EXPECT_FALSE(empty.CopyFrom(rgb));
}

TEST(Dib, CopyFromClipsBothRectangles)
{
    Dib source;
    ASSERT_TRUE(source.Create(4, 4, 8));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            *source.GetPixelPtr(x, y) = uint8_t(10 * y + x);
    Dib top_down;
    // The source is stored bottom-up and the target top-down, so rows must be matched by their y
    // and not by their place in memory.
    ASSERT_TRUE(top_down.Create(4, -4, 8));
    std::memset(top_down.Bits(), 0xEE, size_t(top_down.GetImageSize()));
    // Source offset (2, 2) at destination (1, 1): only 2 x 2 pixels exist to copy.
    const INT_RECT rect(1, 1, 4, 4);
    const IPOINT at(2, 2);
    // The 3 x 3 target area is cut to the 2 x 2 pixels left in the source from (2, 2). Target (1,
    // 1) gets 10 * 2 + 2 = 22, (2, 2) gets 33, and (3, 3) keeps its filler.
    ASSERT_TRUE(top_down.CopyFrom(source, &rect, &at));
    EXPECT_EQ(top_down.GetPixel(1, 1), 22u);
    EXPECT_EQ(top_down.GetPixel(2, 2), 33u);
    EXPECT_EQ(top_down.GetPixel(3, 3), 0xEEu);
    EXPECT_EQ(top_down.GetPixel(0, 0), 0xEEu);
    const IPOINT far(100, 100);
    EXPECT_TRUE(top_down.CopyFrom(source, nullptr, &far));   // nothing left: success
}

// ---- run-length data ----

TEST(Dib, RunLengthDecodingStaysInsideThePicture)
{
    struct CASE {
        const char* name;
        std::vector<uint8_t> stream;
        std::vector<uint8_t> expected;   // 4 x 2 indices, top row first
    };
    // Streams start with the bottom row, while the expected indices start with the top one. In the
    // first case 4,1 fills the bottom row, 0,0 ends it, 0,3 announces three literal indices 5 6 7
    // followed by a byte that makes their number even, and 0,1 ends the picture. Pixels that no
    // code reaches stay 0.
    const CASE cases[] = {
        {"runs and a literal", {4, 1, 0, 0, 0, 3, 5, 6, 7, 0, 0, 1}, {5, 6, 7, 0, 1, 1, 1, 1}},
        {"a run longer than the row is cut", {200, 9, 0, 1}, {0, 0, 0, 0, 9, 9, 9, 9}},
        {"a delta far outside", {0, 2, 250, 250, 3, 4, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"a literal longer than the data", {0, 200, 1, 2}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"rows beyond the top are dropped", {4, 1, 0, 0, 4, 2, 0, 0, 4, 3, 0, 0, 4, 4}, {2, 2, 2, 2, 1, 1, 1, 1}},
        {"no end marker", {2, 8}, {0, 0, 0, 0, 8, 8, 0, 0}},
        {"a delta cut short", {1, 3, 0, 2, 1}, {0, 0, 0, 0, 3, 0, 0, 0}},
    };
    for (const CASE& c : cases) {
        BMP_BUILDER bmp;
        bmp.width = 4;
        bmp.height = 2;
        bmp.bits = 8;
        bmp.compression = BI_RLE8;
        // Entry i is blue i, green 2i and red 3i, so the colour of a decoded pixel shows which
        // index it came from.
        bmp.table.resize(16);
        for (int i = 0; i < 16; ++i)
            bmp.table[size_t(i)] = RGB_QUAD{uint8_t(i), uint8_t(i * 2), uint8_t(i * 3), 0};
        bmp.pixels = c.stream;
        Dib rle;
        // Loading accepts these streams, broken ones included; the limits are applied when
        // CopyFrom decodes them, and it still reports success.
        ASSERT_TRUE(read_bmp_bytes(rle, bmp.Bytes())) << c.name << ": " << rle.ErrorText().toStdString();
        Dib indices;
        ASSERT_TRUE(indices.Create(4, 2, 8));
        ASSERT_TRUE(indices.CopyFrom(rle)) << c.name;
        Dib colours;
        ASSERT_TRUE(colours.Create(4, 2, 24));
        ASSERT_TRUE(colours.CopyFrom(rle)) << c.name;
        for (int i = 0; i < 8; ++i) {
            const int x = i % 4;
            const int y = i / 4;
            const uint32_t v = c.expected[size_t(i)];
            EXPECT_EQ(indices.GetPixel(x, y), v) << c.name << " pixel " << i;
            // Index 9 must come out as blue 9, green 18, red 27. Decoding to 24 bits is compared
            // with the same list as decoding to 8 bits, so both ways must cut a stream at the same
            // point.
            EXPECT_EQ(colours.GetPixel(x, y), (v << 16) | (v * 2 << 8) | (v * 3)) << c.name << " pixel " << i;
        }
    }
}

// ---- files and archives ----

TEST(Dib, BmpFilesAndArchivesRoundTrip)
{
    Dib dib;
    ASSERT_TRUE(dib.Create(5, 3, 8));
    dib.SetGradientPalette(256, make_colorref(0, 0, 0), make_colorref(255, 128, 0));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            *dib.GetPixelPtr(x, y) = uint8_t(x * 40 + y);
    const QString path = test_root_dir() + "/round.bmp";
    ASSERT_TRUE(dib.Save(path));
    // Five pixels at 8 bits take 8 bytes a row, so the file has 14 + 40 + 1024 + 24 = 1102 bytes.
    EXPECT_EQ(QFileInfo(path).size(), 14 + 40 + 1024 + 8 * 3);

    Dib loaded;
    ASSERT_TRUE(loaded.Load(path)) << loaded.ErrorText().toStdString();
    EXPECT_EQ(loaded.Width(), 5);
    EXPECT_EQ(loaded.Height(), 3);
    EXPECT_EQ(std::memcmp(loaded.ColorTable(), dib.ColorTable(), 1024), 0);
    // All 24 bytes are compared, so the three padding bytes of each row must survive as well.
    EXPECT_EQ(std::memcmp(loaded.Bits(), dib.Bits(), 24), 0);

    // The archive form is the file without its 14 bytes.
    MEMORY_FILE memory;
    {
        ARCHIVE store(&memory, ARCHIVE::store);
        dib.Serialize(store);
    }
    EXPECT_EQ(memory.Length(), 40 + 1024 + 24);
    // Writing left the position at the end; loading has to start from the first byte.
    memory.Seek(0);
    Dib from_archive;
    ARCHIVE reader(&memory, ARCHIVE::load);
    from_archive.Serialize(reader);
    EXPECT_EQ(std::memcmp(from_archive.Bits(), dib.Bits(), 24), 0);

    // A file that does not start with "BM" leaves the Dib empty.
    QFile file(path);
    // ReadWrite keeps the content, so just the second letter of the mark changes. WriteOnly would
    // cut the file to nothing and test a different failure.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.write("BA", 2);
    file.close();
    // The Dib still holds the picture from the earlier load; a failed load must drop it and not
    // leave old pixels behind.
    EXPECT_FALSE(loaded.Load(path));
    EXPECT_TRUE(loaded.IsEmpty());
    DISK_FILE disk;
    disk.Open(path, DISK_FILE::ReadOnly);
    EXPECT_FALSE(Dib::IsBmpFile(disk));

    // Skipping a picture in a stream lands just behind it.
    MEMORY_FILE two;
    {
        ARCHIVE store(&two, ARCHIVE::store);
        dib.Serialize(store);
        // The marker directly behind the picture shows whether SkipInFile stops at the right byte:
        // one byte too few or too many changes the value read.
        store.WriteU32(0xC0FFEE);
    }
    two.Seek(0);
    ASSERT_TRUE(Dib::SkipInFile(two));
    uint32_t marker = 0;
    ASSERT_EQ(two.Read(&marker, 4), 4);
    EXPECT_EQ(marker, 0xC0FFEEu);
}

TEST(Dib, ShortArchiveFormsAreRefused)
{
    Dib dib;
    ASSERT_TRUE(dib.Create(3, 2, 24));
    MEMORY_FILE memory;
    {
        ARCHIVE store(&memory, ARCHIVE::store);
        dib.Serialize(store);
    }
    // The whole form is 40 + 2 * 12 = 64 bytes. The cuts leave nothing, a part of the header, the
    // header without pixels, and all but the last byte.
    for (int64_t cut : {int64_t(0), int64_t(10), int64_t(40), memory.Length() - 1}) {
        MEMORY_FILE part;
        part.Attach(memory.Data(), cut);
        ARCHIVE reader(&part, ARCHIVE::load);
        Dib loaded;
        EXPECT_THROW(loaded.Serialize(reader), ARCHIVE_ERROR) << cut;
        EXPECT_TRUE(loaded.IsEmpty());
    }
    // A damaged header in an archive is the bad-input error, not a crash.
    std::vector<uint8_t> bad(memory.Data(), memory.Data() + memory.Length());
    // Without the 14-byte file header, the bit depth moves from offset 28 to offset 14. The data
    // is complete but wrong, hence a different exception from the one for short data.
    put_u16(bad, 14, 7);
    MEMORY_FILE damaged;
    damaged.Attach(bad.data(), int64_t(bad.size()));
    ARCHIVE reader(&damaged, ARCHIVE::load);
    Dib loaded;
    EXPECT_THROW(loaded.Serialize(reader), DIVUD_EXCEPTION);
}

TEST(Dib, DamagedFilesAreRefusedWithAReason)
{
    struct CASE {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*damage)(std::vector<uint8_t>&);
        const char* reason;   // a word the message must hold
    };
    // Offsets count from the start of the file: 10 pixel offset, 14 header size, 18 width, 22
    // height, 26 planes, 28 bits, 30 compression, 46 table entries. For rows not covered, height 4
    // needs 48 bytes of pixels where 36 are present.
    const CASE cases[] = {
        {"pixel offset past the end", [](auto& b) { put_u32(b, 10, 100000); }, "offset"},
        {"pixel offset inside the header", [](auto& b) { put_u32(b, 10, 20); }, "offset"},
        {"header size 0", [](auto& b) { put_u32(b, 14, 0); }, "header size"},
        {"header size huge", [](auto& b) { put_u32(b, 14, 0x7FFFFFF0); }, "header size"},
        {"core header", [](auto& b) { put_u32(b, 14, 12); }, "core"},
        {"width 0", [](auto& b) { put_u32(b, 18, 0); }, "size"},
        {"negative width", [](auto& b) { put_u32(b, 18, uint32_t(-4)); }, "size"},
        {"height 0", [](auto& b) { put_u32(b, 22, 0); }, "size"},
        {"most negative height", [](auto& b) { put_u32(b, 22, 0x80000000u); }, "size"},
        {"huge picture", [](auto& b) { put_u32(b, 18, 1000000); put_u32(b, 22, 1000000); }, "large"},
        {"two planes", [](auto& b) { put_u16(b, 26, 2); }, "planes"},
        {"7 bits", [](auto& b) { put_u16(b, 28, 7); }, "bits"},
        {"JPEG inside", [](auto& b) { put_u32(b, 30, 4); }, "compression"},
        {"RLE8 at 24 bits", [](auto& b) { put_u32(b, 30, BI_RLE8); }, "Run-length"},
        {"masks at 24 bits", [](auto& b) { put_u32(b, 30, BI_BITFIELDS); }, "masks"},
        {"rows not covered", [](auto& b) { put_u32(b, 22, 4); }, "cut short"},
        {"colour table too long", [](auto& b) { put_u32(b, 46, 300); }, "colour table"},
    };
    for (const CASE& c : cases) {
        // A new copy for each case keeps the damage to one field, so the message can be tied to
        // it.
        std::vector<uint8_t> bytes = small_24().Bytes();
        c.damage(bytes);
        Dib dib;
        EXPECT_FALSE(read_bmp_bytes(dib, bytes)) << c.name;
        EXPECT_TRUE(dib.IsEmpty()) << c.name;
        EXPECT_TRUE(dib.ErrorText().contains(c.reason, Qt::CaseInsensitive))
            << c.name << ": " << dib.ErrorText().toStdString();
    }

    // Indexed pictures: a table longer than the depth allows, a table cut short, run-length
    // data stored top-down or longer than the file.
    BMP_BUILDER indexed;
    indexed.bits = 4;
    indexed.table.resize(16);
    indexed.pixels.resize(4 * 3);
    std::vector<uint8_t> b = indexed.Bytes();
    // Four bits can address 16 entries, so 17 is one too many.
    put_u32(b, 46, 17);
    Dib dib;
    EXPECT_FALSE(read_bmp_bytes(dib, b));
    b = indexed.Bytes();
    // Twenty bytes behind the headers hold 5 of the 16 table entries, and no pixels at all.
    b.resize(14 + 40 + 20);
    EXPECT_FALSE(read_bmp_bytes(dib, b));
    BMP_BUILDER rle;
    rle.bits = 8;
    rle.compression = BI_RLE8;
    rle.table.resize(2);
    // The stream is just the end marker, which is enough for a valid run-length picture.
    rle.pixels = {0, 1};
    b = rle.Bytes();
    put_u32(b, 22, uint32_t(-3));
    EXPECT_FALSE(read_bmp_bytes(dib, b));
    EXPECT_TRUE(dib.ErrorText().contains("top-down"));
    b = rle.Bytes();
    // The header now claims 1000 bytes of run-length data where the file holds 2.
    put_u32(b, 34, 1000);
    EXPECT_FALSE(read_bmp_bytes(dib, b));
    // The undamaged bytes load, which shows that the refusals above come from the changed fields,
    // and that a Dib can be used again after failed loads.
    ASSERT_TRUE(read_bmp_bytes(dib, rle.Bytes()));
}

TEST(Dib, EveryTruncationAndByteFlipEndsCleanly)
{
    BMP_BUILDER rle;
    rle.width = 9;
    rle.height = 5;
    rle.bits = 8;
    rle.compression = BI_RLE8;
    rle.table.resize(4);
    rle.pixels = {3, 1, 0, 4, 1, 2, 3, 0, 0, 0, 9, 2, 0, 2, 1, 1, 2, 3, 0, 1};
    const std::vector<std::vector<uint8_t>> files = {small_24().Bytes(), rle.Bytes()};
    for (const auto& whole : files) {
        // The loop stops one byte short of the whole file, so each prefix must be refused and must
        // leave a message. This holds for the run-length file too, as its header states the length
        // of the stream.
        for (size_t cut = 0; cut < whole.size(); ++cut) {
            std::vector<uint8_t> part(whole.begin(), whole.begin() + ptrdiff_t(cut));
            Dib dib;
            EXPECT_FALSE(dib.LoadBmpBytes(part.data(), int64_t(part.size()))) << cut;
            EXPECT_FALSE(dib.ErrorText().isEmpty()) << cut;
        }
        // The fixed seed gives the same damage in each run, so a failing round can be repeated.
        // The generator is made anew for each file.
        std::mt19937 random(7);
        for (int round = 0; round < 3000; ++round) {
            std::vector<uint8_t> bytes = whole;
            for (int k = 0; k < 3; ++k)
                bytes[random() % bytes.size()] = uint8_t(random());
            Dib dib;
            // Refusing the file is a good outcome. Some changes, such as one in a pixel byte,
            // leave a readable file, and that one goes on to the decoders.
            if (!dib.LoadBmpBytes(bytes.data(), int64_t(bytes.size())))
                continue;
            // No result is compared here, as the right picture is unknown; the calls must simply
            // come back. The frame buffer and the 24-bit copy both read the damaged picture.
            FBUF frame;
            frame.LoadFromDib(&dib);
            Dib copy;
            if (copy.Create(dib.Width(), dib.Height(), 24))
                copy.CopyFrom(dib);
        }
    }
}

TEST(Dib, SectionsCopyAndMapPictures)
{
    Dib source;
    ASSERT_TRUE(source.Create(3, 2, 8));
    // The grey ramp gives index i the grey level i, so the indices set below are also
    // brightnesses: 0, 100, 200 in the top row and 255, 254, 253 under it.
    source.SetGradientPalette(256, make_colorref(0, 0, 0), make_colorref(255, 255, 255));
    for (int x = 0; x < 3; ++x) {
        *source.GetPixelPtr(x, 0) = uint8_t(x * 100);
        *source.GetPixelPtr(x, 1) = uint8_t(255 - x);
    }
    DibSection section;
    ASSERT_TRUE(section.CreateFrom(source));
    EXPECT_NE(section.SectionHandle(), 0u);
    EXPECT_EQ(section.GetPixel(1, 0), 100u);
    EXPECT_EQ(std::memcmp(section.ColorTable(), source.ColorTable(), 1024), 0);

    DibSection fresh;
    ASSERT_TRUE(fresh.Create(4, 2, 24));
    // A new section starts filled with 0xCD and not with zeros, so its pixels must be written
    // before they are used.
    EXPECT_EQ(fresh.Bits()[0], 0xCD);
    fresh.Free();
    EXPECT_EQ(fresh.SectionHandle(), 0u);

    // Mapping onto a palette of black and white: dark indices go to 0, light ones to 1.
    const RGB_QUAD bw[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    // This palette is shared by the whole program. It is emptied again below so that later tests
    // do not map onto black and white.
    get_app_palette().SetEntries(bw, 2);
    DibSection mapped;
    // With the second argument true the pixels become indices into the application palette: grey 0
    // goes to entry 0, greys 200 and 255 to entry 1. GetColors then reports the palette's white
    // for entry 1, not the source's grey level 1.
    ASSERT_TRUE(mapped.CreateFrom(source, true));
    EXPECT_TRUE(mapped.UsesPaletteIndices());
    EXPECT_EQ(mapped.GetPixel(0, 0), 0u);
    EXPECT_EQ(mapped.GetPixel(2, 0), 1u);
    EXPECT_EQ(mapped.GetPixel(0, 1), 1u);
    // GetColors gets no size, so the array has room for the largest table, that of 8 bits.
    RGB_QUAD colours[256];
    mapped.GetColors(colours);
    EXPECT_EQ(colours[1], bw[1]);
    get_app_palette().SetEntries(nullptr, 0);

    Dib taken;
    // The picture moves over: the section is empty afterwards and its pixels are found in the new
    // Dib.
    taken.TakeFrom(section);
    EXPECT_TRUE(section.IsEmpty());
    EXPECT_EQ(taken.GetPixel(1, 0), 100u);
}

// ---- interop with ImageMagick's own tools ----

namespace
{
const char* const convert_tool = "/usr/bin/convert";

// Runs a program to its end, waiting at most 60 seconds, and returns its standard output, which
// may be raw pixels; messages are kept apart in error_output. A crash gives exit code -1, so it
// cannot pass for success.
QByteArray run_tool(const QString& program, const QStringList& arguments, int* exit_code = nullptr,
                    QByteArray* error_output = nullptr)
{
    QProcess process;
    pin_tool_locale(process);
    process.start(program, arguments);
    process.waitForFinished(60000);
    if (exit_code)
        *exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    if (error_output)
        *error_output = process.readAllStandardError();
    return process.readAllStandardOutput();
}

// A 37 x 23 picture (an odd width, so rows are padded) with every channel varying.
QByteArray test_pixels(int channels)
{
    // Rows are packed without padding: 37 * 23 * 3 = 2553 bytes, or 3404 with a fourth channel. In
    // a BMP the 111 bytes of a 24-bit row grow to 112, so a reader that forgets the padding goes
    // wrong from the second row on.
    QByteArray bytes;
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) {
            bytes.append(char((x * 7 + y * 3) % 256));
            bytes.append(char((x * x + y * 11) % 256));
            bytes.append(char((x * y * 5 + 17) % 256));
            if (channels == 4)
                bytes.append(char((x * 13 + y * 29) % 256));
        }
    return bytes;
}
} // namespace

// ImageMagick writes each BMP and then decodes that same file to raw pixels, which are the
// expected values. Colours it changed while reducing the palette therefore do not matter: both
// readers start from the same bytes.
TEST(DibInterop, ImageMagickFilesReadAsImageMagickDecodesThem)
{
    if (!QFileInfo::exists(convert_tool))
        FAIL() << "ImageMagick is not installed at /usr/bin/convert (scripts/setup.sh installs it)";
    const QString dir = test_root_dir();
    QFile rgb(dir + "/in.rgb");
    ASSERT_TRUE(rgb.open(QIODevice::WriteOnly));
    rgb.write(test_pixels(3));
    rgb.close();
    QFile rgba(dir + "/in.rgba");
    ASSERT_TRUE(rgba.open(QIODevice::WriteOnly));
    rgba.write(test_pixels(4));
    rgba.close();

    struct CASE {
        const char* name;
        const char* input;   // rgb or rgba
        QStringList options;
        int bits;
        uint32_t compression;
        // The alpha expected in the frame buffer: 0 for pictures with a colour table or 16 bits,
        // 255 for 24 bits.
        int alpha;   // -1: as ImageMagick decodes it
    };
    const CASE cases[] = {
        {"1 bit", "rgb", {"-monochrome"}, 1, BI_RGB, 0},
        {"1 bit, BMP3", "rgb", {"-monochrome", "BMP3:"}, 1, BI_RGB, 0},
        {"4 bits", "rgb", {"-colors", "16", "-type", "palette", "-compress", "none"}, 4, BI_RGB, 0},
        {"4 bits, BMP3", "rgb", {"-colors", "16", "-type", "palette", "-compress", "none", "BMP3:"}, 4, BI_RGB, 0},
        {"8 bits", "rgb", {"-colors", "200", "-type", "palette", "-compress", "none"}, 8, BI_RGB, 0},
        {"8 bits, BMP3", "rgb", {"-colors", "200", "-type", "palette", "-compress", "none", "BMP3:"}, 8, BI_RGB, 0},
        {"RLE8", "rgb", {"-colors", "200", "-type", "palette", "-compress", "RLE"}, 8, BI_RLE8, 0},
        {"RLE8, BMP3", "rgb", {"-colors", "200", "-type", "palette", "-compress", "RLE", "BMP3:"}, 8, BI_RLE8, 0},
        {"16 bits 555", "rgb", {"-define", "bmp:subtype=RGB555"}, 16, BI_BITFIELDS, 0},
        {"16 bits 565", "rgb", {"-define", "bmp:subtype=RGB565"}, 16, BI_BITFIELDS, 0},
        {"24 bits", "rgb", {"-type", "truecolor"}, 24, BI_RGB, 255},
        {"24 bits, BMP3", "rgb", {"-type", "truecolor", "BMP3:"}, 24, BI_RGB, 255},
        {"32 bits with alpha", "rgba", {"-type", "truecolormatte"}, 32, BI_BITFIELDS, -1},
    };
    for (const CASE& c : cases) {
        // Raw pixel files have no header, so size and depth must stand before the input name.
        QStringList arguments = {"-size", "37x23", "-depth", "8", QString(c.input) + ":" + dir + "/in." + c.input};
        QString prefix;
        for (const QString& option : c.options) {
            // An option ending in a colon is a format prefix. It has to be joined to the output
            // name and would not work as an argument of its own.
            if (option.endsWith(':'))
                prefix = option;
            else
                arguments << option;
        }
        // The case name makes the file name, so cases do not overwrite each other: "8 bits, BMP3"
        // becomes 8_bits_BMP3.bmp.
        const QString file = dir + "/" + QString(c.name).replace(' ', '_').remove(',') + ".bmp";
        arguments << prefix + file;
        int code = 0;
        QByteArray errors;
        run_tool(convert_tool, arguments, &code, &errors);
        ASSERT_EQ(code, 0) << c.name << ": " << errors.toStdString();
        const QByteArray expected = run_tool(convert_tool, {file, "-depth", "8", "bgra:-"}, &code);
        ASSERT_EQ(code, 0) << c.name;
        // The loop below indexes this buffer directly; with a shorter one it would read past the
        // end, so the test stops here.
        ASSERT_EQ(expected.size(), 37 * 23 * 4) << c.name;

        Dib dib;
        ASSERT_TRUE(dib.Load(file)) << c.name << ": " << dib.ErrorText().toStdString();
        EXPECT_EQ(dib.BitCount(), c.bits) << c.name;
        EXPECT_EQ(dib.Compression(), c.compression) << c.name;
        FBUF frame;
        ASSERT_EQ(frame.LoadFromDib(&dib), 1) << c.name;
        ASSERT_EQ(frame.Width(), 37);
        ASSERT_EQ(frame.Height(), 23);
        int wrong = 0;
        // Five wrong pixels end the comparison; a wrong format would otherwise report all 851.
        for (int y = 0; y < 23 && wrong < 5; ++y)
            for (int x = 0; x < 37 && wrong < 5; ++x) {
                const auto* e = reinterpret_cast<const uint8_t*>(expected.constData()) + (y * 37 + x) * 4;
                const uint32_t p = frame.GetPixel(x, y);
                const uint32_t want_alpha = c.alpha < 0 ? e[3] : uint32_t(c.alpha);
                // The bytes arrive as blue, green, red, alpha and are put together with blue
                // lowest, the order in which FBUF::GetPixel returns a pixel.
                const uint32_t want = e[0] | (e[1] << 8) | (e[2] << 16) | (want_alpha << 24);
                if (p != want) {
                    ++wrong;
                    ADD_FAILURE() << c.name << " pixel (" << x << ", " << y << "): " << std::hex << p << " != "
                                  << want;
                }
            }
    }
}

TEST(DibInterop, FrameBufferSavedAsBmpIsReadByImageMagick)
{
    if (!QFileInfo::exists(convert_tool))
        FAIL() << "ImageMagick is not installed at /usr/bin/convert (scripts/setup.sh installs it)";
    const QString dir = test_root_dir();
    FBUF frame(37, 23);
    QByteArray reference;
    const QByteArray colours = test_pixels(3);
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) {
            const auto* c = reinterpret_cast<const uint8_t*>(colours.constData()) + (y * 37 + x) * 3;
            // The three test bytes are taken as blue, green, red, and alpha is set to 255. The
            // reference gets the same bytes in the same order, so both pictures must agree
            // exactly.
            frame.SetPixel(x, y, c[0] | (c[1] << 8) | (c[2] << 16) | 0xFF000000u);
            reference.append(reinterpret_cast<const char*>(c), 3);
            reference.append(char(255));
        }
    Dib view(frame.Header());
    const QString file = dir + "/frame.bmp";
    ASSERT_TRUE(view.Save(file));
    QFile raw(dir + "/frame.bgra");
    ASSERT_TRUE(raw.open(QIODevice::WriteOnly));
    raw.write(reference);
    raw.close();
    int code = 0;
    // The reference becomes a PNG without passing through Dib, so an error in Save cannot appear
    // on both sides. Empty output means that the tool had nothing to say.
    ASSERT_EQ(run_tool(convert_tool, {"-size", "37x23", "-depth", "8", "bgra:" + dir + "/frame.bgra",
                                      dir + "/frame_ref.png"},
                       &code),
              QByteArray());
    ASSERT_EQ(code, 0);

    const QByteArray identity = run_tool("/usr/bin/identify", {"-format", "%w %h", file}, &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(identity.trimmed(), QByteArray("37 23"));
    QByteArray errors;
    // The AE metric counts differing pixels and is printed on the error output, which is why that
    // text must be exactly 0. The null: target discards the difference picture.
    run_tool("/usr/bin/compare", {"-metric", "AE", file, dir + "/frame_ref.png", "null:"}, &code, &errors);
    EXPECT_EQ(code, 0) << errors.toStdString();
    EXPECT_EQ(errors.trimmed(), QByteArray("0"));
}

// The key is a COLORREF but the bitmap holds QRgb values, with red and blue in opposite places.
// The second case shows it: 0x0000FF must hide the red pixel, while read as a QRgb it would mean
// blue and hide none of the three.
TEST(DrawTransparentBitmap, TheKeyColourLeavesTheTargetUntouched)
{
    // A row of red, green and white pixels drawn at (1, 1) over blue.
    QImage bitmap(3, 1, QImage::Format_RGB32);
    bitmap.setPixel(0, 0, qRgb(255, 0, 0));
    bitmap.setPixel(1, 0, qRgb(0, 255, 0));
    bitmap.setPixel(2, 0, qRgb(255, 255, 255));
    const QRgb blue = qRgb(0, 0, 255);
    const struct {
        const char* name;
        uint32_t key;   // COLORREF: red in the low byte
        QRgb expected[3];
    } cases[] = {
        {"green is the key", make_colorref(0, 255, 0), {qRgb(255, 0, 0), blue, qRgb(255, 255, 255)}},
        {"red is the key, in COLORREF order", 0x0000FFu, {blue, qRgb(0, 255, 0), qRgb(255, 255, 255)}},
        {"no pixel has the key", make_colorref(1, 2, 3), {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(255, 255, 255)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The target leaves a border one pixel wide around the 3 x 1 bitmap, so drawing too far to
        // any side is noticed. Blue is not in the bitmap, so a blue pixel was not drawn.
        QImage target(5, 3, QImage::Format_ARGB32_Premultiplied);
        target.fill(blue);
        {
            // The inner block ends the painter before the target's pixels are read.
            QPainter painter(&target);
            draw_transparent_bitmap(painter, bitmap, 1, 1, c.key);
        }
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(target.pixel(1 + i, 1), c.expected[i]) << i;
        // Nothing outside the bitmap's place changes.
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(target.pixel(x, 0), blue);
            EXPECT_EQ(target.pixel(x, 2), blue);
        }
        EXPECT_EQ(target.pixel(0, 1), blue);
        EXPECT_EQ(target.pixel(4, 1), blue);
    }
}
