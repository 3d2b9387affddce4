// JPEG pictures decoded through libjpeg (libjpeg-turbo). The library leaves its frame on an
// error by longjmp; that jump lands in a frame of plain data, and the error is thrown from
// ours as JPEG_ERROR with the library's words. Each decode keeps its state to itself, so
// decodes on several threads do not meet. A file that ends before its last row is an
// error: the picture is never filled out with grey, and so is data the library finds
// corrupt (a segment cut short, a code no table holds, a restart marker out of place):
// such a picture is damaged, not a picture with grey or garbage blocks.
//
// Pictures coded in inks (CMYK, or YCCK which the library makes CMYK) are delivered in
// colour: their samples are stored inverted, as Adobe's writers and ImageMagick store
// them, so a sample s of ink is (255 - s) of it, and red = (255 - C)(255 - K) / 255, green
// and blue the same with M and Y: ImageMagick's own conversion to sRGB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>

class JPEG_ERROR : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where the coded bytes come from: up to `size` bytes into the buffer; 0 at the end.
using JPEG_READ = std::function<size_t(uint8_t* buffer, size_t size)>;

struct JPEG_INFO {
    int width = 0;
    int height = 0;
    int components = 0;   // 1 grey, 3 colour, 4 CMYK
};

// The samples each row is delivered in: three bytes a pixel, either the picture's own
// luma and chroma (Y, Cb, Cr at full resolution; grey gives Cb = Cr = 128; a picture in
// inks its colour's) or the library's plain R, G, B (a picture in inks its colour); or
// four, blue, green, red and an opaque fourth byte: the frame buffers' words, a picture in
// inks made colour in the same pass.
enum class JPEG_SAMPLES { ycbcr, rgb, bgra };

// Called once the header is read, before any row; may throw to refuse the picture.
using JPEG_START = std::function<void(const JPEG_INFO& info)>;
// Called for each row from the top: `width` pixels of three samples (four for bgra).
using JPEG_ROW = std::function<void(int row, const uint8_t* samples, int width)>;

// Reads the header only. Throws JPEG_ERROR.
JPEG_INFO jpeg_read_info(const JPEG_READ& read);

// Decodes the whole picture. Throws JPEG_ERROR for the library's errors (a short file
// among them) and passes on what the callbacks or the reader throw.
void jpeg_decode(const JPEG_READ& read, JPEG_SAMPLES samples, const JPEG_START& start, const JPEG_ROW& row);

// Where row `row` of words goes: room for the picture's width x 4 bytes.
using JPEG_ROW_TARGET = std::function<uint8_t*(int row)>;
// Decodes the whole picture as blue, green, red, alpha words (JPEG_SAMPLES::bgra) written
// straight into the rows the target gives; a picture in inks is decoded into them and made
// colour there. Throws as jpeg_decode does.
void jpeg_decode_words(const JPEG_READ& read, const JPEG_START& start, const JPEG_ROW_TARGET& target);

// The colour of `width` pixels of inverted C, M, Y, K samples as R, G, B (3 bytes a pixel;
// `rgb` may be `inks`, the colour is written behind what it reads).
void jpeg_inks_to_rgb(const uint8_t* inks, int width, uint8_t* rgb);
