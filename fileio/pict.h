// QuickDraw PICT version 2 pictures (.pct, .pict, .pic) that carry direct-colour pixels:
// the reader walks the opcodes to the DirectBitsRect records and unpacks their rows, the
// writer makes one DirectBitsRect of 32-bit pixels, three or four components, PackBits
// packed per component plane. Big-endian files (the normal case) and files with their
// words little-endian are both read.
//
// Only 16- and 32-bit pixel maps of 3 or 4 components are taken, whose row bytes cover
// their bounds; every packet is held to its row, every row to its byte count and every
// record to the file, so a damaged picture stops early instead of leaving its buffers.
#pragma once

#include <QByteArray>
#include <cstdint>

class BYTE_FILE;
class FBUF;

struct PICT_INFO {
    int width = 0;
    int height = 0;
    bool has_alpha = false;   // the first pixel map has 32 bits in 4 components
};

// The picture frame's size and the first DirectBitsRect's key; false when the opcodes end
// (or reach one not understood) before any DirectBitsRect.
bool pict_read_info(BYTE_FILE& file, PICT_INFO& info);

// Decodes every DirectBitsRect into the frame buffer (sized from the picture frame); pixels
// outside it are not written. True when at least one was decoded.
bool pict_read_image(BYTE_FILE& file, FBUF& frame);

// Writes the whole picture from the file's start: 32 bits per pixel keeps the alpha byte
// as a fourth component (first), 24 writes three. False for a picture wider than the
// format's row bytes allow (4095 pixels) or taller than its coordinates (32767); file
// errors are thrown.
bool pict_write_image(BYTE_FILE& file, const FBUF& frame, int bits_per_pixel);

// PackBits as the writer packs a row: runs of three or more equal bytes as run packets
// of at most 128, everything else as literal packets of at most 128.
QByteArray pict_pack_bits(const uint8_t* data, int size);
