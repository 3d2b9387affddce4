// GENIE reading and writing.

#include "fileio/genie.h"

#include "fileio/byte_order.h"
#include "platform/byte_file.h"
#include "pixels/fbuf.h"
#include "pixels/kcolor.h"

#include <vector>

namespace
{
// Converts pictures between GENIE files and a frame buffer, with the pixel conversion left to the
// row functions of the pixel code. Reading checks the header first, takes the place of the rows
// from its gap and converts row by row into the frame. Writing checks the depth and the frame
// before any output, then writes the header and all the rows in two blocks. The reader goes to the
// file's start itself, while the writer begins wherever the file stands.
void put32(uint8_t* b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[i] = uint8_t(v >> (8 * i));
}

constexpr int genie_width = 720;
} // namespace

int genie_read_header(BYTE_FILE& file, GENIE_HEADER& header, QString& error)
{
    uint8_t bytes[GENIE_HEADER::size];
    file.Seek(0);
    if (file.Read(bytes, GENIE_HEADER::size) == GENIE_HEADER::size) {
        header.magic = le32(bytes);
        header.kind = le32(bytes + 4);
        header.width = le32(bytes + 8);
        header.height = le32(bytes + 12);
        header.gap = le32(bytes + 16);
        // The fields are already stored when this check fails, so a caller may rely on them only
        // after a 1.
        if (header.magic == GENIE_HEADER::magic_value && header.kind <= 10 && header.width == genie_width &&
            (header.height == 486 || header.height == 576))
            return 1;
    }
    error = QStringLiteral("File is not a valid 'GENIE' file");
    return 0;
}

int genie_read_image(BYTE_FILE& file, FBUF& frame)
{
    GENIE_HEADER header;
    QString error;
    if (!genie_read_header(file, header, error) || !frame.HasPixels() || frame.Width() != genie_width ||
        frame.Height() != int(header.height))
        return 0;
    const int64_t row_bytes = int64_t(genie_width) * 4;
    // The gap can be any 32-bit value, so the sum is made in 64 bits. The written gap of 328 puts
    // the first row at byte 348.
    const int64_t start = GENIE_HEADER::size + int64_t(header.gap);
    if (start > file.Length())
        return 0;
    file.Seek(start);
    std::vector<uint8_t> row(static_cast<size_t>(row_bytes));
    for (int y = 0; y < frame.Height(); ++y) {
        // A short row gives 0, but the rows converted before it stay in the frame.
        if (file.Read(row.data(), row_bytes) != row_bytes)
            return 0;
        yuv422_to_rgba_row(row.data(), reinterpret_cast<uint8_t*>(frame.Row(y)), genie_width);
    }
    return 1;
}

int genie_write_image(BYTE_FILE& file, const FBUF& frame, int bits_per_pixel)
{
    if ((bits_per_pixel != 24 && bits_per_pixel != 32) || !frame.HasPixels() || frame.Width() != genie_width ||
        (frame.Height() != 486 && frame.Height() != 576))
        return 0;
    // The zero fill supplies the gap and its 328 bytes.
    std::vector<uint8_t> head(size_t(GENIE_HEADER::size + GENIE_HEADER::written_gap), 0);
    put32(head.data(), GENIE_HEADER::magic_value);
    put32(head.data() + 4, 0);
    put32(head.data() + 8, genie_width);
    put32(head.data() + 12, uint32_t(frame.Height()));
    put32(head.data() + 16, GENIE_HEADER::written_gap);
    file.Write(head.data(), int64_t(head.size()));
    std::vector<uint8_t> rows(static_cast<size_t>(genie_width) * 4 * size_t(frame.Height()));
    for (int y = 0; y < frame.Height(); ++y)
        rgba_to_yuv422_row(reinterpret_cast<const uint8_t*>(frame.Row(y)), &rows[size_t(y) * genie_width * 4],
                           genie_width);
    file.Write(rows.data(), int64_t(rows.size()));
    return 1;
}
