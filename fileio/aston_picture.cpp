#include "fileio/aston_picture.h"

#include "fileio/targa.h"
#include "platform/byte_file.h"
#include "platform/file_error.h"
#include "pixels/fbuf.h"
#include "shell/bmp_files.h"

#include <algorithm>
#include <cstring>

namespace
{
// The block table of a picture file starts here; a logo typeface's letter table at 512.
constexpr int64_t aston_block_table_at = 258;
constexpr int64_t aston_letter_table_at = 512;
// A glyph's width is at its offset + 152, its coded rows from offset + 256.
constexpr int64_t aston_glyph_width_at = 152;
constexpr int64_t aston_glyph_rows_at = 256;

uint32_t aston_be32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// The signed value of `bits` bits of the code from bit `low` up.
int aston_field(uint16_t code, int low, int bits)
{
    const int value = (code >> low) & ((1 << bits) - 1);
    return value >= (1 << (bits - 1)) ? value - (1 << bits) : value;
}

// Adds a signed change to one 8-bit channel of the word, wrapping within the channel.
uint32_t aston_add_channel(uint32_t pixel, int shift, int change)
{
    const uint32_t channel = (((pixel >> shift) & 0xFF) + uint32_t(change)) & 0xFF;
    return (pixel & ~(0xFFu << shift)) | channel << shift;
}

// Reads exactly count bytes at position; false when the file holds fewer.
bool aston_read_at(BYTE_FILE& file, int64_t position, void* buffer, int64_t count)
{
    if (position < 0 || count < 0 || position > file.Length() || count > file.Length() - position)
        return false;
    if (file.Seek(position) != position)
        return false;
    return file.Read(buffer, count) == count;
}
} // namespace

ASTON_PICTURE::ASTON_PICTURE() = default;
ASTON_PICTURE::~ASTON_PICTURE() = default;

const FBUF* ASTON_PICTURE::Picture() const
{
    return m_picture.get();
}

FBUF* ASTON_PICTURE::Picture()
{
    return m_picture.get();
}

void ASTON_PICTURE::SetRasterLimit(int width, int height)
{
    m_raster_width = std::clamp(width, 1, int(row_copy_limit));
    m_raster_height = std::clamp(height, 1, int(max_glyph_rows));
}

bool ASTON_PICTURE::Create(int width, int height)
{
    width = std::min({width, int(row_copy_limit), m_raster_width});
    height = std::min(height, m_raster_height);
    if (width <= 0 || height <= 0)
        return false;
    KPTR<FBUF> picture(new FBUF(width, height));
    picture->Allocate();
    if (!picture->HasPixels())
        return false;
    picture->Fill(0);
    m_picture = picture;
    m_next_row = 0;
    std::fill(std::begin(m_line), std::end(m_line), 0u);
    m_last_pixel = 0;
    return true;
}

void ASTON_PICTURE::SetRow(int row, int pixels, const uint32_t* line)
{
    if (m_picture && row >= 0 && row < m_picture->Height()) {
        const int into_row = std::min({pixels, row_copy_limit, m_picture->Width()});
        if (into_row > 0)
            std::memcpy(m_picture->Row(row), line, size_t(into_row) * 4);
    }
    const int into_line = std::min(pixels, line_copy_limit);
    if (into_line > 0)
        std::memcpy(m_line, line, size_t(into_line) * 4);
    m_next_row = row + 1;
}

void ASTON_PICTURE::DecodeRow(const uint8_t* bytes, int64_t count)
{
    // The row starts as the previous one; codes write over it from the left. Positions past
    // the line are counted but never stored: nothing beyond 768 pixels is kept anyway.
    uint32_t row[line_pixels];
    std::memcpy(row, m_line, sizeof row);
    // x is where the next pixel goes; length the row's pixel count, which the place-holding
    // code lengthens without moving x.
    int64_t x = 0;
    int64_t length = 0;
    auto put = [&](uint32_t pixel) {
        if (x < line_pixels)
            row[x] = pixel;
        ++x;
        ++length;
        m_last_pixel = pixel;
    };
    auto left = [&]() -> uint32_t { return x == 0 ? 0u : x <= line_pixels ? row[x - 1] : m_last_pixel; };

    for (int64_t at = 0; at + 2 <= count; at += 2) {
        const uint16_t code = uint16_t(bytes[at] << 8 | bytes[at + 1]);
        if (code == end_of_row) {
            SetRow(m_next_row, int(std::min<int64_t>(length, line_pixels)), row);
            return;
        }
        if ((code & 1) == 0) {
            // Two words in file order red, alpha, green, blue.
            if (at + 4 > count)
                return;
            put(uint32_t(bytes[at + 1]) << 24 | uint32_t(bytes[at]) << 16 | uint32_t(bytes[at + 2]) << 8 |
                uint32_t(bytes[at + 3]));
            at += 2;
            continue;
        }
        switch (code & 7) {
        case 3: {
            // Writing stops at the line's end; a longer run only moves the count on.
            const int64_t run = code >> 3;
            const int64_t stored = std::clamp<int64_t>(line_pixels - x, 0, run);
            std::fill(row + std::min<int64_t>(x, line_pixels), row + std::min<int64_t>(x, line_pixels) + stored,
                      m_last_pixel);
            x += run;
            length += run;
            break;
        }
        case 5: {
            uint32_t pixel = left();
            pixel = aston_add_channel(pixel, 0, aston_field(code, 7, 4));
            pixel = aston_add_channel(pixel, 8, aston_field(code, 11, 5));
            pixel = aston_add_channel(pixel, 16, aston_field(code, 3, 4));
            put(pixel);
            break;
        }
        case 7: {
            uint32_t pixel = left();
            pixel = aston_add_channel(pixel, 0, aston_field(code, 9, 3));
            pixel = aston_add_channel(pixel, 8, aston_field(code, 12, 4));
            pixel = aston_add_channel(pixel, 16, aston_field(code, 6, 3));
            pixel = aston_add_channel(pixel, 24, aston_field(code, 3, 3));
            put(pixel);
            break;
        }
        default:
            // 001: holds a place in the row's length and writes nothing.
            ++length;
            break;
        }
    }
}

void decode_aston_row(ASTON_PICTURE& picture, const uint8_t* bytes, int64_t count)
{
    picture.DecodeRow(bytes, count);
}

std::vector<QByteArray> split_aston_rows(const QByteArray& bytes, int max_rows)
{
    std::vector<QByteArray> rows;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    const qsizetype count = bytes.size();
    qsizetype start = 0;
    for (qsizetype at = 0; at + 2 <= count && int(rows.size()) < max_rows; at += 2) {
        const uint16_t code = uint16_t(data[at] << 8 | data[at + 1]);
        if (code == ASTON_PICTURE::end_of_row) {
            rows.push_back(bytes.mid(start, at + 2 - start));
            start = at + 2;
        } else if ((code & 1) == 0) {
            at += 2;   // a literal's second word may look like an end code
        }
    }
    return rows;
}

int ASTON_PICTURE::ReadPicture(BYTE_FILE& file)
{
    m_rows.clear();
    if (!Create(picture_width, picture_height))
        return 0;
    uint8_t entry[8];
    if (!aston_read_at(file, aston_block_table_at, entry, 8))
        return 0;
    const int64_t first_offset = aston_be32(entry);
    const int64_t entries = (first_offset - aston_block_table_at) / 8;
    if (entries < 1 || entries > (file.Length() - aston_block_table_at) / 8)
        return 0;
    std::vector<uint8_t> table(size_t(entries) * 8);
    if (!aston_read_at(file, aston_block_table_at, table.data(), int64_t(table.size())))
        return 0;

    // Rows may run across blocks: the blocks are joined first.
    QByteArray coded;
    for (int64_t i = 0; i < entries; ++i) {
        const int64_t offset = aston_be32(&table[size_t(i) * 8]);
        const int64_t length = aston_be32(&table[size_t(i) * 8 + 4]);
        // Blocks that overlap could add up to far more than the file: together they may
        // hold at most the file's bytes.
        if (offset < 0 || offset > file.Length() || length > file.Length() - offset ||
            length > file.Length() - coded.size())
            return 0;
        const qsizetype at = coded.size();
        coded.resize(at + qsizetype(length));
        if (length > 0 && !aston_read_at(file, offset, coded.data() + at, length))
            return 0;
    }

    // The first row of the file is the picture's bottom row; rows past the top are dropped.
    std::vector<QByteArray> rows = split_aston_rows(coded, picture_height);
    m_rows.assign(size_t(picture_height), QByteArray());
    for (size_t i = 0; i < rows.size(); ++i)
        m_rows[size_t(picture_height) - 1 - i] = std::move(rows[i]);
    for (int r = 0; r < picture_height; ++r) {
        m_next_row = r;
        const QByteArray& text = m_rows[size_t(r)];
        DecodeRow(reinterpret_cast<const uint8_t*>(text.constData()), text.size());
    }
    m_rows.clear();
    return 1;
}

int ASTON_PICTURE::ReadGlyph(BYTE_FILE& file, int letter)
{
    if (letter < 'A' || letter > 'Z')
        return 0;
    uint8_t entry[8];
    if (!aston_read_at(file, aston_letter_table_at + 8 * (letter - 'A'), entry, 8))
        return 0;
    const int64_t offset = int32_t(aston_be32(entry));
    const int64_t size = int32_t(aston_be32(entry + 4));
    if (offset < 1 || size < aston_glyph_rows_at || offset > file.Length() ||
        size > file.Length() - offset)
        return 0;
    uint8_t width_bytes[2];
    if (!aston_read_at(file, offset + aston_glyph_width_at, width_bytes, 2))
        return 0;
    const int width = width_bytes[0] << 8 | width_bytes[1];
    QByteArray coded(qsizetype(size - aston_glyph_rows_at), Qt::Uninitialized);
    if (!aston_read_at(file, offset + aston_glyph_rows_at, coded.data(), coded.size()))
        return 0;
    const std::vector<QByteArray> rows = split_aston_rows(coded, max_glyph_rows);
    if (!Create(width, int(rows.size())))
        return 0;
    // The first stored row is the bottom one.
    const int height = int(rows.size());
    for (int i = height - 1; i >= 0; --i) {
        m_next_row = height - 1 - i;
        DecodeRow(reinterpret_cast<const uint8_t*>(rows[size_t(i)].constData()), rows[size_t(i)].size());
    }
    return 1;
}

int ASTON_PICTURE::SaveTarga(const QString& path, QString* error) const
{
    if (!m_picture) {
        if (error)
            *error = QStringLiteral("There is no picture to write");
        return 0;
    }
    try {
        // A disk file takes the bottom row first; 32 bits carry the 8 alpha bits.
        DISK_FILE file;
        file.Open(path, DISK_FILE::WriteOnly | DISK_FILE::Create);
        if (!write_targa(file, *m_picture, 32, false, 0, 0)) {
            if (error)
                *error = targa_size_refusal(m_picture->Width(), m_picture->Height());
            return 0;
        }
        file.Flush();
        file.Close();
    } catch (const FILE_ERROR& e) {
        if (error)
            *error = e.Describe();
        return 0;
    }
    return 1;
}

int ASTON_PICTURE::SaveBmp(const QString& path, QString* error) const
{
    if (!m_picture) {
        if (error)
            *error = QStringLiteral("There is no picture to write");
        return 0;
    }
    return write_fbuf_as_bmp(path, *m_picture, 32, error) ? 1 : 0;
}
