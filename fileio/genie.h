// GENIE pictures (.g) of the earlier character generators, read and written: a 20-byte
// little-endian header (magic, kind, width 720, height 486 or 576, the gap before the
// rows), then rows of 4:2:2 luma, chroma and alpha samples, four bytes a pixel.
#pragma once

#include <QString>
#include <cstdint>

class BYTE_FILE;
class FBUF;

struct GENIE_HEADER {
    static constexpr uint32_t magic_value = 0x5A49F3D0;
    static constexpr int size = 20;
    static constexpr int written_gap = 328;
    uint32_t magic = 0;
    uint32_t kind = 0;     // 0 as written; any of 0 to 10 is read
    uint32_t width = 0;    // always 720
    uint32_t height = 0;   // 486 or 576
    uint32_t gap = 0;      // bytes between the header and the first row
};

// Reads and checks the header at the file's start. 1, or 0 with "File is not a valid
// 'GENIE' file" in error.
int genie_read_header(BYTE_FILE& file, GENIE_HEADER& header, QString& error);

// Fills a frame buffer of exactly 720 x the header's height with straight colour and the
// key. 1, or 0 for a wrong header, another size or rows that end before the file does not.
int genie_read_image(BYTE_FILE& file, FBUF& frame);

// Writes a GENIE file (kind 0, gap 328) at the file's position. 0 and nothing written for
// a depth other than 24 or 32 or a frame other than 720 x 486 or 720 x 576; file errors
// are thrown. The rows are the same at either depth.
int genie_write_image(BYTE_FILE& file, const FBUF& frame, int bits_per_pixel);
