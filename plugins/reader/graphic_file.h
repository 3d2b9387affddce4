// The saved graphic as the plug-ins read it, without the program: the native header up to
// the graphic's kind, the two stored pictures (a thumbnail and the full-size picture, both
// run-coded rows of premultiplied B, G, R, A) and the frame record of rolls and crawls (an
// uncompressed 32-bit Targa picture embedded in the file).
//
// Nothing read is trusted: every offset, count, size and run is checked against the file's
// length, the row and the record, in 64-bit arithmetic with the limits below, before
// anything is allocated or copied. A file that fails is left to the program (the caller
// asks it for the frame); the reader says why in GRAPHIC_READ_RESULT.
#pragma once

#include <cstddef>
#include <cstdint>

namespace graphic_file
{
inline constexpr int header_bytes = 500;            // must be readable; the kind byte lies within
inline constexpr int picture_header_bytes = 42;
inline constexpr int frame_header_bytes = 18;       // the frame record's Targa header
inline constexpr int32_t max_side = 65535;          // a stored picture's width or height
inline constexpr uint64_t max_picture_bytes = uint64_t(256) << 20;   // width x height x 4, at most

// Graphic kinds (the request block's effect types).
inline constexpr int32_t kind_reveal = 14;
inline constexpr int32_t kind_roll = 15;
inline constexpr int32_t kind_crawl = 16;
inline constexpr int32_t kind_still = 17;

// The clip's private record: the fields the reader adds to it (offsets from its start).
inline constexpr uint32_t record_min_size = 64;
inline constexpr uint32_t record_max_size = 584;
inline constexpr uint32_t record_size_at = 0;
inline constexpr uint32_t record_kind_at = 8;
inline constexpr uint32_t record_name_offset_at = 32;
inline constexpr uint32_t record_name_size_at = 36;
inline constexpr uint32_t record_frame_offset_at = 40;
inline constexpr uint32_t record_frame_size_at = 44;
inline constexpr uint32_t record_frame_width_at = 48;
inline constexpr uint32_t record_frame_height_at = 52;
inline constexpr uint32_t record_frame_y_origin_at = 56;   // 16-bit
inline constexpr uint32_t record_flags_at = 58;            // 16-bit; bit 0: a thumbnail exists
inline constexpr uint32_t record_full_width_at = 60;       // 16-bit
inline constexpr uint32_t record_full_height_at = 62;      // 16-bit
inline constexpr uint16_t record_flag_thumbnail = 0x1;
} // namespace graphic_file

// Why a read gave no frame (ok when it did). graphic_read_text gives the words.
enum class GRAPHIC_READ_RESULT {
    ok,
    cannot_open,          // the file could not be opened or measured
    short_header,         // fewer than 500 bytes
    not_a_graphic,        // another magic, name length or document class
    header_past_limit,    // a field of the header reaches past its 500 bytes
    no_picture,           // the picture asked for is absent (zero offset or empty header)
    picture_past_end,     // a picture's header, row table or data lies past the end of the file
    bad_picture_size,     // zero, negative or too large a width, height, table or data size
    bad_row_table,        // a row's offset lies outside the data or before the previous row's
    bad_row,              // a row's runs end before the row does (its coded bytes run out)
    destination_too_small,
    read_failed,          // the system refused a read
    out_of_memory,
    not_produced,         // the local frame is not one this reader makes (not an error)
};
const char* graphic_read_text(GRAPHIC_READ_RESULT result);

// What read_graphic_header finds. Offsets are from the start of the file.
struct GRAPHIC_FILE_INFO {
    uint16_t version = 0;
    char first_text[16] = {};     // the header's first archive text, at most 15 bytes (Windows-1252)
    int32_t values[7] = {};       // the seven 32-bit values after it
    char second_text[256] = {};   // the second archive text, at most 255 bytes
    uint32_t count = 0;           // picture offsets after the thumbnail's
    uint32_t thumbnail_offset = 0;
    uint32_t picture_offset = 0;
    uint32_t frame_offset = 0;    // the frame record, when the header names one
    uint32_t version3_value = 0;
    int32_t kind = graphic_file::kind_still;

    // The two pictures: their 42-byte headers and where their row tables begin (0: absent).
    uint8_t thumbnail_header[graphic_file::picture_header_bytes] = {};
    uint64_t thumbnail_table_offset = 0;
    uint8_t picture_header[graphic_file::picture_header_bytes] = {};
    uint64_t picture_table_offset = 0;

    // The frame record: its pixels' offset and size (0 and 0 when there is none or it was
    // dropped), its size in pixels and y origin. frame_note says why a record was dropped.
    uint32_t frame_data_offset = 0;
    uint32_t frame_data_size = 0;
    int32_t frame_width = 0;
    int32_t frame_height = 0;
    uint16_t frame_y_origin = 0;
    const char* frame_note = nullptr;

    uint64_t file_size = 0;
};

// Whether `height` rows of `packed` bytes, `row_bytes` apart, fit in `room` bytes (the last
// row needs no room after it); false for rows closer than a row or sums past 64 bits.
bool rows_fit(int64_t row_bytes, int64_t height, int64_t packed, uint64_t room);

// The width and height a picture header gives (0 and 0 for an absent picture).
int32_t stored_picture_width(const uint8_t header[graphic_file::picture_header_bytes]);
int32_t stored_picture_height(const uint8_t header[graphic_file::picture_header_bytes]);
// Which stored picture is read.
enum class STORED_PICTURE { thumbnail, full };
// The width and height of that picture in the info (0 and 0 when absent).
void stored_picture_size(const GRAPHIC_FILE_INFO& info, STORED_PICTURE which, int32_t* width, int32_t* height);

// Reads the header of the open file (a descriptor read with pread; its offset is not
// used). ok when the file starts with a valid header; the info is then filled. The
// frame record is validated: for a crawl with an x origin its width is the strip's
// (whole tiles and a last tile x origin wide), a roll or crawl whose size disagrees with
// its data takes the height or width the data gives, any other kind drops the record;
// a record that is not an uncompressed 32-bit Targa picture, or whose pixels lie past the
// end of the file, is dropped too (frame_note says so: the program renders those).
GRAPHIC_READ_RESULT read_graphic_header(int fd, GRAPHIC_FILE_INFO& info);

// Whether a stored picture can be read: present, its sizes within the limits, its row
// table and data inside the file (ok), or why not. Nothing is read or allocated.
GRAPHIC_READ_RESULT check_stored_picture(const GRAPHIC_FILE_INFO& info, STORED_PICTURE which);

// Decodes a stored picture of the file into the destination: rows of row_bytes (0: width
// x 4), the first stored row into the destination's last row and upwards. destination_size
// is the room the destination has, in bytes. ok when every row was decoded; on failure the
// destination may hold some rows, never bytes from outside the file.
GRAPHIC_READ_RESULT read_stored_picture(int fd, const GRAPHIC_FILE_INFO& info, STORED_PICTURE which,
                                        uint8_t* destination, int64_t row_bytes, uint64_t destination_size);

// The fields of a clip's private record that the header fills in: the kind at 8, the
// frame record at 40 to 57, the thumbnail flag (bit 0 at 58, its other bits kept) and
// the full picture's size at 60 and 62. False, writing nothing, for a record under 64
// bytes.
bool store_record_graphic_fields(uint8_t* record, size_t record_size, const GRAPHIC_FILE_INFO& info);

// What a private record tells the local import: the graphic's file name (at its name
// offset and size, which must lie in the record; empty otherwise), the kind, whether a
// thumbnail exists and the full picture's size.
struct RECORD_GRAPHIC_FIELDS {
    const char* name = nullptr;   // into the record, terminated within it; null when none
    int32_t kind = 0;
    bool has_thumbnail = false;
    int32_t full_width = 0;
    int32_t full_height = 0;
    uint32_t frame_data_offset = 0;
    uint32_t frame_data_size = 0;
    int32_t frame_width = 0;
    int32_t frame_height = 0;
    uint16_t frame_y_origin = 0;
};
// False for a record under 64 bytes or one whose size field is under 64 or over its room.
bool read_record_graphic_fields(const uint8_t* record, size_t record_size, RECORD_GRAPHIC_FIELDS& fields);
