// Pictures and logo-typeface glyphs of an Aston character generator's disk: rows coded as
// big-endian 16-bit literals, runs and two kinds of delta from the left pixel, decoded
// into a 32-bit frame buffer (top row first, pixels blue, green, red, alpha) and written
// as a Targa file with 8 alpha bits or as a Windows bitmap through the one BMP road.
//
// Nothing read from the file sizes a buffer: rows are decoded through a fixed line of
// 1,024 pixels, a picture is always 720 x 576 and a glyph at most 720 wide and 577 high
// (both less when a smaller raster is asked for).
#pragma once

#include "core/kobj.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

class BYTE_FILE;
class FBUF;

class ASTON_PICTURE {
public:
    static constexpr int picture_width = 720;
    static constexpr int picture_height = 576;
    // The longest row kept: the previous row's pixels are read back from this line.
    static constexpr int line_pixels = 1024;
    // Copies into the picture and into the line for the next row stop here.
    static constexpr int row_copy_limit = 720;
    static constexpr int line_copy_limit = 768;
    static constexpr int max_glyph_rows = 577;
    static constexpr uint16_t end_of_row = 0x8001;

    ASTON_PICTURE();
    virtual ~ASTON_PICTURE();
    ASTON_PICTURE(const ASTON_PICTURE&) = delete;
    ASTON_PICTURE& operator=(const ASTON_PICTURE&) = delete;

    // A whole picture file from its start: 1 when its block table and blocks lie inside
    // the file (rows it does not hold stay clear), 0 otherwise (the picture is then clear).
    int ReadPicture(BYTE_FILE& file);
    // The glyph of letter 'A' to 'Z' of a logo typeface file: 1, or 0 for another letter,
    // an absent glyph or one whose bytes lie outside the file (the picture unchanged).
    int ReadGlyph(BYTE_FILE& file, int letter);

    // Keeps at most width x height (at least 1 x 1) of what is read or created from now on:
    // the top-left corner. Every row is still decoded, as each starts from the one above, but
    // only the smaller raster is cleared and written. By default the whole picture is kept.
    void SetRasterLimit(int width, int height);

    // Starts a clear picture of the size (at most 720 wide: no row reaches further; at most
    // the raster limit) and clears the previous-row line; false for a size of 0.
    bool Create(int width, int height);
    // Decodes one coded row (up to and including its end code 0x8001) into the next row;
    // bytes after the end code are not read, a row without one is not written. The next
    // row moves on only when a row was written.
    void DecodeRow(const uint8_t* bytes, int64_t count);
    // Hands a decoded row to the picture: at most 720 pixels (and the picture's width)
    // into the row, at most 768 into the previous-row line; then the next row.
    virtual void SetRow(int row, int pixels, const uint32_t* line);

    // The previous row as the next row starts from it (1,024 pixels).
    const uint32_t* PreviousRow() const { return m_line; }
    void SetNextRow(int row) { m_next_row = row; }
    int NextRow() const { return m_next_row; }
    const FBUF* Picture() const;
    FBUF* Picture();

    // Both 1 when the file was written; 0 with the reason in error.
    int SaveTarga(const QString& path, QString* error = nullptr) const;
    int SaveBmp(const QString& path, QString* error = nullptr) const;

private:
    KPTR<FBUF> m_picture;
    int m_next_row = 0;
    std::vector<QByteArray> m_rows;
    uint32_t m_line[line_pixels] = {};
    uint32_t m_last_pixel = 0;
    int m_raster_width = row_copy_limit;
    int m_raster_height = max_glyph_rows;
};

// Decodes one row into the picture's next row (the free form of ASTON_PICTURE::DecodeRow).
void decode_aston_row(ASTON_PICTURE& picture, const uint8_t* bytes, int64_t count);

// Splits coded bytes into rows, each ending with its 0x8001 (a literal's second word is
// never taken for an end), at most max_rows; bytes after the last end are left out.
std::vector<QByteArray> split_aston_rows(const QByteArray& bytes, int max_rows);
