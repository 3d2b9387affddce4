// videoDesigner "IMAG" pictures (.tv, picture type 11): a 760 x 486 frame of composite
// video samples after a 102-byte little-endian header, stored as run-length coded rows
// or as a JPEG picture. Every group of four samples is one colour shown on two
// neighbouring pixels; the same group conversion turns the JPEG import's packed rows
// into pixels.
#pragma once

#include <QString>
#include <cstdint>

class BYTE_FILE;
class FBUF;

struct IMAG_HEADER {
    static constexpr uint32_t magic_value = 0x696D6167;   // bytes 67 61 6D 69
    static constexpr int size = 102;
    static constexpr int width = 760;
    static constexpr int height = 486;
    static constexpr uint8_t flag_unreadable = 0x10;
    static constexpr uint8_t flag_jpeg = 0x20;
    // Coded rows start after the header's 29,792 bytes, rounded up to 256-byte blocks, and
    // one block more: at block 118.
    static constexpr int64_t coded_rows_start = 30208;
    // Up to this row number a row names its own place; above it rows follow in sequence.
    static constexpr int last_placed_row = 578;
    // A file of coded rows smaller than a row's worth of samples and a block holds no row
    // at all (the JPEG form may be smaller).
    static constexpr int64_t smallest_file = 760 * 4 + 255;

    uint32_t magic = 0;
    uint32_t file_size = 0;     // as the header says; the reader goes by the real file
    uint8_t flags = 0;
    uint32_t must_be_set = 0;   // offset 76: 0 marks a picture without samples
    uint32_t jpeg_offset = 0;   // offset 80: the bytes before the JPEG picture's blocks
};

// Reads the header at the file's position. False when the file is shorter or the magic
// differs.
bool imag_read_header(BYTE_FILE& file, IMAG_HEADER& header);

// The colour of groups of four samples for one picture: B, G, R, alpha words of straight
// colour. A non-zero mode makes samples at or above the black level (70) opaque; below it
// they are always clear black. One group at a time remembers the last group's colour, as
// neighbouring groups are often equal; whole rows are computed straight through.
class IMAG_COLOUR {
public:
    static constexpr int black_level = 70;
    explicit IMAG_COLOUR(int mode) : m_opaque(mode != 0) {}
    uint32_t operator()(const uint8_t* group);
    bool Opaque() const { return m_opaque; }

private:
    bool m_opaque;
    bool m_cached = false;
    int m_level = 0, m_a = 0, m_b = 0;
    uint32_t m_pixel = 0;
};

// One colour per group: the group of source pixel i of row r (its four bytes in memory
// order) gives destination pixels 2i and 2i + 1 of row r, for the rows and half the width
// of the destination that the source holds.
void imag_groups_to_pixels(const FBUF& source, FBUF& destination, int mode);
// The same for one row of `groups` groups.
void imag_groups_row_to_pixels(const uint8_t* groups, int group_count, uint32_t* pixels, IMAG_COLOUR& colour);

// Fills a 760 x 486 frame buffer with the picture; the mode as IMAG_COLOUR takes it. 1, or
// 0 with the reason in `error` (when given): a wrong magic, no samples, a picture marked
// unreadable, a damaged or missing row, a JPEG picture the decoder refuses or one larger
// than 1,520 x 486 packed samples. Rows decoded before a damaged one stay; a refused JPEG
// picture leaves the frame untouched.
int read_imag_picture(BYTE_FILE& file, FBUF& frame, int mode, QString* error = nullptr);
