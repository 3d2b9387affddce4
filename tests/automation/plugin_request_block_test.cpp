// The plug-in request block: its layout byte by byte, the checks made on everything the peer
// sent before any of it is read, and the mapping, lock and events between two processes
// (a creator killed while it holds the lock included).
#include "core/plugin_request_block.h"
#include "core/errors.h"

#include "render/kgen_renderer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace plugin_block;

namespace
{

// Stops the build when the two limits drift apart. The rows further down put the shared limit at
// 32768: a width of 32769 is refused and a side of 32768 still counts.
static_assert(max_raster_side == KGEN_RENDERER::max_picture_side, "frames are bounded as pictures are");

// One field of the layout. offset and bytes come from the header's constants while expected_offset
// is a literal, so moving a constant by mistake shows up as a difference instead of moving both
// sides.
struct FIELD_ROW {
    const char* name;
    uint32_t offset;
    uint32_t bytes;
    uint32_t expected_offset;
};

// The block as the plug-ins lay it out: every field, its place and its width.
const std::vector<FIELD_ROW>& block_fields()
{
    // Keep the rows in ascending offset, since the overlap test compares each row with the end of
    // the one before. Gaps are allowed and are not listed: input_frame_size ends at 32 while
    // layer_count starts at 36, and status ends at 76 while error_text starts at 84.
    static const std::vector<FIELD_ROW> rows = {
        {"total_size", total_size_at, 4, 0},          {"version", version_at, 4, 4},
        {"frame_offset", frame_offset_at, 4, 8},      {"frame_size", frame_size_at, 4, 12},
        {"text_offset", text_offset_at, 4, 16},       {"text_size", text_size_at, 4, 20},
        {"input_frame_offset", input_frame_offset_at, 4, 24},
        {"input_frame_size", input_frame_size_at, 4, 28},
        {"layer_count", layer_count_at, 4, 36},       {"layer_left", layer_left_at, 4, 40},
        {"layer_top", layer_top_at, 4, 44},           {"layer_width", layer_width_at, 4, 48},
        {"layer_height", layer_height_at, 4, 52},     {"layer_kind", layer_kind_at, 1, 56},
        {"background_kind", background_kind_at, 1, 57}, {"string_usage", string_usage_at, 1, 58},
        {"target_graphic", target_graphic_at, 1, 59}, {"background_color", background_color_at, 4, 60},
        {"request", request_at, 4, 64},               {"status", status_at, 4, 72},
        {"error_text", error_text_at, error_text_bytes, 84},
        {"host_name", host_name_at, host_name_bytes, 340},
        {"extent_left", extent_left_at, 4, 724},      {"extent_top", extent_top_at, 4, 728},
        {"extent_width", extent_width_at, 4, 732},    {"extent_height", extent_height_at, 4, 736},
        {"automation_id", automation_id_at, 4, 740},  {"share_reply", share_reply_at, 4, 744},
        {"layer_name", layer_name_at, layer_name_bytes, 760},
        {"folder", folder_at, folder_bytes, 1020},    {"height", height_at, 4, 1280},
        {"width", width_at, 4, 1284},                 {"position", position_at, 4, 1288},
        {"duration", duration_at, 4, 1292},           {"field_mode", field_mode_at, 4, 1296},
        {"flags", flags_at, 4, 1300},                 {"aspect_x", aspect_x_at, 2, 1308},
        {"aspect_y", aspect_y_at, 2, 1310},           {"tv_width", tv_width_at, 4, 1312},
        {"tv_height", tv_height_at, 4, 1316},         {"error_code", error_code_at, 4, 1320},
        {"host_flags", host_flags_at, 4, 1324},       {"aspect", aspect_at, 8, 1328},
        {"layer_number", layer_number_at, 4, 1336},   {"sub_request", sub_request_at, 4, 1340},
        {"record_limit", record_limit_at, 4, 1348},   {"graphic_record", record_at, record_head_size, 1352},
    };
    return rows;
}

TEST(PluginRequestBlock, FieldsSitWhereThePlugInsPutThemAndNeverOverlap)
{
    // End of the previous field. The walk allows a gap before a field but no overlap, and after
    // the last row it holds the end of the whole block.
    uint32_t end = 0;
    for (const FIELD_ROW& row : block_fields()) {
        EXPECT_EQ(row.offset, row.expected_offset) << row.name;
        EXPECT_GE(row.offset, end) << row.name << " overlaps the field before it";
        // Alignment is asked for up to four bytes: a one-byte field may sit anywhere, aspect_x
        // needs an even offset, and the eight-byte aspect and the text arrays need a multiple of
        // 4.
        EXPECT_EQ(row.offset % std::min<uint32_t>(row.bytes, 4), 0u) << row.name << " is not aligned";
        end = row.offset + row.bytes;
    }
    // The last row is the record's 64-byte head at 1352, and 1352 + 64 = 1416.
    EXPECT_EQ(end, block_size);   // the record's head ends the 1416 bytes

    // These offsets count from the start of the record, so a field's place in the block is
    // record_at plus the value here; record_name_offset_at, for example, lands at 1352 + 32 =
    // 1384.
    const uint32_t record_fields[][2] = {
        {record_size_at, 0},           {record_head_size_at, 4},     {record_effect_type_at, 8},
        {record_effect_mode_at, 12},   {record_script_offset_at, 16}, {record_script_size_at, 20},
        {record_archive_offset_at, 24}, {record_archive_size_at, 28}, {record_name_offset_at, 32},
        {record_name_size_at, 36}};
    for (const auto& field : record_fields)
        EXPECT_EQ(field[0], field[1]);
    // The longest record is 584 bytes, and 1352 + 584 = 1936. That is 64 bytes past the usual
    // start of the text area at 1872, an overlap the request check has to accept.
    EXPECT_EQ(record_at + record_max_size, 1936u);
    EXPECT_EQ(usual_text_offset, 1872u);
    // The text area's 260 bytes end exactly where the frame starts: 1872 + 260 = 2132.
    EXPECT_EQ(usual_frame_offset, 2132u);
}

TEST(PluginRequestBlock, FieldsAreLittleEndian)
{
    uint8_t block[8] = {};
    // Offset 2 is deliberately not a multiple of 4, so the accessors must cope with unaligned
    // places. The bytes 44 33 22 11 land at 2 to 5, lowest first.
    write_u32(block, 2, 0x11223344u);
    EXPECT_EQ(block[2], 0x44);
    EXPECT_EQ(block[5], 0x11);
    EXPECT_EQ(read_u32(block, 2), 0x11223344u);
    // The same four bytes read as signed give -2, which matters for fields such as height and
    // status that are read with a sign.
    write_u32(block, 0, 0xFFFFFFFEu);
    EXPECT_EQ(read_i32(block, 0), -2);
}

TEST(PluginRequestBlock, TheLockSitsAlignedInTheSpareBytesAfterTheFrame)
{
    // The frame sizes give mappings with different remainders modulo 8, so rounding is exercised.
    // With no frame the frame area ends at 2132, four past a multiple of 8, and the aligned lock
    // can start at 2136 at the earliest.
    for (uint64_t frame : {uint64_t(0), uint64_t(4), uint64_t(720 * 486 * 4), uint64_t(52 + 4 * 3)}) {
        const uint64_t size = mapping_overhead + frame;
        const uint64_t lock = lock_offset(size);
        EXPECT_EQ(lock % 8, 0u) << size;
        EXPECT_GE(lock, usual_frame_offset + frame) << size;
        // Order at the end of the mapping: frame, lock, creator's pid, and then at least four more
        // bytes before the end. The lock must end before the pid starts, or locking would
        // overwrite it.
        EXPECT_LE(lock + sizeof(pthread_mutex_t), creator_pid_offset(size)) << size;
        EXPECT_LE(creator_pid_offset(size) + 4, size - 4) << size;
    }
}

// A request as a plug-in writes it: frame area after the text area, record naming a file.
struct REQUEST_BYTES {
    std::vector<uint8_t> bytes;

    // The defaults give a frame of 64 * 48 * 4 = 12288 bytes. The vector starts zeroed, so
    // anything not put below reads as absent or as an empty text.
    REQUEST_BYTES(int32_t width = 64, int32_t height = 48)
        : bytes(mapping_overhead + uint64_t(width) * uint64_t(height) * 4, 0)
    {
        // total_size has to equal the mapping's real size; the table below refuses both a larger
        // and a smaller value.
        Put(total_size_at, uint32_t(bytes.size()));
        Put(version_at, 3);
        Put(frame_offset_at, usual_frame_offset);
        Put(frame_size_at, uint32_t(width * height * 4));
        // The text area ends right at the frame's first byte, so growing it by a single byte to
        // 261 already makes the two overlap.
        Put(text_offset_at, usual_text_offset);
        Put(text_size_at, usual_text_size);
        Put(width_at, uint32_t(width));
        Put(height_at, uint32_t(height));
        Put(status_at, uint32_t(status_written));
        std::strcpy(reinterpret_cast<char*>(&bytes[host_name_at]), "Premiere");
        // The record is 64 + 260 = 324 bytes and its name pair (offset 64, size 260) ends exactly
        // at 324. One more byte of name, or an offset below 64, leaves the allowed range.
        Put(record_at + record_size_at, record_head_size + 260);
        Put(record_at + record_head_size_at, record_head_size);
        Put(record_at + record_name_offset_at, record_head_size);
        Put(record_at + record_name_size_at, 260);
        std::strcpy(reinterpret_cast<char*>(&bytes[record_at + record_head_size]), "/home/me/Title.kgn");
    }
    void Put(uint32_t at, uint32_t value) { write_u32(bytes.data(), at, value); }
    // Writes no zero byte, so a text field filled over its full width has no terminator.
    void Fill(uint32_t at, uint32_t count) { std::memset(&bytes[at], 'x', count); }
    CHECK Check(bool raster = true) const { return check_request(bytes.data(), bytes.size(), raster); }
};

// A row starts from a request that passes and changes as little as it can, so the expected result
// can be put down to that change.
struct CHECK_ROW {
    const char* name;
    std::function<void(REQUEST_BYTES&)> change;
    CHECK expected;
};

TEST(PluginRequestBlock, EverySizeAndOffsetFromThePeerIsCheckedBeforeUse)
{
    // First byte after the default frame, 14420. The mapping runs 64 bytes further, to 14484, and
    // those bytes hold the lock and the creator's pid.
    const uint32_t frame_end = 2132 + 64 * 48 * 4;
    // Several rows sit on either side of a limit. A frame may end at the lock but not one byte
    // into it. The wrapping name pair, 0xFFFFFFF0 + 0x20, would be 0x10 in 32 bits and look as if
    // it fitted. A field counts double: 16384 lines make 32768, still allowed, while 16385 make
    // 32770. The input frame may share the output frame's place, but may not touch the text.
    const std::vector<CHECK_ROW> rows = {
        {"as a plug-in writes it", [](REQUEST_BYTES&) {}, CHECK::ok},
        {"no record at all", [](REQUEST_BYTES& r) { r.Put(record_at, 0); r.Put(record_at + 32, 0); r.Put(record_at + 36, 0); }, CHECK::ok},
        {"the longest record, over the text area's first bytes as plug-ins send it", [](REQUEST_BYTES& r) { r.Put(record_at, 584); }, CHECK::ok},
        {"total_size larger than the mapping", [](REQUEST_BYTES& r) { r.Put(total_size_at, frame_end + 65); }, CHECK::bad_total_size},
        {"total_size smaller than the mapping", [](REQUEST_BYTES& r) { r.Put(total_size_at, 2196); }, CHECK::bad_total_size},
        {"frame area up to the lock", [](REQUEST_BYTES& r) { r.Put(frame_size_at, uint32_t(lock_offset(frame_end + 64)) - 2132); }, CHECK::ok},
        {"frame area reaching into the lock", [](REQUEST_BYTES& r) { r.Put(frame_size_at, uint32_t(lock_offset(frame_end + 64)) - 2131); }, CHECK::bad_area},
        {"frame area past 4 GiB", [](REQUEST_BYTES& r) { r.Put(frame_size_at, 0xFFFFFFF0u); }, CHECK::bad_area},
        {"frame area inside the block", [](REQUEST_BYTES& r) { r.Put(frame_offset_at, 1300); }, CHECK::bad_area},
        {"frame size without a place", [](REQUEST_BYTES& r) { r.Put(frame_offset_at, 0); }, CHECK::bad_area},
        {"no frame area", [](REQUEST_BYTES& r) { r.Put(frame_offset_at, 0); r.Put(frame_size_at, 0); }, CHECK::ok},
        {"text area inside the block", [](REQUEST_BYTES& r) { r.Put(text_offset_at, 1412); }, CHECK::bad_area},
        {"input frame over the record's head", [](REQUEST_BYTES& r) { r.Put(text_offset_at, 0); r.Put(text_size_at, 0); r.Put(input_frame_offset_at, 1352); r.Put(input_frame_size_at, 8); }, CHECK::bad_area},
        {"text area over the frame", [](REQUEST_BYTES& r) { r.Put(text_size_at, 261); }, CHECK::overlapping_areas},
        {"input frame over the text", [](REQUEST_BYTES& r) { r.Put(input_frame_offset_at, 1900); r.Put(input_frame_size_at, 4); }, CHECK::overlapping_areas},
        {"input frame where the answer goes", [](REQUEST_BYTES& r) { r.Put(input_frame_offset_at, 2132); r.Put(input_frame_size_at, 64 * 48 * 4); }, CHECK::ok},
        {"record of 63 bytes", [](REQUEST_BYTES& r) { r.Put(record_at, 63); r.Put(record_at + 32, 0); r.Put(record_at + 36, 0); }, CHECK::bad_record},
        {"record of 585 bytes", [](REQUEST_BYTES& r) { r.Put(record_at, 585); }, CHECK::bad_record},
        {"record of 4 GiB", [](REQUEST_BYTES& r) { r.Put(record_at, 0xFFFFFFFFu); }, CHECK::bad_record},
        {"name pair past the record", [](REQUEST_BYTES& r) { r.Put(record_at + 36, 261); }, CHECK::bad_record},
        {"name pair inside the head", [](REQUEST_BYTES& r) { r.Put(record_at + 32, 40); }, CHECK::bad_record},
        {"name pair wrapping in 32 bits", [](REQUEST_BYTES& r) { r.Put(record_at + 32, 0xFFFFFFF0u); r.Put(record_at + 36, 0x20); }, CHECK::bad_record},
        {"script size without a place", [](REQUEST_BYTES& r) { r.Put(record_at + 20, 8); }, CHECK::bad_record},
        {"file name without terminator", [](REQUEST_BYTES& r) { r.Fill(record_at + 64, 260); }, CHECK::unterminated_text},
        {"UTF-16 name ending in one zero byte", [](REQUEST_BYTES& r) {
             // With this flag the incoming texts are two-byte units, so a terminator is a zero
             // pair starting at an even offset within the text.
             r.Put(flags_at, flag_wide_in);
             // Leaves an empty wide host name that is properly terminated, so the file name alone
             // decides the result.
             std::memset(&r.bytes[host_name_at], 0, 4);
             r.Fill(record_at + 64, 260);
             // Counted from the name's start, byte 101 is the upper half of the unit at 100 and
             // byte 102 the lower half of the unit at 102. A search for two zero bytes in a row
             // would accept this; a search by units must not.
             r.bytes[record_at + 64 + 101] = 0;
             r.bytes[record_at + 64 + 102] = 0;   // a zero pair across two code units
         }, CHECK::unterminated_text},
        {"script without terminator", [](REQUEST_BYTES& r) {
             // A pair of zeros means the record carries no such part. The name is taken out so
             // that the script is the one text left in the record.
             r.Put(record_at + 32, 0); r.Put(record_at + 36, 0);
             // The script takes bytes 64 to 68, well inside the 324-byte record, so the offsets
             // pass and the missing terminator is what gets reported.
             r.Put(record_at + 16, 64); r.Put(record_at + 20, 5); r.Fill(record_at + 64, 5);
         }, CHECK::unterminated_text},
        {"host name without terminator", [](REQUEST_BYTES& r) { r.Fill(host_name_at, host_name_bytes); }, CHECK::unterminated_text},
        {"folder without terminator", [](REQUEST_BYTES& r) { r.Fill(folder_at, folder_bytes); }, CHECK::unterminated_text},
        {"width 0", [](REQUEST_BYTES& r) { r.Put(width_at, 0); }, CHECK::bad_raster},
        {"negative height", [](REQUEST_BYTES& r) { r.Put(height_at, uint32_t(-48)); }, CHECK::bad_raster},
        {"width beyond the largest picture", [](REQUEST_BYTES& r) { r.Put(width_at, 32769); }, CHECK::bad_raster},
        {"a field of 16385 lines", [](REQUEST_BYTES& r) { r.Put(height_at, 16385); r.Put(field_mode_at, 3); }, CHECK::bad_raster},
        {"a field of 16384 lines", [](REQUEST_BYTES& r) { r.Put(height_at, 16384); r.Put(field_mode_at, 4); }, CHECK::ok},
        {"host standard beyond the largest picture", [](REQUEST_BYTES& r) { r.Put(tv_height_at, 0x80000000u); }, CHECK::bad_raster},
    };
    for (const CHECK_ROW& row : rows) {
        // A fresh request for each row, so a change cannot leak into the next one.
        REQUEST_BYTES request;
        row.change(request);
        // Compares the results by name, so a failing row prints words instead of enum values.
        EXPECT_EQ(check_name(request.Check()), std::string(check_name(row.expected))) << row.name;
    }
}

TEST(PluginRequestBlock, RequestsWithoutARasterSkipOnlyTheRasterCheck)
{
    REQUEST_BYTES request;
    // The same width is refused as bad_raster when the raster is checked, as in the table above.
    request.Put(width_at, 0);
    EXPECT_EQ(request.Check(false), CHECK::ok);
    request.Fill(folder_at, folder_bytes);
    EXPECT_EQ(request.Check(false), CHECK::unterminated_text);
    // Too small to hold the block and the lock: refused before any field is read.
    EXPECT_EQ(check_request(request.bytes.data(), mapping_overhead - 1, false), CHECK::bad_total_size);
}

TEST(PluginRequestBlock, FrameBytesAreCountedIn64Bits)
{
    EXPECT_EQ(frame_bytes(720, 486, false), 720u * 486u * 4u);
    // The 52 extra bytes are a 40-byte DIB head and three 4-byte colour masks.
    EXPECT_EQ(frame_bytes(720, 486, true), 720u * 486u * 4u + 52u);
    EXPECT_EQ(frame_bytes(32768, 32768, false), uint64_t(1) << 32);   // past 32 bits, not wrapped to 0
    // 0 is the answer for a size that is refused, so a caller has to treat it as an error and not
    // as an empty frame.
    EXPECT_EQ(frame_bytes(32769, 1, false), 0u);
    EXPECT_EQ(frame_bytes(0, 10, false), 0u);
    // The sides are checked one by one: multiplied first, -1 and -1 would give 1 pixel and look
    // valid.
    EXPECT_EQ(frame_bytes(-1, -1, false), 0u);
}

TEST(PluginRequestBlock, AnAnswerRecordMayNotReachAnotherAreaOrTheEnd)
{
    REQUEST_BYTES request;
    // Stays valid through the Put calls below, which write in place and never resize the vector.
    const uint8_t* block = request.bytes.data();
    const uint64_t size = request.bytes.size();
    // 1352 + 520 = 1872. An answer is held to stricter rules than a request, whose 584-byte record
    // may run into the text area.
    EXPECT_TRUE(record_answer_fits(block, size, 520));    // ends at the text area
    EXPECT_FALSE(record_answer_fits(block, size, 521));
    EXPECT_FALSE(record_answer_fits(block, size, 584));   // 1352 + 584 covers the text at 1872
    // One byte less than the record's 64-byte head.
    EXPECT_FALSE(record_answer_fits(block, size, 63));

    // An area with offset 0 and size 0 is absent and no longer bounds the answer.
    request.Put(text_offset_at, 0);
    request.Put(text_size_at, 0);
    EXPECT_TRUE(record_answer_fits(block, size, 584));
    // An answer is not held to the 584 bytes a plug-in sends: a serialised graphic runs on to
    // the first area after the block (the frame area here) ...
    EXPECT_TRUE(record_answer_fits(block, size, usual_frame_offset - record_at));
    // The limit is 2132 - 1352 = 780 bytes, so 781 would touch the frame's first byte.
    EXPECT_FALSE(record_answer_fits(block, size, usual_frame_offset - record_at + 1));
    // ... or, with no area after it, to the lock at the end of the mapping.
    request.Put(frame_offset_at, 0);
    request.Put(frame_size_at, 0);
    EXPECT_TRUE(record_answer_fits(block, size, lock_offset(size) - record_at));
    EXPECT_FALSE(record_answer_fits(block, size, lock_offset(size) - record_at + 1));
    EXPECT_FALSE(record_answer_fits(block, size, uint64_t(1) << 33));
    EXPECT_EQ(std::string(record_overflow_text), "Graphic data overflow.");
    EXPECT_EQ(bad_data_text("VellastroPro"), "VellastroPro: Bad data received");
}

TEST(PluginRequestBlock, AHostFrameIsReadOnlyWhereItsAreaHoldsIt)
{
    // A packed DIB head: size, width, height, planes and bits, compression.
    const auto dib = [](uint32_t head, int32_t width, int32_t height, uint16_t bits, uint32_t compression,
                        size_t area) {
        std::vector<uint8_t> bytes(area, 0);
        // A smaller area cannot take the head fields, so it stays zeroed; the 39-byte row below
        // builds its bytes directly.
        if (area >= 40) {
            write_u32(bytes.data(), 0, head);
            write_u32(bytes.data(), 4, uint32_t(width));
            write_u32(bytes.data(), 8, uint32_t(height));
            bytes[12] = 1;
            // One byte is enough for the 16-bit field, as the rows use only 24 and 32.
            bytes[14] = uint8_t(bits);
            write_u32(bytes.data(), 16, compression);
        }
        return bytes;
    };
    // The pixels take 8 * 4 * 4 = 128 bytes. With a 40-byte head and 12 bytes of masks they start
    // at 52 and need an area of 180; without masks they start at 40 and need 168. The 108-byte
    // head contains its masks, so nothing is added and 108 + 128 = 236.
    const struct {
        const char* name;
        std::vector<uint8_t> area;
        bool packed;
        bool ok;
        uint64_t pixels_at;
    } rows[] = {
        {"bare rows that fit", std::vector<uint8_t>(128), false, true, 0},
        {"bare rows a byte short", std::vector<uint8_t>(127), false, false, 0},
        {"a DIB with its masks", dib(40, 8, 4, 32, 3, 180), true, true, 52},
        {"a DIB without masks", dib(40, 8, 4, 32, 0, 168), true, true, 40},
        {"a later header holds its masks", dib(108, 8, 4, 32, 3, 236), true, true, 108},
        {"a DIB a byte short", dib(40, 8, 4, 32, 3, 179), true, false, 0},
        {"24 bits", dib(40, 8, 4, 24, 0, 200), true, false, 0},
        {"top-down", dib(40, 8, -4, 32, 3, 180), true, false, 0},
        {"a core header", dib(12, 8, 4, 32, 0, 180), true, false, 0},
        {"a head past its area", dib(0x7FFFFFFF, 8, 4, 32, 3, 180), true, false, 0},
        {"wider than any picture", dib(40, 1 << 20, 1, 32, 0, 200), true, false, 0},
        {"no room for a head", std::vector<uint8_t>(39), true, false, 0},
    };
    for (const auto& row : rows) {
        HOST_FRAME frame;
        // Bare rows carry no head, so the 8 and 4 passed in are what gives their size. For a
        // packed DIB the size in the head has to be acceptable too.
        EXPECT_EQ(host_frame_layout(row.area.data(), row.area.size(), row.packed, 8, 4, &frame), row.ok) << row.name;
        if (row.ok) {
            EXPECT_EQ(frame.pixels_at, row.pixels_at) << row.name;
            EXPECT_EQ(frame.width, 8) << row.name;
            EXPECT_EQ(frame.height, 4) << row.name;
        }
    }
}

TEST(PluginRequestBlock, TextsAreTerminatedInTheirOwnWidth)
{
    const uint8_t narrow[] = {'a', 'b', 0};
    EXPECT_TRUE(text_terminated(narrow, 3, false));
    // The terminator lies at index 2, outside a room of two bytes, and must not be looked for
    // beyond it.
    EXPECT_FALSE(text_terminated(narrow, 2, false));
    EXPECT_FALSE(text_terminated(narrow, 0, false));
    const uint8_t wide[] = {'a', 0, 0, 'b', 0, 0};
    EXPECT_FALSE(text_terminated(wide, 4, true));   // the zero pair straddles two code units
    EXPECT_TRUE(text_terminated(wide, 6, true));
    EXPECT_FALSE(text_terminated(wide, 5, true));   // an odd room holds no whole terminator
}

// ---- Between processes ----

std::string test_name(const char* what)
{
    // POSIX names for shared memory and semaphores begin with a slash. The pid keeps test runs at
    // the same time apart; a forked peer must be handed the finished name, since its own pid would
    // give another.
    return "/vellastro-test-" + std::string(what) + "-" + std::to_string(getpid());
}

TEST(PluginRequestMapping, TheServerOpensTheCreatorsBlockAndSeesItsWrites)
{
    const std::string name = test_name("mapping");
    SHARED_REQUEST plug_in;
    std::string error;
    ASSERT_TRUE(plug_in.Create(name, mapping_overhead + 16, &error)) << error;
    EXPECT_EQ(plug_in.CreatorPid(), getpid());
    EXPECT_TRUE(plug_in.CreatorAlive());
    SHARED_REQUEST second;
    EXPECT_FALSE(second.Create(name, mapping_overhead, &error));   // O_EXCL: a live request is never taken over

    SHARED_REQUEST server;
    ASSERT_TRUE(server.Open(name, &error)) << error;
    EXPECT_EQ(server.Size(), mapping_overhead + 16);
    // Create has already written total_size, so the server can compare it with the size of the
    // object.
    EXPECT_EQ(read_u32(server.Data(), total_size_at), mapping_overhead + 16);
    write_u32(plug_in.Data(), status_at, uint32_t(status_written));
    EXPECT_EQ(read_i32(server.Data(), status_at), status_written);

    // The creator made the lock and holds it until its block is written.
    plug_in.Unlock();
    // Without the Unlock above, this would wait out its 1000 ms, because the creator still held
    // the lock.
    EXPECT_EQ(server.Lock(1000), LOCK::taken);
    server.Unlock();
    server.Close();
    plug_in.Close();
    EXPECT_FALSE(server.Open(name, &error));   // the creator's close removed the name
}

TEST(PluginRequestMapping, AnObjectOthersMayUseOrOfABadSizeIsRefused)
{
    const std::string name = test_name("foreign");
    const struct {
        const char* name;
        mode_t mode;
        off_t size;
    } rows[] = {{"readable by the group", 0640, mapping_overhead},
                {"writable by all", 0666, mapping_overhead},
                {"smaller than the block and its lock", 0600, mapping_overhead - 1}};
    for (const auto& row : rows) {
        const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0) << row.name;
        // The mode is set separately because the umask would strip bits from the one given to
        // shm_open.
        ASSERT_EQ(fchmod(fd, row.mode), 0);
        ASSERT_EQ(ftruncate(fd, row.size), 0);
        close(fd);
        SHARED_REQUEST server;
        std::string error;
        EXPECT_FALSE(server.Open(name, &error)) << row.name;
        // A refusal must come with a reason the caller can show.
        EXPECT_FALSE(error.empty()) << row.name;
        shm_unlink(name.c_str());
    }
}

TEST(PluginRequestMapping, ALockNeverMadeIsNotWaitedOn)
{
    const std::string name = test_name("nolock");
    const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    // Growing the object fills it with zeros: there is no initialised lock and no creator pid in
    // it.
    ASSERT_EQ(ftruncate(fd, mapping_overhead), 0);
    close(fd);
    SHARED_REQUEST server;
    ASSERT_TRUE(server.Open(name, nullptr));
    // Must fail rather than be taken: with glibc a zeroed mutex looks like a default, unlocked
    // one. The long timeout would make a wait on it noticeable.
    EXPECT_EQ(server.Lock(20000), LOCK::failed);
    EXPECT_FALSE(server.CreatorAlive());
    server.Close();
    shm_unlink(name.c_str());
}

// A plug-in process that writes its request, takes the lock and then either waits to be told
// to go (holding it) or dies holding it.
struct PEER_PROCESS {
    pid_t pid = -1;
    // A pipe runs one way, so two are needed: ready tells the test that the block exists and is
    // locked, go tells the peer to release it.
    int ready[2] = {-1, -1};
    int go[2] = {-1, -1};

    // The ASSERT macros return from this method only, so a failed start does not by itself stop
    // the calling test.
    void Start(const std::string& name, bool die_holding)
    {
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(go), 0);
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            SHARED_REQUEST request;
            // Create returns with the lock held, so the peer needs no separate call to take it.
            if (!request.Create(name, mapping_overhead, nullptr))
                _exit(2);
            char byte = 1;
            // Sent after Create has finished, so once Start returns the name can be opened and the
            // lock is held.
            if (write(ready[1], &byte, 1) != 1)
                _exit(3);
            // When the peer is to die holding the lock, the read is skipped and it exits at once.
            // Otherwise it blocks here until Go.
            if (!die_holding && read(go[0], &byte, 1) == 1)
                request.Unlock();
            // _exit also skips the test framework's exit handlers and buffered output, which the
            // child copied from its parent.
            _exit(0);   // no clean-up: the name stays, as after a crash
        }
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
    }
    void Go()
    {
        char byte = 1;
        ASSERT_EQ(write(go[1], &byte, 1), 1);
    }
    int Wait()
    {
        int status = 0;
        // Reaps the child as well. Until then an ended process keeps its pid as a zombie and could
        // still look alive to a check by pid.
        waitpid(pid, &status, 0);
        for (int fd : {ready[0], ready[1], go[0], go[1]})
            close(fd);
        // The raw wait status: 0 means a normal exit with code 0. The pipes are closed by now, so
        // an object serves for one peer.
        return status;
    }
};

TEST(PluginRequestMapping, ALockHeldByALivePeerTimesOut)
{
    const std::string name = test_name("held");
    PEER_PROCESS peer;
    peer.Start(name, false);
    SHARED_REQUEST server;
    ASSERT_TRUE(server.Open(name, nullptr));
    EXPECT_TRUE(server.CreatorAlive());
    // The peer is blocked reading its pipe and cannot release the lock during these 10 ms.
    EXPECT_EQ(server.Lock(10), LOCK::timed_out);
    peer.Go();
    EXPECT_EQ(peer.Wait(), 0);
    EXPECT_EQ(server.Lock(20000), LOCK::taken);   // released before the peer ended
    server.Unlock();
    server.Close();
    // The peer left through _exit, so nobody else removes the name.
    shm_unlink(name.c_str());
}

TEST(PluginRequestMapping, APeerKilledHoldingTheLockFailsTheRequestAndLeavesTheLockUsable)
{
    const std::string name = test_name("killed");
    PEER_PROCESS peer;
    peer.Start(name, true);
    EXPECT_EQ(peer.Wait(), 0);
    SHARED_REQUEST server;
    ASSERT_TRUE(server.Open(name, nullptr));
    EXPECT_FALSE(server.CreatorAlive());
    // The death is reported once and the request is given up. This call also makes the lock usable
    // again and does not keep it: the next Lock succeeds with no Unlock in between.
    EXPECT_EQ(server.Lock(20000), LOCK::owner_died);
    EXPECT_EQ(server.Lock(20000), LOCK::taken);
    server.Unlock();
    server.Close();
    shm_unlink(name.c_str());
}

// The same user may shrink the object after the server opened it. A peer process that
// truncates it is seen before the next access; one that truncates it in the middle of an
// access (here the access itself, as a stand-in for a peer that is quicker than fstat) faults
// inside the guard. Either way the block is lost, nothing crashes, and the next request's lock
// (on the same thread's list of robust locks) works.
TEST(PluginRequestMapping, APeerThatShrinksTheMappingLosesTheBlockNotTheProgram)
{
    const std::string name = test_name("shrunk");
    // 2196 + 16384 = 18580 bytes, which spans five pages of 4096. Cut to 100 bytes only the first
    // page remains, and the lock near the end of the mapping is lost with the others.
    const uint32_t size = mapping_overhead + 4096 * 4;
    for (const bool during_access : {false, true}) {
        SHARED_REQUEST plug_in;
        ASSERT_TRUE(plug_in.Create(name, size, nullptr));
        // Create leaves the lock held; without this Locked would time out before the shrinking
        // matters.
        plug_in.Unlock();
        SHARED_REQUEST server;
        ASSERT_TRUE(server.Open(name, nullptr));
        std::vector<uint8_t> copy(size);
        ASSERT_TRUE(guarded_copy(copy.data(), server.Data(), size));
        EXPECT_EQ(read_u32(copy.data(), total_size_at), size);

        bool reached_end = false;
        LOCK lock = LOCK::failed;
        if (!during_access) {
            const pid_t peer = fork();
            ASSERT_GE(peer, 0);
            if (peer == 0) {
                const int fd = shm_open(name.c_str(), O_RDWR, 0);
                _exit(fd >= 0 && ftruncate(fd, 100) == 0 ? 0 : 3);
            }
            int status = -1;
            waitpid(peer, &status, 0);
            ASSERT_EQ(status, 0);
            // The changed size must be noticed before the callback runs, so reached_end stays
            // false.
            lock = server.Locked(20000, [&](uint8_t*) { reached_end = true; });
        } else {
            lock = server.Locked(20000, [&](uint8_t* view) {
                const int fd = shm_open(name.c_str(), O_RDWR, 0);
                if (fd >= 0 && ftruncate(fd, 100) == 0) {
                    ::close(fd);
                    // Byte 18380 lies in the fifth page, which is gone, so the read raises SIGBUS.
                    // volatile keeps the compiler from dropping a read whose value is not used.
                    volatile uint8_t byte = view[size - 200];   // past the new end
                    (void)byte;
                }
                // Not reached: the guard leaves the callback at the faulting read, so nothing
                // after it in the callback runs.
                reached_end = true;
            });
        }
        EXPECT_EQ(lock, LOCK::lost) << during_access;
        EXPECT_FALSE(reached_end) << during_access;
        EXPECT_TRUE(server.IsLost());
        // Once lost, the block stays lost: a further call fails without trying the lock again.
        EXPECT_EQ(server.Locked(0, [](uint8_t*) {}), LOCK::failed);
        server.Close();
        // Removes the name, which the exclusive Create below needs in order to use it again.
        plug_in.Close();

        // The next request works, its robust lock included.
        SHARED_REQUEST next_plug_in;
        ASSERT_TRUE(next_plug_in.Create(name, size, nullptr));
        next_plug_in.Unlock();
        SHARED_REQUEST next;
        ASSERT_TRUE(next.Open(name, nullptr));
        // Locked releases the lock when the callback is done, so the Lock on the next line can
        // take it from the same thread.
        EXPECT_EQ(next.Locked(20000, [](uint8_t* view) { write_u32(view, status_at, 7); }), LOCK::taken);
        EXPECT_EQ(next.Lock(20000), LOCK::taken);
        next.Unlock();
        EXPECT_EQ(read_u32(next.Data(), status_at), 7u);
        next.Close();
        next_plug_in.Close();
    }
}

TEST(PluginRequestMapping, AGuardedCopyFromAShrunkObjectFailsCleanly)
{
    const std::string name = test_name("copy");
    const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    // Three pages, of which the cut below leaves the first. Whole pages matter, because access
    // past the end but within the last remaining page does not fault.
    const size_t size = 3 * 4096;
    ASSERT_EQ(ftruncate(fd, off_t(size)), 0);
    void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(view, MAP_FAILED);
    std::vector<uint8_t> copy(size);
    EXPECT_TRUE(guarded_copy(copy.data(), view, size));
    ASSERT_EQ(ftruncate(fd, 4096), 0);
    EXPECT_FALSE(guarded_copy(copy.data(), view, size));   // reading
    // Here the missing page is the destination, so the guard has to cover faults on writes as well
    // as reads.
    EXPECT_FALSE(guarded_copy(static_cast<uint8_t*>(view) + 4096, copy.data(), 4096));   // writing
    EXPECT_TRUE(guarded_copy(copy.data(), view, 4096));    // what is left still reads
    munmap(view, size);
    close(fd);
    shm_unlink(name.c_str());
}

// Copies guarded on two threads at once, each half of them faulting on a page cut off,
// the other half reading one that is there, leave SIGBUS with the program's fault handler:
// a fault outside a copy afterwards ends the program with 3 and its line, as any fault
// does, rather than being caught and retried for ever.
TEST(PluginRequestMapping, GuardsOnTwoThreadsLeaveAFaultOutsideThemFatal)
{
    // This style runs the test binary anew for the death test instead of just forking, which suits
    // a statement that starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Passes only for exit code 3 with the handler's line on stderr. The other codes say how far
    // the child came: 10 or 11 the setup failed, 12 a guarded copy gave the wrong result, 13 the
    // unguarded read returned.
    EXPECT_EXIT(
        {
            install_fault_handler();   // as the program's first line does
            // A program that faults for ever is ended here, and the test fails on its signal.
            alarm(120);
            const int fd = memfd_create("guards", 0);
            if (fd < 0 || ftruncate(fd, 2 * 4096) != 0)
                _exit(10);
            auto* const view =
                static_cast<uint8_t*>(mmap(nullptr, 2 * 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
            if (view == MAP_FAILED || ftruncate(fd, 4096) != 0)
                _exit(11);
            const auto copies = [view] {
                uint8_t copy[64];
                // Each round makes one copy that faults and one that succeeds, and both threads do
                // so together, so guards are entered and left on one thread while the other is
                // inside its own.
                for (int i = 0; i < 20000; ++i)
                    if (guarded_copy(copy, view + 4096, sizeof copy) || !guarded_copy(copy, view, sizeof copy))
                        _exit(12);   // the cut-off page read, or the page there not
            };
            std::thread other(copies);
            copies();
            other.join();
            volatile uint8_t unguarded = view[4096];
            (void)unguarded;
            _exit(13);
        },
        ::testing::ExitedWithCode(3), "fatal fault: Page error at 0x");
}

TEST(PluginRequestEvent, ASetEventStaysSetForEveryWaiterAndAStaleOneIsReplaced)
{
    const std::string name = test_name("event");
    NAMED_EVENT server;
    std::string error;
    ASSERT_TRUE(server.Create(name, true, &error)) << error;
    NAMED_EVENT waiter;
    ASSERT_TRUE(waiter.Open(name, &error)) << error;
    EXPECT_FALSE(waiter.Wait(0));
    server.Set();
    // The two Waits below both succeed, so waiting does not use up the event, and a Wait of 0 just
    // polls it.
    server.Set();   // a second set does not count twice
    EXPECT_TRUE(waiter.Wait(0));
    EXPECT_TRUE(waiter.Wait(0));
    int value = 0;
    // The event is a named POSIX semaphore, opened here directly to read its count: still 1 after
    // two sets and two waits.
    sem_t* raw = sem_open(name.c_str(), 0);
    ASSERT_NE(raw, SEM_FAILED);
    sem_getvalue(raw, &value);
    EXPECT_EQ(value, 1);
    sem_close(raw);

    // An earlier run's event (never removed) is found on creation and replaced when asked.
    NAMED_EVENT again;
    // Without permission to replace, an existing name makes Create fail.
    EXPECT_FALSE(again.Create(name, false, &error));
    ASSERT_TRUE(again.Create(name, true, &error)) << error;
    NAMED_EVENT fresh;
    ASSERT_TRUE(fresh.Open(name, &error));
    // The old event was set, so an unset one shows that the name now leads to a new semaphore and
    // not to the earlier one.
    EXPECT_FALSE(fresh.Wait(0));
    again.Close();
    waiter.Close();
    server.Close();   // the name is already another's: removing it again does no harm
}

} // namespace
