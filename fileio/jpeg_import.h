// JPEG pictures read by the program itself (picture type 5, while the imaging library is
// off) and the JPEG form inside videoDesigner pictures. libjpeg's luma and chroma rows are
// packed into 4:2:2 samples through two tables (a luma byte with black at 70, and a
// chroma byte that takes the two chroma components by turns), each pixel's pair turned
// into its sum and difference, and the groups of two pixels made colour by the
// videoDesigner group conversion (fileio/imag_picture.h).
//
// A picture in inks (CMYK or YCCK) is made colour at its full resolution instead, as the
// imaging library reads it (platform/jpeg_decoder.h); it stays with this reader when the
// library is on too.
//
// jpeg_read_image shows a library error and throws it as DIVUD_EXCEPTION (code 0, its
// text the library's message); a file that ends before its picture does, or whose coded
// data is corrupt, is such an error. The import's pixel step reads through
// jpeg_read_picture, which throws nothing: the library's words become the record's error.
#pragma once

#include <QString>
#include <cstdint>

class BYTE_FILE;
class FBUF;
class PICTURE_IMPORT;

namespace jpeg_422
{
// ((512 + 520 y) >> 10) + 70: 70 for black, 199 for white.
uint8_t luma(int y);
// The chroma byte of a pixel: `c0` for pixels at even x, `c1` at odd x.
int8_t chroma(int cb, int cr, bool odd);
// Packs `width` pixels of Y, Cb, Cr samples into 2 x width bytes.
void pack_row(const uint8_t* ycc, int width, uint8_t* packed);
} // namespace jpeg_422

// Each pixel's pair (a, b) becomes (a + b, a - b), modulo 256.
void jpeg_sum_difference(uint8_t* packed, int width);

// The header step of type 5: the picture's size, no alpha, its raster unknown.
int jpeg_read_header(PICTURE_IMPORT& record, BYTE_FILE& file);
// The pixel step of type 5: the frame (already of the picture's size) gets the picture.
int jpeg_read_image(BYTE_FILE& file, FBUF& frame);
// The same without showing or throwing: false with the library's words in `error`.
bool jpeg_read_picture(BYTE_FILE& file, FBUF& frame, QString& error);
// Whether the picture from the file's position is coded in inks; the position is kept.
bool jpeg_holds_inks(BYTE_FILE& file);
// Decodes the file from its position into packed rows of the target, width x 2 bytes each
// from the row's start, row 0 first; with the switch clear every pair becomes its sum and
// difference first. A picture whose packed rows do not fit the target is refused.
int jpeg_decode_to_422(BYTE_FILE& file, FBUF& target, bool sum_difference);
// The same without showing or throwing: false with the library's message in `error`
// (file errors still pass as FILE_ERROR).
bool jpeg_decode_packed(BYTE_FILE& file, FBUF& target, bool sum_difference, QString& error);
