// VII_CODEC: the program's own compressed still format (.vii), 32-bit values with alpha.
// Reader and writer keep the same table of recently used values across the picture; each
// row is a run of 4-bit codes that name a value by its place near the front of the table,
// move an older value to the front, repeat the current value or bring in a new value.
//
// A file is a 50-byte header (magic 0xBDEF, picture type, width, height; the crawl form
// adds a table of segment lengths behind the rows) followed by the coded rows, top row
// first, each starting on a byte. Types 200 (picture), 201 (scroll) and 202 (crawl) hold
// frame-buffer pixels as given; 210-212 hold A, Y, Cb, Cr values and are only read.
//
// Each codec keeps its own state, so pictures can be read and written side by side. A
// damaged or short file is refused with a message; the decoder never leaves its tables.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

class BYTE_FILE;
class BYTE_SOURCE;
class FBUF;

class VII_CODEC {
public:
    static constexpr int header_size = 50;
    static constexpr uint16_t magic = 0xBDEF;
    enum PICTURE_TYPE : int {
        type_picture = 200, type_scroll = 201, type_crawl = 202,
        type_yuv_picture = 210, type_yuv_scroll = 211, type_yuv_crawl = 212,
    };
    // The format counts rows in 16 bits; the table's front must stay inside a row.
    static constexpr int max_rows = 32767;
    static constexpr int max_write_width = 3812;

    VII_CODEC();
    ~VII_CODEC();
    VII_CODEC(const VII_CODEC&) = delete;
    VII_CODEC& operator=(const VII_CODEC&) = delete;

    // ---- reading ----
    // Seeks to 0 and reads the header; 1 when the magic is there (type, width and height
    // are then kept), else 0.
    int ReadHeader(BYTE_FILE& file, uint8_t header[header_size]);
    int Type() const { return m_type; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // Reads the whole picture into the frame buffer the caller sized: columns and rows
    // beyond the file's become transparent. 1, or 0 with ErrorText set.
    int ReadPicture(BYTE_FILE& file, FBUF& frame);

    // ---- writing ----
    // A type-200 picture at the file's current position (a new file).
    int WritePicture(BYTE_FILE& file, const FBUF& frame);
    // A type-201 picture made of frames appended one after another; the header is
    // written again with the total height by EndScroll.
    int BeginScroll(BYTE_FILE& file, int width);
    int AppendRows(BYTE_FILE& file, const FBUF& frame);
    int EndScroll(BYTE_FILE& file);
    // A type-202 picture with its table of segment lengths behind the rows.
    int WriteCrawl(BYTE_FILE& file, const FBUF& frame, const std::vector<uint16_t>& segments, uint16_t value_22,
                   const int32_t layout[2], uint16_t value_24);

    const QString& ErrorText() const { return m_error; }

private:
    bool Fail(const QString& text);
    bool DecodeRow(BYTE_SOURCE& source, uint32_t* values, int count);
    int BeginWrite(BYTE_FILE& file, uint16_t word_4, uint16_t word_6, int width, int height, int type);
    void WriteHeader(BYTE_FILE& file);
    void EncodeRow(BYTE_FILE& file, const uint32_t* pixels, int count);
    void FlushRun();
    void Emit(int code, const uint8_t* extra, int extra_count);
    void FreeWriteBuffers();

    QString m_error;
    int m_type = 0;
    int m_width = 0;
    int m_height = 0;

    // Coder state, the same for both directions.
    std::vector<uint32_t> m_table;
    int m_front = 0;
    uint32_t m_current = 0;

    // Writer.
    uint8_t m_header[header_size] = {};
    int m_write_width = 0;
    int m_rows = 0;
    int m_last_position = 0;
    int m_pending_run = 0;
    std::vector<uint8_t> m_row;
    size_t m_code_at = 0;
    size_t m_write_at = 0;
    int m_code_count = 0;
    uint32_t m_accumulator = 0;
};
