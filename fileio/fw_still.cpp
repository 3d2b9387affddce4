// FW still reading and writing.

#include "fileio/fw_still.h"

#include "fileio/byte_order.h"
#include "platform/byte_file.h"
#include "pixels/fbuf.h"
#include "pixels/kcolor.h"

#include <QByteArray>
#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
constexpr int header_size = 144;
constexpr uint32_t stil_magic = 0x7374696C;   // "stil"
// Files beyond this are no still (a 720 x 576 still is at most about 2 MB).
constexpr int64_t max_file_size = int64_t(64) << 20;

QString not_a_still_text()
{
    return QStringLiteral("File is not a FW still 'stil' file");
}

// The header's numbers in the order the file's length field chose.
struct HEADER_VIEW {
    const uint8_t* bytes;
    bool big;
    uint16_t U16(int at) const { return big ? be16(bytes + at) : uint16_t(bytes[at] | bytes[at + 1] << 8); }
    uint32_t U32(int at) const { return big ? be32(bytes + at) : le32(bytes + at); }
};

HEADER_VIEW view_of(const uint8_t* header, int64_t file_length)
{
    return {header, int64_t(le32(header + 4)) != file_length};
}

// ---- reading -------------------------------------------------------------------------

class STIL_DECODER {
public:
    STIL_DECODER(const std::vector<uint8_t>& data, FBUF& frame, int width) : m_data(data), m_frame(frame), m_width(width)
    {
    }

    void ColourRow(int64_t at, int y)
    {
        uint32_t* row = m_frame.Row(y);
        const int64_t end = int64_t(m_data.size());
        int x = 0;
        while (x < m_width) {
            if (at + 2 > end)
                return;
            const int count = int16_t(be16(&m_data[size_t(at)]));
            at += 2;
            if (count == 0)
                continue;   // padding
            if (count < 0) {
                for (int g = 0; g < -count && x < m_width; ++g) {
                    if (at + 4 > end)
                        return;
                    x = Group(&m_data[size_t(at)], row, x, 1);
                    at += 4;
                }
            } else {
                if (at + 4 > end)
                    return;
                x = Group(&m_data[size_t(at)], row, x, count);
                at += 4;
            }
        }
    }

    void KeyRow(int64_t at, int y)
    {
        uint32_t* row = m_frame.Row(y);
        const int64_t end = int64_t(m_data.size());
        int x = 0;
        while (x < m_width) {
            if (at + 2 > end)
                return;
            const int count = int16_t(be16(&m_data[size_t(at)]));
            at += 2;
            if (count == 0)
                continue;
            const int pairs = count < 0 ? -count : 1;
            const int repeat = count < 0 ? 1 : count;
            for (int p = 0; p < pairs && x < m_width; ++p) {
                if (at + 2 > end)
                    return;
                const uint8_t key[2] = {m_data[size_t(at)], m_data[size_t(at) + 1]};
                at += 2;
                for (int n = 0; n < 2 * repeat && x < m_width; ++n, ++x)
                    row[x] = (row[x] & 0x00FFFFFFu) | uint32_t(key[n & 1]) << 24;
            }
        }
    }

private:
    // A group Y0, Cb, Y1, Cr gives its two pixels, `repeat` times, cut at the row's end.
    int Group(const uint8_t* g, uint32_t* row, int x, int repeat) const
    {
        const uint32_t first = yuv_to_rgb(YUVA(255, g[0], int8_t(g[1]), int8_t(g[3]))).Word();
        const uint32_t second = yuv_to_rgb(YUVA(255, g[2], int8_t(g[1]), int8_t(g[3]))).Word();
        for (int n = 0; n < repeat && x < m_width; ++n) {
            row[x++] = first;
            if (x < m_width)
                row[x++] = second;
        }
        return x;
    }

    const std::vector<uint8_t>& m_data;
    FBUF& m_frame;
    int m_width;
};

// A row table of rows + 1 big-endian positions counted from the base: true when it lies
// after the header's first 76 bytes and within the file, and so does each row's entry.
bool table_positions(const std::vector<uint8_t>& data, uint32_t stored, uint32_t base, int rows,
                     std::vector<int64_t>& out)
{
    const int64_t length = int64_t(data.size());
    const int64_t table = int64_t(stored) - int64_t(base);
    if (table < 76 || table >= length || int64_t(rows) * 4 > length - table)
        return false;
    out.resize(size_t(rows));
    for (int r = 0; r < rows; ++r) {
        const int64_t position = int64_t(be32(&data[size_t(table + 4 * r)])) - int64_t(base);
        if (position < 0 || position >= length)
            return false;
        out[size_t(r)] = position;
    }
    return true;
}

// ---- writing -------------------------------------------------------------------------

struct GROUP {
    uint8_t bytes[4];
    bool operator==(const GROUP& other) const { return std::memcmp(bytes, other.bytes, 4) == 0; }
};
struct PAIR {
    uint8_t bytes[2];
    bool operator==(const PAIR& other) const { return bytes[0] == other.bytes[0] && bytes[1] == other.bytes[1]; }
};

class STIL_WRITER {
public:
    QByteArray out;

    void Word(int value)
    {
        out.append(char(uint16_t(value) >> 8)).append(char(value & 0xFF));
    }
    void SetWord(qsizetype at, int value)
    {
        out[at] = char(uint16_t(value) >> 8);
        out[at + 1] = char(value & 0xFF);
    }
    void Put(const GROUP& g) { out.append(reinterpret_cast<const char*>(g.bytes), 4); }
    void Put(const PAIR& p) { out.append(reinterpret_cast<const char*>(p.bytes), 2); }

    // Codes one row of units (colour groups or key pairs) as packets: a repeat packet for a
    // run of at least `repeat_from` equal units and for the row's last unit after a repeat,
    // literals between them. Colour repeats from 2 and starts a literal's units on a
    // multiple of 4; key repeats from 3, so two equal pairs stay inside a literal, and is not
    // aligned.
    template <class UNIT>
    void Row(const std::vector<UNIT>& units, int repeat_from, bool aligned_literals)
    {
        const size_t m = units.size();
        // The equal units after the current one that end a literal and begin a repeat.
        const size_t run_ahead = size_t(repeat_from - 1);
        UNIT cur = units[0];
        size_t next = 1;
        int count = 1;
        for (;;) {
            while (next < m && units[next] == cur) {
                ++count;
                ++next;
            }
            if (count >= repeat_from || next >= m) {
                Word(count);
                Put(cur);
                if (next >= m)
                    return;
                cur = units[next++];
                count = 1;
                continue;
            }
            if (aligned_literals && out.size() % 4 == 0)
                Word(0);
            const qsizetype count_at = out.size();
            Word(0);
            // A run too short to repeat opens the literal.
            int written = 0;
            for (; written < count - 1; ++written)
                Put(cur);
            for (;;) {
                if (m - next < run_ahead) {
                    // Too few units are left for a repeat: they close the literal.
                    Put(cur);
                    ++written;
                    for (; next < m; ++next, ++written)
                        Put(units[next]);
                    SetWord(count_at, -written);
                    return;
                }
                if (std::all_of(units.begin() + std::ptrdiff_t(next), units.begin() + std::ptrdiff_t(next + run_ahead),
                                [&cur](const UNIT& unit) { return unit == cur; })) {
                    SetWord(count_at, -written);
                    ++next;
                    count = 2;
                    break;
                }
                Put(cur);
                ++written;
                cur = units[next++];
            }
        }
    }

    // Codes the rows into their table's entries, one call of code_row(r) a row: a row coded
    // like the one before it is stored once, both entries naming it. The last entry is the
    // end of the rows.
    template <class CODE_ROW>
    void Rows(int rows, std::vector<uint32_t>& table, CODE_ROW code_row)
    {
        qsizetype previous_start = -1, previous_end = -1;
        for (int r = 0; r < rows; ++r) {
            const qsizetype start = out.size();
            code_row(r);
            const qsizetype length = out.size() - start;
            if (r > 0 && length == previous_end - previous_start &&
                std::memcmp(out.constData() + start, out.constData() + previous_start, size_t(length)) == 0) {
                out.truncate(start);
                table[size_t(r)] = table[size_t(r) - 1];
                continue;
            }
            table[size_t(r)] = uint32_t(start);
            previous_start = start;
            previous_end = out.size();
        }
        table[size_t(rows)] = uint32_t(out.size());
    }
};

void put32_be(QByteArray& out, qsizetype at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = char(value >> (24 - 8 * i));
}

void put16_be(QByteArray& out, qsizetype at, uint16_t value)
{
    out[at] = char(value >> 8);
    out[at + 1] = char(value);
}
} // namespace

int read_fw_still_header(BYTE_FILE& file, FW_STILL_INFO& info, QString& error)
{
    uint8_t header[header_size];
    file.Seek(0);
    if (file.Read(header, header_size) != header_size) {
        error = not_a_still_text();
        return 0;
    }
    const HEADER_VIEW h = view_of(header, file.Length());
    if (h.U32(0) != stil_magic) {
        error = not_a_still_text();
        return 0;
    }
    info.height = h.U16(84);
    info.width = h.U16(86);
    info.raster_width = h.U16(82);
    info.raster_height = h.U16(80);
    info.has_alpha = h.U32(100) != 0;
    return 1;
}

int decode_stil_rows(BYTE_FILE& file, FBUF& frame)
{
    const int64_t length = file.Length();
    if (length < header_size || length > max_file_size || !frame.HasPixels())
        return 0;
    std::vector<uint8_t> data(static_cast<size_t>(length));
    file.Seek(0);
    if (file.Read(data.data(), length) != length)
        return 0;
    const HEADER_VIEW h = view_of(data.data(), length);
    const int rows = h.U16(84), width = h.U16(86);
    if (rows > frame.Height() || width > frame.Width())
        return 0;
    const uint32_t base = h.U32(76);
    std::vector<int64_t> colour, key;
    if (!table_positions(data, h.U32(96), base, rows, colour))
        return 0;
    // The key table is held to the file like the colour table: a still whose key lies
    // outside it is damaged, not keyless.
    const uint32_t key_table = h.U32(100);
    if (key_table != 0 && !table_positions(data, key_table, base, rows, key))
        return 0;
    STIL_DECODER decoder(data, frame, width);
    for (int r = 0; r < rows; ++r) {
        decoder.ColourRow(colour[size_t(r)], r);
        if (key_table != 0)
            decoder.KeyRow(key[size_t(r)], r);
    }
    return 1;
}

int write_fw_still(BYTE_FILE& file, const FBUF& frame, QString& error)
{
    const int width = frame.Width(), rows = frame.Height();
    if (width != 720 || (rows != 576 && rows != 486)) {
        error = QStringLiteral("Must be running in PAL or RP125 to export FW still");
        return 0;
    }
    const int m = width / 2;
    STIL_WRITER w;
    w.out = QByteArray(header_size, '\0');
    std::vector<uint32_t> key_table(size_t(rows) + 1), colour_table(size_t(rows) + 1);

    // Key rows: the table right behind the header, the data behind the table.
    const qsizetype key_table_at = header_size;
    w.out.append(QByteArray(4 * (rows + 1), '\0'));
    std::vector<PAIR> pairs(static_cast<size_t>(m));
    w.Rows(rows, key_table, [&](int r) {
        const uint32_t* row = frame.Row(r);
        for (int i = 0; i < m; ++i)
            pairs[size_t(i)] = {{uint8_t(row[2 * i] >> 24), uint8_t(row[2 * i + 1] >> 24)}};
        w.Row(pairs, 3, false);
    });

    // Colour rows: the table at the end of the key data, the rows from the next multiple
    // of 4 behind it, each row starting and ending on a multiple of 4.
    const qsizetype colour_table_at = w.out.size();
    w.out.append(QByteArray(4 * (rows + 1), '\0'));
    while (w.out.size() % 4)
        w.out.append('\0');
    std::vector<GROUP> groups(static_cast<size_t>(m));
    w.Rows(rows, colour_table, [&](int r) {
        const uint32_t* row = frame.Row(r);
        for (int i = 0; i < m; ++i) {
            const YUVA a = rgb_to_yuv(row[2 * i]);
            const YUVA b = rgb_to_yuv(row[2 * i + 1]);
            groups[size_t(i)] = {{a.y, uint8_t(a.u), b.y, uint8_t(b.v)}};
        }
        w.Row(groups, 2, true);
        if (w.out.size() % 4 == 2)
            w.Word(0);
    });

    QByteArray& out = w.out;
    out[0] = 's';
    out[1] = 't';
    out[2] = 'i';
    out[3] = 'l';
    put32_be(out, 4, uint32_t(out.size()));
    put16_be(out, 74, rows == 576 ? 0xA800 : 0xAC00);
    put16_be(out, 80, uint16_t(rows));
    put16_be(out, 82, uint16_t(width));
    put16_be(out, 84, uint16_t(rows));
    put16_be(out, 86, uint16_t(width));
    put32_be(out, 96, uint32_t(colour_table_at));
    put32_be(out, 100, uint32_t(key_table_at));
    for (int r = 0; r <= rows; ++r) {
        put32_be(out, key_table_at + 4 * r, key_table[size_t(r)]);
        put32_be(out, colour_table_at + 4 * r, colour_table[size_t(r)]);
    }
    file.Write(out.constData(), out.size());
    return 1;
}
