// TIFF pictures (.tif, baseline TIFF 6.0): the first image of a file read as grey (1, 2, 4
// or 8 bits) or as RGB or RGBA of 8 bits a sample, or inks (CMYK, with a key when chunky,
// made colour as the imaging library makes them sRGB), chunky or planar, uncompressed or
// PackBits, in either byte order; written little-endian, uncompressed and chunky, 24 or 32
// bits, in strips of 4 rows.
//
// Reading never trusts the file: every offset and count of the directory, every strip and
// every PackBits run is held to the bytes there and to the picture, and a file that
// breaks a rule is refused with a message instead of leaving old memory in the picture.
#pragma once

#include <QString>
#include <cstdint>

class BYTE_FILE;
class FBUF;

struct TIFF_INFO {
    int width = 0;
    int height = 0;
    int samples = 0;
    bool has_alpha = false;   // four samples of colour, or five of inks: the last is the key
};

// Reads the first image's directory from the start of the file and checks that it can be
// read. 1 with the info filled; 0 with a message in error ("Can not import colormapped
// files", "Unsupported TIFF compression %d" ...) or, for a file that is no TIFF, none.
int read_tiff_header(BYTE_FILE& file, TIFF_INFO& info, QString& error);

// Decodes the first image into the frame buffer, which must be at least its size. Colour
// is stored straight; with three samples or grey the alpha bytes are left as they are.
// 1, or 0 with a message in error (the rows decoded so far stay).
int read_tiff(BYTE_FILE& file, FBUF& frame, QString& error);

// Writes the frame buffer from the file's current position, which must be its start: 24
// bits as R, G, B, 32 bits with the alpha byte as the fourth sample (as it stands). 0 for
// another depth or a picture the 16-bit size fields cannot hold; file errors are thrown.
int write_tiff(BYTE_FILE& file, const FBUF& frame, int bits_per_pixel);

// The published PackBits scheme, held to both buffers: decodes all `size` input bytes
// into exactly `out_size` bytes. The input bytes consumed, or -1 when the data would run
// past either end or leave the output short.
int64_t unpack_packbits(const uint8_t* data, int64_t size, uint8_t* out, int64_t out_size);
