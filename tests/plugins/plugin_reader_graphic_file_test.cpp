// The saved graphic's header, stored pictures and frame record as the plug-ins read them,
// from files built byte by byte: the fields in order for every header version, the kind,
// the crawl's strip and the roll's height, the run-coded rows, and damaged files refused
// with the reason and without reading outside the file.
#include "plugins/reader/graphic_file.h"
#include "plugin_reader_files.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>

using namespace reader_test;

namespace
{
class ReaderFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    GRAPHIC_READ_RESULT Header(const BYTES& bytes, GRAPHIC_FILE_INFO& info)
    {
        const BYTES_FILE file(Folder(), bytes);
        return read_graphic_header(file.Fd(), info);
    }
    // The full picture decoded into a buffer of `room` bytes (0: width x height x 4) filled
    // with 0xAB first; the result and the buffer.
    GRAPHIC_READ_RESULT Picture(const BYTES& bytes, std::vector<uint32_t>& pixels, int64_t row_bytes = 0,
                                uint64_t room = 0, STORED_PICTURE which = STORED_PICTURE::full)
    {
        const BYTES_FILE file(Folder(), bytes);
        GRAPHIC_FILE_INFO info;
        const GRAPHIC_READ_RESULT header = read_graphic_header(file.Fd(), info);
        if (header != GRAPHIC_READ_RESULT::ok)
            return header;
        int32_t width = 0, height = 0;
        stored_picture_size(info, which, &width, &height);
        if (room == 0)
            room = uint64_t(std::max(width, 1)) * uint64_t(std::max(height, 1)) * 4;
        pixels.assign(size_t((room + 3) / 4), 0xABABABABu);
        return read_stored_picture(file.Fd(), info, which, reinterpret_cast<uint8_t*>(pixels.data()), row_bytes,
                                   room);
    }
    // A graphic whose full picture is `picture` decodes to `rows` (in stored order): the
    // first stored row last.
    void ExpectFullPicture(const PICTURE& picture, const std::vector<std::vector<uint32_t>>& rows)
    {
        std::vector<uint32_t> expected;
        for (auto row = rows.rbegin(); row != rows.rend(); ++row)
            expected.insert(expected.end(), row->begin(), row->end());
        GRAPHIC graphic;
        graphic.full = picture;
        std::vector<uint32_t> pixels;
        ASSERT_EQ(Picture(graphic.Bytes(), pixels), GRAPHIC_READ_RESULT::ok);
        EXPECT_TRUE(pixels == expected);
    }
    std::string Folder() const { return folder.path().toStdString(); }

    QTemporaryDir folder;
};

const uint32_t red = bgra(0, 0, 255, 255);
const uint32_t blue = bgra(255, 0, 0, 255);
const uint32_t half_green = bgra(0, 128, 0, 128);

TEST_F(ReaderFiles, TheHeaderIsReadInOrderForEveryVersionAndTextForm)
{
    // A wide text (the UTF-16 mark) of 18 characters keeps 15 as Windows-1252; a text with
    // the 16-bit length escape; the version decides the count and the two values after the
    // table.
    BYTES wide = {0xFF, 0xFE, 0xFF, 18};
    const char16_t units[] = u"Ré\u20ACase 4.10 build 99";
    for (int i = 0; i < 18; ++i) {
        wide.push_back(uint8_t(units[i]));
        wide.push_back(uint8_t(units[i] >> 8));
    }
    BYTES long_form = {0xFF, 5, 0, 'h', 'e', 'l', 'l', 'o'};
    const struct {
        const char* name;
        uint16_t version;
        BYTES first, second;
        const char* first_kept;
        const char* second_kept;
    } cases[] = {
        {"version 1: no count", 1, {3, '1', '.', '0'}, {0}, "1.0", ""},
        {"version 2 with a wide first text", 2, wide, {0}, "R\xE9\x80" "ase 4.10 bui", ""},
        {"version 3: the value after the table", 3, {1, 'x'}, long_form, "x", "hello"},
        {"version 4: one more value skipped", 4, {0}, {0xFF, 0xFE, 0xFF, 2, 'o', 0, 'k', 0}, "", "ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GRAPHIC graphic;
        graphic.version = c.version;
        graphic.first_text = c.first;
        graphic.second_text = c.second;
        graphic.thumbnail = plain_picture(4, 3, red);
        graphic.full = plain_picture(20, 15, blue);
        const BYTES bytes = graphic.Bytes();
        GRAPHIC_FILE_INFO info;
        ASSERT_EQ(Header(bytes, info), GRAPHIC_READ_RESULT::ok);
        EXPECT_EQ(info.version, c.version);
        EXPECT_STREQ(info.first_text, c.first_kept);
        EXPECT_STREQ(info.second_text, c.second_kept);
        EXPECT_EQ(info.values[1], 720);
        EXPECT_EQ(info.values[2], 486);
        EXPECT_EQ(info.count, 1u);
        EXPECT_EQ(info.kind, graphic_file::kind_still);
        EXPECT_EQ(info.thumbnail_offset, 512u);
        EXPECT_NE(info.picture_offset, 0u);
        EXPECT_EQ(info.frame_offset, 0u);
        EXPECT_EQ(stored_picture_width(info.thumbnail_header), 4);
        EXPECT_EQ(stored_picture_height(info.thumbnail_header), 3);
        int32_t width = 0, height = 0;
        stored_picture_size(info, STORED_PICTURE::full, &width, &height);
        EXPECT_EQ(width, 20);
        EXPECT_EQ(height, 15);
        EXPECT_EQ(info.picture_table_offset, info.picture_offset + 1 + 5 + 42);
    }
}

TEST_F(ReaderFiles, TheKindByteGivesTheKindWithItsLowestBitIgnored)
{
    const struct {
        uint8_t byte;
        int32_t kind;
    } cases[] = {{0x20, 14}, {0x21, 14}, {0x80, 16}, {0x81, 16}, {0xC0, 15}, {0xC1, 15},
                 {0x40, 17}, {0x00, 17}, {0x60, 17}, {0xA0, 17}};
    for (const auto& c : cases) {
        GRAPHIC graphic;
        graphic.kind_byte = c.byte;
        GRAPHIC_FILE_INFO info;
        ASSERT_EQ(Header(graphic.Bytes(), info), GRAPHIC_READ_RESULT::ok);
        EXPECT_EQ(info.kind, c.kind) << int(c.byte);
    }
}

TEST_F(ReaderFiles, AFileThatIsNotASavedGraphicIsNotRead)
{
    const auto bytes_of = [](auto change) {
        GRAPHIC graphic;
        change(graphic);
        return graphic.Bytes();
    };
    const BYTES plain = bytes_of([](GRAPHIC&) {});
    const struct {
        const char* name;
        BYTES bytes;
        GRAPHIC_READ_RESULT result;
    } cases[] = {
        {"499 bytes", BYTES(plain.begin(), plain.begin() + 499), GRAPHIC_READ_RESULT::short_header},
        {"an empty file", {}, GRAPHIC_READ_RESULT::short_header},
        {"another magic", bytes_of([](GRAPHIC& g) { g.magic = "KAVO"; }), GRAPHIC_READ_RESULT::not_a_graphic},
        {"another document class", bytes_of([](GRAPHIC& g) { g.class_name = "STYL_DOC"; }),
         GRAPHIC_READ_RESULT::not_a_graphic},
        {"a class name of another length", bytes_of([](GRAPHIC& g) { g.class_name = "KGEN_DOCX"; }),
         GRAPHIC_READ_RESULT::not_a_graphic},
        {"a text longer than the header", bytes_of([](GRAPHIC& g) { g.second_text = {0xFF, 0xFF, 0xFF, 0, 0, 1, 0}; }),
         GRAPHIC_READ_RESULT::header_past_limit},
        {"a wide text past the header",
         bytes_of([](GRAPHIC& g) { g.second_text = {0xFF, 0xFE, 0xFF, 0xFF, 0xF0, 0}; }),
         GRAPHIC_READ_RESULT::header_past_limit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GRAPHIC_FILE_INFO info;
        EXPECT_EQ(Header(c.bytes, info), c.result);
    }

    // A count that would put the offsets (and the kind byte) beyond the 500 bytes, and one
    // so large that four times it wraps in 32 bits.
    for (const uint32_t count : {120u, 0x40000000u, 0xFFFFFFFFu}) {
        GRAPHIC graphic;
        BYTES bytes = graphic.Bytes();
        set_u32(bytes, graphic.table_at - 4, count);
        GRAPHIC_FILE_INFO info;
        EXPECT_EQ(Header(bytes, info), GRAPHIC_READ_RESULT::header_past_limit) << count;
    }
    GRAPHIC_FILE_INFO info;
    EXPECT_EQ(read_graphic_header(-1, info), GRAPHIC_READ_RESULT::cannot_open);
    EXPECT_STREQ(graphic_read_text(GRAPHIC_READ_RESULT::not_a_graphic), "not a saved graphic");
}

// The frame record of rolls and crawls: the Targa header's size, the strip of a crawl's
// tiles, the size a roll's or crawl's data gives, and the records left to the program.
TEST_F(ReaderFiles, TheFrameRecordIsValidatedAgainstItsKindAndItsData)
{
    const uint32_t tile = 720 * 486 * 4;
    const struct {
        const char* name;
        uint8_t kind_byte;
        FRAME_RECORD frame;
        int32_t width, height;   // 0, 0: dropped
    } cases[] = {
        {"a crawl of 3 tiles of 720 x 486 with x origin 100 is 1540 wide", 0x81,
         {100, 7, 720, 486, 2, 32, 0, 0, 3 * tile, {}}, 1540, 486},
        {"a crawl whose tiles divide evenly: x origin the width", 0x80, {720, 0, 720, 486, 2, 32, 0, 0, 2 * tile, {}},
         1440, 486},
        {"a roll as tall as its data", 0xC1, {0, 0, 720, 486, 2, 32, 0, 0, 720 * 1215 * 4, {}}, 720, 1215},
        {"a crawl without an x origin as wide as its data", 0x80, {0, 0, 720, 486, 2, 32, 0, 0, 1000 * 486 * 4, {}},
         1000, 486},
        {"a still whose size is its data's", 0x40, {0, 0, 64, 32, 2, 32, 0, 0, 64 * 32 * 4, {}}, 64, 32},
        {"a still whose data disagrees: dropped", 0x40, {0, 0, 64, 32, 2, 32, 0, 0, 64 * 32 * 4 + 4, {}}, 0, 0},
        {"a reveal whose data disagrees: dropped", 0x20, {0, 0, 64, 32, 2, 32, 0, 0, 100, {}}, 0, 0},
        {"no width: dropped", 0xC0, {0, 0, 0, 32, 2, 32, 0, 0, 64, {}}, 0, 0},
        {"no height: dropped", 0x80, {0, 0, 16, 0, 2, 32, 0, 0, 64, {}}, 0, 0},
        {"a roll shorter than one row: dropped", 0xC0, {0, 0, 720, 486, 2, 32, 0, 0, 100, {}}, 0, 0},
        {"a crawl with less than one tile: dropped", 0x80, {100, 0, 720, 486, 2, 32, 0, 0, tile - 4, {}}, 0, 0},
        {"a crawl whose last tile is wider than a tile: dropped", 0x80, {721, 0, 720, 486, 2, 32, 0, 0, tile, {}}, 0,
         0},
        {"run-length coded: left to the program", 0xC0, {0, 0, 720, 2, 10, 32, 0, 0, 720 * 2 * 4, {}}, 0, 0},
        {"24 bits: left to the program", 0xC0, {0, 0, 720, 2, 2, 24, 0, 0, 720 * 2 * 3, {}}, 0, 0},
        {"an image ID: left to the program", 0xC0, {0, 0, 720, 2, 2, 32, 4, 0, 720 * 2 * 4, {}}, 0, 0},
        {"a colour map: left to the program", 0xC0, {0, 0, 720, 2, 2, 32, 0, 1, 720 * 2 * 4, {}}, 0, 0},
        {"a size past the end of the file: dropped", 0xC0, {0, 0, 720, 2, 2, 32, 0, 0, 720 * 2 * 4, 18 + 720 * 3 * 4},
         0, 0},
        {"a size under the header's: dropped", 0xC0, {0, 0, 720, 2, 2, 32, 0, 0, 720 * 2 * 4, 17}, 0, 0},
        {"a size that wraps past 4 GB: dropped", 0xC0, {0, 0, 720, 2, 2, 32, 0, 0, 720 * 2 * 4, 0xFFFFFFFFu}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GRAPHIC graphic;
        graphic.kind_byte = c.kind_byte;
        graphic.frame = c.frame;
        const BYTES bytes = graphic.Bytes();
        GRAPHIC_FILE_INFO info;
        ASSERT_EQ(Header(bytes, info), GRAPHIC_READ_RESULT::ok);
        ASSERT_NE(info.frame_offset, 0u);
        EXPECT_EQ(info.frame_width, c.width);
        EXPECT_EQ(info.frame_height, c.height);
        if (c.width != 0) {
            EXPECT_EQ(info.frame_data_offset, info.frame_offset + 22);
            EXPECT_EQ(info.frame_data_size, c.frame.data_size);
            EXPECT_EQ(uint64_t(info.frame_data_offset) + info.frame_data_size, bytes.size());
            EXPECT_EQ(info.frame_y_origin, c.frame.y_origin);
            EXPECT_EQ(info.frame_note, nullptr);
        } else {
            EXPECT_EQ(info.frame_data_offset, 0u);
            EXPECT_EQ(info.frame_data_size, 0u);
            EXPECT_NE(info.frame_note, nullptr);
        }
    }

    // The record named past the end of the file, and a third offset that is not empty
    // (then the last offset is no frame record).
    GRAPHIC graphic;
    graphic.kind_byte = 0xC0;
    graphic.frame = FRAME_RECORD{0, 0, 4, 4, 2, 32, 0, 0, 64, {}};
    BYTES bytes = graphic.Bytes();
    set_u32(bytes, graphic.table_at + 12, uint32_t(bytes.size()) - 10);
    GRAPHIC_FILE_INFO info;
    ASSERT_EQ(Header(bytes, info), GRAPHIC_READ_RESULT::ok);
    EXPECT_EQ(info.frame_data_size, 0u);
    EXPECT_NE(info.frame_note, nullptr);
    bytes = graphic.Bytes();
    set_u32(bytes, graphic.table_at + 8, 7);
    ASSERT_EQ(Header(bytes, info), GRAPHIC_READ_RESULT::ok);
    EXPECT_EQ(info.frame_offset, 0u);
}

TEST_F(ReaderFiles, RunCodedRowsDecodeBottomRowFirstIntoTheDestinationsRows)
{
    // Four rows of six pixels, the first stored row going to the destination's last row.
    PICTURE picture{6, 4, {}};
    picture.rows.push_back(CODED_ROW().Whole(red));                                   // one run of 0: the whole row
    picture.rows.push_back(CODED_ROW().Run(2, blue).Literal({1, 2, 3}).Run(1, red));   // runs and a literal
    picture.rows.push_back(CODED_ROW().Run(4, blue).Run(9, half_green));               // a run cut at the row's end
    picture.rows.push_back(CODED_ROW().Literal({5, 6}).Literal({7, 8, 9, 10, 11}));    // a literal cut there
    const std::vector<std::vector<uint32_t>> expected = {
        {5, 6, 7, 8, 9, 10},
        {blue, blue, blue, blue, half_green, half_green},
        {blue, blue, 1, 2, 3, red},
        {red, red, red, red, red, red},
    };
    GRAPHIC graphic;
    graphic.full = picture;
    const BYTES bytes = graphic.Bytes();
    for (const int64_t row_bytes : {int64_t(0), int64_t(6 * 4), int64_t(7 * 4 + 2)}) {
        SCOPED_TRACE(row_bytes);
        std::vector<uint32_t> pixels;
        const int64_t stride = row_bytes == 0 ? 24 : row_bytes;
        ASSERT_EQ(Picture(bytes, pixels, row_bytes, uint64_t(stride * 3 + 24)), GRAPHIC_READ_RESULT::ok);
        const auto* base = reinterpret_cast<const uint8_t*>(pixels.data());
        for (int y = 0; y < 4; ++y) {
            uint32_t row[6];
            std::memcpy(row, base + y * stride, sizeof row);
            EXPECT_EQ(std::vector<uint32_t>(row, row + 6), expected[size_t(y)]) << "row " << y;
        }
        if (stride > 24) {
            // The bytes between rows are the destination's own.
            EXPECT_EQ(base[24], 0xAB);
            EXPECT_EQ(base[stride - 1], 0xAB);
        }
    }
    // The thumbnail by the same road.
    graphic.thumbnail = plain_picture(2, 2, half_green);
    std::vector<uint32_t> pixels;
    ASSERT_EQ(Picture(graphic.Bytes(), pixels, 0, 0, STORED_PICTURE::thumbnail), GRAPHIC_READ_RESULT::ok);
    EXPECT_EQ(pixels, std::vector<uint32_t>(4, half_green));
}

// Damaged pictures: each refused with its reason, the destination never written outside
// its room, nothing read outside the file.
TEST_F(ReaderFiles, DamagedPicturesAreRefusedWithTheirReason)
{
    // Offsets into the full picture's record: its 42-byte header begins 6 bytes in.
    const auto patch_header = [](uint32_t field, uint32_t value) {
        return [=](GRAPHIC& g, BYTES& bytes) {
            const uint32_t record = uint32_t(bytes[g.table_at + 4]) | uint32_t(bytes[g.table_at + 5]) << 8 |
                                    uint32_t(bytes[g.table_at + 6]) << 16;
            set_u32(bytes, record + 6 + field, value);
        };
    };
    const auto patch_table = [](uint32_t row, uint32_t value) {
        return [=](GRAPHIC& g, BYTES& bytes) {
            const uint32_t record = uint32_t(bytes[g.table_at + 4]) | uint32_t(bytes[g.table_at + 5]) << 8 |
                                    uint32_t(bytes[g.table_at + 6]) << 16;
            set_u32(bytes, record + 6 + 42 + 4 * row, value);
        };
    };
    using PATCH = std::function<void(GRAPHIC&, BYTES&)>;
    const struct {
        const char* name;
        PATCH patch;
        GRAPHIC_READ_RESULT result;
    } cases[] = {
        {"no full picture",
         [](GRAPHIC& g, BYTES& bytes) { set_u32(bytes, g.table_at + 4, 0); }, GRAPHIC_READ_RESULT::no_picture},
        {"its offset past the end of the file",
         [](GRAPHIC& g, BYTES& bytes) { set_u32(bytes, g.table_at + 4, uint32_t(bytes.size()) + 100); },
         GRAPHIC_READ_RESULT::no_picture},
        {"its header cut by the end of the file",
         [](GRAPHIC& g, BYTES& bytes) { set_u32(bytes, g.table_at + 4, uint32_t(bytes.size()) - 20); },
         GRAPHIC_READ_RESULT::no_picture},
        {"the file cut in the rows", [](GRAPHIC&, BYTES& bytes) { bytes.resize(bytes.size() - 3); },
         GRAPHIC_READ_RESULT::picture_past_end},
        {"a data size past the end", patch_header(38, 0x7FFFFFF0), GRAPHIC_READ_RESULT::picture_past_end},
        {"a table size past the end", patch_header(34, 0xFFFFFFF0), GRAPHIC_READ_RESULT::picture_past_end},
        {"no data", patch_header(38, 0), GRAPHIC_READ_RESULT::bad_picture_size},
        {"a table smaller than the rows", patch_header(34, 4 * 7), GRAPHIC_READ_RESULT::bad_picture_size},
        {"width 0", patch_header(2, 0), GRAPHIC_READ_RESULT::bad_picture_size},
        {"a negative height", patch_header(6, 0xFFFFFFFF), GRAPHIC_READ_RESULT::bad_picture_size},
        {"a huge width", patch_header(2, 0x7FFFFFFF), GRAPHIC_READ_RESULT::bad_picture_size},
        {"huge dimensions each within a side", patch_header(2, 65535),
         GRAPHIC_READ_RESULT::destination_too_small},
        {"a row offset past the data", patch_table(3, 0x10000), GRAPHIC_READ_RESULT::bad_row_table},
        {"a row offset before the row before", patch_table(5, 8), GRAPHIC_READ_RESULT::bad_row_table},
        {"rows whose runs run out", patch_table(7, 8 * 6 + 4), GRAPHIC_READ_RESULT::bad_row},
        {"an empty row", patch_table(7, 8 * 6), GRAPHIC_READ_RESULT::bad_row},
        {"width and height 65535: past the limit",
         [&](GRAPHIC& g, BYTES& bytes) {
             patch_header(2, 65535)(g, bytes);
             patch_header(6, 65535)(g, bytes);
         },
         GRAPHIC_READ_RESULT::bad_picture_size},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GRAPHIC graphic;
        graphic.full = plain_picture(10, 8, red);
        BYTES bytes = graphic.Bytes();
        c.patch(graphic, bytes);
        std::vector<uint32_t> pixels;
        // The destination has room for the 10 x 8 picture only.
        const BYTES_FILE file(Folder(), bytes);
        GRAPHIC_FILE_INFO info;
        ASSERT_EQ(read_graphic_header(file.Fd(), info), GRAPHIC_READ_RESULT::ok);
        pixels.assign(10 * 8 + 1, 0xABABABABu);
        EXPECT_EQ(read_stored_picture(file.Fd(), info, STORED_PICTURE::full,
                                      reinterpret_cast<uint8_t*>(pixels.data()), 0, 10 * 8 * 4),
                  c.result);
        EXPECT_EQ(pixels.back(), 0xABABABABu);
    }

    // A destination one byte short, or with rows closer than a row.
    GRAPHIC graphic;
    graphic.full = plain_picture(10, 8, red);
    const BYTES bytes = graphic.Bytes();
    std::vector<uint32_t> pixels;
    EXPECT_EQ(Picture(bytes, pixels, 0, 10 * 8 * 4 - 1), GRAPHIC_READ_RESULT::destination_too_small);
    EXPECT_EQ(Picture(bytes, pixels, 36, 10 * 8 * 4), GRAPHIC_READ_RESULT::destination_too_small);
    EXPECT_EQ(Picture(bytes, pixels, -40, 10 * 8 * 4), GRAPHIC_READ_RESULT::destination_too_small);
    EXPECT_EQ(Picture(bytes, pixels, 0, 10 * 8 * 4), GRAPHIC_READ_RESULT::ok);
}

// Rows of many short runs and literals (a title's antialiased letters), against the rule
// decoded one entry at a time: the fast form writes eight pixels at once and lets the next
// entries write over those past its own, which must leave exactly the rule's row.
TEST_F(ReaderFiles, ShortRunsAndLiteralsDecodeAsTheRuleSays)
{
    std::mt19937 random(11);
    for (const int32_t width : {8, 9, 15, 16, 17, 40, 720}) {
        SCOPED_TRACE(width);
        PICTURE picture{width, 24, {}};
        std::vector<std::vector<uint32_t>> rows;
        for (int32_t y = 0; y < picture.height; ++y) {
            CODED_ROW coded;
            std::vector<uint32_t> row;
            while (int32_t(row.size()) < width) {
                // Entries of 1 to 10 pixels, some running past the row's end (cut there).
                const int32_t n = int32_t(random() % 10) + 1;
                if (random() % 2) {
                    const uint32_t pixel = uint32_t(random());
                    coded.Run(n, pixel);
                    row.insert(row.end(), size_t(n), pixel);
                } else {
                    std::vector<uint32_t> literal(static_cast<size_t>(n));
                    for (uint32_t& pixel : literal)
                        pixel = uint32_t(random());
                    coded.Literal(literal);
                    row.insert(row.end(), literal.begin(), literal.end());
                }
            }
            row.resize(size_t(width));
            if (y % 5 == 4)
                coded.Whole(0);   // the writer's closing pair after a full row
            picture.rows.push_back(coded);
            rows.push_back(row);
        }
        ExpectFullPicture(picture, rows);
    }
}

TEST(ReaderRows, RowsFitTheirRoomWithoutTheLastRowsTail)
{
    const struct {
        int64_t row_bytes, height, packed;
        uint64_t room;
        bool fit;
    } cases[] = {
        {40, 6, 32, 40 * 5 + 32, true},
        {40, 6, 32, 40 * 5 + 31, false},
        {32, 1, 32, 32, true},
        {28, 6, 32, 1000, false},                          // rows closer than a row
        {int64_t(1) << 62, 5, 32, UINT64_MAX, false},      // the span wraps past 64 bits
        {INT64_MAX, 3, 32, UINT64_MAX, false},             // the last row's bytes wrap
        {40, 0, 32, 1000, false},
        {0, 1, 0, 1000, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rows_fit(c.row_bytes, c.height, c.packed, c.room), c.fit)
            << c.row_bytes << " x " << c.height << " in " << c.room;
}

// Rows whose coded bytes reach beyond the window the data is read through: the window
// moves the unread rest to its start and is topped up, and every row comes out whole.
TEST_F(ReaderFiles, APictureLargerThanTheReadWindowDecodesWhole)
{
    // 1200 x 1000 literal pixels: some 4.8 MB of coded rows, more than the 4 MB window.
    PICTURE picture{1200, 1000, {}};
    std::vector<std::vector<uint32_t>> rows;
    for (int32_t y = 0; y < picture.height; ++y) {
        std::vector<uint32_t> row(1200);
        for (int32_t x = 0; x < 1200; ++x)
            row[size_t(x)] = uint32_t(x * 2654435761u + uint32_t(y) * 40503u);
        picture.rows.push_back(CODED_ROW().Literal(std::vector<uint32_t>(row.begin(), row.begin() + 600))
                                   .Literal(std::vector<uint32_t>(row.begin() + 600, row.end())));
        rows.push_back(std::move(row));
    }
    ExpectFullPicture(picture, rows);
}

TEST_F(ReaderFiles, ThePrivateRecordTakesTheHeadersFieldsAndGivesThemBack)
{
    GRAPHIC graphic;
    graphic.kind_byte = 0x80;
    graphic.thumbnail = plain_picture(144, 97, red);
    graphic.full = plain_picture(720, 2, red);
    graphic.frame = FRAME_RECORD{100, 9, 720, 486, 2, 32, 0, 0, 3 * 720 * 486 * 4, {}};
    GRAPHIC_FILE_INFO info;
    ASSERT_EQ(Header(graphic.Bytes(), info), GRAPHIC_READ_RESULT::ok);

    BYTES record(324, 0);
    set_u32(record, 0, 324);
    set_u32(record, 4, 64);
    set_u32(record, graphic_file::record_name_offset_at, 64);
    set_u32(record, graphic_file::record_name_size_at, 260);
    std::memcpy(record.data() + 64, "/titles/news.qvx", 17);
    set_u16(record, graphic_file::record_flags_at, 0x8000);   // another flag: kept
    EXPECT_FALSE(store_record_graphic_fields(record.data(), 63, info));
    ASSERT_TRUE(store_record_graphic_fields(record.data(), record.size(), info));
    EXPECT_EQ(record[8], 16);
    EXPECT_EQ(record[58] | record[59] << 8, 0x8001);

    RECORD_GRAPHIC_FIELDS fields;
    ASSERT_TRUE(read_record_graphic_fields(record.data(), record.size(), fields));
    EXPECT_STREQ(fields.name, "/titles/news.qvx");
    EXPECT_EQ(fields.kind, 16);
    EXPECT_TRUE(fields.has_thumbnail);
    EXPECT_EQ(fields.full_width, 720);
    EXPECT_EQ(fields.full_height, 2);
    EXPECT_EQ(fields.frame_data_offset, info.frame_data_offset);
    EXPECT_EQ(fields.frame_data_size, 3u * 720 * 486 * 4);
    EXPECT_EQ(fields.frame_width, 1540);
    EXPECT_EQ(fields.frame_height, 486);
    EXPECT_EQ(fields.frame_y_origin, 9);

    // A header without a thumbnail clears the flag and nothing else.
    GRAPHIC still;
    ASSERT_EQ(Header(still.Bytes(), info), GRAPHIC_READ_RESULT::ok);
    ASSERT_TRUE(store_record_graphic_fields(record.data(), record.size(), info));
    EXPECT_EQ(record[58] | record[59] << 8, 0x8000);

    // Records that give no name: a name not terminated in its room, a name outside the
    // record, a size field out of range.
    BYTES unterminated = record;
    std::memset(unterminated.data() + 64, 'x', 260);
    ASSERT_TRUE(read_record_graphic_fields(unterminated.data(), unterminated.size(), fields));
    EXPECT_EQ(fields.name, nullptr);
    BYTES outside = record;
    set_u32(outside, graphic_file::record_name_offset_at, 300);
    ASSERT_TRUE(read_record_graphic_fields(outside.data(), outside.size(), fields));
    EXPECT_EQ(fields.name, nullptr);
    for (const uint32_t size : {63u, 325u}) {
        BYTES bad = record;
        set_u32(bad, 0, size);
        EXPECT_FALSE(read_record_graphic_fields(bad.data(), bad.size(), fields)) << size;
    }
}
} // namespace
