// The VII coder: the table of recent values, the row codes, the header and its three
// picture forms.

#include "fileio/vii_codec.h"

#include "fileio/byte_source.h"
#include "platform/byte_file.h"
#include "pixels/fbuf.h"
#include "pixels/kcolor.h"

#include <algorithm>
#include <cstring>

namespace
{
// The front moves down through the table, one slot for each literal or moved value, so a new value
// goes in without shifting the others. A value's position is its distance from the front and grows
// by one with each such step.
constexpr int table_size = 4096;
// Positions 0 to 141 from the front are reachable; a picture starts with the front that
// leaves exactly those inside the table, and a row that could run the front out of the
// table starts 142 lower.
constexpr int reachable = 142;
constexpr int start_front = table_size - reachable;   // 3954
constexpr int row_front = start_front - reachable;    // 3812

// Built byte by byte, so the result depends neither on the machine's byte order nor on alignment;
// header fields such as the 32-bit one at offset 14 are not aligned.
uint16_t le16(const uint8_t* bytes)
{
    return uint16_t(bytes[0] | (bytes[1] << 8));
}

void put16(uint8_t* bytes, uint16_t value)
{
    bytes[0] = uint8_t(value);
    bytes[1] = uint8_t(value >> 8);
}

void put32(uint8_t* bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = uint8_t(value >> (8 * i));
}

bool is_picture_type(int type)
{
    return (type >= VII_CODEC::type_picture && type <= VII_CODEC::type_crawl) ||
           (type >= VII_CODEC::type_yuv_picture && type <= VII_CODEC::type_yuv_crawl);
}

QString damaged_text()
{
    return QStringLiteral("The VII file is damaged or shorter than its header says.");
}
} // namespace

// Defined here although defaulted: the header only forward-declares the file and frame classes.
VII_CODEC::VII_CODEC() = default;
VII_CODEC::~VII_CODEC() = default;

bool VII_CODEC::Fail(const QString& text)
{
    m_error = text;
    return false;
}

// ---- reading -------------------------------------------------------------------------

int VII_CODEC::ReadHeader(BYTE_FILE& file, uint8_t header[header_size])
{
    // Leaves the file just behind the 50 header bytes, which is where ReadPicture starts decoding.
    file.Seek(0);
    if (file.Read(header, header_size) != header_size || le16(header) != magic) {
        m_error = QStringLiteral("Invalid VII file");
        return 0;
    }
    m_type = le16(header + 2);
    // The sizes are taken as signed, so a stored 0x8000 or more comes out negative and ReadPicture
    // refuses it.
    m_width = int16_t(le16(header + 8));
    m_height = int16_t(le16(header + 10));
    return 1;
}

// Decodes exactly `count` values, or fails when the source ends early or a code would leave the
// table or the row. Each byte holds two codes, high nibble first, and a code's extra bytes follow
// the code byte in the same order. Front, table and current value carry over to the next row.
bool VII_CODEC::DecodeRow(BYTE_SOURCE& source, uint32_t* values, int count)
{
    int produced = 0;
    const auto apply = [&](int code) -> bool {
        // Codes 0 to 13 only look a value up; the table keeps its order, so the same code names
        // the same value until a literal or a move shifts the front.
        if (code <= 13) {
            m_current = m_table[size_t(m_front + code)];
            values[produced++] = m_current;
            return true;
        }
        uint8_t extra[4];
        if (code == 15) {
            if (!source.Read(extra, 4) || m_front == 0)
                return false;
            m_current = uint32_t(extra[0]) | uint32_t(extra[1]) << 8 | uint32_t(extra[2]) << 16 |
                        uint32_t(extra[3]) << 24;
            m_table[size_t(--m_front)] = m_current;
            values[produced++] = m_current;
            return true;
        }
        if (!source.ReadByte(extra[0]))
            return false;
        const int b = extra[0];
        // Code 14 has two meanings, split by its extra byte: 128 and up repeats the current value,
        // below 128 moves an entry to the front.
        if (b >= 128) {
            static constexpr int fixed_runs[4] = {0, 512, 256, 128};
            const int index = b - 128;
            // 128 means a whole row, 129 to 131 mean 512, 256 and 128, and the rest give the
            // length directly: 188 is a run of 60. Lengths 1 to 3 have no run code, which frees
            // those three numbers.
            const int run = index == 0 ? m_width : index < 4 ? fixed_runs[index] : index;
            // A run never crosses the row's end, so the whole-row code is only accepted as the
            // first code of a row.
            if (run > count - produced)
                return false;
            std::fill_n(values + produced, run, m_current);
            produced += run;
            return true;
        }
        // Move to front: the one entry behind the taken one moves up into its place.
        if (m_front == 0)
            return false;
        --m_front;
        // Counted from the lowered front, so b names old position 14 + b. With the front at 3954
        // and b = 0, the front becomes 3953 and i is 3968, which is 3954 + 14.
        const int i = m_front + 15 + b;
        if (i + 1 >= table_size)
            return false;
        m_current = m_table[size_t(i)];
        m_table[size_t(i)] = m_table[size_t(i + 1)];
        m_table[size_t(m_front)] = m_current;
        values[produced++] = m_current;
        return true;
    };
    while (produced < count) {
        uint8_t byte = 0;
        if (!source.ReadByte(byte) || !apply(byte >> 4))
            return false;
        // With an odd number of codes the low nibble of the row's last byte is padding.
        if (produced < count && !apply(byte & 15))
            return false;
    }
    return true;
}

int VII_CODEC::ReadPicture(BYTE_FILE& file, FBUF& frame)
{
    m_error.clear();
    uint8_t header[header_size];
    if (!ReadHeader(file, header))
        return 0;
    if (m_width <= 0 || m_height < 0) {
        Fail(damaged_text());
        return 0;
    }
    if (!frame.HasPixels()) {
        Fail(QStringLiteral("The picture has no frame buffer to go into."));
        return 0;
    }
    // The table must start zeroed, with the front and current value as in BeginWrite, or the
    // positions would name other values. Writing uses these same members, so a codec must not read
    // a picture while its scroll is still open.
    m_table.assign(table_size, 0u);
    m_front = start_front;
    m_current = 0;

    // Rows below the frame's height are not decoded at all, since nothing after them is needed.
    const int rows = std::min(m_height, frame.Height());
    const int columns = std::min(m_width, frame.Width());
    const bool known = is_picture_type(m_type);
    const bool yuv = m_type >= type_yuv_picture;
    std::vector<uint32_t> values(static_cast<size_t>(m_width));
    BYTE_SOURCE source(file);
    for (int r = 0; r < rows && known; ++r) {
        // EncodeRow makes the same jump at the same row. Nothing is copied, so after it the codes
        // name whatever older entries lie from 3812 on, and both sides must hold identical tables
        // there.
        if (m_front < m_width)
            m_front = row_front;
        // Decodes the file's full width even for a narrower frame: the surplus codes must be
        // consumed to reach the next row and to keep the table in step.
        if (!DecodeRow(source, values.data(), m_width)) {
            Fail(damaged_text());
            return 0;
        }
        uint32_t* row = frame.Row(r);
        // Conversion happens only on the way out; the table keeps the raw YUVA words that later
        // codes refer to.
        for (int x = 0; x < columns; ++x)
            row[x] = yuv ? yuv_to_rgb(YUVA::FromWord(values[size_t(x)])).Word() : values[size_t(x)];
        std::fill(row + columns, row + frame.Width(), 0u);
    }
    if (m_height < frame.Height()) {
        const INT_RECT below(0, std::max(m_height, 0), frame.Width(), frame.Height());
        frame.Fill(0, &below);
    }
    m_table.clear();
    return 1;
}

// ---- writing -------------------------------------------------------------------------

void VII_CODEC::WriteHeader(BYTE_FILE& file)
{
    file.Write(m_header, header_size);
}

// Resets the coder and writes a first header at the current position. The header is kept in
// m_header, so that EndScroll and WriteCrawl can complete it and write it again.
int VII_CODEC::BeginWrite(BYTE_FILE& file, uint16_t word_4, uint16_t word_6, int width, int height, int type)
{
    m_error.clear();
    // A row lowers the front at most once per pixel, so starting from 3812 a row of up to 3812
    // pixels cannot push it below 0.
    if (width < 0 || width > max_write_width) {
        Fail(QStringLiteral("A VII picture can be at most %1 pixels wide.").arg(max_write_width));
        return 0;
    }
    // ReadHeader takes the height as a signed 16-bit number, so 32,767 is the largest that reads
    // back positive.
    if (height < 0 || height > max_rows) {
        Fail(QStringLiteral("A VII picture can hold at most 32,767 rows."));
        return 0;
    }
    std::memset(m_header, 0, sizeof m_header);
    put16(m_header, magic);
    put16(m_header + 2, uint16_t(type));
    put16(m_header + 4, word_4);
    put16(m_header + 6, word_6);
    put16(m_header + 8, uint16_t(width));
    put16(m_header + 10, uint16_t(height));
    put16(m_header + 12, 0xFFFF);
    WriteHeader(file);
    m_write_width = width;
    m_table.assign(table_size, 0u);
    // Room for a row of literals: a code nibble and four bytes per value.
    m_row.assign((size_t(2) * size_t(width) + 1) * 4, 0);
    m_front = start_front;
    m_current = 0;
    m_last_position = 0;
    m_pending_run = 0;
    m_rows = 0;
    return 1;
}

void VII_CODEC::FreeWriteBuffers()
{
    m_table.clear();
    m_table.shrink_to_fit();
    m_row.clear();
    m_row.shrink_to_fit();
}

// Appends one 4-bit code and its extra bytes to the row. The extras go out at once, while the code
// byte waits in a slot reserved at m_code_at until its second nibble is known. Two literals fill
// bytes 1 to 8, then 0xFF goes into byte 0, byte 9 is reserved and writing goes on at 10.
void VII_CODEC::Emit(int code, const uint8_t* extra, int extra_count)
{
    m_accumulator = (m_accumulator << 4) | uint32_t(code);
    if (extra_count > 0) {
        std::memcpy(m_row.data() + m_write_at, extra, size_t(extra_count));
        m_write_at += size_t(extra_count);
    }
    if (++m_code_count % 2 == 0) {
        // The cast keeps just the last two nibbles; older ones still in the accumulator fall away.
        m_row[m_code_at] = uint8_t(m_accumulator);
        m_code_at = m_write_at;
        ++m_write_at;
    }
}

// Writes out the pending repeats. It must run before the front moves or another code is emitted,
// because the short form uses m_last_position, which is valid only for the present front.
void VII_CODEC::FlushRun()
{
    while (m_pending_run > 0) {
        // A run code takes three nibbles, the 14 and a byte, so up to three repeats cost no more
        // as plain position codes.
        if (m_pending_run <= 3) {
            for (; m_pending_run > 0; --m_pending_run)
                Emit(m_last_position, nullptr, 0);
            return;
        }
        uint8_t code = 0;
        int length = 0;
        // Longer runs are split greedily: 700 repeats in a row of 1920 become 512, 128 and 60,
        // coded as 129, 131 and 188. A run of the full width takes a single code, so a row that
        // only repeats the current value is the two bytes E0 80.
        if (m_pending_run == m_write_width)
            code = 128, length = m_write_width;
        else if (m_pending_run >= 512)
            code = 129, length = 512;
        else if (m_pending_run >= 256)
            code = 130, length = 256;
        else if (m_pending_run >= 128)
            code = 131, length = 128;
        else if (m_pending_run == 127)
            code = 255, length = 127;
        else
            code = uint8_t(128 + m_pending_run), length = m_pending_run;
        Emit(14, &code, 1);
        m_pending_run -= length;
    }
}

void VII_CODEC::EncodeRow(BYTE_FILE& file, const uint32_t* pixels, int count)
{
    // Tested before the row begins, exactly as in ReadPicture; a different moment would put writer
    // and reader at different fronts.
    if (m_front < m_write_width)
        m_front = row_front;
    m_code_at = 0;
    m_write_at = 1;
    m_code_count = 0;
    m_accumulator = 0;
    for (int x = 0; x < count; ++x) {
        const uint32_t v = pixels[x];
        int k = -1;
        // Stays in bounds because the front is never above 3954, and 3954 + 141 is the last entry.
        // The nearest match wins when a value is in the table twice.
        for (int p = 0; p < reachable; ++p)
            if (m_table[size_t(m_front + p)] == v) {
                k = p;
                break;
            }
        // A move to front needs the entry behind the taken one inside the table.
        if (k >= 14 && m_front + k + 1 >= table_size)
            k = -1;
        // Not within reach: the value becomes the new front entry and is written in full. The
        // front must not move before the pending run is flushed.
        if (k < 0) {
            FlushRun();
            m_table[size_t(--m_front)] = v;
            uint8_t bytes[4];
            put32(bytes, v);
            Emit(15, bytes, 4);
            m_last_position = 0;
        } else if (k <= 13 && k == m_last_position && v == m_current) {
            int run = 1;
            while (x + run < count && pixels[x + run] == v)
                ++run;
            m_pending_run += run;
            x += run - 1;
        } else if (k <= 13) {
            FlushRun();
            Emit(k, nullptr, 0);
            m_last_position = k;
        } else {
            FlushRun();
            --m_front;
            // The front is already lowered, so this is the entry found at position k. The steps
            // mirror the decoder's, including the copy left at i + 1.
            const int i = m_front + k + 1;
            m_table[size_t(m_front)] = m_table[size_t(i)];
            m_table[size_t(i)] = m_table[size_t(i + 1)];
            // k is 14 to 141 here, so b is 0 to 127 and cannot be mistaken for a run code.
            const uint8_t b = uint8_t(k - 14);
            Emit(14, &b, 1);
            m_last_position = 0;
        }
        m_current = v;
    }
    // Runs end with the row, since the decoder refuses one that reaches past it.
    FlushRun();
    // After an even number of codes a slot is already reserved for a next pair; m_code_at stops
    // short of it. After an odd number that slot holds the last code in its high nibble, and the
    // length also takes in its extra bytes.
    size_t length = m_code_at;
    if (m_code_count % 2 != 0) {
        m_row[m_code_at] = uint8_t(m_accumulator << 4);
        length = m_write_at;
    }
    file.Write(m_row.data(), int64_t(length));
}

int VII_CODEC::WritePicture(BYTE_FILE& file, const FBUF& frame)
{
    if (!BeginWrite(file, 0, 0, frame.Width(), frame.Height(), type_picture))
        return 0;
    for (int r = 0; r < frame.Height() && frame.HasPixels(); ++r)
        EncodeRow(file, frame.Row(r), frame.Width());
    FreeWriteBuffers();
    return 1;
}

int VII_CODEC::BeginScroll(BYTE_FILE& file, int width)
{
    // EndScroll writes the final header at offset 0, so the scroll has to begin there.
    if (file.Position() != 0) {
        Fail(QStringLiteral("A VII scroll starts a new file."));
        return 0;
    }
    // The height is 0 for now; until EndScroll fills it in, the file reads as a picture without
    // rows.
    return BeginWrite(file, 0, 0, width, 0, type_scroll);
}

int VII_CODEC::AppendRows(BYTE_FILE& file, const FBUF& frame)
{
    if (m_row.empty()) {
        Fail(QStringLiteral("No VII scroll is being written."));
        return 0;
    }
    // Checked before any row is coded, so a refused frame leaves the scroll as it was and it can
    // still be ended.
    if (m_rows + frame.Height() > max_rows) {
        Fail(QStringLiteral("A VII picture can hold at most 32,767 rows."));
        return 0;
    }
    // Every row is the scroll's width: a frame of another width is cut or padded.
    std::vector<uint32_t> line(size_t(m_write_width), 0u);
    const int copied = std::min(m_write_width, frame.Width());
    for (int r = 0; r < frame.Height() && frame.HasPixels(); ++r) {
        std::copy_n(frame.Row(r), copied, line.begin());
        EncodeRow(file, line.data(), m_write_width);
    }
    m_rows += frame.Height();
    return 1;
}

int VII_CODEC::EndScroll(BYTE_FILE& file)
{
    // Also closes the scroll: with m_row empty, AppendRows refuses until BeginScroll is called
    // again. The width and row count needed below are kept apart from the buffers.
    FreeWriteBuffers();
    put16(m_header + 8, uint16_t(m_write_width));
    put16(m_header + 10, uint16_t(m_rows));
    file.Seek(0);
    WriteHeader(file);
    // Leaves the position behind the coded rows instead of just after the header.
    file.Seek(file.Length());
    m_rows = 0;
    m_front = start_front;
    m_last_position = 0;
    m_pending_run = 0;
    std::memset(m_header, 0, sizeof m_header);
    return 1;
}

int VII_CODEC::WriteCrawl(BYTE_FILE& file, const FBUF& frame, const std::vector<uint16_t>& segments,
                          uint16_t value_22, const int32_t layout[2], uint16_t value_24)
{
    // The count goes into the 16-bit field where the other forms keep 0xFFFF, so it must stay
    // below that value.
    if (segments.size() > 0xFFFE) {
        Fail(QStringLiteral("Too many crawl segments for a VII file."));
        return 0;
    }
    file.Seek(0);
    if (!BeginWrite(file, 0, 0, frame.Width(), frame.Height(), type_crawl))
        return 0;
    for (int r = 0; r < frame.Height() && frame.HasPixels(); ++r)
        EncodeRow(file, frame.Row(r), frame.Width());
    // Known only once the rows are coded, as their length depends on the pixels; hence the header
    // is written a second time with this offset.
    const int64_t table_offset = file.Position();
    std::vector<uint8_t> table(segments.size() * 2);
    for (size_t i = 0; i < segments.size(); ++i)
        put16(table.data() + 2 * i, segments[i]);
    file.Write(table.data(), int64_t(table.size()));
    put16(m_header + 12, uint16_t(segments.size()));
    put32(m_header + 14, uint32_t(table_offset));
    // Only the low byte of each layout value is stored.
    m_header[20] = uint8_t(layout[0]);
    m_header[21] = uint8_t(layout[1]);
    put16(m_header + 22, value_22);
    put16(m_header + 24, value_24);
    file.Seek(0);
    WriteHeader(file);
    file.Seek(file.Length());
    FreeWriteBuffers();
    return 1;
}
