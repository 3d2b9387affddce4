// Writing BMP files.

#include "fileio/bmp_picture.h"

#include "platform/byte_file.h"
#include "render/fbuf.h"

#include <vector>

namespace
{
// Low byte first, whatever the machine's own order. Higher bits are dropped, so put32 can pass its
// whole value for the low half.
void put16(uint8_t* b, uint32_t v)
{
    b[0] = uint8_t(v);
    b[1] = uint8_t(v >> 8);
}

void put32(uint8_t* b, uint32_t v)
{
    put16(b, v);
    put16(b + 2, v >> 16);
}
} // namespace

int write_bmp_picture(BYTE_FILE& file, const FBUF& frame, int bits_per_pixel)
{
    if ((bits_per_pixel != 24 && bits_per_pixel != 32) || !frame.HasPixels())
        return 0;
    const int width = frame.Width(), height = frame.Height();
    const int bytes = bits_per_pixel / 8;
    // Adding 3 and clearing the two lowest bits rounds up to a multiple of 4: at 24 bits a width
    // of 5 gives 15, then 18, then 16.
    const int64_t row_bytes = (int64_t(width) * bytes + 3) & ~int64_t(3);
    const int64_t image = row_bytes * height;
    // The header holds the file size in 32 bits, so a larger picture is refused before anything is
    // written.
    if (54 + image > 0xFFFFFFFFll)
        return 0;
    uint8_t head[54] = {'B', 'M'};
    put32(head + 2, uint32_t(54 + image));
    put32(head + 10, 54);
    put32(head + 14, 40);
    put32(head + 18, uint32_t(width));
    put32(head + 22, uint32_t(height));
    put16(head + 26, 1);
    put16(head + 28, uint32_t(bits_per_pixel));
    put32(head + 34, uint32_t(image));
    file.Write(head, sizeof(head));
    // One buffer serves all rows; padding bytes at its end stay zero from here.
    std::vector<uint8_t> row(size_t(row_bytes), 0);
    for (int y = height - 1; y >= 0; --y) {
        const uint32_t* in = frame.Row(y);
        uint8_t* out = row.data();
        for (int x = 0; x < width; ++x) {
            const uint32_t p = in[x];
            *out++ = uint8_t(p);
            *out++ = uint8_t(p >> 8);
            *out++ = uint8_t(p >> 16);
            if (bytes == 4)
                *out++ = uint8_t(p >> 24);
        }
        file.Write(row.data(), row_bytes);
    }
    return 1;
}
