/*
 * Tests PIXARR from the coding of single rows up to whole arrays: packets and their limits,
 * decoding through windows, archives good and damaged, blending and masking, splitting into
 * blocks, and serials. Most tests build a picture with make_picture or a mask with coverage_row,
 * send it through store and load or a compositing call, and compare pixels or bytes with values
 * worked out by hand or by a plain reading. Preferences and hooks are shared by the whole program,
 * so the tests that set them put them back.
 */
#include "core/errors.h"
#include "core/kobj.h"
#include "klang/preference.h"
#include "pixels/abuf.h"
#include "platform/archive.h"
#include "platform/byte_file.h"
#include "platform/file_error.h"
#include "pixels/fbuf.h"
#include "pixels/pixarr.h"

#include <QByteArray>
#include <cstring>
#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace
{
// Packets of a kind-1 row as (count, first value) pairs, with literal values listed.
std::vector<int32_t> words_of(const std::vector<uint8_t>& bytes)
{
    // The bytes are joined lowest first, whatever the machine's own order; a tail shorter than
    // four bytes is dropped.
    std::vector<int32_t> words;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
        words.push_back(int32_t(uint32_t(bytes[i]) | uint32_t(bytes[i + 1]) << 8 | uint32_t(bytes[i + 2]) << 16 |
                                uint32_t(bytes[i + 3]) << 24));
    return words;
}

// Just the counts of the packets, walking literals.
std::vector<int32_t> counts_of(const std::vector<uint8_t>& bytes, int kind)
{
    std::vector<int32_t> counts;
    // Counts and values have the same width within a kind: four bytes for colour, one for
    // coverage.
    const size_t size = kind == PIXARR::kind_rgba ? 4 : 1;
    size_t at = 0;
    auto read = [&](size_t i) {
        // The cast to int8_t restores the sign, so the byte 0xFD reads as -3, a literal of three.
        if (kind != PIXARR::kind_rgba)
            return int32_t(int8_t(bytes[i]));
        return int32_t(uint32_t(bytes[i]) | uint32_t(bytes[i + 1]) << 8 | uint32_t(bytes[i + 2]) << 16 |
                       uint32_t(bytes[i + 3]) << 24);
    };
    while (at + 2 * size <= bytes.size()) {
        const int32_t n = read(at);
        counts.push_back(n);
        // A run, and the closing count 0 too, is followed by one value, a literal by -n of them. A
        // colour count of -3 thus moves on 4 * (1 + 3) = 16 bytes.
        at += size * (1 + size_t(n < 0 ? -n : 1));
    }
    // A literal that promises too much carries the position past the end, and a stray byte leaves
    // it short; both fail here.
    EXPECT_EQ(at, bytes.size()) << "packets end with the row";
    return counts;
}

// Serializes the array into memory and returns a copy of the bytes, which outlives the local file.
// The inner block destroys the ARCHIVE before the file is read, so whatever its destructor still
// does to the file is done by then.
QByteArray store(PIXARR& array)
{
    MEMORY_FILE file;
    {
        ARCHIVE out(&file, ARCHIVE::store);
        array.Serialize(out);
    }
    return QByteArray(reinterpret_cast<const char*>(file.Data()), qsizetype(file.Length()));
}

// The counterpart of store: reads the bytes into an existing array. Exceptions from Serialize pass
// through to the caller, which the tests of refused archives need.
void load(PIXARR& array, const QByteArray& bytes)
{
    MEMORY_FILE file;
    file.Attach(bytes.constData(), bytes.size());
    ARCHIVE in(&file, ARCHIVE::load);
    array.Serialize(in);
}

// The first third of each row is one opaque colour and codes as runs; after it neighbours differ
// by 7 and code as literals. With width 30, columns 0 to 9 are the run and column 10 of row 0 is
// 0x80000000 + 70.
KPTR<FBUF> make_picture(int width, int height)
{
    KPTR<FBUF> buffer = new FBUF(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            buffer->SetPixel(x, y, x < width / 3 ? 0xFF102030u : uint32_t(0x80000000u | (x * 7 + y * 13)));
    return buffer;
}
} // namespace

// Pins how a row is cut into packets. A run holds at most 127 pixels, so 300 equal ones give 127 +
// 127 + 46; a literal stops where two equal values begin; a single value left at the end codes as
// a run of 1 or joins the literal before it; a count of 0 closes the row.
TEST(Pixarr, CodingTable)
{
    struct CASE {
        const char* name;
        std::vector<uint32_t> row;
        std::vector<int32_t> counts;
    };
    std::vector<CASE> cases = {
        {"300 equal pixels", std::vector<uint32_t>(300, 0xFF0000FFu), {127, 127, 46, 0}},
        {"three distinct pixels", {1, 2, 3}, {-3, 0}},
        {"two equal pixels", {5, 5}, {2, 0}},
        {"a run of 255", std::vector<uint32_t>(255, 9), {127, 127, 1, 0}},
        {"a run of 128", std::vector<uint32_t>(128, 9), {127, 1, 0}},
        {"a run of 254", std::vector<uint32_t>(254, 9), {127, 127, 0}},
        {"a single last value is a run", {1, 1, 2}, {2, 1, 0}},
        {"literal stops before a run", {1, 2, 3, 3, 3}, {-2, 3, 0}},
        {"a lone last value joins the literal", {1, 2, 3}, {-3, 0}},
        {"one pixel", {4}, {1, 0}},
    };
    // The values 0 to 127 differ from one another and fit a byte, so this row is tried in both
    // kinds. The literal takes its 128th value because it is the row's last.
    std::vector<uint32_t> ramp(128);
    for (uint32_t i = 0; i < 128; ++i)
        ramp[i] = i;
    cases.push_back({"a literal of 128 at the row's end", ramp, {-128, 0}});
    // With two more values the row has 130, and the literal now stops at 127, leaving three for
    // the next. 500 and 501 don't fit a byte, so the check of the last value below keeps this row
    // to the colour kind.
    ramp.push_back(500);
    ramp.push_back(501);
    cases.push_back({"127 values fill a literal", ramp, {-127, -3, 0}});
    for (const CASE& c : cases) {
        for (int kind : {int(PIXARR::kind_rgba), int(PIXARR::kind_coverage)}) {
            if (kind == PIXARR::kind_coverage && c.row.size() > 1 && c.row.back() > 255)
                continue;
            const auto bytes = pixarr_code_row(kind, c.row.data(), int32_t(c.row.size()));
            EXPECT_EQ(counts_of(bytes, kind), c.counts) << c.name << " kind " << kind;
        }
    }
    // Run packets carry their value; the closing pair is (0, 0).
    const std::vector<uint32_t> equal(300, 0xFF0000FFu);
    const auto words = words_of(pixarr_code_row(PIXARR::kind_rgba, equal.data(), 300));
    EXPECT_EQ(words, (std::vector<int32_t>{127, int32_t(0xFF0000FF), 127, int32_t(0xFF0000FF), 46,
                                           int32_t(0xFF0000FF), 0, 0}));
}

TEST(Pixarr, CoverageBytesCodeAsTheValuesDo)
{
    // The byte coder of coverage rows against the value coder: the coding table's rows,
    // then random rows of runs and literals of every length round the packet limits.
    std::vector<std::vector<uint8_t>> rows = {{}, {4}, {5, 5}, {1, 1, 2}, {1, 2, 3}, {1, 2, 3, 3, 3},
                                              std::vector<uint8_t>(300, 255), std::vector<uint8_t>(128, 9)};
    // Steps of 7 modulo 256 keep neighbours different, so the cuts of this ramp are pure literals
    // on both sides of the 127 and 128 limits.
    std::vector<uint8_t> ramp(200);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = uint8_t(i * 7);
    for (const size_t length : {size_t(126), size_t(127), size_t(128), size_t(129), size_t(200)})
        rows.emplace_back(ramp.begin(), ramp.begin() + ptrdiff_t(length));
    // The fixed seed gives the same rows on each run, so a failure can be repeated.
    std::mt19937 random(31);
    for (int k = 0; k < 400; ++k) {
        std::vector<uint8_t> row;
        const size_t width = random() % 700;
        while (row.size() < width) {
            // About a quarter of the stretches use 255 and a quarter 0; the rest take a random
            // byte.
            const uint8_t value = uint8_t(random() % 4 == 0 ? 255 : random() % 3 == 0 ? 0 : random());
            const size_t length = 1 + random() % (random() % 2 ? 260 : 140);
            for (size_t i = 0; i < length && row.size() < width; ++i)
                row.push_back(random() % 2 ? value : uint8_t(random() % 5));
        }
        rows.push_back(row);
    }
    for (const std::vector<uint8_t>& row : rows) {
        // The bytes are widened, not changed, so both coders get the same numbers and must agree
        // on the whole output, closing pair included.
        const std::vector<uint32_t> values(row.begin(), row.end());
        ASSERT_EQ(pixarr_code_coverage_row(row.data(), int32_t(row.size())),
                  pixarr_code_row(PIXARR::kind_coverage, values.data(), int32_t(values.size())))
            << "width " << row.size();
    }
}

TEST(Pixarr, BufferRoundTripsThroughRowsAndArchive)
{
    KPTR<FBUF> picture = make_picture(300, 7);
    KPTR<PIXARR> array = new PIXARR(*picture);
    EXPECT_EQ(array->Kind(), PIXARR::kind_rgba);
    // A new array takes the picture's height as its vertical origin, and its table has one 4-byte
    // offset per row: 7 * 4 = 28.
    EXPECT_EQ(array->OriginY(), 7);
    EXPECT_EQ(array->TableSize(), 28u);
    KPTR<FBUF> back = array->ToFbuf();
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 300; ++x)
            ASSERT_EQ(back->GetPixel(x, y), picture->GetPixel(x, y)) << x << "," << y;

    // The part number and origin are set to values of their own before storing, so the checks
    // after the load show that the archive carried them.
    array->SetPartNumber(2);
    array->SetOrigin(-5, 40);
    const QByteArray bytes = store(*array);
    KPTR<PIXARR> loaded = new PIXARR;
    load(*loaded, bytes);
    EXPECT_TRUE(loaded->IsEquivalent(array.get()));
    EXPECT_EQ(loaded->PartNumber(), 2);
    EXPECT_EQ(loaded->OriginX(), -5);
    EXPECT_EQ(loaded->DataSize(), array->DataSize());
    // Storing the loaded array again must give the same bytes, which also covers fields without a
    // check of their own here.
    EXPECT_EQ(store(*loaded), bytes);

    // An empty array stores no table and no data.
    KPTR<PIXARR> empty = new PIXARR(PIXARR::kind_coverage, 0, 0, VIDEO_RASTER());
    KPTR<PIXARR> empty_loaded = new PIXARR;
    load(*empty_loaded, store(*empty));
    EXPECT_EQ(empty_loaded->Kind(), PIXARR::kind_coverage);
    EXPECT_EQ(empty_loaded->TableSize(), 0u);
}

// The plain reading of one coded row of 32-bit values (count, then a value for a run or
// -count literal values; a count of 0 runs to the end), column by column, stopping with
// zeros where the bytes end: what the fast decoding must give.
std::vector<uint32_t> plain_decode(const uint8_t* p, const uint8_t* end, int64_t x0, int64_t count)
{
    std::vector<uint32_t> out(size_t(count), 0u);
    // Reads one value, or returns false and leaves v and p alone when fewer than four bytes
    // remain. The copy by memcpy allows for data at odd addresses.
    const auto get = [&](uint32_t& v) {
        if (end - p < 4)
            return false;
        std::memcpy(&v, p, 4);
        p += 4;
        return true;
    };
    int64_t x = 0;
    uint32_t raw = 0, value = 0;
    while (x < x0 + count && get(raw)) {
        // The count is widened to 64 bits so that -n and x + n can't overflow, even for the lowest
        // 32-bit count.
        const int64_t n = int32_t(raw);
        if (n >= 0) {
            if (!get(value))
                break;
            // x counts columns from the start of the row, not of the window. A run of 3 met at x =
            // 4 covers columns 4 to 6, and a window from x0 = 5 gets the last two of them.
            const int64_t stop = n == 0 ? x0 + count : x + n;
            for (; x < stop && x < x0 + count; ++x)
                if (x >= x0)
                    out[size_t(x - x0)] = value;
            x = stop;
        } else {
            // Literal values left of the window are still read, since p has to move past them to
            // reach the ones wanted.
            for (int64_t k = 0; k < -n && x < x0 + count; ++k, ++x) {
                if (!get(value))
                    return out;
                if (x >= x0)
                    out[size_t(x - x0)] = value;
            }
        }
    }
    return out;
}

TEST(Pixarr, RowDecodingGivesThePlainReadingOfEveryWindowAndDamage)
{
    // Rows of long runs, short runs and single values, read through windows that start and
    // end inside runs and literal stretches.
    std::mt19937 random(11);
    KPTR<FBUF> picture = new FBUF(97, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 97;) {
            const int length = int(random() % 9) + 1;
            const uint32_t value = random() % 3 == 0 ? 0xFF102030u : uint32_t(random());
            // Half the pixels are drawn anew, which breaks up the stretches and mixes runs with
            // single values.
            for (int k = 0; k < length && x < 97; ++k, ++x)
                picture->SetPixel(x, y, random() % 2 ? value : uint32_t(random()));
        }
    KPTR<PIXARR> array = new PIXARR(*picture);
    // The windows take in the whole row, both edges cut off, one pixel inside, the right-hand
    // part, the last column alone, and no columns at all.
    for (int y = 0; y < 5; ++y)
        for (const auto& [x0, count] : {std::pair{0, 97}, std::pair{1, 95}, std::pair{13, 1}, std::pair{40, 57},
                                        std::pair{96, 1}, std::pair{50, 0}}) {
            // Room for at least one value, filled with 7, lets the empty window show that it wrote
            // nothing.
            std::vector<uint32_t> out(size_t(std::max(count, 1)), 7u);
            array->DecodeRow(y, x0, count, out.data());
            for (int i = 0; i < count; ++i)
                ASSERT_EQ(out[size_t(i)], picture->GetPixel(x0 + i, y)) << y << " " << x0 << " " << i;
            if (count == 0) {
                EXPECT_EQ(out[0], 7u);
            }
        }

    // Literal counts that promise more values than the data holds, at every place of a
    // one-row picture: the values there, then zeros.
    KPTR<FBUF> row = make_picture(6, 1);
    QByteArray bytes = store(*KPTR<PIXARR>(new PIXARR(*row)));
    // The data is the last thing in the archive, so in a one-row array the row's first count sits
    // DataSize() bytes before the end.
    const qsizetype row_at = bytes.size() - KPTR<PIXARR>(new PIXARR(*row))->DataSize();
    // The row codes as 2, v, -4, a, b, c, d, 0, 0. With the first count changed to -2, v and the
    // old -4 are read as pixels and a, 0x8000000E, becomes the next count, a huge literal.
    for (int32_t promised : {-7, -100000, -2, 3, 0}) {
        QByteArray damaged = bytes;
        std::memcpy(damaged.data() + row_at, &promised, 4);
        KPTR<PIXARR> loaded = new PIXARR;
        load(*loaded, damaged);
        const auto* data = reinterpret_cast<const uint8_t*>(damaged.constData());
        for (const auto& [x0, count] : {std::pair{0, 6}, std::pair{2, 4}, std::pair{5, 1}}) {
            std::vector<uint32_t> out(size_t(count), 7u);
            loaded->DecodeRow(0, x0, count, out.data());
            EXPECT_EQ(out, plain_decode(data + row_at, data + damaged.size(), x0, count)) << promised << " " << x0;
        }
    }
}

TEST(Pixarr, BlitWithOffsetInsideARunCopiesItsRemainder)
{
    KPTR<FBUF> picture = make_picture(30, 3);   // columns 0..9 one run
    KPTR<PIXARR> array = new PIXARR(*picture);
    KPTR<FBUF> destination = new FBUF(10, 3);
    destination->Fill(0);
    // The offset is the place in the array shown at the rectangle's corner: column 2 shows column
    // 6, hence x + 4 below. Columns 2 to 5 get the last four pixels of the run, and 6 and 7 get
    // literals.
    const INT_RECT rect(2, 0, 8, 3);
    const IPOINT offset(6, 0);
    array->CopyTo(*destination, &rect, &offset);
    for (int y = 0; y < 3; ++y) {
        // Columns 1 and 8 lie just outside the rectangle and must keep the fill.
        EXPECT_EQ(destination->GetPixel(1, y), 0u);
        for (int x = 2; x < 8; ++x)
            EXPECT_EQ(destination->GetPixel(x, y), picture->GetPixel(x + 4, y)) << x;
        EXPECT_EQ(destination->GetPixel(8, y), 0u);
    }
}

// Spoils one field or length at a time in a good archive. Each load must throw the one error text
// and leave the target as it was.
TEST(Pixarr, DamagedArchivesAreRefused)
{
    KPTR<FBUF> picture = make_picture(20, 2);
    KPTR<PIXARR> array = new PIXARR(*picture);
    const QByteArray good = store(*array);
    // The table and data sizes sit before the offsets; find them from the end.
    const qsizetype data_size = array->DataSize();
    // Counted back from the end: the data, two 4-byte row offsets for height 2, then the table
    // size and the data size, 4 bytes each. A change to this layout moves the places patched
    // below.
    const qsizetype offsets_at = good.size() - data_size - 8;
    const qsizetype sizes_at = offsets_at - 8;
    auto with_u32 = [&](qsizetype at, uint32_t value) {
        QByteArray bytes = good;
        std::memcpy(bytes.data() + at, &value, 4);
        return bytes;
    };
    struct CASE {
        const char* name;
        QByteArray bytes;
    };
    const CASE cases[] = {
        {"table size 4 for height 2", with_u32(sizes_at, 4)},
        {"table without data", with_u32(sizes_at + 4, 0)},
        {"data without table", with_u32(sizes_at, 0)},
        {"first offset not 0", with_u32(offsets_at, 1)},
        {"offsets not increasing", with_u32(offsets_at + 4, 0)},
        {"offset at the data size", with_u32(offsets_at + 4, uint32_t(data_size))},
        {"short data", good.left(good.size() - 1)},
        {"data size past the end", with_u32(sizes_at + 4, 0x7FFFFFF0)},
        {"negative height", with_u32(sizes_at - 16 - 12, 0xFFFFFFFF)},
        {"short header", good.left(sizes_at + 2)},
        {"kind 2", [&] {
             // The kind is patched as a single byte, because with_u32 would overwrite three bytes
             // beside it and the refusal might then have another cause.
             QByteArray bytes = good;
             bytes[sizes_at - 16 - 18] = 2;
             return bytes;
         }()},
    };
    for (const CASE& c : cases) {
        // The target starts with rows of its own, so a load that cleared or half filled it before
        // throwing would show in the bytes stored afterwards.
        KPTR<PIXARR> target = new PIXARR(*picture);
        const QByteArray before = store(*target);
        bool refused = false;
        // The exception is caught by hand so that its text can be compared; one of another type
        // escapes and fails the test.
        try {
            load(*target, c.bytes);
        } catch (const DIVUD_EXCEPTION& error) {
            refused = true;
            EXPECT_EQ(error.Text(), QStringLiteral("Error in input file: bad PIXARR")) << c.name;
        }
        EXPECT_TRUE(refused) << c.name;
        EXPECT_EQ(store(*target), before) << c.name << ": a refused load changes nothing";
    }
}

TEST(Pixarr, DamagedRowsDecodeWithoutReadingPastTheData)
{
    // A literal count that promises more values than the row holds.
    KPTR<FBUF> picture = make_picture(6, 1);
    KPTR<PIXARR> array = new PIXARR(*picture);
    QByteArray bytes = store(*array);
    const qsizetype row_at = bytes.size() - array->DataSize();
    const int32_t huge = -100000;
    std::memcpy(bytes.data() + row_at, &huge, 4);
    KPTR<PIXARR> loaded = new PIXARR;
    load(*loaded, bytes);
    std::vector<uint32_t> out(6, 7);
    loaded->DecodeRow(0, 0, 6, out.data());
    // No pixel is compared here: the test passes once the decode has returned.
    SUCCEED();
}

// Partial coverage scales alpha and colour alike, rounding down: at 128, 255 becomes (255 * 128)
// >> 8 = 127, or 0x7F, and 0x80 becomes 0x40. Coverage 0 clears the pixel, 255 keeps it, and an
// empty pixel stays empty.
TEST(Pixarr, CoverageMasksTheBuffer)
{
    KPTR<PIXARR> mask = new PIXARR(PIXARR::kind_coverage, 4, 1, VIDEO_RASTER());
    const uint8_t coverage[4] = {0, 255, 128, 128};
    mask->PackCoverageRows(coverage, 4, 1, 0);
    mask->CloseBlocks();
    KPTR<FBUF> destination = new FBUF(4, 1);
    destination->Fill(0xFF804020u);
    destination->SetPixel(3, 0, 0x00000000u);
    mask->MaskFbuf(*destination, false);
    EXPECT_EQ(destination->GetPixel(0, 0), 0u);
    EXPECT_EQ(destination->GetPixel(1, 0), 0xFF804020u);
    EXPECT_EQ(destination->GetPixel(2, 0), 0x7F402010u);
    EXPECT_EQ(destination->GetPixel(3, 0), 0u);
}

TEST(Pixarr, CloneIsDeep)
{
    KPTR<FBUF> picture = make_picture(12, 4);
    KPTR<PIXARR> array = new PIXARR(*picture);
    KPTR<PIXARR> copy = static_cast<PIXARR*>(array->Clone());
    EXPECT_TRUE(copy->IsEquivalent(array.get()));
    // Releases the original before the copy is decoded, so the pixels have to come from rows the
    // copy holds itself.
    array = nullptr;
    KPTR<FBUF> back = copy->ToFbuf();
    EXPECT_EQ(back->GetPixel(11, 3), picture->GetPixel(11, 3));
}

namespace
{
// Runs the body with the preference shaped_video as given.
template <class BODY>
void with_shaped_video(int shaped, const BODY& body)
{
    // An ASSERT that fails inside the body returns from the body alone, so the preferences are
    // still reset for the tests that follow.
    KPTR<PREFERENCE> preferences = new PREFERENCE;
    preferences->shaped_video = shaped;
    InstallPreferences(preferences.get());
    body();
    reset_preferences();
}

// Builds a closed coverage array of one row, a column per value.
KPTR<PIXARR> coverage_row(std::vector<uint8_t> values)
{
    KPTR<PIXARR> array = new PIXARR(PIXARR::kind_coverage, int32_t(values.size()), 1, VIDEO_RASTER());
    array->PackCoverageRows(values.data(), int32_t(values.size()), 1, 0);
    array->CloseBlocks();
    return array;
}
} // namespace

TEST(Pixarr, BlendingATransparentArrayChangesNothing)
{
    for (int shaped : {1, 0}) {
        with_shaped_video(shaped, [&] {
            KPTR<FBUF> clear = new FBUF(5, 2);
            clear->Fill(0);
            KPTR<PIXARR> array = new PIXARR(*clear);
            KPTR<FBUF> destination = new FBUF(5, 2);
            destination->Fill(0x80402010u);
            // Opacity 100 is tried beside 255 because it brings in the scaling of the source,
            // which must not give a clear pixel any weight.
            for (uint8_t opacity : {uint8_t(255), uint8_t(100)})
                BlendPixarr(*array, *destination, opacity);
            EXPECT_EQ(destination->GetPixel(4, 1), 0x80402010u) << "shaped " << shaped;
        });
    }
}

TEST(Pixarr, BlendAndPaintRules)
{
    with_shaped_video(1, [&] {
        KPTR<FBUF> picture = new FBUF(3, 1);
        picture->SetPixel(0, 0, 0xFF204060u);   // opaque: stored
        picture->SetPixel(1, 0, 0x80102030u);   // half: over
        picture->SetPixel(2, 0, 0xFF204060u);   // masked out by the coverage
        KPTR<PIXARR> array = new PIXARR(*picture);
        KPTR<FBUF> destination = new FBUF(3, 1);
        destination->Fill(0xFF808080u);
        // The coverage is full except at column 2, so the opaque source pixel there must leave the
        // destination grey.
        KPTR<ABUF> coverage = new ABUF(3, 1);
        coverage->Fill(255);
        coverage->Row(0)[2] = 0;
        BlendPixarr(*array, *destination, 255, coverage.get());
        EXPECT_EQ(destination->GetPixel(0, 0), 0xFF204060u);
        // ((128 * 127 + 128) >> 8) + s: 64 + 0x80 alpha, 64 + 0x10, 64 + 0x20, 64 + 0x30.
        EXPECT_EQ(destination->GetPixel(1, 0), 0xFF506070u);
        EXPECT_EQ(destination->GetPixel(2, 0), 0xFF808080u);

        // Coverage painting: 0 leaves, 255 stores the colour, a part composites.
        KPTR<PIXARR> mask = coverage_row({0, 255, 128});
        destination->Fill(0x00000000u);
        // An opaque black pixel under the partial coverage gives the colour something to be
        // composited with; the other two columns start empty.
        destination->SetPixel(2, 0, 0xFF000000u);
        mask->PaintCoverage(*destination, 0xFFFF0000u);
        EXPECT_EQ(destination->GetPixel(0, 0), 0u);
        EXPECT_EQ(destination->GetPixel(1, 0), 0xFFFF0000u);
        // s = (255 * 128) >> 8 = 127 in alpha and red; d black opaque: alpha 255, red 127.
        EXPECT_EQ(destination->GetPixel(2, 0), 0xFF7F0000u);
    });
}

TEST(Pixarr, AccumulateCoverageTable)
{
    struct CASE {
        const char* name;
        uint8_t coverage;
        uint8_t before;
        uint8_t opacity;
        bool maximum;
        uint8_t after;
    };
    // In the union case the product is divided in whole numbers: 16384 / 255 = 64, so 256 - 64
    // leaves 192. The last case reaches the opacity itself, not 127, because the scaling rounds
    // up.
    const CASE cases[] = {
        {"maximum keeps the larger", 100, 150, 255, true, 150},
        {"maximum takes the larger", 200, 150, 255, true, 200},
        {"full coverage replaces", 255, 10, 255, false, 255},
        {"zero leaves", 0, 77, 255, false, 77},
        {"empty takes", 90, 0, 255, false, 90},
        {"union", 128, 128, 255, false, 128 + 128 - (128 * 128) / 255},
        {"opacity scales first", 255, 0, 128, false, 128},   // (255 * 128 + 255) >> 8 = 128 = opacity
    };
    for (const CASE& c : cases) {
        KPTR<PIXARR> mask = coverage_row({c.coverage});
        KPTR<ABUF> destination = new ABUF(1, 1);
        destination->Row(0)[0] = c.before;
        mask->AccumulateCoverage(*destination, c.opacity, c.maximum);
        EXPECT_EQ(destination->Row(0)[0], c.after) << c.name;
    }
}

// Rows whose worst case passes the block limit get blocks of their own; reading the
// archive back splits the data at rows, within the limit where rows allow.
TEST(Pixarr, LargeArraysSplitIntoBlocks)
{
    const int32_t width = 1100000;   // worst case over 4 MB a row
    KPTR<FBUF> picture = new FBUF(width, 3);
    // Rows 0 and 1 are one colour and need 8662 run packets, about 69 KB. In row 2 the product
    // wraps modulo 2^32 and neighbours always differ, so it is coded as literals and takes more
    // than its 4.4 MB of pixels.
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < width; ++x)
            picture->SetPixel(x, y, y < 2 ? 0xFF000000u : uint32_t(x * 2654435761u + y));
    KPTR<PIXARR> array = new PIXARR(*picture);
    // While coding, the room set aside counts, not the bytes used, so even the two small rows get
    // blocks of their own. After loading, the true sizes are known and those two fit together.
    EXPECT_EQ(array->BlockCount(), 3) << "every row reserves more than the limit";
    const QByteArray bytes = store(*array);
    KPTR<PIXARR> loaded = new PIXARR;
    load(*loaded, bytes);
    EXPECT_TRUE(loaded->IsEquivalent(array.get()));
    EXPECT_EQ(loaded->BlockCount(), 2) << "the two small rows share a block, the large one has its own";
    std::vector<uint32_t> row(16);
    // The window lies at the far end of the literal row, so the decoder has to step over thousands
    // of packets to reach it.
    loaded->DecodeRow(2, width - 16, 16, row.data());
    EXPECT_EQ(row[15], picture->GetPixel(width - 1, 2));
}

TEST(Pixarr, NewerSchemaIsRefused)
{
    KPTR<FBUF> picture = make_picture(4, 1);
    KPTR<PIXARR> array = new PIXARR(*picture);
    QByteArray bytes = store(*array);
    // The first stored byte holds the schema number; the rest of the archive stays good, so the
    // refusal comes from that number alone.
    bytes[0] = 2;
    KPTR<PIXARR> target = new PIXARR;
    EXPECT_THROW(load(*target, bytes), DIVUD_EXCEPTION);
}

TEST(Pixarr, ScaledCoverageAndTheStoreHook)
{
    std::vector<uint16_t> grid = {0, 1, 100, 199, 200, 4000};
    KPTR<PIXARR> array = new PIXARR(PIXARR::kind_coverage, 6, 1, VIDEO_RASTER());
    // 200 is the grid value that stands for full coverage. The grid itself is scaled in place,
    // which is why it is compared as well as the decoded row. Fractions are dropped: 199 * 1.275 =
    // 253.7 gives 253.
    array->PackScaledCoverageRows(grid.data(), 6, 1, 200);
    array->CloseBlocks();
    // f = 255 / 200 = 1.275: 1 -> 1, 100 -> 127, 199 -> 253; 200 and above -> 255.
    EXPECT_EQ(grid, (std::vector<uint16_t>{0, 1, 127, 253, 255, 255}));
    std::vector<uint32_t> row(6);
    array->DecodeRow(0, 0, 6, row.data());
    EXPECT_EQ(row, (std::vector<uint32_t>{0, 1, 127, 253, 255, 255}));

    // Starts at -1, which no width equals, so a hook that isn't called can't pass for one that is.
    int64_t told = -1;
    PIXARR_HOOKS hooks;
    hooks.before_store = [&](ARCHIVE&, const PIXARR& stored) { told = stored.Width(); };
    set_pixarr_hooks(hooks);
    store(*array);
    // Empty hooks are put back before told goes out of scope, since the lambda holds a reference
    // to it and later stores would call it.
    set_pixarr_hooks(PIXARR_HOOKS());
    EXPECT_EQ(told, 6);
}

// Pixels decoded and kept elsewhere are known to be an array's own by its serial: each
// complete array has one no other array has had, and rows coded after it make it 0 until
// the array is closed again.
TEST(Pixarr, ASerialNamesTheRowsOfOneCompleteArray)
{
    KPTR<FBUF> picture = make_picture(300, 7);
    KPTR<PIXARR> first = new PIXARR(*picture);
    KPTR<PIXARR> second = new PIXARR(*picture);
    EXPECT_NE(first->Serial(), 0u);
    EXPECT_NE(second->Serial(), 0u);
    EXPECT_NE(first->Serial(), second->Serial()) << "the same pixels, another array";
    // A copy has the same rows but counts as another array, so it needs a serial of its own.
    KPTR<PIXARR> copy = new PIXARR(*first);
    EXPECT_NE(copy->Serial(), 0u);
    EXPECT_NE(copy->Serial(), first->Serial());

    // Rows coded again: no serial while they are coded, a new one once closed.
    const uint64_t before = first->Serial();
    KPTR<FBUF> other = make_picture(300, 7);
    other->Fill(0xFF405060u);
    first->PackRowsFrom(*other, INT_RECT(0, 0, 300, 3), 2);
    EXPECT_EQ(first->Serial(), 0u);
    first->CloseBlocks();
    EXPECT_NE(first->Serial(), 0u);
    EXPECT_NE(first->Serial(), before);
    // Kept for the end of the test, where loading into this same object must replace the serial
    // once more.
    const uint64_t closed = first->Serial();
    std::vector<uint8_t> scratch;
    const std::vector<uint8_t> coverage(300, 7);
    KPTR<PIXARR> covering = new PIXARR(PIXARR::kind_coverage, 300, 2, VIDEO_RASTER());
    EXPECT_EQ(covering->Serial(), 0u) << "no rows closed yet";
    // Rows coded one at a time follow the same rule: closing gives a serial, the next coded row
    // takes it away, and closing again gives a different one.
    covering->CodeCoverageRow(0, coverage.data(), scratch);
    covering->CloseBlocks();
    const uint64_t covered = covering->Serial();
    covering->CodeCoverageRow(1, coverage.data(), scratch);
    EXPECT_EQ(covering->Serial(), 0u);
    covering->CloseBlocks();
    EXPECT_NE(covering->Serial(), covered);

    // An array read from an archive is complete, and another one than it was.
    load(*first, store(*second));
    EXPECT_NE(first->Serial(), 0u);
    EXPECT_NE(first->Serial(), closed);
    EXPECT_NE(first->Serial(), second->Serial());
}
