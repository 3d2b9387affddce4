// BMP files and frame buffers: reading a BMP file (the 40-byte info header, the later
// headers and the old 12-byte core header, every size checked against the bytes there)
// into a frame buffer, writing a frame buffer as a BMP file of 1, 4, 8, 16, 24 or 32 bits,
// and frame buffers made from the program's numbered bitmaps. This is the one road of BMP
// files: the picture import measures and reads them here and the picture export writes
// them here, whether the imaging library is on or off.
//
// Below 16 bits the file takes a fixed palette of the program's own (black and white; the
// 16 VGA colours; a 6 x 6 x 6 cube and 40 greys), each pixel the nearest entry; 16 bits
// are 5-6-5 with their masks; 24 bits drop alpha; 32 bits are the pixels as stored.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>

class BYTE_FILE;
class Dib;
class FBUF;
struct BITMAP_INFO_HEADER;
struct RGB_QUAD;

// The file from its start: the picture, or null with the reason.
std::unique_ptr<Dib> read_bmp_file(BYTE_FILE& file, QString* error = nullptr);
// The file's header from its start (a core header's 16-bit sizes read unsigned and made a
// 40-byte header), checked as read_bmp_file checks the whole file: a file it takes, that
// reads; one it refuses, that refuses, for the same reason.
bool read_bmp_header(BYTE_FILE& file, BITMAP_INFO_HEADER& header, QString* error = nullptr);
// The DIB's pixels into the frame buffer (made at the DIB's size when it has none; one of
// another size is refused).
bool dib_to_fbuf(const Dib& dib, FBUF& fbuf);
bool read_bmp_into_fbuf(BYTE_FILE& file, FBUF& fbuf, QString* error = nullptr);

// The BMP file of the frame buffer at the depth; empty for another depth or no pixels.
QByteArray fbuf_to_bmp_bytes(const FBUF& fbuf, int bits_per_pixel);
// Writes the file at the depth; false (nothing written) for another depth or no pixels.
bool write_fbuf_as_bmp(BYTE_FILE& file, const FBUF& fbuf, int bits_per_pixel);
// The same into a named file, replaced only once the whole picture is written.
bool write_fbuf_as_bmp(const QString& path, const FBUF& fbuf, int bits_per_pixel, QString* error = nullptr);

// The fixed palette of a depth (2, 16 or 256 entries; none above 8 bits) and the index a
// colour (red, green, blue) takes in it.
int bmp_palette(int bits_per_pixel, const RGB_QUAD** entries);
int bmp_palette_index(int bits_per_pixel, int red, int green, int blue);
// The colour table size of a header: biClrUsed * 4 when set, else 8, 64 or 1024 for 1, 4
// and 8 bits, 12 for 16 or 32 bits with masks, 0 otherwise.
int dib_color_table_size(int bits_per_pixel, uint32_t compression, uint32_t colours_used);
