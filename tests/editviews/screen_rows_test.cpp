// The title view's rows for the screen: premultiplied pixels over the opaque window colour,
// several at a time, held byte for byte to the plain per-channel rule for every alpha, for
// channel values up to and beyond the alpha (a damaged pixel still gives what the plain
// rule gives) and for window colours light, dark and mixed, at row lengths that leave
// every tail.
#include "editviews/titleview/screen_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace
{
// The plain rule: each channel by itself, divided by 255 with rounding.
uint32_t plain_over(uint32_t pixel, uint32_t under)
{
    const uint32_t alpha = pixel >> 24;
    if (alpha == 255)
        return pixel;
    if (alpha == 0)
        return under | 0xFF000000u;
    const uint32_t rest = 255 - alpha;
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t value = ((pixel >> shift) & 0xFF) + (((under >> shift) & 0xFF) * rest + 127) / 255;
        out |= std::min<uint32_t>(value, 255) << shift;
    }
    return out;
}

TEST(ScreenRows, PixelsOverTheWindowColourAreThePlainRulesByteForByte)
{
    const uint32_t unders[] = {0x00000000u, 0xFFFFFFFFu, 0x00FFFFFFu, 0x80404040u, 0x00FF00FFu,
                               0x0000FF00u, 0x12345678u, 0xFF7F8081u};
    for (const uint32_t under : unders) {
        for (uint32_t alpha = 0; alpha < 256; ++alpha) {
            // Every channel value, each channel different, in rows of every length from 1
            // to 19 so that the wide steps and their tails all run.
            std::vector<uint32_t> from;
            for (uint32_t c = 0; c < 256; ++c)
                from.push_back(alpha << 24 | c << 16 | ((c * 7 + 3) & 0xFF) << 8 | (255 - c));
            // Both forms: the colour's part worked out per pixel, and taken from its shares.
            uint32_t shares[256];
            make_under_shares(under, shares);
            std::vector<uint32_t> to(from.size()), shared(from.size());
            for (size_t at = 0, length = 1; at < from.size(); at += length, length = length % 19 + 1) {
                const int count = int(std::min(length, from.size() - at));
                over_opaque_row(to.data() + at, from.data() + at, count, under);
                over_opaque_row_shared(shared.data() + at, from.data() + at, count, shares);
            }
            for (size_t i = 0; i < from.size(); ++i) {
                ASSERT_EQ(to[i], plain_over(from[i], under))
                    << std::hex << "pixel " << from[i] << " over " << under;
                ASSERT_EQ(shared[i], plain_over(from[i], under))
                    << std::hex << "shared: pixel " << from[i] << " over " << under;
            }
        }
    }
}
} // namespace
