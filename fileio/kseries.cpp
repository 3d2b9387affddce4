// K-Series reading.

#include "fileio/kseries.h"

#include "fileio/byte_order.h"
#include "platform/byte_file.h"
#include "pixels/fbuf.h"
#include "pixels/kcolor.h"

#include <algorithm>
#include <vector>

namespace
{
constexpr int header_size = 124;
constexpr uint32_t bgnd_magic = 0x62676E64;   // "bgnd"
constexpr int palette_entries = 1024;          // what a 10-bit index can name
// Files beyond this are no picture of these machines.
constexpr int64_t max_file_size = int64_t(64) << 20;

// The accepted machine types: dots and lines of the picture, and whether the palette
// holds Y, U, V values. The other types of the table (1, 2, 3, 5, 6, 20, 30, 31) are
// refused.
struct KSERIES_MACHINE {
    int type;
    int dots;
    int lines;
    bool yuv_palette;
};
constexpr KSERIES_MACHINE machines[] = {
    {0, 1340, 486, false},  {4, 1340, 576, false},  {7, 1520, 486, false},  {8, 760, 486, true},
    {9, 1520, 576, false},  {10, 720, 576, true},   {11, 720, 486, true},   {12, 1340, 486, false},
    {13, 1340, 576, false}, {14, 670, 486, false},  {15, 670, 576, false},  {16, 1520, 486, false},
    {17, 760, 486, false},  {18, 720, 486, false},  {19, 720, 576, false},  {21, 1520, 486, false},
    {22, 1440, 576, false}, {23, 720, 576, true},   {24, 720, 486, true},   {25, 1440, 486, false},
    {26, 1440, 576, false}, {27, 1340, 486, false}, {28, 1520, 486, false}, {29, 1340, 576, false},
};

const KSERIES_MACHINE* machine_of(int type)
{
    for (const KSERIES_MACHINE& m : machines)
        if (m.type == type)
            return &m;
    return nullptr;
}

// The fields that follow the byte-order rule: the magic, the length and the word at 74
// are swapped with it (read big-endian) when the length read little-endian is not the
// file's; every other field is big-endian always.
struct KSERIES_HEADER {
    uint32_t magic = 0;
    uint16_t flags = 0;   // bits 10-14 machine type
    int MachineType() const { return (flags >> 10) & 31; }

    void Read(const uint8_t* h, int64_t file_length)
    {
        const bool swap = int64_t(le32(h + 4)) != file_length;
        magic = swap ? be32(h) : le32(h);
        flags = swap ? be16(h + 74) : uint16_t(h[74] | h[75] << 8);
    }
};

QString unrecognized_text(int type)
{
    return QStringLiteral("Unrecognized machine type %1").arg(type);
}
} // namespace

int kseries_read_header(BYTE_FILE& file, KSERIES_INFO& info, QString& error)
{
    uint8_t h[header_size];
    file.Seek(0);
    if (file.Read(h, header_size) != header_size) {
        error = QStringLiteral("File is too short for a K-Series picture");
        return 0;
    }
    KSERIES_HEADER header;
    header.Read(h, file.Length());
    const KSERIES_MACHINE* machine = machine_of(header.MachineType());
    if (!machine) {
        error = unrecognized_text(header.MachineType());
        return 0;
    }
    info.machine_type = machine->type;
    info.width = machine->dots;
    info.height = machine->lines;
    return 1;
}

int kseries_read_image(BYTE_FILE& file, FBUF& frame)
{
    const int64_t length = file.Length();
    if (length < header_size || length > max_file_size || !frame.HasPixels())
        return 0;
    std::vector<uint8_t> data(static_cast<size_t>(length));
    file.Seek(0);
    if (file.Read(data.data(), length) != length)
        return 0;
    const uint8_t* h = data.data();
    KSERIES_HEADER header;
    header.Read(h, length);
    const KSERIES_MACHINE* machine = machine_of(header.MachineType());
    if (!machine || header.magic != bgnd_magic || frame.Width() < machine->dots || frame.Height() < machine->lines)
        return 0;

    // Addresses become file positions: the stored value minus the base address.
    const int64_t base = be32(h + 76);
    const auto position = [&](int at) { return int64_t(be32(h + at)) - base; };
    const auto inside = [&](int64_t p) { return p >= 0 && p < length; };
    const int row_count = be16(h + 82);
    const int64_t palette_at = position(84), table_at = position(88);
    if (!inside(palette_at) || !inside(position(92)) || !inside(table_at) || position(96) < 0 ||
        position(96) > length || table_at < 76 || int64_t(row_count) * 4 > length - table_at)
        return 0;
    if ((header.flags & 8) && be32(h + 104) != 0 && !inside(position(104)))
        return 0;
    std::vector<int64_t> rows(static_cast<size_t>(row_count));
    for (int i = 0; i < row_count; ++i) {
        rows[size_t(i)] = int64_t(be32(&data[size_t(table_at + 4 * i)])) - base;
        if (!inside(rows[size_t(i)]))
            return 0;
    }

    // The palette: entries (c0, c1, c2, c3) are the pixels (c2, c1, c0, c3) in blue,
    // green, red, alpha order, as many as the file holds of the count; the rest are clear.
    int count = be16(h + 80);
    if (count >= 256 && !(header.flags & 2))
        count >>= 8;
    count = int(std::min<int64_t>({count, palette_entries, (length - palette_at) / 4}));
    std::vector<uint32_t> palette(palette_entries, 0);
    for (int i = 0; i < count; ++i) {
        const uint8_t* c = &data[size_t(palette_at + 4 * i)];
        const uint32_t word = uint32_t(c[3]) << 24 | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
        palette[size_t(i)] = machine->yuv_palette ? yuv_to_rgb(YUVA::FromWord(word)).Word() : word;
    }

    const bool wide = (header.flags & 32) != 0;
    const uint16_t index_mask = wide ? 0xFFC0 : 0xFF00;
    const int shift = wide ? 6 : 8;
    const uint16_t run_mask = wide ? 0x1F : 0x7F;
    const int width = machine->dots;
    // Row table entry i is picture line i on every machine; lines past the table stay
    // clear.
    const int lines = std::min(row_count, machine->lines);
    for (int line = 0; line < lines; ++line) {
        uint32_t* out = frame.Row(line);
        if (line > 0 && rows[size_t(line)] == rows[size_t(line) - 1]) {
            std::copy(frame.Row(line - 1), frame.Row(line - 1) + width, out);
            continue;
        }
        int64_t at = rows[size_t(line)];
        int x = 0;
        while (x < width && at + 2 <= length) {
            const uint16_t word = be16(&data[size_t(at)]);
            at += 2;
            const uint32_t colour = palette[size_t((word & index_mask) >> shift)];
            const int run = word & run_mask;
            const int end = run == 0 ? width : std::min(width, x + run);
            std::fill(out + x, out + end, colour);
            x = end;
        }
    }
    return 1;
}
