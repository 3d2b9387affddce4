// K-Series pictures: machine types in either byte order of the header, palettes of 8- and
// 10-bit indexes, shared rows and runs to the line's end, and addresses outside the file.
#include "fileio/kseries.h"

#include "fileio/picture_import.h"
#include "fileio_test_support.h"
#include "platform/byte_file.h"
#include "pixels/fbuf.h"
#include "pixels/kcolor.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{
void put16(QByteArray& b, qsizetype at, int v)
{
    b[at] = char(v >> 8);
    b[at + 1] = char(v);
}

void put32(QByteArray& b, qsizetype at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(v >> (24 - 8 * i));
}

// A K-Series file: the header, the palette, the row table and the rows, with addresses
// counted from a base of 0x10000. Rows are lists of words.
struct KSERIES_FILE {
    int machine = 11;
    int flags = 0;   // bits 0-9 of the word at 74
    bool little_header = false;
    std::vector<uint32_t> palette;   // entries as stored: c0 c1 c2 c3 from the high byte
    int palette_count = -1;          // as stored; -1: the palette's size
    std::vector<std::vector<uint16_t>> rows;
    std::vector<int> table;          // row table: index into rows for each line

    QByteArray Bytes() const
    {
        const uint32_t base = 0x10000;
        QByteArray b(124, '\0');
        const qsizetype palette_at = b.size();
        for (uint32_t entry : palette) {
            b.append(4, '\0');
            put32(b, b.size() - 4, entry);
        }
        std::vector<qsizetype> row_at;
        for (const auto& row : rows) {
            row_at.push_back(b.size());
            for (uint16_t word : row) {
                b.append(2, '\0');
                put16(b, b.size() - 2, word);
            }
        }
        const qsizetype table_at = b.size();
        for (int index : table) {
            b.append(4, '\0');
            put32(b, b.size() - 4, uint32_t(base + row_at[size_t(index)]));
        }
        b[0] = 'b';
        b[1] = 'g';
        b[2] = 'n';
        b[3] = 'd';
        put32(b, 4, uint32_t(b.size()));
        put16(b, 74, (machine << 10) | flags);
        put32(b, 76, base);
        put16(b, 80, palette_count >= 0 ? palette_count : int(palette.size()));
        put16(b, 82, int(table.size()));
        put32(b, 84, uint32_t(base + palette_at));
        put32(b, 88, uint32_t(base + table_at));
        put32(b, 92, uint32_t(base + palette_at));
        put32(b, 96, uint32_t(base + b.size()));
        if (little_header) {
            std::reverse(b.begin(), b.begin() + 4);
            std::reverse(b.begin() + 4, b.begin() + 8);
            std::reverse(b.begin() + 74, b.begin() + 76);
        }
        return b;
    }
};

int read_into(const QByteArray& bytes, FBUF& frame)
{
    MEMORY_FILE memory;
    memory.Attach(bytes.constData(), bytes.size());
    return kseries_read_image(memory, frame);
}

int machine_of(const QByteArray& bytes, QString& error)
{
    MEMORY_FILE memory;
    memory.Attach(bytes.constData(), bytes.size());
    KSERIES_INFO info;
    return kseries_read_header(memory, info, error) ? info.machine_type * 10000 + info.width : -1;
}
} // namespace

TEST(KSeries, MachineTypesInEitherByteOrder)
{
    struct CASE {
        int machine;
        bool little;
        int width;   // -1: refused
    };
    const CASE cases[] = {
        {11, false, 720}, {11, true, 720}, {19, false, 720}, {0, true, 1340}, {22, false, 1440},
        {20, false, -1},  {20, true, -1},  {1, false, -1},   {31, false, -1},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.machine * 10 + c.little);
        KSERIES_FILE f;
        f.machine = c.machine;
        f.little_header = c.little;
        f.palette = {0x11223344};
        f.rows = {{0x0000}};
        f.table = {0};
        QString error;
        const int measured = machine_of(f.Bytes(), error);
        if (c.width < 0) {
            EXPECT_EQ(measured, -1);
            EXPECT_EQ(error, QStringLiteral("Unrecognized machine type %1").arg(c.machine));
        } else {
            EXPECT_EQ(measured, c.machine * 10000 + c.width);
        }
    }
    QString error;
    EXPECT_EQ(machine_of(QByteArray(100, '\0'), error), -1);
    EXPECT_FALSE(error.isEmpty());
}

TEST(KSeries, PalettesRowsAndRuns)
{
    // Machine 18: 720 x 486, RGB palette. Entries (c0, c1, c2, c3) are red, green, blue,
    // alpha: the pixel word is c3 c0 c1 c2.
    KSERIES_FILE f;
    f.machine = 18;
    f.palette = {0x10203040, 0x50607080, 0x90A0B0C0};
    f.rows = {
        {0x0000},                           // run 0 first: the whole line index 0
        {0x0105, 0x0200, 0x0100},           // 5 of index 1, then index 2 to the end
        {0x0203, 0x017F, 0x017F, 0x017F, 0x017F, 0x017F, 0x017F},   // runs past the line's end
    };
    f.table = {0, 1, 1, 2};
    KPTR<FBUF> frame(new FBUF(720, 486));
    frame->Fill(0x01010101);
    ASSERT_EQ(read_into(f.Bytes(), *frame), 1);
    const uint32_t c0 = 0x40102030, c1 = 0x80506070, c2 = 0xC090A0B0;
    EXPECT_EQ(frame->GetPixel(0, 0), c0);
    EXPECT_EQ(frame->GetPixel(719, 0), c0);
    EXPECT_EQ(frame->GetPixel(4, 1), c1);
    EXPECT_EQ(frame->GetPixel(5, 1), c2);
    EXPECT_EQ(frame->GetPixel(719, 1), c2);
    // Two lines with the same table entry are the same line.
    for (int x = 0; x < 720; ++x)
        ASSERT_EQ(frame->GetPixel(x, 2), frame->GetPixel(x, 1));
    EXPECT_EQ(frame->GetPixel(2, 3), c2);
    EXPECT_EQ(frame->GetPixel(3, 3), c1);
    EXPECT_EQ(frame->GetPixel(719, 3), c1);
    EXPECT_EQ(frame->GetPixel(0, 4), 0x01010101u);   // lines past the table stay

    // Ten-bit indexes (flag bit 5), a count of 256 and more shifted down without flag bit 1,
    // an index beyond the palette giving clear pixels, and a YUV palette (machine 11).
    KSERIES_FILE wide;
    wide.machine = 11;
    wide.flags = 32;
    wide.palette = {0x7E000000, 0x7E0000FF};   // Y 126, no colour; as YUVA (A in c3)
    wide.palette_count = 0x0200;               // shifted: 2
    wide.rows = {{uint16_t((1 << 6) | 3), uint16_t((1000 << 6) | 0)}};
    wide.table = {0};
    KPTR<FBUF> grey(new FBUF(720, 486));
    grey->Fill(0);
    ASSERT_EQ(read_into(wide.Bytes(), *grey), 1);
    // The reordered word c3 c0 c1 c2 taken as Y, U, V, A bytes.
    EXPECT_EQ(grey->GetPixel(0, 0), yuv_to_rgb(YUVA::FromWord(0xFF7E0000)).Word());
    EXPECT_EQ(grey->GetPixel(3, 0), 0u);
    EXPECT_EQ(grey->GetPixel(719, 0), 0u);

    // Through the import: 720 x 486 with a key, no known raster.
    const QString path = ftest::fresh_folder("kseries") + "/pal.20k";
    ftest::write_bytes(path, f.Bytes());
    PICTURE_IMPORT record(true, path);
    ASSERT_EQ(record.Type(), PIC_KSERIES) << record.ErrorText().toStdString();
    EXPECT_EQ(record.Width(), 720);
    EXPECT_EQ(record.Height(), 486);
    EXPECT_TRUE(record.HasAlpha());
    KPTR<FBUF> imported(record.ReadImage());
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->GetPixel(0, 0), 0x4004080Cu);   // premultiplied
}

TEST(KSeries, AddressesOutsideTheFileAreRefused)
{
    KSERIES_FILE f;
    f.machine = 18;
    f.palette = {0x10203040};
    f.rows = {{0x0000}};
    f.table = {0, 0};
    const QByteArray good = f.Bytes();
    const auto with = [&](int at, uint32_t value) {
        QByteArray b = good;
        put32(b, at, value);
        return b;
    };
    QByteArray row_outside = good;
    put32(row_outside, good.size() - 4, 0x10000 + uint32_t(good.size()));
    QByteArray many_rows = good;
    put16(many_rows, 82, 0x7FFF);
    struct CASE {
        const char* name;
        QByteArray file;
        int result;
    };
    const CASE cases[] = {
        {"as made", good, 1},
        {"palette beyond the file", with(84, 0x10000 + uint32_t(good.size())), 0},
        {"palette before the base", with(84, 0x100), 0},
        {"row table inside the header", with(88, 0x10000 + 40), 0},
        {"address at 96 past the end", with(96, 0x10000 + uint32_t(good.size()) + 1), 0},
        {"a row entry beyond the file", row_outside, 0},
        {"more rows than the table holds", many_rows, 0},
        {"wrong magic", with(0, 0x62676E65), 0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        KPTR<FBUF> frame(new FBUF(720, 486));
        frame->Fill(0x01010101);
        EXPECT_EQ(read_into(c.file, *frame), c.result);
        if (!c.result) {
            EXPECT_EQ(frame->GetPixel(0, 0), 0x01010101u);
        }
    }
    // A palette count beyond what the file holds reads what is there.
    KSERIES_FILE big = f;
    big.palette_count = 2000;
    big.flags = 2;
    KPTR<FBUF> frame(new FBUF(720, 486));
    EXPECT_EQ(read_into(big.Bytes(), *frame), 1);
}
