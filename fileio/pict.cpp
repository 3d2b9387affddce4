// PICT reading and writing.

#include "fileio/pict.h"

#include "platform/byte_file.h"
#include "pixels/fbuf.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
constexpr int preamble_size = 512;
// The reader takes the 38 bytes from 512 as the header; its last two reserved bytes are
// read as opcodes (NOP).
constexpr int header_size = 38;
constexpr int record_size = 68;
// Files beyond this are no picture the import takes (3000 x 3000 at 32 bits is 36 MB).
constexpr int64_t max_file_size = int64_t(512) << 20;

enum PICT_OPCODE : uint16_t {
    op_nop = 0x0000,
    op_clip = 0x0001,
    op_def_hilite = 0x001E,
    op_direct_bits_rect = 0x009A,
    op_long_comment = 0x00A1,
    op_end = 0x00FF,
};

struct PICT_RECT {
    int top = 0, left = 0, bottom = 0, right = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

class PICT_SCANNER {
public:
    // The whole file; false when it is too short for the header or too long to read.
    bool Load(BYTE_FILE& file)
    {
        const int64_t length = file.Length();
        if (length < preamble_size + header_size || length > max_file_size)
            return false;
        m_data.resize(size_t(length));
        file.Seek(0);
        if (file.Read(m_data.data(), length) != length)
            return false;
        // The header opcode 0x0C00 stored as 0C 00 marks big-endian numbers.
        m_big = m_data[526] == 0x0C && m_data[527] == 0x00;
        m_frame = Rect(514);
        m_position = preamble_size + header_size;
        return true;
    }

    const PICT_RECT& Frame() const { return m_frame; }

    // Moves to the next DirectBitsRect and returns true with the position at its record;
    // false at the end of the picture or at an opcode not understood.
    bool NextDirectBits()
    {
        while (Has(2)) {
            const uint16_t op = U16(m_position);
            m_position += 2;
            switch (op) {
            case op_nop:
            case op_def_hilite:
                break;
            case op_clip: {
                // A region: its first word counts its own bytes.
                if (!Has(2))
                    return false;
                const int size = U16(m_position);
                if (size < 2 || !Has(size))
                    return false;
                m_position = Even(m_position + size);
                break;
            }
            case op_long_comment: {
                if (!Has(4))
                    return false;
                const int length = U16(m_position + 2);
                if (!Has(4 + int64_t(length)))
                    return false;
                m_position = Even(m_position + 4 + length);
                break;
            }
            case op_direct_bits_rect:
                return Has(record_size);
            default:
                return false;
            }
        }
        return false;
    }

    // The pixel map at the position: pixel size and component count.
    int PixelSize() const { return U16(m_position + 32); }
    int Components() const { return U16(m_position + 34); }
    // A pixel map the reader takes: 16 or 32 bits, 3 or 4 components, rows that cover the
    // bounds.
    bool Usable() const
    {
        const int row_bytes = U16(m_position + 4) & 0x3FFF;
        const PICT_RECT bounds = Rect(m_position + 6);
        const int pixel_size = PixelSize(), components = Components();
        return (pixel_size == 16 || pixel_size == 32) && (components == 3 || components == 4) &&
               bounds.Width() > 0 && bounds.Height() > 0 && row_bytes >= bounds.Width() * (pixel_size / 8);
    }

    // Decodes the DirectBitsRect at the position into the frame buffer and moves past its
    // rows. False for a pixel map the reader does not take (the scan then ends).
    bool Decode(FBUF& frame);

private:
    bool Has(int64_t count) const { return count >= 0 && count <= int64_t(m_data.size()) - m_position; }
    static int64_t Even(int64_t position) { return (position + 1) & ~int64_t(1); }
    uint16_t U16(int64_t at) const
    {
        const uint8_t* b = &m_data[size_t(at)];
        return m_big ? uint16_t(b[0] << 8 | b[1]) : uint16_t(b[0] | b[1] << 8);
    }
    PICT_RECT Rect(int64_t at) const
    {
        PICT_RECT r;
        r.top = int16_t(U16(at));
        r.left = int16_t(U16(at + 2));
        r.bottom = int16_t(U16(at + 4));
        r.right = int16_t(U16(at + 6));
        return r;
    }
    // PackBits over units of `unit` bytes from [at, end) into out (size bytes, a whole
    // number of units); packets are cut at the end of the row. Returns the bytes made.
    int64_t Unpack(int64_t at, int64_t end, int unit, uint8_t* out, int64_t size) const;

    std::vector<uint8_t> m_data;
    bool m_big = false;
    PICT_RECT m_frame;
    int64_t m_position = 0;
};

int64_t PICT_SCANNER::Unpack(int64_t at, int64_t end, int unit, uint8_t* out, int64_t size) const
{
    int64_t made = 0;
    while (at < end && made < size) {
        const int n = int8_t(m_data[size_t(at++)]);
        if (n >= 0) {
            const int64_t bytes = int64_t(n + 1) * unit;
            const int64_t take = std::min({bytes, end - at, size - made});
            std::memcpy(out + made, &m_data[size_t(at)], size_t(take));
            made += take;
            at += bytes;
        } else if (n != -128) {
            if (end - at < unit)
                break;
            const int64_t repeat = std::min<int64_t>(1 - n, (size - made) / unit);
            for (int64_t i = 0; i < repeat; ++i, made += unit)
                std::memcpy(out + made, &m_data[size_t(at)], size_t(unit));
            at += unit;
            if (repeat < 1 - n)
                break;
        }
    }
    return made;
}

bool PICT_SCANNER::Decode(FBUF& frame)
{
    const int64_t record = m_position;
    const int row_bytes = U16(record + 4) & 0x3FFF;
    const PICT_RECT bounds = Rect(record + 6);
    const int pack_type = U16(record + 16);
    const int pixel_size = U16(record + 32);
    const int components = U16(record + 34);
    const PICT_RECT destination = Rect(record + 58);
    const int width = bounds.Width(), height = bounds.Height();
    if (!Usable())
        return false;
    m_position = record + record_size;

    // 32-bit rows of the usual packing hold component planes of row bytes / 4 each (three
    // or four of them); other rows hold pixels as they stand.
    const bool raw = pack_type == 1 || pack_type == 2 || row_bytes < 8;
    const bool planes = pixel_size == 32 && !raw;
    const int plane_bytes = row_bytes / 4;
    const int64_t target = planes ? int64_t(plane_bytes) * components : row_bytes;
    // Pack type 2 reads three bytes a pixel whatever the row bytes say: a damaged header may
    // give 16-bit pixels with it, whose rows are shorter than that.
    const int64_t row_room = std::max<int64_t>(row_bytes, pack_type == 2 ? int64_t(width) * 3 : 0);
    std::vector<uint8_t> unpacked(static_cast<size_t>(row_room)), row(static_cast<size_t>(row_room));
    const int x0 = destination.left - m_frame.left;
    const int y0 = destination.top - m_frame.top;

    for (int r = 0; r < height; ++r) {
        std::fill(unpacked.begin(), unpacked.end(), uint8_t(0));
        bool complete = false;
        if (raw) {
            // Pack type 2 drops the pad byte: three bytes a pixel.
            const int64_t bytes = pack_type == 2 ? int64_t(width) * 3 : row_bytes;
            const int64_t made = std::min<int64_t>(bytes, int64_t(m_data.size()) - m_position);
            if (made <= 0)
                break;
            std::memcpy(unpacked.data(), &m_data[size_t(m_position)], size_t(made));
            m_position += bytes;
            complete = made == bytes;
        } else {
            const int count_size = row_bytes > 250 ? 2 : 1;
            if (!Has(count_size))
                break;
            const int64_t count = count_size == 2 ? U16(m_position) : m_data[size_t(m_position)];
            m_position += count_size;
            const int64_t end = std::min<int64_t>(m_position + count, int64_t(m_data.size()));
            const int64_t made = Unpack(m_position, end, pixel_size == 16 ? 2 : 1, unpacked.data(), target);
            if (made <= 0)
                break;
            m_position += count;
            complete = made == target && m_position <= int64_t(m_data.size());
        }

        const uint8_t* pixels = unpacked.data();
        if (planes) {
            // Byte k of plane j goes to j + k x components.
            for (int j = 0; j < components; ++j)
                for (int k = 0; k < plane_bytes; ++k)
                    row[size_t(j + k * components)] = unpacked[size_t(j * plane_bytes + k)];
            pixels = row.data();
        }
        const int y = y0 + r;
        uint32_t* out = y >= 0 && y < frame.Height() ? frame.Row(y) : nullptr;
        for (int i = 0; out && i < width; ++i) {
            const int x = x0 + i;
            if (x < 0 || x >= frame.Width())
                continue;
            if (pixel_size == 16) {
                const uint8_t* b = pixels + 2 * i;
                const uint32_t v = m_big ? uint32_t(b[0] << 8 | b[1]) : uint32_t(b[0] | b[1] << 8);
                out[x] = ((v >> 7) & 0xF8) << 16 | ((v >> 2) & 0xF8) << 8 | ((v << 3) & 0xF8);
            } else if (planes) {
                const uint8_t* p = pixels + int64_t(i) * components;
                if (components == 4)
                    out[x] = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
                else
                    out[x] = (out[x] & 0xFF000000u) | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            } else if (pack_type == 2) {
                const uint8_t* p = pixels + int64_t(i) * 3;
                out[x] = (out[x] & 0xFF000000u) | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            } else {
                // Unpacked 32-bit pixels: a pad (or alpha) byte, then red, green, blue.
                const uint8_t* p = pixels + int64_t(i) * 4;
                const uint32_t colour = uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
                out[x] = components == 4 ? uint32_t(p[0]) << 24 | colour : (out[x] & 0xFF000000u) | colour;
            }
        }
        if (!complete)
            break;
    }
    m_position = Even(std::min<int64_t>(m_position, int64_t(m_data.size())));
    return true;
}

void put16(QByteArray& out, int value)
{
    out.append(char(value >> 8)).append(char(value));
}

void put32(QByteArray& out, uint32_t value)
{
    put16(out, int(value >> 16));
    put16(out, int(value & 0xFFFF));
}

void put_rect(QByteArray& out, int height, int width)
{
    put16(out, 0);
    put16(out, 0);
    put16(out, height);
    put16(out, width);
}
} // namespace

bool pict_read_info(BYTE_FILE& file, PICT_INFO& info)
{
    PICT_SCANNER scanner;
    if (!scanner.Load(file) || !scanner.NextDirectBits() || !scanner.Usable())
        return false;
    info.width = scanner.Frame().Width();
    info.height = scanner.Frame().Height();
    info.has_alpha = scanner.PixelSize() == 32 && scanner.Components() == 4;
    return true;
}

bool pict_read_image(BYTE_FILE& file, FBUF& frame)
{
    PICT_SCANNER scanner;
    if (!frame.HasPixels() || !scanner.Load(file))
        return false;
    bool decoded = false;
    while (scanner.NextDirectBits()) {
        if (!scanner.Decode(frame))
            break;
        decoded = true;
    }
    return decoded;
}

QByteArray pict_pack_bits(const uint8_t* data, int size)
{
    QByteArray out;
    out.reserve(size + size / 64 + 2);
    const auto literal = [&](int from, int to) {
        while (from < to) {
            const int n = std::min(128, to - from);
            out.append(char(n - 1));
            out.append(reinterpret_cast<const char*>(data + from), n);
            from += n;
        }
    };
    int start = 0, i = 0;
    while (i + 2 < size) {
        if (data[i] == data[i + 1] && data[i] == data[i + 2]) {
            literal(start, i);
            int run = 3;
            while (run < 128 && i + run < size && data[i + run] == data[i])
                ++run;
            out.append(char(1 - run)).append(char(data[i]));
            i += run;
            start = i;
        } else {
            ++i;
        }
    }
    literal(start, size);
    return out;
}

bool pict_write_image(BYTE_FILE& file, const FBUF& frame, int bits_per_pixel)
{
    const int width = frame.Width(), height = frame.Height();
    const int components = bits_per_pixel == 32 ? 4 : 3;
    const int row_bytes = width * 4;
    if (!frame.HasPixels() || width < 1 || height < 1 || row_bytes > 0x3FFF || height > 0x7FFF)
        return false;

    file.Seek(0);
    QByteArray out(preamble_size, '\0');
    // The header: size, frame, version opcode and version, the header opcode with its
    // version -2, the resolutions and the source rectangle, then the reserved bytes.
    put16(out, 0);
    put_rect(out, height, width);
    put16(out, 0x0011);
    put16(out, 0x02FF);
    put16(out, 0x0C00);
    put16(out, 0xFFFE);
    put16(out, 0);
    put32(out, 0x00480000);
    put32(out, 0x00480000);
    put_rect(out, height, width);
    put32(out, 0);
    // A long comment (kind 498, 22 bytes) and nine NOPs: 40 zero bytes.
    put16(out, op_long_comment);
    put16(out, 498);
    put16(out, 22);
    out.append(40, '\0');
    put16(out, op_clip);
    put16(out, 10);
    put_rect(out, height, width);
    put16(out, op_direct_bits_rect);
    put32(out, 0x000000FF);
    put16(out, row_bytes | 0x8000);
    put_rect(out, height, width);
    put16(out, 0);        // version
    put16(out, 4);        // pack type: PackBits by component
    put32(out, 0);        // pack size
    put32(out, 0x00480000);
    put32(out, 0x00480000);
    put16(out, 16);       // direct colour
    put16(out, 32);
    put16(out, components);
    put16(out, 8);
    put32(out, 0);        // plane bytes
    put32(out, 0);        // colour table
    put32(out, 0);        // reserved
    put_rect(out, height, width);
    put_rect(out, height, width);
    put16(out, 64);       // transfer mode
    file.Write(out.constData(), out.size());

    std::vector<uint8_t> planes(size_t(width) * components);
    QByteArray rows;
    rows.reserve(int(std::min<int64_t>(int64_t(row_bytes + 2) * height, 64 << 20)));
    for (int y = 0; y < height; ++y) {
        const uint32_t* row = frame.Row(y);
        uint8_t* p = planes.data();
        const int shifts[4] = {24, 16, 8, 0};
        for (int j = components == 4 ? 0 : 1; j < 4; ++j)
            for (int x = 0; x < width; ++x)
                *p++ = uint8_t(row[x] >> shifts[j]);
        const QByteArray packed = pict_pack_bits(planes.data(), int(planes.size()));
        if (row_bytes > 250)
            put16(rows, int(packed.size()));
        else
            rows.append(char(packed.size()));
        rows.append(packed);
        if (rows.size() > (32 << 20)) {
            file.Write(rows.constData(), rows.size());
            rows.clear();
        }
    }
    const int64_t end = file.Position() + rows.size();
    if (end & 1)
        rows.append('\0');
    put16(rows, op_end);
    file.Write(rows.constData(), rows.size());
    return true;
}
