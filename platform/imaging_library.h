// The imaging library: the picture formats the program does not read or write itself
// (PNG, GIF, PCX, Photoshop, Photo CD, Windows Metafile and the others), read and written
// through ImageMagick's Magick++ on pictures held in memory. The caller reads the file
// and writes the result, so the library never opens a path of its own.
//
// Only raster coders are used: a coder is named by the file's extension, or for an
// unknown extension by the file's signature, and anything that is no raster picture (a
// script, a vector drawing that would call other programs, a URL) is refused. The
// library runs under resource limits set when it starts.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

struct IMAGING_PICTURE_INFO {
    int width = 0;
    int height = 0;
    bool has_alpha = false;
    int pictures = 0;   // pictures in the file (frames of an animation)
    QString coder;
};

// Starts the library once per process; false when it cannot be had (then every other
// call fails).
bool imaging_library_start();

// The raster coder for a lower-case extension with its dot (".png" gives "PNG"), or, when
// the extension names none, the one the leading bytes identify; empty when there is none.
QString imaging_coder_for(const QString& extension, const QByteArray& head);
bool imaging_can_read(const QString& coder);
bool imaging_can_write(const QString& coder);

// The result of a call that failed: the library's status number (its exception severity;
// never 0) and its words.
struct IMAGING_ERROR {
    int status = 0;
    QString text;
};

// Describes the pictures of a file's bytes without decoding their pixels.
bool imaging_ping(const QByteArray& bytes, const QString& coder, IMAGING_PICTURE_INFO& info, IMAGING_ERROR& error);

// Decodes picture `index` into top-down blue, green, red, alpha words, straight colour,
// alpha 255 where the picture has none. A picture wider or taller than max_side is
// refused before its pixels are decoded.
bool imaging_read(const QByteArray& bytes, const QString& coder, int index, int max_side, int& width, int& height,
                  bool& has_alpha, std::vector<uint32_t>& pixels, IMAGING_ERROR& error);

// Encodes top-down blue, green, red, alpha words (straight colour) in the coder's format:
// 32 bits keeps the alpha, 24 drops it, 8 reduces the colours to a palette. Quality 0 is
// the coder's own; TIFF and Targa are written uncompressed.
bool imaging_write(const uint32_t* pixels, int width, int height, const QString& coder, int bits, int quality,
                   QByteArray& out, IMAGING_ERROR& error);
