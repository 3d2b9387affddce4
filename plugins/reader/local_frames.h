// Frames the plug-ins hand to the host without the program: the one-frame cache, the
// bilinear scaling of stored pictures to the host's size, unpremultiplying for hosts that
// take straight alpha, and the local import that decides whether a request can be answered
// from the cache or the graphic file before the program is asked.
//
// Pixels are B, G, R, A bytes; frames are premultiplied unless said otherwise.
#pragma once

#include "plugins/reader/graphic_file.h"
#include "plugins/reader/reader_state.h"

#include <cstdint>

// The cached pixels when the cache holds a frame of that width and height under exactly
// that name (names are paths and compare exactly) and, for a reveal, roll or crawl (kinds
// 14 to 16), at that position and duration; a still matches at any position. Else null.
const uint8_t* frame_cache_find(const FRAME_CACHE& cache, const char* name, int32_t width, int32_t height,
                                int32_t kind, int32_t position, int32_t duration);
// Replaces the cached frame with a copy of width x height x 4 bytes of packed pixels. A name
// that does not fit the cache's room, a size that is not positive or too large, or memory
// that cannot be had leave the cache empty (a later request then asks again): false.
bool frame_cache_store(FRAME_CACHE& cache, const char* name, int32_t width, int32_t height, int32_t kind,
                       int32_t position, int32_t duration, const uint8_t* pixels);
// Frees the cached frame when it has exactly that name.
void frame_cache_drop(FRAME_CACHE& cache, const char* name);
// Frees the cached frame whatever its name.
void frame_cache_free(FRAME_CACHE& cache);

// Scales packed source pixels (source_width x 4 bytes a row) into the destination (rows
// destination_row_bytes apart, 0: destination_width x 4) by bilinear filtering in 16.16
// fixed point: destination column j samples source column j x Ws / Wd, its fraction's upper
// 8 bits weigh the pixel and its right neighbour (the last column its own), and rows the
// same way. Scaling to the source's own size reproduces it exactly. Sizes that are not
// positive or exceed graphic_file::max_side do nothing.
void scale_picture(const uint8_t* source, int32_t source_width, int32_t source_height, uint8_t* destination,
                   int32_t destination_width, int32_t destination_height, int64_t destination_row_bytes);
// The same, one pixel at a time as the rule is written: the reference of the fast one.
void scale_picture_reference(const uint8_t* source, int32_t source_width, int32_t source_height,
                             uint8_t* destination, int32_t destination_width, int32_t destination_height,
                             int64_t destination_row_bytes);

// Straight colour from premultiplied: every pixel whose alpha A is neither 0 nor 255 gets
// each of B, G and R as (c x 255 + A/2) / A, at most 255 (a colour above its alpha, which
// only a damaged picture holds, saturates rather than wrapping). Packed rows.
void unpremultiply_frame(uint8_t* pixels, int32_t width, int32_t height);
// The same over rows row_bytes apart.
void unpremultiply_rows(uint8_t* pixels, int32_t width, int32_t height, int64_t row_bytes);

// The two hosts' local imports differ: the Premiere builds answer a preview (image flag bit
// 0) from the full picture only and unpremultiply when their straight alpha key is on; the
// Speed Razor build answers a preview (level 20 or less) from the full picture or else the
// thumbnail, packs the rows of a cache hit and always unpremultiplies what it decoded.
enum class LOCAL_FRAME_HOST { premiere, speed_razor };

// One host request for a frame, as the plug-in has it from the host and the clip's record.
struct LOCAL_FRAME_REQUEST {
    LOCAL_FRAME_HOST host = LOCAL_FRAME_HOST::premiere;
    const char* file_name = nullptr;   // the graphic's path; null or empty: not made here
    int32_t kind = 0;                  // the record's kind
    bool has_thumbnail = false;        // the record's thumbnail flag
    int32_t full_width = 0;            // the record's full picture size
    int32_t full_height = 0;
    bool preview = false;
    int32_t position = 0;              // in frames (local_frame_timing for Premiere's times)
    int32_t duration = 0;
    bool straight_alpha = false;       // Premiere builds: the straight alpha key is on

    int32_t width = 0;                 // the host's buffer
    int32_t height = 0;
    int64_t row_bytes = 0;             // 0: width x 4; the Speed Razor build always packs
    uint8_t* pixels = nullptr;
    uint64_t buffer_size = 0;          // bytes the host's buffer holds
};

// Fills the request's file name, kind, thumbnail flag and full size from a private record
// (read_record_graphic_fields); false when the record gives none (the request then makes
// nothing locally).
bool local_frame_request_from_record(const uint8_t* record, size_t record_size, LOCAL_FRAME_REQUEST& request);

// Premiere's position and duration in frames: the current time and the length (end minus
// start) divided by the rate divisor, 1 when the divisor is 0.
void local_frame_timing(int32_t rate_divisor, int32_t start, int32_t end, int32_t current, int32_t* position,
                        int32_t* duration);

// Produces the frame from the cache or the graphic file when it can: ok when the host's
// buffer now holds it, not_produced (or why the file could not be read) when the program
// must be asked. The file is opened only after the cache missed and only when the record
// says the file can answer; every buffer and the file are released on every path.
GRAPHIC_READ_RESULT import_frame_locally(const LOCAL_FRAME_REQUEST& request, const FRAME_CACHE& cache);
