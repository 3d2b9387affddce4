// FW stills: the writer's header words and packets, shared rows and alignment, read back
// through the import; a header written little-endian; damaged tables and packets.
#include "fileio/fw_still.h"

#include "fileio/picture_import.h"
#include "fileio_test_support.h"
#include "platform/byte_file.h"
#include "pixels/fbuf.h"
#include "pixels/kcolor.h"

#include <QFileInfo>
#include <algorithm>
#include <functional>
#include <utility>
#include <gtest/gtest.h>

namespace
{
using ftest::fresh_folder;

uint32_t be32(const QByteArray& b, qsizetype at)
{
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
           uint8_t(b[at + 3]);
}

int be16(const QByteArray& b, qsizetype at)
{
    return uint8_t(b[at]) << 8 | uint8_t(b[at + 1]);
}

void put32(QByteArray& b, qsizetype at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(v >> (24 - 8 * i));
}

QByteArray still_of(const FBUF& frame)
{
    MEMORY_FILE memory;
    QString error;
    EXPECT_EQ(write_fw_still(memory, frame, error), 1) << error.toStdString();
    return QByteArray(reinterpret_cast<const char*>(memory.Data()), memory.Length());
}

int decode(const QByteArray& bytes, FBUF& frame)
{
    MEMORY_FILE memory;
    memory.Attach(bytes.constData(), bytes.size());
    return decode_stil_rows(memory, frame);
}

// Row r's coded bytes: from its table entry to the next larger one.
QByteArray coded_row(const QByteArray& still, int table_offset_field, int row)
{
    const uint32_t table = be32(still, table_offset_field);
    const uint32_t start = be32(still, table + 4 * row);
    uint32_t end = be32(still, table + 4 * (be16(still, 84)));
    for (int r = 0; r <= be16(still, 84); ++r) {
        const uint32_t e = be32(still, table + 4 * r);
        if (e > start && e < end)
            end = e;
    }
    return still.mid(start, end - start);
}

// A full frame whose rows the test sets; everything else one opaque grey.
KPTR<FBUF> frame_of(int height)
{
    KPTR<FBUF> frame(new FBUF(720, height));
    frame->Fill(0xFF808080);
    return frame;
}

// What the reader gives a pair of pixels as the writer stores them.
void expected_pair(uint32_t first, uint32_t second, uint32_t& out0, uint32_t& out1)
{
    const YUVA a = rgb_to_yuv(first), b = rgb_to_yuv(second);
    out0 = yuv_to_rgb(YUVA(255, a.y, a.u, b.v)).Word();
    out1 = yuv_to_rgb(YUVA(255, b.y, a.u, b.v)).Word();
}
} // namespace

TEST(FwStill, HeaderWordsAndTheRefusedSize)
{
    struct CASE {
        int height;
        int standard;
    };
    for (const CASE& c : {CASE{576, 0xA800}, CASE{486, 0xAC00}}) {
        SCOPED_TRACE(c.height);
        const QByteArray still = still_of(*frame_of(c.height));
        EXPECT_EQ(still.left(4), QByteArray("stil"));
        EXPECT_EQ(be32(still, 4), uint32_t(still.size()));
        EXPECT_EQ(be16(still, 74), c.standard);
        EXPECT_EQ(be16(still, 80), c.height);
        EXPECT_EQ(be16(still, 82), 720);
        EXPECT_EQ(be16(still, 84), c.height);
        EXPECT_EQ(be16(still, 86), 720);
        EXPECT_EQ(be32(still, 100), 144u);   // the key table right behind the header
        EXPECT_EQ(be32(still, 96) % 2, 0u);
    }
    // 720 x 480 is no full frame of either standard: refused, nothing written.
    MEMORY_FILE memory;
    QString error;
    EXPECT_EQ(write_fw_still(memory, *frame_of(480), error), 0);
    EXPECT_EQ(error, QString("Must be running in PAL or RP125 to export FW still"));
    EXPECT_EQ(memory.Length(), 0);
}

TEST(FwStill, PacketsAsTheWriterCodesThem)
{
    KPTR<FBUF> frame = frame_of(486);
    // Row 1: A B B C in groups (pairs of pixels), the rest one colour; row 2: key pairs
    // K0 K1 K1 K2 K2 K2 then a last pair unlike its neighbour.
    const uint32_t A = 0xFF102030, B = 0xFF405060, C = 0xFF708090;
    for (int x = 0; x < 720; ++x) {
        const uint32_t colour = x < 2 ? A : x < 6 ? B : C;
        frame->SetPixel(x, 1, colour);
    }
    for (int x = 0; x < 720; ++x) {
        const int pair = x / 2;
        const uint32_t key = pair == 0 ? 10 : pair <= 2 ? 20 : pair == 359 ? 99 : 30;
        frame->SetPixel(x, 2, (key << 24) | 0x808080);
    }
    const QByteArray still = still_of(*frame);
    const auto group = [](uint32_t p) {
        const YUVA y = rgb_to_yuv(p);
        const char bytes[4] = {char(y.y), char(y.u), char(y.y), char(y.v)};
        return QByteArray(bytes, 4);
    };
    // Row 0: 720 equal pixels are one packet of 360 groups, and one of 360 key pairs.
    const QByteArray row0 = coded_row(still, 96, 0);
    EXPECT_EQ(row0.toHex(), (QByteArray::fromHex("0168") + group(0xFF808080) + QByteArray::fromHex("0000")).toHex());
    EXPECT_EQ(coded_row(still, 100, 0).toHex(), QByteArray("0168ffff"));
    // Row 1: a literal of one group (after a zero word, so its group starts on 4), then
    // repeats of 2 and 357.
    const QByteArray row1 = coded_row(still, 96, 1);
    EXPECT_EQ(row1.toHex(), (QByteArray::fromHex("0000ffff") + group(A) + QByteArray::fromHex("0002") + group(B) +
                             QByteArray::fromHex("0165") + group(C))
                                .toHex());
    // Row 2's key: K0 K1 K1 stay a literal (two equal pairs are no repeat), then K2 356
    // times, then the last pair alone.
    EXPECT_EQ(coded_row(still, 100, 2).toHex(), QByteArray("fffd0a0a141414140164" "1e1e" "0001" "6363"));
    // Neighbouring rows coded alike share one table position: rows 3 to 485 (and the
    // keys of rows 0 and 1); row 3 is coded anew, as its neighbour above differs.
    const auto entry = [&](int table, int row) { return be32(still, be32(still, table) + 4 * row); };
    EXPECT_NE(entry(96, 3), entry(96, 0));
    EXPECT_EQ(entry(96, 485), entry(96, 3));
    EXPECT_EQ(entry(100, 1), entry(100, 0));
    EXPECT_EQ(entry(100, 485), entry(100, 3));
    // Every colour row starts on a multiple of 4.
    for (int r = 0; r < 486; ++r)
        EXPECT_EQ(be32(still, be32(still, 96) + 4 * r) % 4, 0u);
}

// The ends of the packets: a literal the whole row long, a last group alone after a
// repeat, a literal that the row's end closes, two equal key pairs at the row's end kept in
// its literal, and two equal key pairs opening a row as a literal.
TEST(FwStill, PacketsAtTheRowsEndsAndShortRuns)
{
    KPTR<FBUF> frame = frame_of(486);
    const uint32_t A = 0xFF102030, B = 0xFF405060, C = 0xFF708090, D = 0xFFA0B0C0;
    const uint32_t grey = 0x808080;
    const auto set_groups = [&](int row, const std::function<uint32_t(int)>& colour_of_group) {
        for (int x = 0; x < 720; ++x)
            frame->SetPixel(x, row, colour_of_group(x / 2));
    };
    set_groups(1, [&](int g) { return g % 2 ? B : A; });
    set_groups(2, [&](int g) { return g < 359 ? C : D; });
    set_groups(3, [&](int g) { return g < 357 ? C : g == 357 ? A : g == 358 ? B : D; });
    const auto set_keys = [&](int row, const std::function<uint32_t(int)>& key_of_pair) {
        for (int x = 0; x < 720; ++x)
            frame->SetPixel(x, row, key_of_pair(x / 2) << 24 | grey);
    };
    set_keys(4, [](int p) -> uint32_t { return p < 357 ? 0x11 : p == 357 ? 0x22 : 0x33; });
    set_keys(5, [](int p) -> uint32_t { return p < 2 ? 0x44 : 0x55; });
    const QByteArray still = still_of(*frame);
    const auto group = [](uint32_t p) {
        const YUVA y = rgb_to_yuv(p);
        const char bytes[4] = {char(y.y), char(y.u), char(y.y), char(y.v)};
        return QByteArray(bytes, 4);
    };

    // Row 1: A B A B ... is one literal of 360 groups, its groups from a multiple of 4.
    QByteArray alternating = QByteArray::fromHex("0000fe98");
    for (int g = 0; g < 360; ++g)
        alternating += group(g % 2 ? B : A);
    EXPECT_EQ(coded_row(still, 96, 1).toHex(), alternating.toHex());
    // Row 2: C 359 times, then the last group alone as a repeat of 1.
    EXPECT_EQ(coded_row(still, 96, 2).toHex(),
              (QByteArray::fromHex("0167") + group(C) + QByteArray::fromHex("0001") + group(D)).toHex());
    // Row 3: C 357 times, then A B D closed by the row's end (its count 2 past a multiple of
    // 4, so no zero word before it).
    EXPECT_EQ(coded_row(still, 96, 3).toHex(), (QByteArray::fromHex("0165") + group(C) + QByteArray::fromHex("fffd") +
                                               group(A) + group(B) + group(D))
                                                  .toHex());
    // Row 4's key: 0x11 357 times, then 0x22 and two pairs of 0x33, which the row's end
    // leaves in the literal.
    EXPECT_EQ(coded_row(still, 100, 4).toHex(), QByteArray("01651111" "fffd" "2222" "3333" "3333"));
    // Row 5's key: two pairs of 0x44 open a literal; 0x55 358 times repeats.
    EXPECT_EQ(coded_row(still, 100, 5).toHex(), QByteArray("fffe" "4444" "4444" "0166" "5555"));
}

TEST(FwStill, WrittenStillsReadBackThroughTheImport)
{
    const QString folder = fresh_folder("fw_still");
    KPTR<FBUF> frame = frame_of(576);
    for (int y = 0; y < 576; ++y)
        for (int x = 0; x < 720; ++x) {
            // Rows with literals, repeats of unequal Y0 and Y1, and a last pair unlike the
            // rest; straight colour with a key that changes along the row.
            const uint32_t r = uint32_t(x * 3 + y) & 255, g = uint32_t(y * 5) & 255;
            const uint32_t b = y % 4 == 0 ? (x % 2 ? 40 : 200) : uint32_t(x * x + y) & 255;
            const uint32_t a = y % 3 == 0 ? 255 : x == 719 ? 7 : uint32_t(x / 3 + 1) & 255;
            frame->SetPixel(x, y, a << 24 | r << 16 | g << 8 | b);
        }
    const QString path = folder + "/still.fw";
    ftest::write_bytes(path, still_of(*frame));

    PICTURE_IMPORT record(true, path);
    ASSERT_EQ(record.Type(), PIC_FW_STILL) << record.ErrorText().toStdString();
    EXPECT_EQ(record.Width(), 720);
    EXPECT_EQ(record.Height(), 576);
    EXPECT_TRUE(record.SourceRaster().Matches(VIDEO_RASTER(720, 576, aspect_4x3)));
    EXPECT_TRUE(record.HasAlpha());

    KPTR<FBUF> straight(new FBUF(720, 576));
    straight->Fill(0);
    ASSERT_EQ(decode(ftest::read_bytes(path), *straight), 1);
    int wrong = 0;
    for (int y = 0; y < 576; ++y)
        for (int x = 0; x < 720; x += 2) {
            uint32_t p0 = 0, p1 = 0;
            expected_pair(frame->GetPixel(x, y), frame->GetPixel(x + 1, y), p0, p1);
            p0 = (p0 & 0xFFFFFF) | (frame->GetPixel(x, y) & 0xFF000000);
            p1 = (p1 & 0xFFFFFF) | (frame->GetPixel(x + 1, y) & 0xFF000000);
            wrong += straight->GetPixel(x, y) != p0;
            wrong += straight->GetPixel(x + 1, y) != p1;
        }
    EXPECT_EQ(wrong, 0);
    KPTR<FBUF> imported(record.ReadImage());
    ASSERT_TRUE(imported);
    straight->Premultiply();
    EXPECT_EQ(ftest::differing_pixels(*imported, *straight), 0);
}

TEST(FwStill, LittleEndianHeadersAndDamagedTables)
{
    KPTR<FBUF> frame = frame_of(486);
    frame->SetPixel(5, 5, 0x40FF0000);
    const QByteArray good = still_of(*frame);

    // The header turned around (its length readable as it stands): read as it is, the
    // tables still big-endian.
    QByteArray little = good;
    for (int at : {0, 4, 76, 92, 96, 100, 104})
        std::reverse(little.begin() + at, little.begin() + at + 4);
    for (int at : {8, 74, 80, 82, 84, 86, 88, 90, 108})
        std::reverse(little.begin() + at, little.begin() + at + 2);

    const auto with = [&](int field, uint32_t value) {
        QByteArray b = good;
        put32(b, field, value);
        return b;
    };
    const uint32_t colour_table = be32(good, 96);
    QByteArray entry_outside = good;
    put32(entry_outside, colour_table + 4 * 7, uint32_t(good.size() + 10));
    QByteArray key_entry_outside = good;
    put32(key_entry_outside, 144 + 4 * 3, 0x7FFFFFFF);
    // A packet that claims more groups than the file holds, at the file's end.
    QByteArray runaway = good;
    put32(runaway, colour_table + 4 * 485, uint32_t(good.size() - 2));
    runaway[good.size() - 2] = char(0x80);
    runaway[good.size() - 1] = char(0x00);

    struct CASE {
        const char* name;
        QByteArray file;
        int result;
    };
    const CASE cases[] = {
        {"as written", good, 1},
        {"header little-endian", little, 1},
        {"colour table beyond the file", with(96, uint32_t(good.size())), 0},
        {"colour table inside the first 76 bytes", with(96, 40), 0},
        {"colour table too long for the file", with(96, uint32_t(good.size() - 8)), 0},
        {"a row entry beyond the file", entry_outside, 0},
        {"a key row entry beyond the file", key_entry_outside, 0},
        {"a packet running off the file", runaway, 1},
        {"too short for its header", good.left(100), 0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        KPTR<FBUF> out(new FBUF(720, 486));
        out->Fill(0x12345678);
        EXPECT_EQ(decode(c.file, *out), c.result);
        if (c.result == 0) {
            EXPECT_EQ(out->GetPixel(5, 5), 0x12345678u);   // untouched
        } else if (QString(c.name) != "a packet running off the file") {
            EXPECT_EQ(out->GetPixel(5, 5) >> 24, 0x40u);
        }
    }
    // The header step takes the little-endian header too, and refuses a wrong magic.
    for (const auto& [bytes, ok] : {std::pair{little, true}, std::pair{with(0, 0x73746970), false}}) {
        MEMORY_FILE memory;
        memory.Attach(bytes.constData(), bytes.size());
        FW_STILL_INFO info;
        QString error;
        EXPECT_EQ(read_fw_still_header(memory, info, error), ok ? 1 : 0);
        if (ok) {
            EXPECT_EQ(info.width, 720);
            EXPECT_EQ(info.height, 486);
            EXPECT_TRUE(info.has_alpha);
        } else {
            EXPECT_EQ(error, QString("File is not a FW still 'stil' file"));
        }
    }
}
