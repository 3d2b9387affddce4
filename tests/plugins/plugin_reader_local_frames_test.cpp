// Frames made without the program: the one-frame cache, bilinear scaling (the fast form
// against the rule written out pixel by pixel), unpremultiplying, and the local import's
// choices: from the cache, straight from the file into the host's buffer, scaled for a
// preview, or left to the program.
#include "plugins/reader/local_frames.h"
#include "plugin_reader_files.h"

#include "support/program_folders.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <unistd.h>

using namespace reader_test;

namespace
{
// The standard fixes the sequence of mt19937, so a seed gives the same bytes in each run and a
// failure can be repeated. Each byte is the low eight bits of one draw.
std::vector<uint8_t> random_bytes(size_t count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& b : bytes)
        b = uint8_t(random());
    return bytes;
}

// Each test gets a new fixture and so its own empty cache. TearDown also runs after a failed
// ASSERT, and after a test that has already freed the cache itself, so it relies on a second free
// doing no harm.
class FrameCache : public ::testing::Test {
protected:
    void TearDown() override { frame_cache_free(cache); }
    FRAME_CACHE cache;
};

TEST_F(FrameCache, AFrameIsFoundByItsExactNameSizeAndForMovingKindsItsPosition)
{
    // 4 pixels wide, 3 high, 4 bytes a pixel: 48 bytes, packed.
    const std::vector<uint8_t> frame = random_bytes(4 * 3 * 4, 1);
    ASSERT_TRUE(frame_cache_store(cache, "/titles/a.qvx", 4, 3, 17, 10, 100, frame.data()));
    // The cache must hold a copy of its own, since the caller's buffer may be gone by the time of
    // the next request. Different addresses with equal bytes show the copy.
    ASSERT_NE(cache.pixels, frame.data());
    EXPECT_EQ(std::memcmp(cache.pixels, frame.data(), frame.size()), 0);
    // Each row is a request against the one frame stored above. The first changes only position
    // and duration, which do not count for kind 17; each of the others changes one part of the key
    // that does count, and must miss.
    const struct {
        const char* name;
        const char* file;
        int32_t width, height, kind, position, duration;
        bool found;
    } still_cases[] = {
        {"the same still at another position", "/titles/a.qvx", 4, 3, 17, 99, 5, true},
        {"another letter case is another file", "/titles/A.qvx", 4, 3, 17, 10, 100, false},
        {"a name that only begins the same", "/titles/a.qv", 4, 3, 17, 10, 100, false},
        {"another width", "/titles/a.qvx", 5, 3, 17, 10, 100, false},
        {"another height", "/titles/a.qvx", 4, 2, 17, 10, 100, false},
    };
    for (const auto& c : still_cases)
        EXPECT_EQ(frame_cache_find(cache, c.file, c.width, c.height, c.kind, c.position, c.duration) != nullptr,
                  c.found)
            << c.name;
    // A request without a name is a miss; the lookup must test for null before it compares names.
    EXPECT_EQ(frame_cache_find(cache, nullptr, 4, 3, 17, 10, 100), nullptr);

    // Reveals, rolls and crawls match only at the same position and duration.
    for (const int32_t kind : {14, 15, 16}) {
        // The cache has room for one frame, so each round replaces the frame of the round before
        // and the kinds are tested independently.
        ASSERT_TRUE(frame_cache_store(cache, "/titles/r.qvx", 4, 3, kind, 10, 100, frame.data()));
        EXPECT_NE(frame_cache_find(cache, "/titles/r.qvx", 4, 3, kind, 10, 100), nullptr) << kind;
        EXPECT_EQ(frame_cache_find(cache, "/titles/r.qvx", 4, 3, kind, 11, 100), nullptr) << kind;
        EXPECT_EQ(frame_cache_find(cache, "/titles/r.qvx", 4, 3, kind, 10, 101), nullptr) << kind;
    }
}

TEST_F(FrameCache, DropFreeAndStoresThatCannotBeKeptLeaveTheCacheEmpty)
{
    const std::vector<uint8_t> frame = random_bytes(2 * 2 * 4, 2);
    ASSERT_TRUE(frame_cache_store(cache, "/t/a.qvx", 2, 2, 17, 0, 1, frame.data()));
    // Dropping goes by the exact name, as finding does: another name, or the same name in another
    // letter case, leaves the frame in place.
    frame_cache_drop(cache, "/t/b.qvx");
    EXPECT_NE(cache.pixels, nullptr);
    frame_cache_drop(cache, "/t/A.qvx");
    EXPECT_NE(cache.pixels, nullptr);
    frame_cache_drop(cache, "/t/a.qvx");
    EXPECT_EQ(cache.pixels, nullptr);
    EXPECT_EQ(frame_cache_find(cache, "/t/a.qvx", 2, 2, 17, 0, 1), nullptr);

    // The cached frame stored again from its own pixels.
    ASSERT_TRUE(frame_cache_store(cache, "/t/a.qvx", 2, 2, 17, 0, 1, frame.data()));
    // Here the source is the buffer that the store is about to replace. A store that released the
    // old pixels before copying would read freed memory, so the new copy has to be made first. The
    // comparison with the original frame below shows that the bytes came through.
    ASSERT_TRUE(frame_cache_store(cache, "/t/c.qvx", 2, 2, 17, 0, 1, cache.pixels));
    ASSERT_NE(frame_cache_find(cache, "/t/c.qvx", 2, 2, 17, 0, 1), nullptr);
    EXPECT_EQ(std::memcmp(cache.pixels, frame.data(), frame.size()), 0);

    // Each store that cannot be kept drops what was there: a later request asks again.
    const std::string longest(FRAME_CACHE::name_room - 1, 'n');
    // The room includes the closing zero: a name of name_room - 1 characters just fits, and one of
    // name_room characters does not.
    const std::string too_long(FRAME_CACHE::name_room, 'n');
    const struct {
        const char* name;
        const char* file;
        int32_t width, height;
        const uint8_t* pixels;
        bool kept;
    } cases[] = {
        {"the longest name that fits", longest.c_str(), 2, 2, frame.data(), true},
        {"a name one longer (cut, it could name another file)", too_long.c_str(), 2, 2, frame.data(), false},
        {"an empty name", "", 2, 2, frame.data(), false},
        {"no pixels", "/t/a.qvx", 2, 2, nullptr, false},
        {"width 0", "/t/a.qvx", 0, 2, frame.data(), false},
        {"a size past the limit", "/t/a.qvx", 65536, 65536, frame.data(), false},
    };
    // The 65536 x 65536 case would need 2^34 bytes while the frame given has 16, so the size must
    // be refused before any pixel is read.
    for (const auto& c : cases) {
        // Each round starts with a good frame under another name. An empty cache afterwards is
        // then the work of the refused store and not left over from the round before.
        ASSERT_TRUE(frame_cache_store(cache, "/t/old.qvx", 2, 2, 17, 0, 1, frame.data()));
        EXPECT_EQ(frame_cache_store(cache, c.file, c.width, c.height, 17, 0, 1, c.pixels), c.kept) << c.name;
        EXPECT_EQ(cache.pixels != nullptr, c.kept) << c.name;
        // The old frame is gone in both outcomes: replaced by a store that was kept, dropped by
        // one that was not.
        EXPECT_EQ(frame_cache_find(cache, "/t/old.qvx", 2, 2, 17, 0, 1), nullptr) << c.name;
    }
    frame_cache_free(cache);
    EXPECT_EQ(cache.pixels, nullptr);
    frame_cache_free(cache);   // twice is harmless
}

TEST(ScalePicture, ScalingFollowsTheFixedPointRuleAndItsOwnSizeIsTheSource)
{
    // Two pixels, black and white in every channel, four wide: positions 0, 0.5, 1, 1.5;
    // the half weighs 128 of 256, the last column is its own right neighbour.
    const uint8_t two[8] = {0, 0, 0, 0, 255, 255, 255, 255};
    uint8_t out[16];
    // The last argument is the distance between destination rows in bytes; 0 means packed, here 4
    // x 4 = 16 bytes.
    scale_picture(two, 2, 1, out, 4, 1, 0);
    // The second pixel is 255 x 128 / 256 = 127.5, cut to 127 and not rounded up. The fourth
    // blends the white pixel with itself and stays 255.
    const uint8_t expected[16] = {0, 0, 0, 0, 127, 127, 127, 127, 255, 255, 255, 255, 255, 255, 255, 255};
    EXPECT_EQ(std::memcmp(out, expected, sizeof out), 0);

    // Its own size, at a wider stride: the source exactly, the bytes between rows untouched.
    const std::vector<uint8_t> source = random_bytes(33 * 17 * 4, 3);
    // A row is 33 x 4 = 132 bytes and the stride 144, which leaves 12 bytes between rows. The fill
    // value marks them, so that a write past the end of a row shows.
    std::vector<uint8_t> same(size_t(33 * 4 + 12) * 17, 0xCD);
    scale_picture(source.data(), 33, 17, same.data(), 33, 17, 33 * 4 + 12);
    for (int y = 0; y < 17; ++y) {
        EXPECT_EQ(std::memcmp(same.data() + y * (33 * 4 + 12), source.data() + y * 33 * 4, 33 * 4), 0) << y;
        EXPECT_EQ(same[size_t(y * (33 * 4 + 12) + 33 * 4)], 0xCD);
    }
    // The reference gives the same at its own size.
    std::vector<uint8_t> reference(source.size());
    scale_picture_reference(source.data(), 33, 17, reference.data(), 33, 17, 0);
    EXPECT_EQ(reference, source);
}

TEST(ScalePicture, TheFastFormGivesTheReferencesBytes)
{
    // The sizes cover enlarging, reducing, both at once in different directions, and sources of a
    // single pixel, row or column, where a pixel has no neighbour to blend with. Two cases have
    // room after each row: 64 bytes, and 60 - 13 x 4 = 8 bytes.
    const struct {
        int32_t sw, sh, dw, dh;
        int64_t row_bytes;   // 0: packed
    } cases[] = {
        {720, 486, 1920, 1080, 0}, {720, 486, 1920, 1080, 1920 * 4 + 64}, {1920, 1080, 720, 486, 0},
        {7, 5, 3, 2, 0},           {1, 1, 4, 3, 0},                       {5, 7, 13, 2, 60},
        {100, 1, 37, 9, 0},        {3, 100, 1, 250, 0},                   {144, 97, 720, 486, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh);
        const std::vector<uint8_t> source = random_bytes(size_t(c.sw) * size_t(c.sh) * 4, uint32_t(c.sw + c.dh));
        // The scaler is given the 0 as it stands, but the buffers need the real distance between
        // rows.
        const int64_t stride = c.row_bytes ? c.row_bytes : int64_t(c.dw) * 4;
        // Both buffers start with the same fill, so the whole of them can be compared, room
        // between rows included: a byte that only one form writes there makes them differ.
        std::vector<uint8_t> fast(size_t(stride) * size_t(c.dh), 0x11), slow(size_t(stride) * size_t(c.dh), 0x11);
        scale_picture(source.data(), c.sw, c.sh, fast.data(), c.dw, c.dh, c.row_bytes);
        scale_picture_reference(source.data(), c.sw, c.sh, slow.data(), c.dw, c.dh, c.row_bytes);
        EXPECT_TRUE(fast == slow);
    }
    // Sizes that are not positive write nothing.
    uint8_t untouched[16];
    // The buffer holds 2 x 2 pixels. The calls below must return before writing; the one with a
    // width of 2^30 would otherwise run far past its end.
    std::memset(untouched, 0x5A, sizeof untouched);
    const uint8_t one[4] = {1, 2, 3, 4};
    scale_picture(one, 0, 1, untouched, 2, 2, 0);
    scale_picture(one, 1, 1, untouched, 2, -2, 0);
    scale_picture(one, 1, 1, untouched, 1 << 30, 1, 0);   // positions would pass 64 bits
    scale_picture_reference(one, 1, 1, untouched, 1 << 30, 1, 0);
    EXPECT_EQ(untouched[0], 0x5A);
}

// The rule is (colour x 255 + alpha / 2) / alpha in whole numbers, at most 255. For 64 at alpha
// 128 that is (16320 + 64) / 128 = 128. For 200 at alpha 128 it is 398, which must be held at 255,
// as its low eight bits alone would be 142. Alpha 0 has to be passed over, or it would be a
// division by zero.
TEST(Unpremultiply, PartlyTransparentPixelsGetStraightColourAndOthersStay)
{
    const struct {
        const char* name;
        uint8_t in[4];    // B, G, R, A
        uint8_t out[4];
    } cases[] = {
        {"alpha 128, red 64: red 128", {0, 0, 64, 128}, {0, 0, 128, 128}},
        {"rounding to the nearest: (2 x 255 + 1) / 3", {2, 1, 0, 3}, {170, 85, 0, 3}},
        {"alpha 1", {1, 0, 1, 1}, {255, 0, 255, 1}},
        {"alpha 0 stays as it is", {10, 20, 30, 0}, {10, 20, 30, 0}},
        {"alpha 255 stays as it is", {10, 20, 30, 255}, {10, 20, 30, 255}},
        {"a colour above its alpha saturates (a wrap would give 142)", {200, 0, 0, 128}, {255, 0, 0, 128}},
    };
    for (const auto& c : cases) {
        uint8_t pixel[4];
        // The function works in place, so it gets a copy and the table keeps its input.
        std::memcpy(pixel, c.in, 4);
        unpremultiply_frame(pixel, 1, 1);
        EXPECT_EQ(std::vector<uint8_t>(pixel, pixel + 4), std::vector<uint8_t>(c.out, c.out + 4)) << c.name;
    }
    // Over rows with room between them: the room is not touched.
    uint8_t rows[2 * 12];
    // Two pixels take 8 of the 12 bytes in a row. Colour 0x40 at alpha 0x80 becomes 0x80. The room
    // holds 0x40 in all four bytes, which taken as a pixel would become 255, so touching it would
    // show.
    std::memset(rows, 0x40, sizeof rows);
    for (int y = 0; y < 2; ++y)
        rows[y * 12 + 3] = rows[y * 12 + 7] = 0x80;
    unpremultiply_rows(rows, 2, 2, 12);
    EXPECT_EQ(rows[0], 0x80);
    // The second pixel of the second row: reached only if the rows are stepped by 12 bytes and not
    // by 8.
    EXPECT_EQ(rows[12 + 4], 0x80);
    EXPECT_EQ(rows[8], 0x40);
    EXPECT_EQ(rows[12 + 8], 0x40);
}

// Sets up a real graphic file, the picture expected from it, and a buffer that plays the host's. A
// test takes a request from Request(), changes what it needs, calls import_frame_locally and
// compares HostRows() with the picture. The cache is empty at the start of each test, so a frame
// comes from the file unless the test stores one first.
class LocalImport : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works with a
        // folder or a file that was not made.
        ASSERT_TRUE(folder->isValid());
        // An 8 x 6 still whose rows differ: row r of the file is a run of (r, 16 r, 255 - r)
        // half transparent, then a literal of two opaque pixels; a 2 x 2 thumbnail.
        PICTURE full{8, 6, {}};
        // The run of 6 and the literal of 2 make up the 8 pixels of a row, so both kinds of coding
        // are decoded in each row. Half transparent and opaque pixels side by side let a test see
        // which ones unpremultiplying changes.
        for (uint8_t r = 0; r < 6; ++r)
            full.rows.push_back(CODED_ROW().Run(6, bgra(r, uint8_t(16 * r), uint8_t(255 - r * 2), 128))
                                    .Literal({bgra(1, 2, r, 255), bgra(r, 9, 9, 255)}));
        GRAPHIC graphic;
        graphic.full = full;
        // Much smaller than the full picture and of one colour, so a frame made from the thumbnail
        // by mistake could not equal the expected picture.
        graphic.thumbnail = plain_picture(2, 2, bgra(0, 0, 64, 128));
        still = write_file(Folder(), "still.qvx", graphic.Bytes());
        // The picture as the host should see it: the file's first row last.
        const BYTES_FILE file(Folder(), graphic.Bytes());
        GRAPHIC_FILE_INFO info;
        ASSERT_EQ(read_graphic_header(file.Fd(), info), GRAPHIC_READ_RESULT::ok);
        picture.resize(8 * 6 * 4);
        // The expected picture is read packed (distance 0) into exactly 8 x 6 x 4 = 192 bytes.
        ASSERT_EQ(read_stored_picture(file.Fd(), info, STORED_PICTURE::full, picture.data(), 0, picture.size()),
                  GRAPHIC_READ_RESULT::ok);
        // Row 5 starts at 5 x 32, and byte 2 of a pixel is red. The first stored row has red 255
        // there and the last one 245, so this check fails if the rows are not turned over.
        ASSERT_EQ(picture[size_t(5 * 32 + 2)], 255);   // the first stored row is the last row
    }
    void TearDown() override { frame_cache_free(cache); }

    // A request for the still at 8 x 6 as the record describes it, into `host`.
    LOCAL_FRAME_REQUEST Request(int64_t row_bytes = 40)
    {
        // The defaults describe a request that succeeds from the file: the wanted size equals the
        // full picture's, and it is no preview. Each test changes only the fields it is about.
        LOCAL_FRAME_REQUEST request;
        request.file_name = still.c_str();
        request.kind = 17;
        request.has_thumbnail = true;
        request.full_width = 8;
        request.full_height = 6;
        request.width = 8;
        request.height = 6;
        request.row_bytes = row_bytes;
        // Filling the buffer anew wipes what an earlier import wrote, so old bytes cannot pass for
        // new ones. It may also move the buffer: a request made before this call must not be used
        // after it. At distance 40 each row of 32 bytes has 8 bytes of room; at 0 the rows are
        // packed and the buffer has 192 bytes.
        host.assign(size_t(row_bytes ? row_bytes : 32) * 6, 0xEE);
        request.pixels = host.data();
        request.buffer_size = host.size();
        return request;
    }
    // The host's rows, packed.
    std::vector<uint8_t> HostRows(int32_t width, int32_t height, int64_t row_bytes) const
    {
        // Leaves out the room after each row, so the result can be compared with a packed picture.
        // row_bytes must be the real distance here: 0 would read the first row again and again.
        std::vector<uint8_t> rows;
        for (int32_t y = 0; y < height; ++y)
            rows.insert(rows.end(), host.begin() + y * row_bytes, host.begin() + y * row_bytes + width * 4);
        return rows;
    }
    std::string Folder() const { return folder->path().toStdString(); }

    // Short, whatever TMPDIR is: the files are named as a host's record names them, in at
    // most 259 characters, and so the frame cache keeps their names.
    std::unique_ptr<QTemporaryDir> folder = make_short_folder();
    // Requests point into this string, so it must stay unchanged while they are in use.
    std::string still;
    // The still as decoded: packed, last stored row first, colours still premultiplied.
    std::vector<uint8_t> picture;
    // Stands for the host's frame buffer; bytes that are still 0xEE have not been written.
    std::vector<uint8_t> host;
    FRAME_CACHE cache;
};

TEST_F(LocalImport, AStillOfTheRequestedSizeIsDecodedIntoTheHostsBuffer)
{
    LOCAL_FRAME_REQUEST request = Request();
    ASSERT_EQ(import_frame_locally(request, cache), GRAPHIC_READ_RESULT::ok);
    EXPECT_EQ(HostRows(8, 6, 40), picture);
    EXPECT_EQ(host[32], 0xEE);   // the room after a row is the host's

    // With the straight alpha key: the same frame unpremultiplied.
    std::vector<uint8_t> straight = picture;
    unpremultiply_frame(straight.data(), 8, 6);
    // Makes sure that the picture has pixels which unpremultiplying changes; otherwise the next
    // comparison would prove nothing.
    ASSERT_NE(straight, picture);
    request = Request();
    request.straight_alpha = true;
    ASSERT_EQ(import_frame_locally(request, cache), GRAPHIC_READ_RESULT::ok);
    EXPECT_EQ(HostRows(8, 6, 40), straight);

    // The Speed Razor build packs the rows and always unpremultiplies.
    request = Request();
    // The request still says 40 bytes a row and does not ask for straight alpha; for this host
    // neither counts. The rows are therefore read back 32 bytes apart.
    request.host = LOCAL_FRAME_HOST::speed_razor;
    ASSERT_EQ(import_frame_locally(request, cache), GRAPHIC_READ_RESULT::ok);
    EXPECT_EQ(HostRows(8, 6, 32), straight);
    // The packed rows end at byte 192 of a buffer of 240, and nothing after them may be written.
    EXPECT_EQ(host[8 * 6 * 4], 0xEE);
}

TEST_F(LocalImport, RequestsTheFileCannotAnswerAreLeftToTheProgram)
{
    const std::string missing = Folder() + "/missing.qvx";
    const std::string damaged = write_file(Folder(), "damaged.qvx", BYTES(600, 'k'));
    GRAPHIC small_graphic;
    // A valid graphic of 4 x 3, while the request's record promises 8 x 6. Only the file's own
    // header can show the difference.
    small_graphic.full = plain_picture(4, 3, 1);
    const std::string small_file = write_file(Folder(), "small.qvx", small_graphic.Bytes());
    GRAPHIC roll_graphic;
    roll_graphic.kind_byte = 0xC0;
    roll_graphic.full = plain_picture(8, 6, 1);
    const std::string roll_file = write_file(Folder(), "roll.qvx", roll_graphic.Bytes());
    GRAPHIC thumbnail_only;
    thumbnail_only.thumbnail = plain_picture(2, 2, 7);
    const std::string thumbnail_file = write_file(Folder(), "thumbnail.qvx", thumbnail_only.Bytes());

    using CHANGE = std::function<void(LOCAL_FRAME_REQUEST&)>;
    // A missing file named where the record alone decides shows that the file is never
    // opened: opening it would give cannot_open.
    const struct {
        // Each change is applied to a fresh request that would succeed, so the result comes from
        // that change alone. The short buffer shows how the need is counted: five full distances
        // and one bare row, 40 x 5 + 32 = 232 bytes, of which 231 are offered.
        const char* name;
        CHANGE change;
        GRAPHIC_READ_RESULT result;
    } cases[] = {
        {"no file name", [](LOCAL_FRAME_REQUEST& r) { r.file_name = nullptr; }, GRAPHIC_READ_RESULT::not_produced},
        {"an empty file name", [](LOCAL_FRAME_REQUEST& r) { r.file_name = ""; }, GRAPHIC_READ_RESULT::not_produced},
        {"another size than the record's picture",
         [&](LOCAL_FRAME_REQUEST& r) {
             r.file_name = missing.c_str();
             // The request wants a width of 8. Only a preview is scaled, so a record that gives 9
             // settles the matter.
             r.full_width = 9;
         },
         GRAPHIC_READ_RESULT::not_produced},
        {"a roll by its record",
         [&](LOCAL_FRAME_REQUEST& r) {
             r.file_name = missing.c_str();
             r.kind = 15;
         },
         GRAPHIC_READ_RESULT::not_produced},
        {"a preview of a record with neither picture",
         [&](LOCAL_FRAME_REQUEST& r) {
             r.file_name = missing.c_str();
             r.preview = true;
             r.has_thumbnail = false;
             r.full_width = r.full_height = 0;
         },
         GRAPHIC_READ_RESULT::not_produced},
        {"a buffer one byte short (the last row needs no room after it)",
         [](LOCAL_FRAME_REQUEST& r) { r.buffer_size = 40 * 5 + 32 - 1; },
         GRAPHIC_READ_RESULT::destination_too_small},
        {"rows closer than a row", [](LOCAL_FRAME_REQUEST& r) { r.row_bytes = 28; },
         GRAPHIC_READ_RESULT::destination_too_small},
        {"rows so far apart that their span wraps past 64 bits",
         [](LOCAL_FRAME_REQUEST& r) {
             // Five such distances are 5 x 2^62, which in 64 bits wraps round to 2^62. A plain sum
             // would then seem to fit the buffer size claimed below, and the rows would be written
             // far outside the buffer.
             r.row_bytes = int64_t(1) << 62;
             r.buffer_size = UINT64_MAX;
         },
         GRAPHIC_READ_RESULT::destination_too_small},
        {"a width past the sides' limit", [](LOCAL_FRAME_REQUEST& r) { r.width = 65536; },
         GRAPHIC_READ_RESULT::not_produced},
        {"no buffer", [](LOCAL_FRAME_REQUEST& r) { r.pixels = nullptr; }, GRAPHIC_READ_RESULT::not_produced},
        {"the file is gone", [&](LOCAL_FRAME_REQUEST& r) { r.file_name = missing.c_str(); },
         GRAPHIC_READ_RESULT::cannot_open},
        {"the file is not a graphic", [&](LOCAL_FRAME_REQUEST& r) { r.file_name = damaged.c_str(); },
         GRAPHIC_READ_RESULT::not_a_graphic},
        {"the record is stale: the file's picture is smaller",
         [&](LOCAL_FRAME_REQUEST& r) { r.file_name = small_file.c_str(); }, GRAPHIC_READ_RESULT::not_produced},
        {"the record is stale: the file is a roll now",
         [&](LOCAL_FRAME_REQUEST& r) { r.file_name = roll_file.c_str(); },
         GRAPHIC_READ_RESULT::not_produced},
        {"a preview from a thumbnail alone (Premiere builds: the full picture only)",
         [&](LOCAL_FRAME_REQUEST& r) {
             r.file_name = thumbnail_file.c_str();
             r.preview = true;
         },
         GRAPHIC_READ_RESULT::not_produced},
    };
    for (const auto& c : cases) {
        LOCAL_FRAME_REQUEST request = Request();
        c.change(request);
        EXPECT_EQ(import_frame_locally(request, cache), c.result) << c.name;
        // Whatever was refused, the host's buffer is as it was.
        EXPECT_EQ(host, std::vector<uint8_t>(host.size(), 0xEE)) << c.name;
    }
}

TEST_F(LocalImport, APreviewIsTheStoredPictureScaledToTheHostsSize)
{
    LOCAL_FRAME_REQUEST request = Request(0);
    request.preview = true;
    request.width = 12;
    request.height = 5;
    request.row_bytes = 12 * 4 + 8;
    // The buffer takes the new size before its address and length go into the request, since
    // assign may move it. Each row has 12 x 4 = 48 bytes of picture and 8 of room.
    host.assign(size_t(request.row_bytes) * 5, 0xEE);
    request.pixels = host.data();
    request.buffer_size = host.size();
    ASSERT_EQ(import_frame_locally(request, cache), GRAPHIC_READ_RESULT::ok);
    std::vector<uint8_t> expected(12 * 5 * 4);
    // The expected frame is the decoded picture scaled as it is, still premultiplied, because the
    // request does not ask for straight alpha.
    scale_picture(picture.data(), 8, 6, expected.data(), 12, 5, 0);
    EXPECT_EQ(HostRows(12, 5, request.row_bytes), expected);

    // The Speed Razor build takes the thumbnail when there is no full picture.
    GRAPHIC thumbnail_only;
    thumbnail_only.thumbnail = plain_picture(2, 2, bgra(0, 0, 64, 128));
    const std::string file = write_file(Folder(), "thumbnail.qvx", thumbnail_only.Bytes());
    request = Request(0);
    request.host = LOCAL_FRAME_HOST::speed_razor;
    request.file_name = file.c_str();
    request.preview = true;
    // has_thumbnail stays true from Request(), so the record offers the thumbnail alone.
    request.full_width = request.full_height = 0;
    ASSERT_EQ(import_frame_locally(request, cache), GRAPHIC_READ_RESULT::ok);
    // The thumbnail has one colour, so scaling it to 8 x 6 leaves each pixel at (0, 0, 64, 128),
    // and unpremultiplying turns red 64 into 128.
    for (size_t p = 0; p < 8 * 6; ++p)
        EXPECT_EQ(std::vector<uint8_t>(host.begin() + p * 4, host.begin() + p * 4 + 4),
                  std::vector<uint8_t>({0, 0, 128, 128}))
            << p;   // scaled, then unpremultiplied
}

TEST_F(LocalImport, TheCacheAnswersWithoutTheFileAndIsNotUnpremultipliedAgain)
{
    // A roll's frame at position 3 of 50, cached as the host was given it (straight).
    const std::string roll = Folder() + "/gone.qvx";
    std::vector<uint8_t> frame = random_bytes(8 * 6 * 4, 9);
    // Alpha 100 throughout makes each pixel partly transparent. Unpremultiplying the frame a
    // second time would change its colours, and the comparison below would see it.
    for (size_t p = 0; p < 8 * 6; ++p)
        frame[p * 4 + 3] = 100;
    ASSERT_TRUE(frame_cache_store(cache, roll.c_str(), 8, 6, 15, 3, 50, frame.data()));
    LOCAL_FRAME_REQUEST request = Request();
    request.file_name = roll.c_str();
    request.kind = 15;
    // The record has no full picture and the file was never written, so only the cache can answer.
    request.full_width = request.full_height = 0;
    request.position = 3;
    request.duration = 50;
    // Asks for straight alpha, which the cached frame already has; it must be copied as it is.
    request.straight_alpha = true;
    ASSERT_EQ(import_frame_locally(request, cache), GRAPHIC_READ_RESULT::ok);
    EXPECT_EQ(HostRows(8, 6, 40), frame);
    EXPECT_EQ(host[32], 0xEE);

    // The Speed Razor build copies packed rows.
    request = Request(40);
    request.host = LOCAL_FRAME_HOST::speed_razor;
    request.file_name = roll.c_str();
    request.kind = 15;
    request.position = 3;
    request.duration = 50;
    ASSERT_EQ(import_frame_locally(request, cache), GRAPHIC_READ_RESULT::ok);
    // Rows 32 bytes apart although the request says 40, as with a frame decoded from the file for
    // this host.
    EXPECT_EQ(HostRows(8, 6, 32), frame);

    // Another position misses, and a roll is not read from the file.
    request = Request();
    request.file_name = roll.c_str();
    request.kind = 15;
    request.position = 4;
    request.duration = 50;
    // The result is not_produced and not cannot_open: the kind alone decides, and the missing file
    // is not even tried.
    EXPECT_EQ(import_frame_locally(request, cache), GRAPHIC_READ_RESULT::not_produced);
    // A preview never takes the cache's frame.
    request = Request();
    request.file_name = roll.c_str();
    request.kind = 15;
    request.position = 3;
    request.duration = 50;
    request.preview = true;
    // Name, size, kind, position and duration all match the cached frame, so an ok here would mean
    // that the cache had been used. Failing to open the file shows that the preview went there
    // instead.
    EXPECT_EQ(import_frame_locally(request, cache), GRAPHIC_READ_RESULT::cannot_open);
}

TEST(LocalFrameRequest, TheRecordAndTheHostsTimesFillTheRequest)
{
    // 64 bytes of fixed fields and 260 bytes of room for the name make 324.
    BYTES record(324, 0);
    set_u32(record, 0, 324);
    set_u32(record, 4, 64);
    set_u32(record, 8, 17);
    set_u32(record, graphic_file::record_name_offset_at, 64);
    set_u32(record, graphic_file::record_name_size_at, 260);
    // Eight characters and the closing zero.
    std::memcpy(record.data() + 64, "/t/s.qvx", 9);
    // The thumbnail mark, followed by the width and height of the full picture, each in two bytes.
    set_u16(record, 58, 1);
    set_u16(record, 60, 720);
    set_u16(record, 62, 486);
    LOCAL_FRAME_REQUEST request;
    ASSERT_TRUE(local_frame_request_from_record(record.data(), record.size(), request));
    EXPECT_STREQ(request.file_name, "/t/s.qvx");
    EXPECT_EQ(request.kind, 17);
    EXPECT_TRUE(request.has_thumbnail);
    EXPECT_EQ(request.full_width, 720);
    EXPECT_EQ(request.full_height, 486);
    // Puts a zero at the start of the name, which makes it empty: a record without a file name
    // gives no request.
    record[64] = '\0';
    EXPECT_FALSE(local_frame_request_from_record(record.data(), record.size(), request));
    EXPECT_FALSE(local_frame_request_from_record(record.data(), 63, request));

    // The position is current / divisor and the duration (end - start) / divisor, both cut toward
    // zero: with divisor 2, 31 gives 15 and 50 - 10 gives 20. The start is not taken off the
    // position. Divisor 0 counts as 1, which avoids a division by zero, and a negative divisor
    // turns the signs.
    const struct {
        int32_t divisor, start, end, current, position, duration;
    } cases[] = {{0, 10, 50, 30, 30, 40}, {1, 10, 50, 30, 30, 40}, {2, 10, 50, 31, 15, 20}, {-1, 0, 8, 3, -3, -8}};
    for (const auto& c : cases) {
        int32_t position = 0, duration = 0;
        local_frame_timing(c.divisor, c.start, c.end, c.current, &position, &duration);
        EXPECT_EQ(position, c.position) << c.divisor;
        EXPECT_EQ(duration, c.duration) << c.divisor;
    }
}
} // namespace
