// Bilinear scaling in 16.16 fixed point and unpremultiplying.
//
// The weighted sum of the four pixels, P (256 - fy)(256 - fx) + R (256 - fy) fx +
// D fy (256 - fx) + DR fx fy, is the same integer as (256 - fy) H(top) + fy H(bottom) with
// H = P (256 - fx) + R fx for each of the two source rows: the fast form filters each
// source row across once and the destination rows down from the two filtered rows, which
// neighbouring destination rows share. H is at most 65280: it is kept as a signed 16-bit
// value less 32768, so that both passes are 16-bit multiply-adds; the bias comes back as
// 32768 x 256 in the sum of the second pass, and the result is the rule's to the bit.

#include "plugins/reader/local_frames.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
constexpr int32_t filtered_bias = 32768;

struct SAMPLE {
    int32_t index;      // the source column or row
    int32_t next;       // its right or lower neighbour (itself at the last)
    uint32_t fraction;  // upper 8 bits of the 16-bit fraction
    int32_t weights;    // 256 - fraction in the low 16 bits, fraction in the high
};

SAMPLE sample_at(int64_t destination, int32_t source_size, int32_t destination_size)
{
    const int64_t position = (destination * source_size << 16) / destination_size;
    SAMPLE s;
    s.index = int32_t(position >> 16);
    s.next = std::min(s.index + 1, source_size - 1);
    s.fraction = uint32_t(position >> 8) & 0xFF;
    s.weights = int32_t((256 - s.fraction) | s.fraction << 16);
    return s;
}

// One source row filtered across into 16-bit channels (less the bias).
void filter_across(const uint8_t* row, const std::vector<SAMPLE>& columns, int16_t* out)
{
    const size_t count = columns.size();
    size_t j = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i bias = _mm_set1_epi32(filtered_bias);
    // A pixel and its right neighbour in one 8-byte load, channels paired with their
    // neighbour's and weighed in one multiply-add; every column before the last source
    // column has its neighbour beside it.
    const auto pair = [&](const SAMPLE& c) {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + size_t(c.index) * 4));
        const __m128i words = _mm_unpacklo_epi8(bytes, zero);
        const __m128i paired = _mm_unpacklo_epi16(words, _mm_srli_si128(words, 8));
        return _mm_sub_epi32(_mm_madd_epi16(paired, _mm_set1_epi32(c.weights)), bias);
    };
    for (; j + 2 <= count && columns[j + 1].next == columns[j + 1].index + 1; j += 2)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j * 4),
                         _mm_packs_epi32(pair(columns[j]), pair(columns[j + 1])));
#endif
    for (; j < count; ++j) {
        const SAMPLE& c = columns[j];
        const uint8_t* p = row + size_t(c.index) * 4;
        const uint8_t* r = row + size_t(c.next) * 4;
        const int32_t fx = int32_t(c.fraction), gx = 256 - fx;
        for (int k = 0; k < 4; ++k)
            out[j * 4 + k] = int16_t(p[k] * gx + r[k] * fx - filtered_bias);
    }
}

// A destination row from two filtered rows.
void filter_down(const int16_t* top, const int16_t* bottom, uint32_t fraction, uint8_t* out, size_t channels)
{
    const int32_t fy = int32_t(fraction), gy = 256 - fy;
    size_t c = 0;
#if defined(__SSE2__)
    const __m128i weights = _mm_set1_epi32(gy | fy << 16);
    const __m128i bias = _mm_set1_epi32(filtered_bias * 256);
    for (; c + 8 <= channels; c += 8) {
        const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + c));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + c));
        const __m128i low = _mm_madd_epi16(_mm_unpacklo_epi16(t, b), weights);
        const __m128i high = _mm_madd_epi16(_mm_unpackhi_epi16(t, b), weights);
        const __m128i words = _mm_packs_epi32(_mm_srli_epi32(_mm_add_epi32(low, bias), 16),
                                              _mm_srli_epi32(_mm_add_epi32(high, bias), 16));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + c), _mm_packus_epi16(words, words));
    }
#endif
    for (; c < channels; ++c)
        out[c] = uint8_t(((top[c] + filtered_bias) * gy + (bottom[c] + filtered_bias) * fy) >> 16);
}

// Positions are 64-bit sums of a size and a size shifted by 16: within the sides' limit.
bool sizes_usable(const uint8_t* source, int32_t sw, int32_t sh, const uint8_t* destination, int32_t dw, int32_t dh)
{
    const auto side = [](int32_t n) { return n > 0 && n <= graphic_file::max_side; };
    return source && destination && side(sw) && side(sh) && side(dw) && side(dh);
}

inline void unpremultiply_pixel(uint8_t* p)
{
    const uint32_t a = p[3];
    if (a == 0 || a == 255)
        return;
    for (int k = 0; k < 3; ++k)
        p[k] = uint8_t(std::min<uint32_t>(255, (p[k] * 255u + a / 2) / a));
}
} // namespace

void scale_picture_reference(const uint8_t* source, int32_t source_width, int32_t source_height,
                             uint8_t* destination, int32_t destination_width, int32_t destination_height,
                             int64_t destination_row_bytes)
{
    if (!sizes_usable(source, source_width, source_height, destination, destination_width, destination_height))
        return;
    if (destination_row_bytes == 0)
        destination_row_bytes = int64_t(destination_width) * 4;
    for (int64_t i = 0; i < destination_height; ++i) {
        uint8_t* out = destination + i * destination_row_bytes;
        const int64_t y = (i * source_height << 16) / destination_height;
        for (int64_t j = 0; j < destination_width; ++j) {
            const int64_t x = (j * source_width << 16) / destination_width;
            const int64_t xi = x >> 16, yi = y >> 16;
            if (xi >= source_width || yi >= source_height) {
                std::memset(out + j * 4, 0, 4);
                continue;
            }
            const int64_t xr = std::min<int64_t>(xi + 1, source_width - 1);
            const int64_t yd = std::min<int64_t>(yi + 1, source_height - 1);
            const uint32_t fx = uint32_t(x >> 8) & 0xFF, fy = uint32_t(y >> 8) & 0xFF;
            const uint8_t* P = source + (yi * source_width + xi) * 4;
            const uint8_t* R = source + (yi * source_width + xr) * 4;
            const uint8_t* D = source + (yd * source_width + xi) * 4;
            const uint8_t* DR = source + (yd * source_width + xr) * 4;
            for (int k = 0; k < 4; ++k)
                out[j * 4 + k] = uint8_t((P[k] * (256 - fy) * (256 - fx) + R[k] * (256 - fy) * fx +
                                          D[k] * fy * (256 - fx) + DR[k] * fx * fy) >>
                                         16);
        }
    }
}

void scale_picture(const uint8_t* source, int32_t source_width, int32_t source_height, uint8_t* destination,
                   int32_t destination_width, int32_t destination_height, int64_t destination_row_bytes)
{
    if (!sizes_usable(source, source_width, source_height, destination, destination_width, destination_height))
        return;
    if (destination_row_bytes == 0)
        destination_row_bytes = int64_t(destination_width) * 4;
    const size_t source_row = size_t(source_width) * 4;
    if (source_width == destination_width && source_height == destination_height) {
        for (int64_t i = 0; i < destination_height; ++i)
            std::memcpy(destination + i * destination_row_bytes, source + size_t(i) * source_row, source_row);
        return;
    }
    std::vector<SAMPLE> columns(static_cast<size_t>(destination_width));
    for (int64_t j = 0; j < destination_width; ++j)
        columns[size_t(j)] = sample_at(j, source_width, destination_width);
    const size_t channels = size_t(destination_width) * 4;
    // Two filtered source rows, reused while the destination rows fall between them.
    std::vector<int16_t> filtered(channels * 2);
    int16_t* rows[2] = {filtered.data(), filtered.data() + channels};
    int32_t held[2] = {-1, -1};
    // The rows asked for only grow, so the row replaced is the one of the lower index,
    // never the other row asked for at the same time.
    const auto filtered_row = [&](int32_t y) -> const int16_t* {
        for (int k = 0; k < 2; ++k)
            if (held[k] == y)
                return rows[k];
        const int k = held[0] < held[1] ? 0 : 1;
        filter_across(source + size_t(y) * source_row, columns, rows[k]);
        held[k] = y;
        return rows[k];
    };
    for (int64_t i = 0; i < destination_height; ++i) {
        const SAMPLE s = sample_at(i, source_height, destination_height);
        const int16_t* top = filtered_row(s.index);
        const int16_t* bottom = filtered_row(s.next);
        filter_down(top, bottom, s.fraction, destination + i * destination_row_bytes, channels);
    }
}

void unpremultiply_frame(uint8_t* pixels, int32_t width, int32_t height)
{
    unpremultiply_rows(pixels, width, height, int64_t(width) * 4);
}

void unpremultiply_rows(uint8_t* pixels, int32_t width, int32_t height, int64_t row_bytes)
{
    if (!pixels || width <= 0 || height <= 0)
        return;
    for (int64_t y = 0; y < height; ++y) {
        uint8_t* row = pixels + y * row_bytes;
        for (int64_t x = 0; x < width; ++x)
            unpremultiply_pixel(row + x * 4);
    }
}
