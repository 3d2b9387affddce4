// Targa pictures (.tga): true-colour images of 16, 24 or 32 bits per pixel, read
// uncompressed (image type 2) or run-length coded (type 10), written with 24 or 32 bits
// in either form, and streamed top-down into one file by the scroll and crawl saves.
//
// Reading never trusts the header: the pixel depth, the sizes and every run-length packet
// are checked against the buffer and the bytes the file holds, and a file that ends early
// is refused with a message instead of leaving old memory in the picture.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

class BYTE_FILE;
class FBUF;
class MEMORY_FILE;
struct INT_RECT;
struct IPOINT;

// The 18-byte header, little-endian.
struct TARGA_HEADER {
    uint8_t id_length = 0;
    uint8_t color_map_type = 0;
    uint8_t image_type = 0;
    uint16_t color_map_first = 0;
    uint16_t color_map_length = 0;
    uint8_t color_map_entry_size = 0;
    uint16_t x_origin = 0;
    uint16_t y_origin = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t pixel_depth = 0;
    uint8_t descriptor = 0;

    static constexpr int size = 18;
    static constexpr uint8_t top_left = 0x20;    // descriptor: first file row is the top row
    static constexpr uint8_t right_left = 0x10;  // descriptor: first file pixel is the right edge

    void FromBytes(const uint8_t bytes[size]);
    void ToBytes(uint8_t bytes[size]) const;
    // Where the pixel data begins: after the header, the image ID and the colour map.
    int64_t PixelOffset() const;
};

// The header's sizes are 16-bit.
inline constexpr int targa_max_side = 65535;
// Why a picture of that size cannot be a Targa file; empty when it can.
QString targa_size_refusal(int width, int height);

// Reads 18 bytes at the file's current position. 1 for image type 2 or 10; 0 otherwise,
// with "Can not import targa file type %d." (or a short-file message) in error.
int read_targa_header(BYTE_FILE& file, TARGA_HEADER& header, QString& error);

// Reads a whole Targa file at the file's current position into the frame buffer, which
// must be at least as large as the header says. Colour is stored as the file holds it
// (straight); 16-bit pixels get alpha 0 and 24-bit pixels keep the buffer's alpha byte.
// 1 on success; 0 with a message in error for a refused or damaged file (the buffer may
// then hold part of the picture, never bytes from outside the file).
int read_targa(BYTE_FILE& file, FBUF& frame, QString& error);

// Writes the frame buffer as a Targa file at the file's current position: 24 or 32 bits,
// run-length coded (type 10) or not (type 2). A memory file gets the top-left origin and
// the top row first; a disk file the bottom row first. Throws the file's error; 0 without
// writing anything for a picture wider or higher than the header can say.
int write_targa(BYTE_FILE& file, const FBUF& frame, int bits_per_pixel, bool run_length, int x_origin,
                int y_origin);

// Codes one row of pixels (bytes_per_pixel each) as run-length packets onto the output:
// runs of 2 to 128 equal pixels, literal packets of at most 127 pixels; never across rows.
void targa_rle_row(const uint8_t* row, int pixels, int bytes_per_pixel, QByteArray& out);

// A 32-bit top-down file written a band of rows at a time (the scroll and crawl saves).
struct TARGA_STREAM {
    TARGA_HEADER header;
    int64_t start = 0;       // file position of the header
    int row_limit = 0;
    int rows_written = 0;
};
// Writes the header (type 2, 32 bits, descriptor 0x28) at the file's current position and,
// when sized_now, makes the file long enough for every row at once (else it grows with the
// rows written). 0 without writing for sizes the header cannot hold.
int targa_begin_stream(TARGA_STREAM& stream, BYTE_FILE& file, int width, int height, int x_origin, int y_origin,
                       bool sized_now = true);
// The crawl form: the band height as the height, x origin = crawl length modulo width
// (the width when it divides evenly), and a row limit of its own. 0 for width 0.
int targa_begin_crawl_stream(TARGA_STREAM& stream, BYTE_FILE& file, int width, int band_height, int crawl_length,
                             int row_limit, int y_origin);
// Writes the frame's rows top to bottom, stopping at the row limit; each row is the
// stream's width (the frame cut or padded with transparent pixels). Without a table the
// frame is straight already; with one it is premultiplied and each row is made straight on
// its way into the file (as targa_straight_row does). A memory file gets the rows in its
// own bytes, in one pass; other files through a one-row line. The frame
// is not changed.
int targa_append_rows(TARGA_STREAM& stream, BYTE_FILE& file, const FBUF& frame,
                      const uint8_t (*straight)[256] = nullptr);
// Rows of a stream taken in a memory file's own bytes and filled from a frame afterwards,
// part by part (a page drawn band by band fills its rows as its bands are drawn).
struct TARGA_ROWS {
    uint8_t* bytes = nullptr;   // the first row; each row is width * 4 bytes
    int width = 0;              // the stream's width
    int rows = 0;
};
// The stream's next rows in the memory file, at most `rows` (fewer at the row limit, none
// past it), counted as written; their bytes are as the file's room held them until filled.
TARGA_ROWS targa_take_rows(TARGA_STREAM& stream, MEMORY_FILE& file, int rows);
// Fills the taken rows' pixels under rect (clipped to the rows) from the source's pixels
// starting at `from`, made straight through the table as targa_append_rows does; pixels of
// rect the source does not hold are cleared.
void targa_fill_rows(const TARGA_ROWS& rows, const INT_RECT& rect, const FBUF& source, const IPOINT& from,
                     const uint8_t (*straight)[256] = nullptr);
// Fills the taken rows' pixels under rect (clipped to the rows) with one word, made
// straight through the table.
void targa_fill_rows(const TARGA_ROWS& rows, const INT_RECT& rect, uint32_t word,
                     const uint8_t (*straight)[256] = nullptr);
// The straight value of every colour byte under every alpha by the colour's own rule
// (RGBA::Unpremultiply): straight[alpha][byte]. Rows made straight through this table are
// computed by that rule, four words at a time, rather than looked up: the same bytes.
const uint8_t (*targa_straight_table())[256];
// One row of frame-buffer words in Targa byte order (the words are blue, green, red, alpha
// in memory already). With a table the row is premultiplied and becomes straight: each
// colour byte of a pixel whose alpha is neither 0 nor 255 is straight[alpha][byte]; clear
// and opaque pixels, most of a page, are copied eight at a time. out may be source.
void targa_straight_row(const uint32_t* source, uint32_t* out, int count, const uint8_t (*straight)[256]);
// Writes the header again, makes the file long enough for every row (clear rows for those
// never written) and leaves the file positioned at its end.
int targa_end_stream(TARGA_STREAM& stream, BYTE_FILE& file);
