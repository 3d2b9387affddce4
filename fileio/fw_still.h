// FW stills (.fw): the full-frame video pictures of the older Ferrowend graphics system.
// A 144-byte header, then a table and run-length coded rows for the key and for the
// colour (Y with Cb and Cr shared by each pair of pixels), every multi-byte field
// big-endian. Only the two full-frame video sizes, 720 x 576 and 720 x 486, are written.
//
// Reading holds every table position, packet and row to the file, the row and the frame
// buffer: a damaged still is refused or stops short, never reads or writes outside.
#pragma once

#include <QString>
#include <cstdint>

class BYTE_FILE;
class FBUF;

struct FW_STILL_INFO {
    int width = 0;            // pixels per row the reader decodes
    int height = 0;           // rows the reader decodes
    int raster_width = 0;     // the video raster the still was made for
    int raster_height = 0;
    bool has_alpha = false;   // the still has a key table
};

// Reads the 144-byte header from the file's start: a header whose length field (read
// little-endian) is not the file's length is big-endian, as written. 1, or 0 with
// "File is not a FW still 'stil' file" in error.
int read_fw_still_header(BYTE_FILE& file, FW_STILL_INFO& info, QString& error);

// Reads the whole file and decodes its rows into the frame buffer (at least the header's
// size). Straight colour; without a key every alpha is 255. 1, or 0 when the tables do not
// lie within the file (the frame buffer then stays untouched).
int decode_stil_rows(BYTE_FILE& file, FBUF& frame);

// Writes the frame buffer as an FW still at the file's position (a new file). A frame of
// another size than 720 x 576 or 720 x 486 gets "Must be running in PAL or RP125 to export
// FW still" in error, nothing written, 0. File errors are thrown.
int write_fw_still(BYTE_FILE& file, const FBUF& frame, QString& error);
