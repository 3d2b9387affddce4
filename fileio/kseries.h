// K-Series pictures (.20k, "K-Series Pal Pics"), read only: one block whose 124-byte
// header names a machine type, a palette and a table of rows; each row is a run of
// big-endian 16-bit words, a palette index and a run length each. Positions inside the
// file are stored as addresses counted from a base address the header gives.
//
// Every address is held to the file, every palette entry to the 1024-entry table and
// every run to its line, so a damaged picture is refused or stops short.
#pragma once

#include <QString>
#include <cstdint>

class BYTE_FILE;
class FBUF;

struct KSERIES_INFO {
    int machine_type = 0;
    int width = 0;
    int height = 0;
};

// The machine type of the header and the picture size it stands for. 1, or 0 with
// "Unrecognized machine type %d" in error (or a short-file text).
int kseries_read_header(BYTE_FILE& file, KSERIES_INFO& info, QString& error);

// Fills a frame buffer of at least the machine's size with the palette colours of the
// rows (straight colour and key). 1, or 0 for a refused machine type, a wrong magic or
// an address outside the file.
int kseries_read_image(BYTE_FILE& file, FBUF& frame);
