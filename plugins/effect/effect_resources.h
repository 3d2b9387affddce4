// The effect plug-in's icon "_1PICON1": a bitmap resource as the editor expects it, a
// 40-byte bitmap header and then the pixels (32 x 32, 32 bits, bottom row first). The
// information record points 40 bytes past its start, at the pixels. The picture: a white
// "V" on the program's teal, opaque.
#pragma once

#include <array>
#include <cstdint>

namespace effect_resources {

constexpr int32_t icon_side = 32;
constexpr uint32_t icon_header_bytes = 40;
constexpr uint32_t icon_pixel_bytes = uint32_t(icon_side) * icon_side * 4;
constexpr uint32_t icon_bytes = icon_header_bytes + icon_pixel_bytes;

namespace detail {
constexpr void put32(std::array<uint8_t, icon_bytes>& b, uint32_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}
// Inside the V: the two strokes from the top corners to the bottom middle, 4 pixels wide.
constexpr bool in_v(int x, int row_from_top)
{
    if (row_from_top < 4 || row_from_top > 27)
        return false;
    const int t = row_from_top - 4;                 // 0 .. 23
    const int left = 4 + (t * 12) / 24;             // 4 .. 15
    const int right = 27 - (t * 12) / 24;           // 27 .. 16
    return (x >= left && x < left + 4) || (x > right - 4 && x <= right);
}
constexpr std::array<uint8_t, icon_bytes> make_icon()
{
    std::array<uint8_t, icon_bytes> b{};
    put32(b, 0, icon_header_bytes);    // biSize
    put32(b, 4, uint32_t(icon_side));  // biWidth
    put32(b, 8, uint32_t(icon_side));  // biHeight: positive, bottom row first
    b[12] = 1;                         // biPlanes
    b[14] = 32;                        // biBitCount
    put32(b, 16, 0);                   // biCompression: BI_RGB
    put32(b, 20, icon_pixel_bytes);    // biSizeImage
    for (int row = 0; row < icon_side; ++row) {
        const int from_top = icon_side - 1 - row;
        for (int x = 0; x < icon_side; ++x) {
            const uint32_t at = icon_header_bytes + uint32_t(row * icon_side + x) * 4;
            const bool v = in_v(x, from_top);
            b[at + 0] = v ? 255 : 120;   // B
            b[at + 1] = v ? 255 : 120;   // G
            b[at + 2] = v ? 255 : 0;     // R
            b[at + 3] = 255;
        }
    }
    return b;
}
} // namespace detail

inline constexpr std::array<uint8_t, icon_bytes> icon = detail::make_icon();

} // namespace effect_resources
