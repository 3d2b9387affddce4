/*
 * Composites a PIXARR into pixel or coverage buffers with plain arithmetic, one decoded row at a
 * time. The three public functions share one path: check the array's kind, let blit_rects settle
 * the clipped rectangles d and s, decode a row of s into a scratch vector and combine it with the
 * matching row of d. Pixels are 32-bit words with alpha in the top byte. The blend and paint
 * functions read color_shaped_video() once per call; it picks between colour already multiplied by
 * alpha and colour kept apart from it.
 */
#include "pixarr_reference.h"

#include "core/geometry.h"
#include "pixels/abuf.h"
#include "pixels/color_shader.h"
#include "pixels/fbuf.h"
#include "pixels/pixarr.h"

#include <algorithm>
#include <cmath>
#include <vector>

// Today's straightforward code, kept as it was written.
namespace reference
{
namespace
{
inline uint32_t byte_at(uint32_t word, int k) { return (word >> (8 * k)) & 255; }

uint32_t composite(uint32_t d, uint32_t s, bool shaped)
{
    const uint32_t sa = s >> 24;
    if (shaped) {
        uint32_t word = 0;
        // What s leaves uncovered of d, d * (255 - sa) / 255, rounded to the nearest.
        for (int k = 0; k < 4; ++k) {
            const uint32_t under = uint32_t(std::lround(double(byte_at(d, k)) * double(255 - sa) / 255.0));
            word |= ((under + byte_at(s, k)) & 255) << (8 * k);
        }
        return word;
    }
    // Unshaped colour is interpolated. For alphas 128 and 128, na = 128 + 128 - 64 = 192 and t =
    // 32768 / 192 = 170, the source's share in 256ths. A destination alpha of 254 or more counts
    // as opaque, and the share is then sa itself.
    const uint32_t da = d >> 24;
    uint32_t na, t;
    if (da >= 254) {
        na = 255;
        t = sa;
    } else {
        na = da + sa - ((da * sa + 255) >> 8);
        // Over an empty pixel na equals sa, so t is 256 and the source colour is taken whole. na
        // is 0 just when both alphas are 0, which the test keeps out of the division.
        t = na ? (sa * 256) / na : 0;
    }
    uint32_t word = (na & 255) << 24;
    for (int k = 0; k < 3; ++k) {
        const int dv = int(byte_at(d, k)), sv = int(byte_at(s, k));
        word |= uint32_t((dv + (((sv - dv) * int(t) + 128) >> 8)) & 255) << (8 * k);
    }
    return word;
}

// Weights s by f / 256, rounding down. A weight of 255 would turn 255 into 254, so the callers
// skip the call at full weight. Colour is scaled with alpha when shaped and left as it is
// otherwise.
uint32_t scale_source(uint32_t s, uint32_t f, bool shaped)
{
    uint32_t word = ((byte_at(s, 3) * f) >> 8) << 24;
    for (int k = 0; k < 3; ++k)
        word |= (shaped ? (byte_at(s, k) * f) >> 8 : byte_at(s, k)) << (8 * k);
    return word;
}

template <class BUFFER>
bool blit_rects(const PIXARR& array, const BUFFER& destination, const INT_RECT* rect, const IPOINT* offset,
                INT_RECT& d, INT_RECT& s)
{
    if (!destination.HasPixels())
        return false;
    d = rect ? *rect : destination.ValidRect();
    const int32_t ox = offset ? offset->x : 0, oy = offset ? offset->y : 0;
    // s starts at the offset with the size of d, so the two must be clipped together for column x
    // of one to go on matching column x of the other.
    s = INT_RECT(ox, oy, ox + d.Width(), oy + d.Height());
    if (d.IsEmpty())
        return false;
    return clip_rect_pair(d, destination.ValidRect(), s, INT_RECT(0, 0, array.Width(), array.Height()));
}
} // namespace

void blend_pixarr(const PIXARR& array, FBUF& destination, uint8_t opacity, const ABUF* coverage,
                  const INT_RECT* rect, const IPOINT* offset)
{
    INT_RECT d, s;
    if (array.Kind() != PIXARR::kind_rgba || !blit_rects(array, destination, rect, offset, d, s))
        return;
    // A coverage buffer without pixels means no mask, not a mask that hides the array.
    if (coverage && !coverage->HasPixels())
        coverage = nullptr;
    const bool shaped = color_shaped_video();
    std::vector<uint32_t> source(size_t(d.Width()));
    for (int32_t i = 0; i < d.Height(); ++i) {
        const int32_t y = d.top + i;
        array.DecodeRow(s.top + i, s.left, d.Width(), source.data());
        uint32_t* row = destination.Row(y) + d.left;
        const bool coverage_row = coverage && y >= 0 && y < coverage->Height();
        for (int32_t x = 0; x < d.Width(); ++x) {
            uint32_t p = source[size_t(x)];
            if (opacity != 255)
                p = scale_source(p, opacity, shaped);
            if (coverage) {
                const int32_t cx = d.left + x;
                // Places outside the coverage buffer count as 0, so the destination keeps its
                // pixels there.
                const uint32_t m = coverage_row && cx >= 0 && cx < coverage->Width() ? coverage->Row(y)[cx] : 0;
                if (m == 0)
                    continue;
                if (m < 255)
                    p = scale_source(p, m, shaped);
            }
            // Alpha is read after both scalings, since a weight can bring it down to 0: (1 * 128)
            // >> 8 = 0.
            const uint32_t sa = p >> 24;
            if (sa == 0)
                continue;
            row[x] = sa == 255 ? p : composite(row[x], p, shaped);
        }
    }
}

void paint_coverage(const PIXARR& array, FBUF& destination, uint32_t colour, const INT_RECT* rect,
                    const IPOINT* offset)
{
    INT_RECT d, s;
    if (array.Kind() != PIXARR::kind_coverage || !blit_rects(array, destination, rect, offset, d, s))
        return;
    const bool shaped = color_shaped_video();
    std::vector<uint32_t> coverage(size_t(d.Width()));
    for (int32_t i = 0; i < d.Height(); ++i) {
        array.DecodeRow(s.top + i, s.left, d.Width(), coverage.data());
        uint32_t* row = destination.Row(d.top + i) + d.left;
        for (int32_t x = 0; x < d.Width(); ++x) {
            const uint32_t c = coverage[size_t(x)] & 255;
            if (c == 0)
                continue;
            const uint32_t p = c == 255 ? colour : scale_source(colour, c, shaped);
            const uint32_t sa = p >> 24;
            // A destination pixel with alpha 0 takes p as it is, so colour bits left in an empty
            // pixel don't enter the result.
            if (sa == 255 || (sa != 0 && (row[x] >> 24) == 0))
                row[x] = p;
            else if (sa != 0)
                row[x] = composite(row[x], p, shaped);
        }
    }
}

void accumulate_coverage(const PIXARR& array, ABUF& destination, uint8_t opacity, bool maximum, const INT_RECT* rect,
                         const IPOINT* offset)
{
    INT_RECT d, s;
    if (array.Kind() != PIXARR::kind_coverage || !blit_rects(array, destination, rect, offset, d, s))
        return;
    std::vector<uint32_t> coverage(size_t(d.Width()));
    for (int32_t i = 0; i < d.Height(); ++i) {
        array.DecodeRow(s.top + i, s.left, d.Width(), coverage.data());
        uint8_t* row = destination.Row(d.top + i) + d.left;
        for (int32_t x = 0; x < d.Width(); ++x) {
            uint32_t c = coverage[size_t(x)] & 255;
            // Adding 255 rounds up, so full coverage lands exactly on the opacity, (255 * 128 +
            // 255) >> 8 = 128, which the equality test below relies on.
            if (opacity != 255)
                c = (c * opacity + 255) >> 8;
            const uint32_t dv = row[x];
            // Opacity 0 makes c 0 and so meets the equality branch before the division. The last
            // branch is a union within the opacity: 128 and 128 at 255 give 256 - 64 = 192.
            if (maximum)
                row[x] = uint8_t(std::max(dv, c));
            else if (c == opacity)
                row[x] = uint8_t(c);
            else if (c == 0)
                continue;
            else if (dv == 0)
                row[x] = uint8_t(c);
            else
                row[x] = uint8_t((dv + c - (dv * c) / opacity) & 255);
        }
    }
}
} // namespace reference
