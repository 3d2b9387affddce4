// The media module: every call into ImageMagick and FFmpeg, in a shared module the program
// loads on first use (platform/media_module.h), so that a process that reads or writes no
// such picture or movie never maps those libraries. The module knows nothing of the
// program: it takes bytes, sizes and callbacks, and answers in plain C types.
#pragma once

#include <cstddef>
#include <cstdint>

// Raised whenever the table below changes; the loader refuses a module of another number.
inline constexpr int media_api_version = 2;

// The one function the module exports.
inline constexpr const char* media_api_symbol = "vellastro_media_api";

// A failed call: the library's status number (never 0) and its words.
struct MEDIA_ERROR {
    int status;
    char text[512];
};

struct MEDIA_PICTURE_INFO {
    int width;
    int height;
    int has_alpha;
    int pictures;
};

// Grows the caller's buffer to `bytes` and gives its start; null when it cannot.
using MEDIA_RESERVE = void* (*)(void* context, size_t bytes);

// Where a movie's bytes go. write gives the count taken or a negative number; seek takes
// SEEK_SET, SEEK_CUR, SEEK_END or media_seek_size (the file's length) and gives the new
// position (or the length), negative when it fails.
inline constexpr int media_seek_size = 0x10000;
struct MEDIA_OUTPUT {
    void* opaque;
    int (*write)(void* opaque, const uint8_t* bytes, int count);
    int64_t (*seek)(void* opaque, int64_t offset, int whence);
};

struct MEDIA_MOVIE_SETUP {
    int width;
    int height;        // of the stream
    int dv;            // DV compression (4:1:1 at 480 lines, 4:2:0 at 576), else 32-bit BGRA
    int rate_num;      // frames per second as num / den
    int rate_den;
    double pixel_aspect;   // the shape of a pixel (height / width of the picture's aspect); 0 none
    int field_order;       // 0 unknown, 1 progressive, 2 top field first, 3 bottom field first
};

// What movie_open says beside null.
inline constexpr int media_movie_no_encoder = 1;
inline constexpr int media_movie_failed = 2;

struct MEDIA_MOVIE;

struct MEDIA_API {
    int version;

    // Pictures, through ImageMagick. start sets the library up once per process (true
    // when it can read PNG); the others expect it started.
    bool (*imaging_start)();
    bool (*imaging_can_read)(const char* coder);
    bool (*imaging_can_write)(const char* coder);
    // The coder the leading bytes identify, copied into `coder`; false when none.
    bool (*imaging_magic)(const unsigned char* head, size_t size, char* coder, size_t coder_size);
    bool (*imaging_ping)(const void* bytes, size_t size, const char* coder, MEDIA_PICTURE_INFO* info,
                         MEDIA_ERROR* error);
    // Picture `index` as top-down BGRA words into the buffer reserve gives; a picture larger
    // than max_side either way is refused (refused_status) before its pixels are decoded.
    bool (*imaging_read)(const void* bytes, size_t size, const char* coder, int index, int max_side,
                         int refused_status, int* width, int* height, int* has_alpha, MEDIA_RESERVE reserve,
                         void* reserve_context, MEDIA_ERROR* error);
    // Encodes top-down BGRA words; the file's bytes go into the buffer reserve gives.
    bool (*imaging_write)(const uint32_t* pixels, int width, int height, const char* coder, int bits, int quality,
                          int refused_status, MEDIA_RESERVE reserve, void* reserve_context, MEDIA_ERROR* error);

    // Movies, through FFmpeg: an AVI stream written through `output`.
    MEDIA_MOVIE* (*movie_open)(const MEDIA_MOVIE_SETUP* setup, const MEDIA_OUTPUT* output, int* why);
    // One frame as page `page`: rows from `top`, `stride` bytes apart (may be negative),
    // of the stream's width and height. On failure the error's text is FFmpeg's words.
    bool (*movie_write)(MEDIA_MOVIE* movie, const uint8_t* top, ptrdiff_t stride, int64_t page,
                        MEDIA_ERROR* error);
    // Drains the encoder and writes the file's index.
    bool (*movie_finish)(MEDIA_MOVIE* movie, MEDIA_ERROR* error);
    void (*movie_free)(MEDIA_MOVIE* movie);
};

extern "C" {
using MEDIA_API_FUNCTION = const MEDIA_API* (*)();
}
