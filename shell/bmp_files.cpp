/*
 * Turns BMP files into frame buffers and back. Reading parses the file into a Dib and then copies
 * its pixels over; writing builds the complete file as one byte array, with headers, colour table
 * and rows, before any of it is handed to a file. Depths up to 8 bits use fixed palettes: the
 * table written to the file and the index chosen for a pixel come from the same arrays, so neither
 * can change alone. The only state kept is that palette data, which stays constant once built.
 */
#include "shell/bmp_files.h"

#include "platform/byte_file.h"
#include "pixels/dib.h"
#include "pixels/fbuf.h"
#include "platform/regular_file.h"

#include <array>
#include <cstring>
#include <vector>

namespace
{
void put_u16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8);
}
void put_u32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
}

constexpr RGB_QUAD mono[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
// The 16 colours of VGA (blue, green, red).
constexpr RGB_QUAD vga[16] = {
    {0, 0, 0, 0},       {0, 0, 128, 0},     {0, 128, 0, 0},   {0, 128, 128, 0},
    {128, 0, 0, 0},     {128, 0, 128, 0},   {128, 128, 0, 0}, {192, 192, 192, 0},
    {128, 128, 128, 0}, {0, 0, 255, 0},     {0, 255, 0, 0},   {0, 255, 255, 0},
    {255, 0, 0, 0},     {255, 0, 255, 0},   {255, 255, 0, 0}, {255, 255, 255, 0},
};

const std::array<RGB_QUAD, 256>& cube_palette()
{
    // Built on the first call and shared afterwards. Entries 0 to 215 are the cube with blue
    // running fastest, and 216 to 255 are the greys; bmp_palette_index computes its indexes from
    // this layout.
    static const std::array<RGB_QUAD, 256> table = [] {
        std::array<RGB_QUAD, 256> t{};
        int i = 0;
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b)
                    t[i++] = RGB_QUAD{uint8_t(b * 51), uint8_t(g * 51), uint8_t(r * 51), 0};
        for (int k = 0; k < 40; ++k) {
            // Spreads the 40 greys over 0 to 255 with rounding: k = 1 gives 274 / 39 = 7 and k =
            // 39 gives 9964 / 39 = 255.
            const uint8_t v = uint8_t((k * 255 + 19) / 39);
            t[i++] = RGB_QUAD{v, v, v, 0};
        }
        return t;
    }();
    return table;
}

int distance(const RGB_QUAD& q, int r, int g, int b)
{
    const int dr = q.red - r, dg = q.green - g, db = q.blue - b;
    return dr * dr + dg * dg + db * db;
}

int64_t row_bytes(int width, int bits)
{
    // BMP rows are padded to whole 32-bit words: 3 pixels at 24 bits are 72 bits, which take 3
    // words or 12 bytes.
    return ((int64_t(width) * bits + 31) / 32) * 4;
}
} // namespace

int dib_color_table_size(int bits, uint32_t compression, uint32_t colours_used)
{
    // The cap of 2^20 entries keeps the product at 4 MiB, inside an int, however large the count
    // is.
    if (colours_used != 0)
        return int(std::min<uint32_t>(colours_used, 1u << 20) * 4);
    switch (bits) {
    case 1: return 8;
    case 4: return 64;
    case 8: return 1024;
    case 16:
    case 32: return compression == BI_BITFIELDS ? 12 : 0;
    default: return 0;
    }
}

int bmp_palette(int bits, const RGB_QUAD** entries)
{
    switch (bits) {
    case 1: *entries = mono; return 2;
    case 4: *entries = vga; return 16;
    case 8: *entries = cube_palette().data(); return 256;
    default: *entries = nullptr; return 0;
    }
}

int bmp_palette_index(int bits, int r, int g, int b)
{
    // The weights add up to 1000, so a grey of 128 reaches the limit exactly and becomes white,
    // while 127 stays black.
    if (bits == 1)
        return (r * 299 + g * 587 + b * 114) >= 128 * 1000 ? 1 : 0;
    if (bits == 4) {
        int best = 0, best_distance = 1 << 30;
        for (int i = 0; i < 16; ++i)
            if (const int d = distance(vga[i], r, g, b); d < best_distance)
                best = i, best_distance = d;
        return best;
    }
    // The cube's nearest corner against the nearest grey; the cube wins ties.
    const int ri = (r + 25) / 51, gi = (g + 25) / 51, bi = (b + 25) / 51;
    // For red 200, green 100, blue 30 the steps are 4, 2 and 1, so the index is 4 * 36 + 2 * 6 + 1
    // = 157. Its distance is 461 against 14603 for grey entry 233, and the cube entry is returned.
    const int cube = ri * 36 + gi * 6 + bi;
    const int grey = 216 + std::clamp(((r + g + b) / 3 * 39 + 127) / 255, 0, 39);
    const auto& table = cube_palette();
    return distance(table[size_t(grey)], r, g, b) < distance(table[size_t(cube)], r, g, b) ? grey : cube;
}

// ---- reading ----

std::unique_ptr<Dib> read_bmp_file(BYTE_FILE& file, QString* error)
{
    // Rewinding lets a caller read the header first and then the picture from the same open file.
    file.Seek(0);
    auto dib = std::make_unique<Dib>();
    if (!dib->Load(file)) {
        if (error)
            *error = dib->ErrorText();
        return nullptr;
    }
    return dib;
}

bool read_bmp_header(BYTE_FILE& file, BITMAP_INFO_HEADER& header, QString* error)
{
    file.Seek(0);
    QString why;
    if (Dib::ReadBmpHeader(file, header, why))
        return true;
    if (error)
        *error = why;
    return false;
}

bool dib_to_fbuf(const Dib& dib, FBUF& fbuf)
{
    return fbuf.LoadFromDib(&dib) != 0;
}

bool read_bmp_into_fbuf(BYTE_FILE& file, FBUF& fbuf, QString* error)
{
    std::unique_ptr<Dib> dib = read_bmp_file(file, error);
    if (!dib)
        return false;
    if (!dib_to_fbuf(*dib, fbuf)) {
        if (error)
            *error = QStringLiteral("The bitmap does not fit the picture of %1 x %2").arg(fbuf.Width()).arg(fbuf.Height());
        return false;
    }
    return true;
}

// ---- writing ----

QByteArray fbuf_to_bmp_bytes(const FBUF& fbuf, int bits)
{
    if (!fbuf.HasPixels() || fbuf.Width() <= 0 || fbuf.Height() <= 0)
        return {};
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return {};
    const int width = fbuf.Width(), height = fbuf.Height();
    // With BI_RGB a reader takes 16-bit pixels as 5-5-5, so the 5-6-5 layout has to be announced
    // with BI_BITFIELDS and its three masks.
    const uint32_t compression = bits == 16 ? BI_BITFIELDS : BI_RGB;
    const int table = dib_color_table_size(bits, compression, 0);
    const int64_t stride = row_bytes(width, bits);
    const int64_t image = stride * height;
    const int64_t offset = 14 + 40 + table;
    // The zero fill matters: header fields not set below and the row padding stay 0, and the
    // palette depths OR their indexes into the bytes.
    QByteArray out(qsizetype(offset + image), '\0');
    auto* p = reinterpret_cast<uint8_t*>(out.data());
    p[0] = 'B', p[1] = 'M';
    put_u32(p + 2, uint32_t(offset + image));
    put_u32(p + 10, uint32_t(offset));
    uint8_t* h = p + 14;
    put_u32(h, 40);
    put_u32(h + 4, uint32_t(width));
    // A positive height means that the rows are stored from the bottom up, which the row loop
    // follows.
    put_u32(h + 8, uint32_t(height));
    put_u16(h + 12, 1);
    put_u16(h + 14, uint32_t(bits));
    put_u32(h + 16, compression);
    put_u32(h + 20, uint32_t(image));
    uint8_t* t = h + 40;
    if (bits == 16) {
        put_u32(t, 0xF800), put_u32(t + 4, 0x07E0), put_u32(t + 8, 0x001F);
    } else if (bits <= 8) {
        const RGB_QUAD* entries = nullptr;
        const int n = bmp_palette(bits, &entries);
        // Copied as it lies in memory, so RGB_QUAD must keep the file's order of blue, green, red
        // and a spare byte.
        std::memcpy(t, entries, size_t(n) * 4);
    }
    uint8_t* pixels = p + offset;
    for (int y = 0; y < height; ++y) {
        // Bottom row first.
        const uint32_t* s = fbuf.Row(height - 1 - y);
        uint8_t* d = pixels + stride * y;
        switch (bits) {
        case 32: std::memcpy(d, s, size_t(width) * 4); break;
        case 24:
            for (int x = 0; x < width; ++x, d += 3) {
                const uint32_t w = s[x];
                d[0] = uint8_t(w), d[1] = uint8_t(w >> 8), d[2] = uint8_t(w >> 16);
            }
            break;
        case 16:
            for (int x = 0; x < width; ++x) {
                const uint32_t w = s[x];
                // Keeps the top 5, 6 and 5 bits of red, green and blue: 0xFF8040 becomes 0xF800 |
                // 0x0400 | 0x0008 = 0xFC08.
                const uint32_t v = ((w >> 8) & 0xF800) | ((w >> 5) & 0x07E0) | ((w >> 3) & 0x001F);
                put_u16(d + 2 * x, v);
            }
            break;
        default:
            for (int x = 0; x < width; ++x) {
                const uint32_t w = s[x];
                const int index = bmp_palette_index(bits, int((w >> 16) & 0xFF), int((w >> 8) & 0xFF), int(w & 0xFF));
                const int bit = x * bits;
                // The leftmost pixel takes the highest bits of a byte. At 4 bits, x = 3 starts at
                // bit 12: byte 1, shift 0, the low half.
                d[bit / 8] |= uint8_t(index << (8 - bits - bit % 8));
            }
            break;
        }
    }
    return out;
}

bool write_fbuf_as_bmp(BYTE_FILE& file, const FBUF& fbuf, int bits)
{
    const QByteArray bytes = fbuf_to_bmp_bytes(fbuf, bits);
    if (bytes.isEmpty())
        return false;
    // Writes at the file's current position; unlike the readers, it does not rewind.
    file.Write(bytes.constData(), bytes.size());
    return true;
}

bool write_fbuf_as_bmp(const QString& path, const FBUF& fbuf, int bits, QString* error)
{
    const QByteArray bytes = fbuf_to_bmp_bytes(fbuf, bits);
    if (bytes.isEmpty()) {
        if (error)
            *error = QStringLiteral("A picture cannot be written at %1 bits per pixel").arg(bits);
        return false;
    }
    QString why;
    if (!save_whole_file(path, bytes, &why)) {
        if (error)
            *error = QStringLiteral("Cannot write %1: %2").arg(path, why);
        return false;
    }
    return true;
}
