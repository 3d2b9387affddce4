// VII stills: the coded bytes of known rows, pictures that read back exactly, the scroll
// and crawl forms, the limits of the format, and damaged files refused.
#include "fileio/vii_codec.h"

#include "fileio_test_support.h"
#include "platform/byte_file.h"
#include "pixels/fbuf.h"
#include "pixels/kcolor.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace
{
QByteArray bytes_of(const MEMORY_FILE& file)
{
    // The explicit length matters because a VII header holds zero bytes, and a plain C string
    // would end at the first of them. The array is a copy, so it stays valid after the file object
    // is gone.
    return QByteArray(reinterpret_cast<const char*>(file.Data()), file.Length());
}

// The coded bytes of a one-row picture (the file without its header).
QByteArray coded_row(const std::vector<uint32_t>& row)
{
    KPTR<FBUF> frame(new FBUF(int(row.size()), 1));
    for (size_t x = 0; x < row.size(); ++x)
        frame->SetPixel(int(x), 0, row[x]);
    MEMORY_FILE file;
    VII_CODEC codec;
    EXPECT_EQ(codec.WritePicture(file, *frame), 1) << codec.ErrorText().toStdString();
    return bytes_of(file).mid(VII_CODEC::header_size);
}

// Decodes the bytes into a new frame of the size the caller asks for, which need not be the size
// in the header. A refused file gives an empty pointer, and the codec's message goes to error if
// the caller passed one; on success error is left as it was.
KPTR<FBUF> read_back(const QByteArray& bytes, int width, int height, QString* error = nullptr)
{
    MEMORY_FILE file;
    file.Attach(bytes.constData(), bytes.size());
    KPTR<FBUF> frame(new FBUF(width, height));
    // The frame starts with a value that is not zero, so a pixel the reader leaves untouched shows
    // up. The margin test depends on this: it expects 0 outside the picture, and a frame cleared
    // beforehand would hide a margin that was never written.
    frame->Fill(0x12345678u);
    VII_CODEC codec;
    if (!codec.ReadPicture(file, *frame)) {
        if (error)
            *error = codec.ErrorText();
        return {};
    }
    return frame;
}

QByteArray written(const FBUF& frame)
{
    MEMORY_FILE file;
    VII_CODEC codec;
    // EXPECT does not stop here, so after a failed write the caller still gets whatever bytes were
    // produced, and the failure is reported with the codec's own text.
    EXPECT_EQ(codec.WritePicture(file, frame), 1) << codec.ErrorText().toStdString();
    return bytes_of(file);
}

// Values from a small palette in runs, so that positions, moves to the front, runs and
// literals all occur; with many colours most values are new.
FBUF* palette_picture(int width, int height, int colours, uint32_t seed)
{
    // A fixed seed makes the same picture on each run, so a failing case can be repeated.
    QRandomGenerator random(seed);
    auto* frame = new FBUF(width, height);
    uint32_t value = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Three pixels in four draw a new palette index and the fourth repeats the value
            // before it, also across the end of a row. The multiplier is odd, so different indexes
            // give different 32-bit values: with 3 colours they are 0, 0x01000193 and 0x02000326.
            if (random.bounded(4) != 0)
                value = 0x01000193u * uint32_t(random.bounded(colours));
            frame->SetPixel(x, y, value);
        }
    return frame;
}
} // namespace

TEST(ViiCodec, KnownRowsCodeToTheirBytes)
{
    const uint32_t v = 0x11223344u;   // bytes 44 33 22 11
    // The last 20 values, from 0x3BC up, differ from zero and from each other. The run therefore
    // ends at 700, short of the width, and has to be put together from several run codes.
    std::vector<uint32_t> run_of_700(720, 0u);
    for (int x = 700; x < 720; ++x)
        run_of_700[size_t(x)] = 0x100u + uint32_t(x);
    struct CASE {
        const char* name;
        std::vector<uint32_t> row;
        QByteArray coded;
    };
    // Each code is half a byte, high half first, and an unused last half is 0. In the third row
    // the codes are f (literal v), 1, 0, 1, 1 and a filling 0: after the literal v sits at
    // position 0 and zero at position 1. In the second, 84 is a run of 4, 128 + 4.
    const CASE cases[] = {
        {"720 zeros: one run of the width", std::vector<uint32_t>(720, 0u), QByteArray::fromHex("e080")},
        {"five equal values: a literal and a run", std::vector<uint32_t>(5, v), QByteArray::fromHex("fe4433221184")},
        {"v 0 v 0 0: positions after a literal", {v, 0, v, 0, 0}, QByteArray::fromHex("f14433221101" "10")},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(coded_row(c.row).toHex(), c.coded.toHex());
    }
    // A run of 700 in a row of 720: 512, 128, then 60 (bytes 129, 131, 188); the extra
    // bytes of a code byte's two codes follow it, the high code's first.
    const QByteArray coded = coded_row(run_of_700);
    EXPECT_TRUE(coded.startsWith(QByteArray::fromHex("ee8183"))) << coded.toHex().toStdString();
    // Byte 3 holds the next pair of codes, so the extra byte of the third run comes at 4: 128 + 60
    // = 188.
    EXPECT_EQ(uint8_t(coded[4]), 188);
}

TEST(ViiCodec, HeaderFields)
{
    KPTR<FBUF> frame(palette_picture(9, 4, 3, 1));
    const QByteArray file = written(*frame);
    const QByteArray header = file.left(VII_CODEC::header_size);
    EXPECT_EQ(header.left(4).toHex(), QByteArray("efbdc800"));       // magic, type 200
    EXPECT_EQ(header.mid(8, 6).toHex(), QByteArray("09000400ffff"));  // width, height, 0xFFFF
    // As many zeros as there are bytes left means that the header is zero from byte 14 to its end.
    EXPECT_EQ(header.mid(14).count('\0'), VII_CODEC::header_size - 14);
}

TEST(ViiCodec, PicturesReadBackExactly)
{
    struct CASE {
        const char* name;
        int width, height, colours;
    };
    const CASE cases[] = {
        {"one column", 1, 9, 3},
        {"few colours: positions and runs", 64, 16, 6},
        {"many colours: moves to the front", 200, 12, 120},
        {"all new values", 90, 5, 1 << 30},
        {"wide rows reset the table's front", 2000, 6, 1 << 30},
        {"the widest row", VII_CODEC::max_write_width, 3, 300},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // The seed comes from the size, so each case has its own fixed picture; 64 by 16 gives 64
        // * 31 + 16 = 2000.
        KPTR<FBUF> frame(palette_picture(c.width, c.height, c.colours, uint32_t(c.width * 31 + c.height)));
        QString error;
        KPTR<FBUF> back(read_back(written(*frame), c.width, c.height, &error));
        // This has to be ASSERT, since the comparison below dereferences back.
        ASSERT_TRUE(back) << error.toStdString();
        EXPECT_EQ(ftest::differing_pixels(*back, *frame), 0);
    }
}

TEST(ViiCodec, FramesOfOtherSizesGetTransparentMargins)
{
    KPTR<FBUF> frame(palette_picture(6, 4, 5, 7));
    const QByteArray file = written(*frame);
    KPTR<FBUF> wide(read_back(file, 8, 6));
    ASSERT_TRUE(wide);
    // The 6 by 4 picture sits in the top left corner: pixel 5,3 comes from the file, while 6,3 and
    // 5,4 must be 0.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(wide->GetPixel(x, y), x < 6 && y < 4 ? frame->GetPixel(x, y) : 0u) << x << "," << y;
    // A smaller frame crops instead of failing. Row 1 must still be right although columns 3 to 5
    // of row 0 had no place to go.
    KPTR<FBUF> narrow(read_back(file, 3, 2));
    ASSERT_TRUE(narrow);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(narrow->GetPixel(x, y), frame->GetPixel(x, y));
}

TEST(ViiCodec, ScrollAndCrawlForms)
{
    KPTR<FBUF> first(palette_picture(40, 20, 9, 2));
    KPTR<FBUF> second(palette_picture(40, 30, 9, 3));
    MEMORY_FILE scroll;
    VII_CODEC writer;
    // A scroll is written as one BeginScroll with the width, an AppendRows for each band of that
    // width, and one EndScroll. The bytes are taken only after EndScroll.
    ASSERT_EQ(writer.BeginScroll(scroll, 40), 1);
    ASSERT_EQ(writer.AppendRows(scroll, *first), 1);
    ASSERT_EQ(writer.AppendRows(scroll, *second), 1);
    ASSERT_EQ(writer.EndScroll(scroll), 1);
    const QByteArray bytes = bytes_of(scroll);
    EXPECT_EQ(bytes.mid(2, 2).toHex(), QByteArray("c900"));   // 201
    EXPECT_EQ(bytes.mid(10, 2).toHex(), QByteArray("3200"));  // 50 rows
    KPTR<FBUF> back(read_back(bytes, 40, 50));
    ASSERT_TRUE(back);
    // The bands join without a gap: row 19 is the last of first, and row 20 is row 0 of second.
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(back->GetPixel(x, y), y < 20 ? first->GetPixel(x, y) : second->GetPixel(x, y - 20));

    MEMORY_FILE crawl;
    const int32_t layout[2] = {0x1234, 30};
    // The three positions show up as a count at byte 12 and as a table of 16-bit values elsewhere.
    // Only the low byte of each layout value is stored, so 0x1234 becomes 34 and 30 becomes 1e; 77
    // and 88 follow as 16-bit values.
    ASSERT_EQ(writer.WriteCrawl(crawl, *first, {100, 200, 300}, 77, layout, 88), 1);
    const QByteArray c = bytes_of(crawl);
    EXPECT_EQ(c.mid(2, 2).toHex(), QByteArray("ca00"));   // 202
    EXPECT_EQ(c.mid(12, 2).toHex(), QByteArray("0300"));
    EXPECT_EQ(c.mid(20, 6).toHex(), QByteArray("34" "1e" "4d00" "5800"));
    // Bytes 14 to 17 give the table's offset, lowest byte first. The casts keep bytes of 0x80 and
    // above from being sign-extended. Reading from there to the end of the file must give just
    // 100, 200 and 300, so the table comes last.
    const uint32_t table = uint8_t(c[14]) | uint8_t(c[15]) << 8 | uint8_t(c[16]) << 16 | uint8_t(c[17]) << 24;
    EXPECT_EQ(c.mid(qsizetype(table)).toHex(), QByteArray("6400c8002c01"));
    KPTR<FBUF> crawl_back(read_back(c, 40, 20));
    ASSERT_TRUE(crawl_back);
    EXPECT_EQ(ftest::differing_pixels(*crawl_back, *first), 0);
}

TEST(ViiCodec, LimitsOfTheFormatAreRefused)
{
    VII_CODEC codec;
    MEMORY_FILE file;
    KPTR<FBUF> too_wide(new FBUF(VII_CODEC::max_write_width + 1, 1));
    EXPECT_EQ(codec.WritePicture(file, *too_wide), 0);
    EXPECT_FALSE(codec.ErrorText().isEmpty());
    // More rows than the 16-bit count holds are refused, not wrapped into a corrupt file.
    KPTR<FBUF> too_tall(new FBUF(1, VII_CODEC::max_rows + 1));
    too_tall->Fill(0);
    MEMORY_FILE tall;
    EXPECT_EQ(codec.WritePicture(tall, *too_tall), 0);
    EXPECT_EQ(codec.ErrorText(), QStringLiteral("A VII picture can hold at most 32,767 rows."));
    MEMORY_FILE scroll;
    KPTR<FBUF> band(new FBUF(2, 20000));
    band->Fill(0);
    ASSERT_EQ(codec.BeginScroll(scroll, 2), 1);
    EXPECT_EQ(codec.AppendRows(scroll, *band), 1);
    // Two bands of 20,000 rows would make 40,000, over the limit of 32,767, so the second is
    // refused although each band fits alone.
    EXPECT_EQ(codec.AppendRows(scroll, *band), 0);
    codec.EndScroll(scroll);
    // The refused band must not change the row count in the header: 20 4e is 0x4E20, the 20,000
    // rows of the first band.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(scroll.Data()) + 10, 2).toHex(), QByteArray("204e"));
}

TEST(ViiCodec, YuvPicturesConvertEachValue)
{
    // A type-210 picture of one literal A, Y, Cb, Cr value.
    QByteArray file(VII_CODEC::header_size, '\0');
    // Only the magic, the type and a size of 1 by 1 are set. The two bytes at 12, where the writer
    // puts 0xFFFF, stay zero, and the picture must still be read.
    file[0] = char(0xEF), file[1] = char(0xBD), file[2] = char(210), file[8] = 1, file[10] = 1;
    file += QByteArray::fromHex("f0" "c8" "7e" "10" "20");   // literal: A 0xC8, Y 0x7E, Cb 0x10, Cr 0x20
    KPTR<FBUF> back(read_back(file, 1, 1));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetPixel(0, 0), yuv_to_rgb(YUVA(0xC8, 0x7E, 0x10, 0x20)).Word());
}

TEST(ViiCodec, DamagedAndShortFilesAreRefused)
{
    KPTR<FBUF> frame(palette_picture(30, 8, 12, 5));
    const QByteArray whole = written(*frame);
    int refused = 0;
    // Each proper prefix is tried, from the empty file to one byte short of the whole, and each
    // must fail with a message; that is why refused has to reach the full size.
    for (qsizetype length = 0; length < whole.size(); ++length) {
        QString error;
        KPTR<FBUF> back(read_back(whole.left(length), 30, 8, &error));
        EXPECT_FALSE(back) << "cut to " << length;
        refused += !error.isEmpty();
    }
    EXPECT_EQ(refused, whole.size());
    QRandomGenerator random(11);
    for (int trial = 0; trial < 300; ++trial) {
        QByteArray damaged = whole;
        for (int k = 0; k < 3; ++k) {
            // The offset runs from header_size to the last byte, so the header stays intact and
            // the damage falls on the data behind it.
            const int at = VII_CODEC::header_size + random.bounded(int(damaged.size()) - VII_CODEC::header_size);
            damaged[at] = char(random.bounded(256));
        }
        QString error;
        KPTR<FBUF> back(read_back(damaged, 30, 8, &error));
        // Changed bytes can still form a readable picture, so success is allowed here. What must
        // hold is that a refusal comes with a message, and that no trial crashes.
        if (!back) {
            EXPECT_FALSE(error.isEmpty());
        }
    }
    QString error;
    QByteArray no_magic = whole;
    no_magic[0] = 0;
    EXPECT_FALSE(KPTR<FBUF>(read_back(no_magic, 30, 8, &error)));
    EXPECT_EQ(error, QStringLiteral("Invalid VII file"));
}
