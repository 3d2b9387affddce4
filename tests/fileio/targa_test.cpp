// Targa files: run-length packets, the header and row order of what we write, reading the
// depths and origins the format has, refusing damaged files, streaming, and interop with
// ImageMagick and Pillow in both directions.
#include "fileio/targa.h"

#include "core/int_rect.h"
#include "fileio_test_support.h"
#include "platform/byte_file.h"
#include "pixels/fbuf.h"
#include "pixels/kcolor.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace
{
using ftest::fresh_folder;
using ftest::make_picture;
using ftest::read_bytes;
using ftest::run_tool;
using ftest::write_bytes;
const auto header_bytes = ftest::targa_header_bytes;

const char* const convert_tool = "/usr/bin/convert";
const char* const compare_tool = "/usr/bin/compare";
const char* const python_tool = "/usr/bin/python3";

// The packet headers of a coded row, with the pixel count each packet stands for.
std::vector<int> packet_headers(const QByteArray& coded, int bytes_per_pixel)
{
    std::vector<int> headers;
    for (qsizetype at = 0; at < coded.size();) {
        const int h = uint8_t(coded[at]);
        headers.push_back(h);
        at += 1 + (h & 128 ? 1 : (h & 127) + 1) * bytes_per_pixel;
    }
    return headers;
}

QByteArray targa_of(const FBUF& frame, int bits, bool rle)
{
    MEMORY_FILE memory;
    write_targa(memory, frame, bits, rle, 0, 0);
    return QByteArray(reinterpret_cast<const char*>(memory.Data()), memory.Length());
}

int read_into(const QByteArray& bytes, FBUF& frame, QString& error)
{
    MEMORY_FILE memory;
    memory.Attach(bytes.constData(), bytes.size());
    return read_targa(memory, frame, error);
}

} // namespace

TEST(TargaRle, RowsCodeAsRunsOfAtMost128AndLiteralsOfAtMost127)
{
    struct CASE {
        const char* name;
        std::vector<uint32_t> row;
        std::vector<int> headers;
    };
    std::vector<uint32_t> all_different(200);
    for (size_t i = 0; i < all_different.size(); ++i)
        all_different[i] = uint32_t(i) * 0x01010101u;
    std::vector<uint32_t> ends_alone(10, 7u);
    ends_alone.push_back(9u);
    const CASE cases[] = {
        {"300 equal pixels", std::vector<uint32_t>(300, 0x80402010u), {255, 255, 171}},
        {"200 pixels all differing", all_different, {126, 72}},
        {"a lone last pixel stays literal", ends_alone, {137, 0}},
        {"two equal neighbours form a run", {1, 2, 2, 3}, {0, 129, 0}},
        {"a single pixel", {5}, {0}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray coded;
        targa_rle_row(reinterpret_cast<const uint8_t*>(c.row.data()), int(c.row.size()), 4, coded);
        EXPECT_EQ(packet_headers(coded, 4), c.headers);
    }
}

TEST(TargaWrite, HeaderAndRowOrderFollowTheDestination)
{
    KPTR<FBUF> frame(make_picture(5, 3, 1));
    struct CASE {
        const char* name;
        int bits;
        bool rle;
        bool memory;
        int type;
        int descriptor;
    };
    const CASE cases[] = {
        {"32-bit disk file", 32, false, false, 2, 8},
        {"32-bit memory file", 32, false, true, 2, 0x28},
        {"24-bit disk file keeps eight attribute bits", 24, false, false, 2, 8},
        {"32-bit run-length disk file", 32, true, false, 10, 8},
    };
    const QString folder = fresh_folder("targa_write");
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes;
        if (c.memory) {
            bytes = targa_of(*frame, c.bits, c.rle);
        } else {
            const QString path = folder + "/out.tga";
            DISK_FILE disk;
            disk.Open(path, DISK_FILE::WriteOnly | DISK_FILE::Create);
            write_targa(disk, *frame, c.bits, c.rle, 0, 0);
            disk.Close();
            bytes = read_bytes(path);
        }
        ASSERT_GE(bytes.size(), 18);
        EXPECT_EQ(uint8_t(bytes[2]), c.type);
        EXPECT_EQ(uint8_t(bytes[16]), c.bits);
        EXPECT_EQ(uint8_t(bytes[17]), c.descriptor);
        if (!c.rle) {
            // The first pixel in the file is the top-left one for memory, else bottom-left.
            const uint32_t first = frame->GetPixel(0, c.memory ? 0 : 2);
            EXPECT_EQ(uint8_t(bytes[18]), uint8_t(first));
            EXPECT_EQ(uint8_t(bytes[20]), uint8_t(first >> 16));
        }
        // Whatever was written reads back as it was (24 bits keep the buffer's alpha).
        KPTR<FBUF> back(new FBUF(5, 3));
        back->Fill(0xFF000000u);
        QString error;
        ASSERT_EQ(read_into(bytes, *back, error), 1) << error.toStdString();
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                const uint32_t want = c.bits == 24 ? (frame->GetPixel(x, y) | 0xFF000000u) : frame->GetPixel(x, y);
                EXPECT_EQ(back->GetPixel(x, y), want) << x << "," << y;
            }
    }
}

TEST(TargaRead, DepthsOriginsAndPacketsAcrossRows)
{
    struct CASE {
        const char* name;
        QByteArray bytes;
        int width, height;
        std::vector<uint32_t> pixels;   // frame rows from the top
    };
    // 16-bit words: 0x7C00 red, 0x03E0 green, 0x801F blue with bit 15 set.
    const QByteArray words = QByteArray::fromHex("007ce0031f80");
    const QByteArray rgb = QByteArray::fromHex("0102030405060708090a0b0c");
    const CASE cases[] = {
        {"16 bits: five bits a channel, no alpha", header_bytes(2, 3, 1, 16, 0x20) + words, 3, 1,
         {0x00F80000u, 0x0000F800u, 0x000000F8u}},
        {"bottom-up rows", header_bytes(2, 2, 2, 24, 0) + rgb, 2, 2,
         {0x090807u, 0x0C0B0Au, 0x030201u, 0x060504u}},
        {"mirrored: the first file pixel at the right edge", header_bytes(2, 2, 2, 24, 0x30) + rgb, 2, 2,
         {0x060504u, 0x030201u, 0x0C0B0Au, 0x090807u}},
        {"a run packet crossing the row end", header_bytes(10, 2, 2, 24, 0x20) + QByteArray::fromHex("82aabbcc00010203"),
         2, 2, {0xCCBBAAu, 0xCCBBAAu, 0xCCBBAAu, 0x030201u}},
        {"a run past the last pixel is cut", header_bytes(10, 2, 1, 24, 0x20) + QByteArray::fromHex("ff010203"), 2, 1,
         {0x030201u, 0x030201u}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        KPTR<FBUF> frame(new FBUF(c.width, c.height));
        frame->Fill(0);
        QString error;
        ASSERT_EQ(read_into(c.bytes, *frame, error), 1) << error.toStdString();
        for (int i = 0; i < c.width * c.height; ++i)
            EXPECT_EQ(frame->GetPixel(i % c.width, i / c.width), c.pixels[size_t(i)]) << i;
    }
}

TEST(TargaRead, RefusedFilesSayWhy)
{
    struct CASE {
        const char* name;
        QByteArray bytes;
        const char* error;
    };
    const CASE cases[] = {
        {"colour-mapped", header_bytes(1, 2, 2, 8, 0) + QByteArray(64, 0), "Can not import targa file type 1."},
        {"grey", header_bytes(3, 2, 2, 8, 0) + QByteArray(64, 0), "Can not import targa file type 3."},
        {"eight bits true colour", header_bytes(2, 2, 2, 8, 0) + QByteArray(64, 0),
         "Can not import targa file with 8 bits per pixel."},
        {"no header", QByteArray(10, 0), "The targa file is too short to hold its header."},
        {"pixels missing", header_bytes(2, 4, 4, 32, 0) + QByteArray(63, 1),
         "The targa file is damaged: it ends before its pixels do."},
        {"packets missing", header_bytes(10, 300, 1, 32, 0) + QByteArray::fromHex("ff01020304"),
         "The targa file is damaged: it ends before its pixels do."},
        {"image ID longer than the file", QByteArray::fromHex("ff") + header_bytes(2, 1, 1, 32, 0).mid(1),
         "The targa file is damaged: it ends before its pixels do."},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        KPTR<FBUF> frame(new FBUF(300, 4));
        QString error;
        EXPECT_EQ(read_into(c.bytes, *frame, error), 0);
        EXPECT_EQ(error, QString::fromUtf8(c.error));
    }
    // A frame smaller than the picture is refused before anything is read.
    KPTR<FBUF> small(new FBUF(2, 2));
    QString error;
    EXPECT_EQ(read_into(header_bytes(2, 3, 3, 32, 0) + QByteArray(36, 0), *small, error), 0);
    EXPECT_FALSE(error.isEmpty());
}

// Hundreds of files cut short or with damaged bytes: every one is refused or read inside
// the buffer, never past it (the sanitizer build checks the memory).
TEST(TargaRead, TruncatedAndDamagedFilesNeverReadOutside)
{
    KPTR<FBUF> source(make_picture(23, 7, 3));
    int refused = 0;
    for (const auto& [bits, rle] : {std::pair{32, true}, {32, false}, {24, true}, {24, false}}) {
        const QByteArray whole = targa_of(*source, bits, rle);
        for (qsizetype length = 0; length < whole.size(); ++length) {
            KPTR<FBUF> frame(new FBUF(23, 7));
            QString error;
            const int read = read_into(whole.left(length), *frame, error);
            EXPECT_EQ(read, 0) << bits << (rle ? " rle" : " raw") << " cut to " << length;
            refused += read == 0 && !error.isEmpty();
        }
        QRandomGenerator random(uint32_t(bits + rle));
        for (int trial = 0; trial < 100; ++trial) {
            QByteArray damaged = whole;
            for (int k = 0; k < 4; ++k)
                damaged[random.bounded(int(damaged.size()))] = char(random.bounded(256));
            KPTR<FBUF> frame(new FBUF(23, 7));
            QString error;
            if (read_into(damaged, *frame, error) == 0) {
                EXPECT_FALSE(error.isEmpty());
            }
        }
    }
    EXPECT_GT(refused, 300);
}

TEST(TargaStream, RowsStopAtTheLimitAndTheHeaderIsTopDown)
{
    MEMORY_FILE file;
    TARGA_STREAM stream;
    KPTR<FBUF> band(make_picture(4, 3, 5));
    ASSERT_EQ(targa_begin_stream(stream, file, 4, 5, 0, 0), 1);
    EXPECT_EQ(file.Length(), 18 + 4 * 5 * 4);   // the whole file from the start
    targa_append_rows(stream, file, *band);
    targa_append_rows(stream, file, *band);   // only two of these rows fit
    targa_append_rows(stream, file, *band);   // none of these
    targa_end_stream(stream, file);
    EXPECT_EQ(file.Length(), 18 + 4 * 5 * 4);
    EXPECT_EQ(file.Data()[17], 0x28);
    KPTR<FBUF> back(new FBUF(4, 5));
    QString error;
    file.Seek(0);
    ASSERT_EQ(read_targa(file, *back, error), 1) << error.toStdString();
    for (int y = 0; y < 5; ++y)
        EXPECT_EQ(back->GetPixel(1, y), band->GetPixel(1, y % 3)) << y;

    TARGA_STREAM crawl;
    EXPECT_EQ(targa_begin_crawl_stream(crawl, file, 0, 10, 100, 20, 0), 0);
    MEMORY_FILE crawl_file;
    ASSERT_EQ(targa_begin_crawl_stream(crawl, crawl_file, 30, 10, 100, 20, 7), 1);
    EXPECT_EQ(crawl.header.x_origin, 10);
    EXPECT_EQ(crawl.header.y_origin, 7);
    EXPECT_EQ(crawl.row_limit, 20);
    ASSERT_EQ(targa_begin_crawl_stream(crawl, crawl_file, 25, 10, 100, 20, 0), 1);
    EXPECT_EQ(crawl.header.x_origin, 25);   // an even division gives the width
}

TEST(TargaStream, PremultipliedRowsAreWrittenStraightThroughTheTableAndTheEndFillsMissingRows)
{
    // A made-up table that marks which alpha and byte each colour byte came from.
    static uint8_t table[256][256];
    for (int alpha = 0; alpha < 256; ++alpha)
        for (int level = 0; level < 256; ++level)
            table[alpha][level] = uint8_t(alpha * 7 + level);
    // Every alpha at some pixel, in runs long and short enough for both the copied and the
    // looked-up blocks; the row is wider than the stream, which cuts it.
    const int width = 37, height = 9;
    KPTR<FBUF> frame(new FBUF(width + 3, height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width + 3; ++x) {
            const uint32_t alpha = (y * 5 + x) % 11 == 0 ? uint32_t((x * 31 + y * 17) % 256) : (y % 2 ? 255u : 0u);
            frame->Row(y)[x] = alpha << 24 | uint32_t(x * 3) << 16 | uint32_t(y * 11) << 8 | uint32_t(x + y);
        }
    const FBUF before(*frame);

    MEMORY_FILE file;
    TARGA_STREAM stream;
    ASSERT_EQ(targa_begin_stream(stream, file, width, height + 2, 0, 0, false), 1);
    EXPECT_EQ(file.Length(), 18);   // the rows make the file
    targa_append_rows(stream, file, *frame, table);
    targa_end_stream(stream, file);
    ASSERT_EQ(file.Length(), 18 + int64_t(width) * (height + 2) * 4);
    for (int y = 0; y < height; ++y)
        EXPECT_EQ(std::memcmp(frame->Row(y), before.Row(y), size_t(width + 3) * 4), 0) << "the frame changed at " << y;
    const uint8_t* saved = file.Data() + 18;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t word = frame->Row(y)[x];
            const uint32_t alpha = word >> 24;
            const uint8_t* p = saved + (int64_t(y) * width + x) * 4;
            const uint8_t b = uint8_t(word), g = uint8_t(word >> 8), r = uint8_t(word >> 16);
            const bool kept = alpha == 0 || alpha == 255;
            EXPECT_EQ(p[0], kept ? b : table[alpha][b]) << x << "," << y;
            EXPECT_EQ(p[1], kept ? g : table[alpha][g]) << x << "," << y;
            EXPECT_EQ(p[2], kept ? r : table[alpha][r]) << x << "," << y;
            EXPECT_EQ(p[3], alpha) << x << "," << y;
        }
    for (int64_t i = int64_t(width) * height * 4; i < int64_t(width) * (height + 2) * 4; ++i)
        ASSERT_EQ(saved[i], 0) << "the rows never written are clear";
}

TEST(TargaStream, TakenRowsFilledWithOneWordOrPartlyFromASourceChangeOnlyTheirRectangle)
{
    // A band of one colour fills its rectangle with that word made straight; a source that
    // holds only part of a rectangle gives its pixels there and clears the rest; the bytes
    // around the rectangle stay as they were.
    const uint8_t (*table)[256] = targa_straight_table();
    constexpr int width = 13, height = 6;
    MEMORY_FILE memory(64);
    TARGA_STREAM stream;
    ASSERT_EQ(targa_begin_stream(stream, memory, width, height, 0, 0, false), 1);
    const TARGA_ROWS rows = targa_take_rows(stream, memory, height);
    ASSERT_EQ(rows.rows, height);
    const auto word_at = [&](int x, int y) {
        uint32_t word = 0;
        std::memcpy(&word, rows.bytes + (int64_t(y) * width + x) * 4, 4);
        return word;
    };
    const uint32_t before = 0x01020304u;
    targa_fill_rows(rows, INT_RECT(0, 0, width, height), before);
    const uint32_t translucent = 0x80404040u;   // half-covered grey, premultiplied
    targa_fill_rows(rows, INT_RECT(2, 1, 7, 3), translucent, table);
    KPTR<FBUF> source(new FBUF(3, 2));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            source->Row(y)[x] = 0xFF000000u | uint32_t(y * 3 + x + 1);
    // The rectangle (8, 2)-(13, 6) from the source's pixel (1, 1): only (8, 2) and (9, 2)
    // are held.
    targa_fill_rows(rows, INT_RECT(8, 2, 99, 6), *source, IPOINT(1, 1), table);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t expected = before;
            if (x >= 2 && x < 7 && y >= 1 && y < 3)
                expected = 0x80000000u | uint32_t(table[128][0x40]) * 0x010101u;
            if (x >= 8 && y >= 2)
                expected = y == 2 && x < 10 ? source->Row(1)[x - 8 + 1] : 0u;
            EXPECT_EQ(word_at(x, y), expected) << x << "," << y;
        }
    EXPECT_EQ(table[128][0x40], 128);
}

TEST(TargaStream, TheColoursOwnTableIsComputedByItsRuleToTheSameBytes)
{
    // Rows made straight through the colour's own table are computed, not looked up: every
    // colour byte under every alpha, in each of the three colour places, among clear and
    // opaque words, in rows whose blocks of eight start anywhere, in place and not, give
    // what the table says (which is what the colour's rule says).
    const uint8_t (*table)[256] = targa_straight_table();
    for (const int alpha : {1, 2, 77, 128, 254})
        for (const int level : {0, 1, alpha / 2, alpha, 255}) {
            RGBA colour{uint8_t(level), uint8_t(level), uint8_t(level), uint8_t(alpha)};
            colour.Unpremultiply();
            ASSERT_EQ(table[alpha][level], colour.blue) << alpha << " " << level;
        }
    std::vector<uint32_t> words;
    for (uint32_t alpha = 0; alpha < 256; ++alpha)
        for (uint32_t level = 0; level < 256; ++level) {
            words.push_back(alpha << 24 | level << 16 | (255 - level) << 8 | ((level * 7 + alpha) & 0xFF));
            words.push_back(alpha << 24 | ((level * 3) & 0xFF) << 16 | level << 8 | (255 - level));
            words.push_back(alpha << 24 | (255 - level) << 16 | ((level + alpha) & 0xFF) << 8 | level);
            if ((alpha + level) % 5 == 0)
                words.push_back(level % 2 ? 0xFF000000u | level : level << 8);   // opaque, clear
        }
    const auto looked_up = [&](uint32_t word) {
        const uint32_t alpha = word >> 24;
        if (alpha == 0 || alpha == 255)
            return word;
        return alpha << 24 | uint32_t(table[alpha][(word >> 16) & 0xFF]) << 16 |
               uint32_t(table[alpha][(word >> 8) & 0xFF]) << 8 | table[alpha][word & 0xFF];
    };
    for (const int width : {61, 8, 3}) {
        SCOPED_TRACE(testing::Message() << "rows of " << width);
        for (size_t first = 0; first < words.size(); first += size_t(width)) {
            const int n = int(std::min<size_t>(size_t(width), words.size() - first));
            std::vector<uint32_t> out(size_t(n), 0x12345678u);
            targa_straight_row(words.data() + first, out.data(), n, table);
            std::vector<uint32_t> in_place(words.begin() + ptrdiff_t(first), words.begin() + ptrdiff_t(first) + n);
            targa_straight_row(in_place.data(), in_place.data(), n, table);
            for (int i = 0; i < n; ++i) {
                const uint32_t word = words[first + size_t(i)];
                ASSERT_EQ(out[size_t(i)], looked_up(word)) << std::hex << word;
                ASSERT_EQ(in_place[size_t(i)], looked_up(word)) << std::hex << word;
            }
        }
    }
}

TEST(TargaStream, RowsGoIntoAMemoryFileAsIntoADiskFileWhereverTheyStart)
{
    // A memory file takes the rows in its own bytes, eight words at a time, at whatever
    // address the rows start. Every start (every alignment of the rows), rows of odd and
    // even width, short and long, cut and padded, with and without the table, give the
    // bytes a disk file gets.
    static uint8_t table[256][256];
    for (int alpha = 0; alpha < 256; ++alpha)
        for (int level = 0; level < 256; ++level)
            table[alpha][level] = uint8_t(alpha * 5 + level * 3);
    QRandomGenerator random(61);
    const QString path = fresh_folder("targa_stream_lead") + "/rows.tga";
    for (const int width : {1, 3, 16, 17, 37, 64, 181}) {
        for (const int frame_width : {width, width + 5, width > 4 ? width - 3 : width}) {
            KPTR<FBUF> frame(new FBUF(frame_width, 5));
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < frame_width; ++x) {
                    // Long opaque and clear runs, and partly transparent words among them.
                    const int kind = random.bounded(10);
                    const uint32_t alpha = kind < 4 ? 255u : kind < 8 ? 0u : uint32_t(random.bounded(256));
                    frame->Row(y)[x] = alpha << 24 | (random.generate() & 0xFFFFFFu);
                }
            for (const bool with_table : {false, true}) {
                const auto* straight = with_table ? table : nullptr;
                QByteArray expected;
                {
                    DISK_FILE disk;
                    disk.Open(path, DISK_FILE::WriteOnly | DISK_FILE::Create);
                    TARGA_STREAM stream;
                    ASSERT_EQ(targa_begin_stream(stream, disk, width, 7, 0, 0, false), 1);
                    targa_append_rows(stream, disk, *frame, straight);
                    targa_append_rows(stream, disk, *frame, straight);   // two rows of these fit
                    targa_end_stream(stream, disk);
                }
                expected = read_bytes(path);
                // The disk file's rows are the reference: the frame's words, cut or
                // padded, each made straight by the table.
                ASSERT_EQ(expected.size(), 18 + qsizetype(width) * 7 * 4);
                const uint32_t word = frame->Row(2)[0];
                const uint32_t alpha = word >> 24;
                const uint8_t blue = with_table && alpha != 0 && alpha != 255 ? table[alpha][word & 0xFF]
                                                                              : uint8_t(word);
                ASSERT_EQ(uint8_t(expected[18 + qsizetype(width) * 2 * 4]), blue);
                for (int start = 0; start < 8; ++start) {
                    SCOPED_TRACE(testing::Message() << width << " wide from a frame " << frame_width << " wide, "
                                                    << (with_table ? "with" : "without") << " the table, at " << start);
                    MEMORY_FILE memory(64);
                    const QByteArray before(start, char(0x5A));
                    memory.Write(before.constData(), start);
                    TARGA_STREAM stream;
                    ASSERT_EQ(targa_begin_stream(stream, memory, width, 7, 0, 0, false), 1);
                    targa_append_rows(stream, memory, *frame, straight);
                    targa_append_rows(stream, memory, *frame, straight);
                    targa_end_stream(stream, memory);
                    ASSERT_EQ(memory.Length(), start + expected.size());
                    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(memory.Data()), start), before);
                    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(memory.Data()) + start, expected.size()),
                              expected);

                    // The same rows taken first, in room that held other bytes, and filled
                    // afterwards in pieces as bands of a drawn frame come: the lower band
                    // from a buffer of its own before the upper, the right part of a band
                    // before its left, pieces reaching past the frame (cleared there). The
                    // same bytes again.
                    MEMORY_FILE pieces(64);
                    const QByteArray room(int(expected.size()) + start + 64, char(0xC3));
                    pieces.Write(room.constData(), room.size());
                    pieces.SetLength(0);
                    pieces.Write(before.constData(), start);
                    TARGA_STREAM taking;
                    ASSERT_EQ(targa_begin_stream(taking, pieces, width, 7, 0, 0, false), 1);
                    for (int taken = 0; taken < 3; ++taken) {
                        const TARGA_ROWS rows = targa_take_rows(taking, pieces, 5);
                        ASSERT_EQ(rows.rows, taken == 0 ? 5 : taken == 1 ? 2 : 0);   // none past the limit
                        ASSERT_EQ(rows.width, width);
                        const int split = frame_width / 2;
                        KPTR<FBUF> band(new FBUF(frame_width, 2));
                        for (int y = 0; y < 2; ++y)
                            std::memcpy(band->Row(y), frame->Row(3 + y), size_t(frame_width) * 4);
                        targa_fill_rows(rows, INT_RECT(0, 3, frame_width + 9, 5), *band, IPOINT(0, 0), straight);
                        targa_fill_rows(rows, INT_RECT(split, 0, width, 3), *frame, IPOINT(split, 0), straight);
                        targa_fill_rows(rows, INT_RECT(0, 0, split, 3), *frame, IPOINT(0, 0), straight);
                    }
                    targa_end_stream(taking, pieces);
                    ASSERT_EQ(pieces.Length(), start + expected.size());
                    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(pieces.Data()), start), before);
                    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(pieces.Data()) + start, expected.size()),
                              expected);
                }
            }
        }
    }
}

// ---- interop ---------------------------------------------------------------------------

TEST(TargaInterop, OurRunLengthFileReadsExactlyInImageMagickAndPillow)
{
    if (!QFileInfo::exists(compare_tool) || !QFileInfo::exists(python_tool))
        GTEST_SKIP() << "ImageMagick and python3-pil come with scripts/setup.sh";
    const QString folder = fresh_folder("targa_interop_out");
    KPTR<FBUF> picture(make_picture(37, 23, 9));
    const QString ours = folder + "/ours.tga";
    {
        DISK_FILE disk;
        disk.Open(ours, DISK_FILE::WriteOnly | DISK_FILE::Create);
        write_targa(disk, *picture, 32, true, 0, 0);
    }
    ASSERT_EQ(uint8_t(read_bytes(ours)[2]), 10);
    const QByteArray expected = ftest::rgba_bytes(*picture);
    write_bytes(folder + "/expected.rgba", expected);
    int code = 0;
    QByteArray errors;
    run_tool(convert_tool, {"-size", "37x23", "-depth", "8", "rgba:" + folder + "/expected.rgba", folder + "/expected.png"},
             &code, &errors);
    ASSERT_EQ(code, 0) << errors.toStdString();
    // ImageMagick 6 keeps a Targa's origin as an orientation tag instead of turning the
    // rows over; -auto-orient applies it. compare prints the number of differing pixels.
    run_tool(convert_tool, {ours, "-auto-orient", folder + "/ours.png"}, &code, &errors);
    ASSERT_EQ(code, 0) << errors.toStdString();
    run_tool(compare_tool, {"-metric", "AE", folder + "/ours.png", folder + "/expected.png", "null:"}, &code, &errors);
    EXPECT_EQ(errors.trimmed(), QByteArray("0"));
    EXPECT_EQ(code, 0);

    const QByteArray pillow = run_tool(
        python_tool,
        {"-c", "import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
               "sys.stdout.buffer.write(im.convert('RGBA').tobytes())",
         ours},
        &code, &errors);
    ASSERT_EQ(code, 0) << errors.toStdString();
    EXPECT_EQ(pillow.size(), expected.size());
    EXPECT_TRUE(pillow == expected);
}

TEST(TargaInterop, ImageMagickFilesOfBothTypesReadExactly)
{
    if (!QFileInfo::exists(convert_tool))
        GTEST_SKIP() << "ImageMagick comes with scripts/setup.sh";
    const QString folder = fresh_folder("targa_interop_in");
    KPTR<FBUF> picture(make_picture(37, 23, 4));
    write_bytes(folder + "/in.rgba", ftest::rgba_bytes(*picture));
    // ImageMagick 6 writes the rows in the order it holds them and states that order in
    // the descriptor: a top-left file as they are, a bottom-left one turned over first.
    struct CASE {
        const char* compress;
        int type;
        QStringList orientation;
        int descriptor;
    };
    const CASE cases[] = {
        {"None", 2, {"-orient", "TopLeft"}, 0x28},
        {"RLE", 10, {"-orient", "TopLeft"}, 0x28},
        {"None", 2, {"-flip", "-orient", "BottomLeft"}, 0x08},
        {"RLE", 10, {"-flip", "-orient", "BottomLeft"}, 0x08},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE((QString(c.compress) + " " + c.orientation.join(' ')).toStdString());
        const QString file = folder + "/im_" + c.compress + QString::number(c.descriptor) + ".tga";
        int code = 0;
        QByteArray errors;
        run_tool(convert_tool,
                 QStringList{"-size", "37x23", "-depth", "8", "rgba:" + folder + "/in.rgba"} + c.orientation +
                     QStringList{"-compress", c.compress, file},
                 &code, &errors);
        ASSERT_EQ(code, 0) << errors.toStdString();
        const QByteArray bytes = read_bytes(file);
        ASSERT_GT(bytes.size(), 18);
        EXPECT_EQ(uint8_t(bytes[2]), c.type);
        EXPECT_EQ(uint8_t(bytes[17]), c.descriptor);
        KPTR<FBUF> back(new FBUF(37, 23));
        QString error;
        ASSERT_EQ(read_into(bytes, *back, error), 1) << error.toStdString();
        EXPECT_EQ(ftest::differing_pixels(*back, *picture), 0);
    }
}

TEST(TargaInterop, AColourMapOfFifteenOrSixteenBitsIsSkippedWhole)
{
    // ImageMagick writes a colour-mapped picture with 16-bit map entries at depth 5. The
    // same map in front of the same picture as 16-bit true colour (a map a true-colour file
    // may carry) must be skipped whole: two bytes an entry, also when the entry size says
    // 15 bits. The pixels then read as ImageMagick reads its own file.
    if (!QFileInfo::exists(convert_tool))
        GTEST_SKIP() << "ImageMagick comes with scripts/setup.sh";
    const QString folder = fresh_folder("targa_colour_map");
    const QString mapped = folder + "/mapped.tga";
    int code = 0;
    QByteArray errors;
    run_tool(convert_tool,
             {"-size", "9x5", "gradient:red-blue", "-colors", "5", "-type", "Palette", "-depth", "5", "-orient",
              "TopLeft", "TGA:" + mapped},
             &code, &errors);
    ASSERT_EQ(code, 0) << errors.toStdString();
    const QByteArray im = read_bytes(mapped);
    ASSERT_GT(im.size(), 18);
    TARGA_HEADER header;
    header.FromBytes(reinterpret_cast<const uint8_t*>(im.constData()));
    ASSERT_EQ(header.image_type, 1);
    ASSERT_EQ(header.color_map_type, 1);
    ASSERT_EQ(header.color_map_entry_size, 16);
    ASSERT_EQ(header.pixel_depth, 8);
    ASSERT_GT(header.color_map_length, 1);
    const qsizetype map_at = 18 + header.id_length;
    const qsizetype indices_at = map_at + qsizetype(header.color_map_length) * 2;
    ASSERT_EQ(im.size(), indices_at + 9 * 5);

    // ImageMagick's own reading, as five bits a channel.
    const QByteArray decoded = run_tool(convert_tool, {mapped, "-depth", "8", "rgb:-"}, &code, &errors);
    ASSERT_EQ(code, 0) << errors.toStdString();
    ASSERT_EQ(decoded.size(), 9 * 5 * 3);
    const auto five_bits = [](int eight) { return (eight * 31 + 127) / 255; };

    for (const int entry_bits : {16, 15}) {
        SCOPED_TRACE(entry_bits);
        TARGA_HEADER true_colour = header;
        true_colour.image_type = 2;
        true_colour.pixel_depth = 16;
        true_colour.color_map_entry_size = uint8_t(entry_bits);
        uint8_t head[TARGA_HEADER::size];
        true_colour.ToBytes(head);
        QByteArray bytes(reinterpret_cast<const char*>(head), TARGA_HEADER::size);
        bytes += im.mid(18, indices_at - 18);   // the ID and ImageMagick's map as it wrote them
        for (qsizetype i = indices_at; i < im.size(); ++i) {
            const int index = uint8_t(im[i]) - header.color_map_first;
            ASSERT_GE(index, 0);
            ASSERT_LT(index, header.color_map_length);
            bytes += im.mid(map_at + 2 * index, 2);
        }
        ASSERT_EQ(true_colour.PixelOffset(), indices_at);

        KPTR<FBUF> frame(new FBUF(9, 5));
        frame->Fill(0);
        QString error;
        ASSERT_EQ(read_into(bytes, *frame, error), 1) << error.toStdString();
        for (int i = 0; i < 9 * 5; ++i) {
            const uint32_t pixel = frame->GetPixel(i % 9, i / 9);
            const int r = int(pixel >> 16 & 0xFF) / 8, g = int(pixel >> 8 & 0xFF) / 8, b = int(pixel & 0xFF) / 8;
            EXPECT_EQ(r, five_bits(uint8_t(decoded[3 * i]))) << i;
            EXPECT_EQ(g, five_bits(uint8_t(decoded[3 * i + 1]))) << i;
            EXPECT_EQ(b, five_bits(uint8_t(decoded[3 * i + 2]))) << i;
        }

        // Back out again as our own Targa, which ImageMagick reads as we hold it.
        const QString ours = folder + QString("/ours%1.tga").arg(entry_bits);
        frame->SetAlpha(255);
        {
            DISK_FILE file;
            file.Open(ours, DISK_FILE::WriteOnly | DISK_FILE::Create);
            ASSERT_EQ(write_targa(file, *frame, 24, true, 0, 0), 1);
            file.Flush();
        }
        const QByteArray again = run_tool(convert_tool, {ours, "-auto-orient", "-depth", "8", "rgb:-"}, &code, &errors);
        ASSERT_EQ(code, 0) << errors.toStdString();
        ASSERT_EQ(again.size(), 9 * 5 * 3);
        for (int i = 0; i < 9 * 5; ++i) {
            const uint32_t pixel = frame->GetPixel(i % 9, i / 9);
            EXPECT_EQ(uint8_t(again[3 * i]), uint8_t(pixel >> 16)) << i;
            EXPECT_EQ(uint8_t(again[3 * i + 1]), uint8_t(pixel >> 8)) << i;
            EXPECT_EQ(uint8_t(again[3 * i + 2]), uint8_t(pixel)) << i;
        }
    }
}

TEST(TargaWrite, SizesTheHeaderCannotHoldAreRefused)
{
    // 65,536 columns would come back as 0: refused before a byte is written.
    KPTR<FBUF> wide(new FBUF(targa_max_side + 1, 1));
    ASSERT_TRUE(wide->HasPixels());
    MEMORY_FILE file;
    EXPECT_EQ(write_targa(file, *wide, 32, false, 0, 0), 0);
    EXPECT_EQ(file.Length(), 0);
    EXPECT_EQ(targa_size_refusal(targa_max_side + 1, 1),
              "A targa picture can be at most 65535 pixels wide and 65535 high; this one is 65536 x 1.");
    EXPECT_TRUE(targa_size_refusal(targa_max_side, targa_max_side).isEmpty());

    TARGA_STREAM stream;
    EXPECT_EQ(targa_begin_stream(stream, file, 10, targa_max_side + 1, 0, 0), 0);
    EXPECT_EQ(targa_begin_crawl_stream(stream, file, targa_max_side + 1, 10, 100, 20, 0), 0);
    EXPECT_EQ(file.Length(), 0);
    KPTR<FBUF> widest(new FBUF(targa_max_side, 1));
    widest->Fill(0x11223344u);
    EXPECT_EQ(write_targa(file, *widest, 32, true, 0, 0), 1);
    TARGA_HEADER header;
    header.FromBytes(file.Data());
    EXPECT_EQ(header.width, targa_max_side);
}
