/*
 * Stores pictures and coverage masks as rows of run-length packets, and draws, merges, warps and
 * archives them in that form. The coders append each row to a list of byte blocks, and a row is
 * found again by its block index and offset. Coding a row sets the serial to 0; closing the blocks
 * afterwards trims the last one, totals the bytes and hands out a new serial. Drawing first clips
 * the destination and source rectangles together, then either decodes whole rows or walks the
 * packets and passes runs and literals to the row kernels. Readers stop at the end of the block,
 * so a damaged row draws as far as it holds.
 */
#include "pixels/pixarr.h"
#include "pixels/pixel_rows.h"

#include "core/archive_queries.h"
#include "core/errors.h"
#include "core/geometry.h"
#include "platform/archive.h"
#include "platform/file_error.h"
#include "pixels/abuf.h"
#include "pixels/color_shader.h"
#include "pixels/fbuf.h"
#include "pixels/raster_fit.h"
#include "pixels/warper.h"
#include "pixels/pixels_registrations.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

IMPLEMENT_KCLASS(PIXARR, KNODE, 1, "pixr")

namespace
{
constexpr uint16_t pixarr_schema = 1;

// Counts are stored at the same width as values, so a count costs four bytes in a pixel row and
// one in a coverage row.
int value_bytes(int kind) { return kind == PIXARR::kind_rgba ? 4 : 1; }

// Worst case of one coded row in bytes: a literal count for every three values at most,
// plus the closing pair and slack.
size_t worst_case_bytes(int kind, int32_t width)
{
    // The dearest pattern is a single value followed by a pair: a b b becomes -1 a 2 b, four
    // stored values for three columns, hence the 4 / 3.
    return (size_t(4) * size_t(std::max(width, 0)) / 3 + 13) * size_t(value_bytes(kind));
}

// Appends counts and values at the width of the kind. Pixels go out lowest byte first by shifting,
// so the stored order does not depend on the processor.
struct ROW_WRITER {
    std::vector<uint8_t>& out;
    int kind;

    void Put(uint32_t value)
    {
        if (kind == PIXARR::kind_rgba) {
            for (int k = 0; k < 4; ++k)
                out.push_back(uint8_t(value >> (8 * k)));   // little-endian
        } else {
            out.push_back(uint8_t(value));
        }
    }
    // A negative count is kept in two's complement. In a coverage row it is cut to one byte, which
    // still holds -128 but could not hold +128; that is why literals may reach 128 values and runs
    // stop at 127.
    void Count(int32_t n) { Put(uint32_t(n)); }
};

// A positive count n is followed by one value to repeat n times, a negative count -n by n literal
// values, and the pair 0 0 closes the row. The row 5 5 5 7 9 becomes 3 5, -2 7 9, 0 0. A width of
// 0 or less gives only the closing pair.
void code_row_into(std::vector<uint8_t>& out, int kind, const uint32_t* v, int32_t width)
{
    ROW_WRITER w{out, kind};
    int32_t i = 0;
    while (i < width) {
        if (i + 1 < width && v[i] == v[i + 1]) {
            int32_t run = 2;
            while (i + run < width && v[i + run] == v[i])
                ++run;
            // (run - 1) / 127 packets of 127 and one of the remainder: 128 is 127 + 1.
            const int32_t full = (run - 1) / 127;
            for (int32_t k = 0; k < full; ++k) {
                w.Count(127);
                w.Put(v[i]);
            }
            // The remainder is from 1 to 127 and so never 0, which a reader would take as a run to
            // the end of the row. A run of 127 gives no full packet and a remainder of 127; a run
            // of 255 gives 127, 127 and 1.
            w.Count(run - full * 127);
            w.Put(v[i]);
            i += run;
        } else if (i + 1 == width) {
            // A last value on its own is written as a run of one, which takes the same room as a
            // literal of one.
            w.Count(1);
            w.Put(v[i]);
            ++i;
        } else {
            // The scan stops on the first value of an equal pair, so that the pair opens the next
            // packet as a run. The check on j + 1 keeps the comparison inside the row.
            int32_t j = i;
            while (j < width && j - i < 127 && !(j + 1 < width && v[j] == v[j + 1]))
                ++j;
            if (width - j == 1)
                ++j;   // a lone last value joins the literal (which may then hold 128)
            w.Count(-(j - i));
            for (int32_t k = i; k < j; ++k)
                w.Put(v[k]);
            i = j;
        }
    }
    // Because a count of 0 repeats its value to the end of what is asked for, the closing pair
    // also makes columns beyond the coded width read as 0.
    w.Count(0);
    w.Put(0);
}

// The first column from i on, below limit, whose value is not `value` (limit if none).
inline int32_t end_of_run(const uint8_t* v, int32_t i, int32_t limit, uint8_t value)
{
#if defined(__SSE2__)
    // Sixteen bytes are compared at once. Flipping the equality mask leaves a bit for each
    // differing byte, and the lowest such bit is the first column that ends the run; the loop
    // after it handles the last columns singly.
    const __m128i repeated = _mm_set1_epi8(char(value));
    for (; i + 16 <= limit; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i));
        if (const int other = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, repeated)) ^ 0xFFFF)
            return i + __builtin_ctz(unsigned(other));
    }
#endif
    while (i < limit && v[i] == value)
        ++i;
    return i;
}

// The first column j from i on, below limit, whose value equals the next one (limit if
// none); limit is at most the row's last column, so v[j + 1] is always in the row.
inline int32_t start_of_pair(const uint8_t* v, int32_t i, int32_t limit)
{
#if defined(__SSE2__)
    // The second load reaches byte i + 16, which is at most limit and so still inside the row.
    // This is why limit must not go past the last column.
    for (; i + 16 <= limit; i += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i + 1));
        if (const int pairs = _mm_movemask_epi8(_mm_cmpeq_epi8(here, next)))
            return i + __builtin_ctz(unsigned(pairs));
    }
#endif
    while (i < limit && v[i] != v[i + 1])
        ++i;
    return i;
}

// Codes a coverage row from its bytes into out (room for worst_case_bytes); the packets
// are those code_row_into makes. Returns the bytes written.
size_t code_coverage_row(uint8_t* out, const uint8_t* v, int32_t width)
{
    // Must make the same packets as code_row_into, since rows are compared by their coded bytes.
    // It writes through a bare pointer without checking for room, so the caller has to provide the
    // worst case beforehand.
    uint8_t* o = out;
    int32_t i = 0;
    while (i < width) {
        if (i + 1 < width && v[i] == v[i + 1]) {
            const uint8_t value = v[i];
            // The first two values are already known to be equal, so the search begins at the
            // third.
            const int32_t run = end_of_run(v, i + 2, width, value) - i;
            const int32_t full = (run - 1) / 127;
            for (int32_t k = 0; k < full; ++k) {
                *o++ = 127;
                *o++ = value;
            }
            *o++ = uint8_t(run - full * 127);
            *o++ = value;
            i += run;
        } else if (i + 1 == width) {
            *o++ = 1;
            *o++ = v[i];
            ++i;
        } else {
            // A literal stops before a pair of equal values, after 127 values, or at the
            // row's end; a lone last value joins it (which may then hold 128).
            const int32_t limit = std::min(i + 127, width - 1);
            // Reaching limit means no pair was found below it. Either 127 values are taken, or the
            // row ends first and its last value belongs to the literal too. With 5 differing
            // values limit is 4 and j becomes 5; with 128 of them j is 127, and the lone last
            // value then makes it 128.
            int32_t j = start_of_pair(v, i, limit);
            if (j == limit)
                j = i + 127 <= width - 1 ? i + 127 : width;
            if (width - j == 1)
                ++j;
            *o++ = uint8_t(int8_t(-(j - i)));
            std::memcpy(o, v + i, size_t(j - i));
            o += j - i;
            i = j;
        }
    }
    *o++ = 0;
    *o++ = 0;
    return size_t(o - out);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define PIXARR_HAVE_AVX2 1
// Sixteen samples at a time of the scaling PackScaledCoverageRows does: the same double
// products, truncated the same way.
__attribute__((target("avx2"))) void scale_coverage_avx2(uint16_t* row, int32_t width, uint32_t full,
                                                         double factor, uint8_t* out)
{
    // There is only a greater-than comparison for these integers, so v >= full is asked as v >
    // full - 1.
    const __m256d f = _mm256_set1_pd(factor);
    const __m256i top = _mm256_set1_epi32(int32_t(full) - 1);
    const __m256i most = _mm256_set1_epi32(255);
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        // Eight samples are widened to 32 bits and multiplied as two groups of four doubles. The
        // conversion back truncates like the cast in the plain form; rounding here would make the
        // two forms differ.
        const __m256i v = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)));
        const __m128i lo = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(v)), f));
        const __m128i hi =
            _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(v, 1)), f));
        __m256i scaled = _mm256_set_m128i(hi, lo);
        scaled = _mm256_blendv_epi8(scaled, most, _mm256_cmpgt_epi32(v, top));
        const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(scaled), _mm256_extracti128_si256(scaled, 1));
        // The scaled samples go back into the grid as 16-bit words as well as out as bytes, just
        // as the plain form does, so the grid ends up the same whichever form ran.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), words);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(words, words));
    }
    // The columns left over when the width is not a multiple of eight follow the plain rule.
    for (; x < width; ++x) {
        const uint32_t v = row[x];
        if (v != 0)
            row[x] = uint16_t(v >= full ? 255 : uint32_t(double(v) * factor));
        out[x] = uint8_t(row[x]);
    }
}
#endif

// Samples at or above full become 255 and the others are scaled and truncated; 0 stays 0. With
// full 64 a sample of 32 gives 127.5, kept as 127, and 64 gives 255. The row is overwritten with
// its scaled samples.
void scale_coverage_plain(uint16_t* row, int32_t width, uint32_t full, double factor, uint8_t* out)
{
    for (int32_t x = 0; x < width; ++x) {
        const uint32_t v = row[x];
        if (v != 0)
            row[x] = uint16_t(v >= full ? 255 : uint32_t(double(v) * factor));
        out[x] = uint8_t(row[x] & 255);
    }
}

using SCALE_COVERAGE = void (*)(uint16_t* row, int32_t width, uint32_t full, double factor, uint8_t* out);
SCALE_COVERAGE scale_coverage_kernel()
{
#if defined(PIXARR_HAVE_AVX2)
    // Chosen once, at the first call, and kept for the life of the process: a pixel form limit
    // changed later has no effect here.
    static const SCALE_COVERAGE chosen = pixel_form_limit() >= PIXEL_FORM::avx2 ? scale_coverage_avx2 : scale_coverage_plain;
    return chosen;
#else
    return scale_coverage_plain;
#endif
}

// Reads packets from a coded row that may be damaged: every read is bounded by the end.
struct ROW_READER {
    // The end is that of the block and not of the row, so a reader has to stop by itself at the
    // closing count or at the last column it wants.
    const uint8_t* p;
    const uint8_t* end;
    int kind;

    // On failure neither the position nor the value changes, so the caller can clear or leave the
    // remaining columns without undoing anything.
    bool Get(uint32_t& value)
    {
        if (kind == PIXARR::kind_rgba) {
            if (end - p < 4)
                return false;
            value = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
            p += 4;
        } else {
            if (p >= end)
                return false;
            value = *p++;
        }
        return true;
    }
    bool GetCount(int64_t& n)
    {
        uint32_t raw = 0;
        if (!Get(raw))
            return false;
        // The sign is restored at the stored width, so a coverage byte of 0x80 reads as -128. The
        // count is then held in 64 bits, where even the lowest 32-bit count can be negated without
        // overflow.
        n = kind == PIXARR::kind_rgba ? int64_t(int32_t(raw)) : int64_t(int8_t(uint8_t(raw)));
        return true;
    }
};
} // namespace

namespace
{
// Shared by every thread that closes arrays: taken once an array, never a row.
uint64_t next_pixarr_serial()
{
    static std::atomic<uint64_t> counter{0};
    // Adding 1 makes the first serial 1, because 0 marks an array changed since its blocks were
    // closed. Relaxed order is enough: the number only has to be unique and publishes no other
    // data.
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

PIXARR_HOOKS& pixarr_hooks()
{
    // A static inside the function is built at first use, so the hooks can be set from another
    // file's start-up code whatever the order of initialization.
    static PIXARR_HOOKS hooks;
    return hooks;
}
} // namespace

// Replaces the whole set of hooks at once and takes no lock, so it must not run while another
// thread is storing an array.
void set_pixarr_hooks(const PIXARR_HOOKS& hooks)
{
    pixarr_hooks() = hooks;
}

std::vector<uint8_t> pixarr_code_row(int kind, const uint32_t* values, int32_t width)
{
    std::vector<uint8_t> out;
    code_row_into(out, kind, values, width);
    return out;
}

std::vector<uint8_t> pixarr_code_coverage_row(const uint8_t* values, int32_t width)
{
    // The buffer starts at the worst case because the coder does not check for room, and is then
    // cut to the bytes really written.
    std::vector<uint8_t> out(worst_case_bytes(PIXARR::kind_coverage, width));
    out.resize(code_coverage_row(out.data(), values, std::max(width, 0)));
    return out;
}

PIXARR::PIXARR() : KNODE(&kclass_PIXARR)
{
}

// Any kind other than kind_rgba is taken as coverage, and negative sizes count as 0. The rows
// start uncoded and no block is made until the first one is packed.
PIXARR::PIXARR(int kind, int32_t width, int32_t height, const VIDEO_RASTER& raster)
    : KNODE(&kclass_PIXARR), m_kind(kind == kind_rgba ? kind_rgba : kind_coverage), m_width(std::max(width, 0)),
      m_height(std::max(height, 0)), m_origin_x(0), m_origin_y(std::max(height, 0)), m_raster(raster)
{
    m_rows.assign(size_t(m_height), ROW_REF{});
}

// The clip is limited to the buffer, and row 0 of the array is the top row of what remains. A
// buffer without pixels still gives an array of that size, whose uncoded rows decode as 0.
PIXARR::PIXARR(const FBUF& buffer, const VIDEO_RASTER* raster, const INT_RECT* clip) : KNODE(&kclass_PIXARR)
{
    INT_RECT region(0, 0, buffer.Width(), buffer.Height());
    if (clip)
        region.IntersectWith(*clip);
    // An empty intersection may have odd edges, so it is made a plain zero rectangle before its
    // width and height are used as sizes.
    if (region.IsEmpty())
        region = INT_RECT(0, 0, 0, 0);
    m_kind = kind_rgba;
    m_width = region.Width();
    m_height = region.Height();
    m_origin_y = m_height;
    // Without a raster the array gets one of its own size, with the pixel aspect of the current
    // raster.
    m_raster = raster ? *raster : VIDEO_RASTER(m_width, m_height, current_raster().aspect);
    m_rows.assign(size_t(m_height), ROW_REF{});
    if (buffer.HasPixels())
        PackRowsFrom(buffer, region, 0);
    CloseBlocks();
}

// Rows refer to blocks by index, so the copied table fits the copied blocks as it is. A closed
// array's copy gets a serial of its own, so that the two can change apart; a copy of an unclosed
// one stays at 0.
PIXARR::PIXARR(const PIXARR& other)
    : KNODE(other), m_kind(other.m_kind), m_part(other.m_part), m_width(other.m_width), m_height(other.m_height),
      m_origin_x(other.m_origin_x), m_origin_y(other.m_origin_y), m_raster(other.m_raster), m_rows(other.m_rows),
      m_data_size(other.m_data_size), m_blocks(other.m_blocks),
      m_serial(other.m_serial != 0 ? next_pixarr_serial() : 0)
{
}

PIXARR::~PIXARR() = default;

// Tests the length of the row table and not the height, because an array loaded without row data
// has a height but an empty table.
bool PIXARR::HasRow(int32_t row) const
{
    return row >= 0 && row < int32_t(m_rows.size()) && m_rows[size_t(row)].block >= 0;
}

// Makes sure the last block has room for the worst case of one row, so that a row never spans two
// blocks and coding it does not move the block. Call it before taking a reference to the last
// block, as it may add one.
void PIXARR::ReserveRow(int32_t row)
{
    const size_t worst = worst_case_bytes(m_kind, m_width);
    if (!m_blocks.empty()) {
        std::vector<uint8_t>& block = m_blocks.back();
        if (block.capacity() - block.size() >= worst)
            return;
        // This block receives no more rows, so its unused room is given back.
        block.shrink_to_fit();
    }
    // A new block is sized for all the rows still to come, up to block_limit but never below one
    // row's worst case. A coverage array 100 wide needs 146 bytes a row at worst, so with 10 rows
    // left it asks for 1460.
    const size_t rows_left = size_t(std::max(m_height - row, 1));
    const size_t size = std::max(std::min(rows_left * worst, size_t(block_limit)), worst);
    m_blocks.emplace_back();
    m_blocks.back().reserve(size);
}

// Code rows from top to bottom and each one once: RowBytes takes the next row's offset as the end
// of a row, and loading accepts only rising offsets. A row number outside the array is ignored.
void PIXARR::CodeRow(int32_t row, const uint32_t* values)
{
    if (row < 0 || row >= m_height)
        return;
    ReserveRow(row);
    std::vector<uint8_t>& block = m_blocks.back();
    // The offset is noted before coding, while the block's size is still the place where this row
    // begins.
    m_rows[size_t(row)] = ROW_REF{int32_t(m_blocks.size() - 1), uint32_t(block.size())};
    code_row_into(block, m_kind, values, m_width);
    // The contents have changed, so the old serial must not stand for them; CloseBlocks gives the
    // next one.
    m_serial = 0;
}

// Rows are counted from the top of the rectangle after it is clipped to the buffer. Each is fitted
// to the array's width: a narrower rectangle leaves zeros on the right and a wider one is cut. The
// blocks stay open, so the caller closes them after the last batch.
void PIXARR::PackRowsFrom(const FBUF& buffer, const INT_RECT& rect, int32_t first_row)
{
    INT_RECT r = rect;
    r.IntersectWith(INT_RECT(0, 0, buffer.Width(), buffer.Height()));
    if (!buffer.HasPixels() || r.IsEmpty() || m_kind != kind_rgba)
        return;
    std::vector<uint32_t> values(size_t(m_width), 0);
    for (int32_t y = r.top; y < r.bottom; ++y) {
        const int32_t row = first_row + (y - r.top);
        if (row >= m_height)
            break;
        const uint32_t* src = buffer.Row(y) + r.left;
        std::fill(values.begin(), values.end(), 0u);
        std::copy(src, src + std::min(r.Width(), m_width), values.begin());
        CodeRow(row, values.data());
    }
}

// The row is coded into scratch first, as the coder needs its whole worst case as writable bytes,
// and then only the bytes used are appended. The caller passes the same scratch for every row to
// save an allocation each time.
void PIXARR::CodeCoverageRow(int32_t row, const uint8_t* values, std::vector<uint8_t>& scratch)
{
    if (row < 0 || row >= m_height)
        return;
    scratch.resize(worst_case_bytes(m_kind, m_width));
    const size_t size = code_coverage_row(scratch.data(), values, m_width);
    ReserveRow(row);
    std::vector<uint8_t>& block = m_blocks.back();
    m_rows[size_t(row)] = ROW_REF{int32_t(m_blocks.size() - 1), uint32_t(block.size())};
    block.insert(block.end(), scratch.data(), scratch.data() + size);
    m_serial = 0;
}

// The stride is in bytes and each source row must hold at least the array's width. first_row lets
// a mask arrive in batches from the top down, with CloseBlocks to follow the last one.
void PIXARR::PackCoverageRows(const uint8_t* values, int32_t stride, int32_t rows, int32_t first_row)
{
    if (!values || m_kind != kind_coverage)
        return;
    std::vector<uint8_t> scratch;
    for (int32_t i = 0; i < rows && first_row + i < m_height; ++i)
        CodeCoverageRow(first_row + i, values + int64_t(i) * stride, scratch);
}

// The stride counts 16-bit samples, not bytes, and the grid is used as working space: its first
// m_width samples in each packed row hold the scaled values afterwards.
void PIXARR::PackScaledCoverageRows(uint16_t* grid, int32_t stride, int32_t rows, uint32_t full_value)
{
    if (!grid || m_kind != kind_coverage)
        return;
    // The factor is worked out once, in double, as the coverage filter's users expect.
    const double factor = full_value ? 255.0 / double(full_value) : 0.0;
    // With a full value of 0 the plain form turns each sample other than 0 into 255 and keeps 0 as
    // 0. The vector form would turn the zeros into 255 as well, so it is not used then.
    const SCALE_COVERAGE scale = full_value ? scale_coverage_kernel() : scale_coverage_plain;
    std::vector<uint8_t> bytes(size_t(m_width), 0), scratch;
    for (int32_t i = 0; i < rows && i < m_height; ++i) {
        scale(grid + int64_t(i) * stride, m_width, full_value, factor, bytes.data());
        CodeCoverageRow(i, bytes.data(), scratch);
    }
}

void PIXARR::CloseBlocks()
{
    // Rows refer to blocks by index and offset, so trimming moves nothing they hold.
    if (!m_blocks.empty())
        m_blocks.back().shrink_to_fit();
    uint64_t total = 0;
    for (const auto& block : m_blocks)
        total += block.size();
    // The size is kept in 32 bits; a larger total stays at the highest value and does not wrap
    // round to a small one.
    m_data_size = uint32_t(std::min<uint64_t>(total, UINT32_MAX));
    m_serial = next_pixarr_serial();
}

// Returns the coded bytes of one row, closing pair included, or nothing for an uncoded row.
std::vector<uint8_t> PIXARR::RowBytes(int32_t row) const
{
    if (!HasRow(row))
        return {};
    const ROW_REF& ref = m_rows[size_t(row)];
    const std::vector<uint8_t>& block = m_blocks[size_t(ref.block)];
    size_t end = block.size();
    // The row ends where the next row of the same block starts.
    for (size_t r = size_t(row) + 1; r < m_rows.size(); ++r) {
        // Uncoded rows in between are passed over. With rows at 0, 12 and 30 in one block and the
        // next row in another, the row at 12 ends at 30 and the row at 30 ends with its block.
        if (m_rows[r].block == ref.block) {
            end = m_rows[r].offset;
            break;
        }
        if (m_rows[r].block >= 0)
            break;
    }
    return std::vector<uint8_t>(block.begin() + ref.offset, block.begin() + std::max<size_t>(end, ref.offset));
}

// Writes count values whatever state the row is in, with 0 where it is missing or broken. x0 has
// to be 0 or more, as the clipped rectangles make it, because columns left of 0 are never written.
void PIXARR::DecodeRow(int32_t row, int32_t x0, int32_t count, uint32_t* out) const
{
    if (count <= 0)
        return;
    // Columns are counted in 64 bits, so that neither x0 + count nor a huge count from a damaged
    // packet can overflow.
    const int64_t x_end = int64_t(x0) + count;
    int64_t x = 0;   // column of the next packet; the columns before it are written
    // Where a damaged or missing row ends, the rest of the columns read as 0.
    const auto clear_rest = [&] {
        const int64_t from = std::max<int64_t>(x - x0, 0);
        if (from < count)
            std::fill(out + from, out + count, 0u);
    };
    if (!HasRow(row)) {
        clear_rest();
        return;
    }
    const ROW_REF& ref = m_rows[size_t(row)];
    const std::vector<uint8_t>& block = m_blocks[size_t(ref.block)];
    if (ref.offset >= block.size()) {
        clear_rest();
        return;
    }
    ROW_READER reader{block.data() + ref.offset, block.data() + block.size(), m_kind};
    constexpr bool words_as_stored = std::endian::native == std::endian::little;
    while (x < x_end) {
        // Pixel packets wholly inside the columns asked for, read straight (a row of a
        // picture is mostly these: a whole row copied is a packet every 127 pixels).
        if (words_as_stored && m_kind == kind_rgba && x >= x0) {
            while (reader.end - reader.p >= 8) {
                int32_t n32;
                std::memcpy(&n32, reader.p, 4);
                const int64_t length = n32 < 0 ? -int64_t(n32) : int64_t(n32);
                // Leaving here has not moved the reader, so the general code below reads the same
                // packet again and deals with the closing count or with a packet that runs past
                // the last column.
                if (n32 == 0 || x + length > x_end)
                    break;
                if (n32 < 0) {
                    // A literal cut short is also left to the general code, which copies the
                    // values that are there and clears the rest.
                    if ((reader.end - reader.p - 4) / 4 < length)
                        break;
                    std::memcpy(out + (x - x0), reader.p + 4, size_t(length) * 4);
                    reader.p += 4 + length * 4;
                } else {
                    uint32_t value;
                    std::memcpy(&value, reader.p + 4, 4);
                    std::fill(out + (x - x0), out + (x - x0 + length), value);
                    reader.p += 8;
                }
                x += length;
            }
            if (x >= x_end)
                break;
        }
        int64_t n = 0;
        if (!reader.GetCount(n)) {
            clear_rest();
            return;
        }
        uint32_t value = 0;
        if (n >= 0) {
            if (!reader.Get(value)) {
                clear_rest();
                return;
            }
            // A count of 0 is a run of the value to the end of the rectangle's row.
            const int64_t stop = n == 0 ? x_end : std::min(x + n, x_end);
            // The part of a run left of x0 is dropped. With x0 10 and count 5, a run of 4 starting
            // at column 8 fills the first two outputs and leaves x at 12.
            const int64_t from = std::max(x, int64_t(x0));
            if (from < stop)
                std::fill(out + (from - x0), out + (stop - x0), value);
            x = n == 0 ? x_end : x + n;
        } else if (m_kind == kind_rgba && words_as_stored) {
            // Literal values are stored as the pixels' own little-endian words: copied whole.
            const int64_t wanted = std::min(-n, x_end - x);
            // Three limits apply in turn: the columns wanted, the values really held before the
            // end of the block, and those to skip left of x0. With x0 10, a literal of 4 at column
            // 8 skips two values and copies the other two.
            const int64_t present = std::min<int64_t>(wanted, (reader.end - reader.p) / 4);
            const int64_t skip = std::clamp<int64_t>(int64_t(x0) - x, 0, present);
            if (present > skip)
                std::memcpy(out + (x + skip - x0), reader.p + skip * 4, size_t(present - skip) * 4);
            reader.p += present * 4;
            x += present;
            if (present < wanted) {
                clear_rest();
                return;
            }
        } else {
            // Literals take this path value by value in coverage rows; values left of x0 have to
            // be read all the same to move the reader on.
            for (int64_t k = 0; k < -n && x < x_end; ++k, ++x) {
                if (!reader.Get(value)) {
                    clear_rest();
                    return;
                }
                if (x >= x0)
                    out[x - x0] = value;
            }
        }
    }
}

// Gives the row's coded bytes without copying them, so the pointers last only until the blocks
// change. The end is the block's, with later rows possibly before it. On false neither pointer is
// set.
bool PIXARR::RowSpan(int32_t row, const uint8_t** begin, const uint8_t** end) const
{
    if (!HasRow(row))
        return false;
    const ROW_REF& ref = m_rows[size_t(row)];
    const std::vector<uint8_t>& block = m_blocks[size_t(ref.block)];
    if (ref.offset >= block.size())
        return false;
    *begin = block.data() + ref.offset;
    *end = block.data() + block.size();
    return true;
}

namespace
{
// Walks the packets of a coded row over the columns [x0, x0 + count), as DecodeRow reads
// them: run(at, n, value) for a repeated value, literal(at, n, bytes) for literal values
// (bytes: the coded first value), at counted from x0. A damaged row ends the walk where it
// breaks; the columns after that read as 0, which every caller skips.
template <class RUN, class LITERAL>
void walk_row(const PIXARR& array, int32_t row, int64_t x0, int64_t count, RUN run, LITERAL literal)
{
    // The callbacks get pieces that are never empty, already clipped, from left to right. Columns
    // may go unreported, so a caller that needs a value for each column has to set its default
    // first.
    const uint8_t* begin = nullptr;
    const uint8_t* end = nullptr;
    if (count <= 0 || !array.RowSpan(row, &begin, &end))
        return;
    const int kind = array.Kind();
    const int64_t size = value_bytes(kind);
    ROW_READER reader{begin, end, kind};
    const int64_t x_end = x0 + count;
    int64_t x = 0;
    while (x < x_end) {
        int64_t n = 0;
        if (!reader.GetCount(n))
            return;
        if (n >= 0) {
            uint32_t value = 0;
            if (!reader.Get(value))
                return;
            const int64_t stop = n == 0 ? x_end : std::min(x + n, x_end);
            const int64_t from = std::max(x, x0);
            if (stop > from)
                run(from - x0, stop - from, value);
            x = n == 0 ? x_end : x + n;
            continue;
        }
        const int64_t wanted = -n;
        const int64_t bytes_left = reader.end - reader.p;
        // A literal cut short by the end of the block is still handed over as far as it goes, and
        // only then does the walk stop.
        const int64_t held = std::min<int64_t>(wanted, size == 1 ? bytes_left : bytes_left / 4);
        const int64_t from = std::max(x, x0);
        const int64_t stop = std::min(x + held, x_end);
        if (stop > from)
            literal(from - x0, stop - from, reader.p + (from - x) * size);
        if (held < wanted)
            return;
        reader.p += held * size;
        x += wanted;
    }
}

// Runs are handed to the row kernels a piece of at most this many values at a time.
constexpr int64_t run_piece = 128;

// The destination and source rectangles of a blit, clipped together.
template <class BUFFER>
bool blit_rects(const PIXARR& array, const BUFFER& destination, const INT_RECT* rect, const IPOINT* offset,
                INT_RECT& d, INT_RECT& s)
{
    if (!destination.HasPixels())
        return false;
    // The offset is the array pixel that lands on the rectangle's top left corner: a 10 by 10
    // rectangle with offset 3, 0 reads columns 3 to 12. Clipping the pair together keeps each
    // destination pixel on its own source pixel, and drawing code relies on a true result to index
    // rows without further checks.
    d = rect ? *rect : destination.ValidRect();
    const int32_t ox = offset ? offset->x : 0, oy = offset ? offset->y : 0;
    s = INT_RECT(ox, oy, ox + d.Width(), oy + d.Height());
    if (d.IsEmpty())
        return false;
    return clip_rect_pair(d, destination.ValidRect(), s, INT_RECT(0, 0, array.Width(), array.Height()));
}
} // namespace

// Replaces the pixels and does not blend them: transparent ones overwrite too, and missing rows
// clear the destination.
void PIXARR::CopyTo(FBUF& destination, const INT_RECT* rect, const IPOINT* offset) const
{
    INT_RECT d, s;
    if (m_kind != kind_rgba || !blit_rects(*this, destination, rect, offset, d, s))
        return;
    for (int32_t i = 0; i < d.Height(); ++i)
        DecodeRow(s.top + i, s.left, d.Width(), destination.Row(d.top + i) + d.left);
}

// Multiplies all four bytes of each pixel by the coverage in 256ths, or by its inverse. A missing
// row counts as coverage 0, so it clears the pixels, or leaves them when inverted. Pixels outside
// the clipped rectangle stay as they are.
void PIXARR::MaskFbuf(FBUF& destination, bool invert, const INT_RECT* rect, const IPOINT* offset) const
{
    INT_RECT d, s;
    if (m_kind != kind_coverage || !blit_rects(*this, destination, rect, offset, d, s))
        return;
    std::vector<uint32_t> coverage(size_t(d.Width()));
    for (int32_t i = 0; i < d.Height(); ++i) {
        DecodeRow(s.top + i, s.left, d.Width(), coverage.data());
        uint32_t* row = destination.Row(d.top + i) + d.left;
        for (int32_t x = 0; x < d.Width(); ++x) {
            const uint32_t c = invert ? 255 - (coverage[size_t(x)] & 255) : coverage[size_t(x)] & 255;
            if (c == 0) {
                row[x] = 0;
            } else if (c != 255 && (row[x] >> 24) != 0) {
                // Coverage 255 must skip this step, as the shift by 8 would turn a byte of 255
                // into 254. At coverage 128 a byte of 200 becomes 100.
                uint32_t word = 0;
                for (int k = 0; k < 32; k += 8)
                    word |= ((((row[x] >> k) & 255) * c) >> 8) << k;
                row[x] = word;
            }
        }
    }
}

namespace
{
inline uint32_t byte_at(uint32_t word, int k) { return (word >> (8 * k)) & 255; }

// s over d, both as stored: premultiplied while shaped, else colour kept beside alpha.
uint32_t composite(uint32_t d, uint32_t s, bool shaped)
{
    const uint32_t sa = s >> 24;
    if (shaped) {
        uint32_t word = 0;
        // d * (255 - sa) / 255 rounded (t = x·k + 128, then (t + (t >> 8)) >> 8): an opaque d
        // stays opaque under any s.
        for (int k = 0; k < 4; ++k) {
            // For d 200 and sa 100, t is 31128 and the result 122, the rounding of 121.57.
            const uint32_t t = byte_at(d, k) * (255 - sa) + 128;
            word |= ((((t + (t >> 8)) >> 8) + byte_at(s, k)) & 255) << (8 * k);
        }
        return word;
    }
    const uint32_t da = d >> 24;
    uint32_t na, t;
    // Over a nearly opaque pixel the result is made opaque and the source's alpha serves directly
    // as its share in 256ths. A fully opaque source would fall just short of 256, so callers store
    // such pixels without coming here.
    if (da >= 254) {
        na = 255;
        t = sa;
    } else {
        // The product is rounded up before it is taken off. With both alphas 128 it comes to 64,
        // so na is 192 and the source's share t is 170 of 256. When na is 0 there is nothing to
        // divide by, and t stays 0.
        na = da + sa - ((da * sa + 255) >> 8);
        t = na ? (sa * 256) / na : 0;
    }
    uint32_t word = (na & 255) << 24;
    for (int k = 0; k < 3; ++k) {
        const int dv = int(byte_at(d, k)), sv = int(byte_at(s, k));
        word |= uint32_t((dv + (((sv - dv) * int(t) + 128) >> 8)) & 255) << (8 * k);
    }
    return word;
}

// Alpha (and the colours while shaped) scaled by f / 256.
uint32_t scale_source(uint32_t s, uint32_t f, bool shaped)
{
    // A factor of 255 would lower 255 to 254, so callers leave this out at full strength. Colours
    // kept beside alpha stay unchanged, because there only the alpha says how much is drawn.
    uint32_t word = ((byte_at(s, 3) * f) >> 8) << 24;
    for (int k = 0; k < 3; ++k)
        word |= (shaped ? (byte_at(s, k) * f) >> 8 : byte_at(s, k)) << (8 * k);
    return word;
}
} // namespace

namespace
{
// The rule itself, a pixel at a time: for colours kept beside alpha (shaped video off) and
// for rows whose mask the coverage buffer does not hold whole.
void blend_decoded_row(const PIXARR& array, int32_t source_row, int32_t x0, int32_t width, uint32_t* row,
                       uint8_t opacity, const ABUF* coverage, int32_t y, int32_t left, bool shaped,
                       std::vector<uint32_t>& source)
{
    // Opacity is applied first and the mask second, each step truncating: alpha 255 at opacity 128
    // becomes 127, and a mask of 128 then makes it 63. Swapping or joining the steps would change
    // the result.
    array.DecodeRow(source_row, x0, width, source.data());
    const bool coverage_row = coverage && y >= 0 && y < coverage->Height();
    for (int32_t x = 0; x < width; ++x) {
        uint32_t p = source[size_t(x)];
        if (opacity != 255)
            p = scale_source(p, opacity, shaped);
        if (coverage) {
            const int32_t cx = left + x;
            // Mask pixels outside the coverage buffer count as 0, so nothing is drawn there.
            const uint32_t m = coverage_row && cx >= 0 && cx < coverage->Width() ? coverage->Row(y)[cx] : 0;
            if (m == 0)
                continue;
            if (m < 255)
                p = scale_source(p, m, shaped);
        }
        const uint32_t sa = p >> 24;
        if (sa == 0)
            continue;
        row[x] = sa == 255 ? p : composite(row[x], p, shaped);
    }
}
} // namespace

// Draws a pixel array over the destination, weakened by opacity and an optional mask. Straight
// alpha, or a mask that does not cover the whole rectangle, goes through decoded rows; otherwise
// the packets go to the row kernels without being decoded first. Coverage arrays are ignored.
void BlendPixarr(const PIXARR& array, FBUF& destination, uint8_t opacity, const ABUF* coverage,
                 const INT_RECT* rect, const IPOINT* offset, int32_t ahead_rows)
{
    INT_RECT d, s;
    if (array.Kind() != PIXARR::kind_rgba || !blit_rects(array, destination, rect, offset, d, s))
        return;
    // A mask without pixels counts as no mask at all, so the array is then drawn in full.
    if (coverage && !coverage->HasPixels())
        coverage = nullptr;
    const bool shaped = color_shaped_video();
    // The mask is read at the destination's pixels: whole rows of it, or the plain rule.
    const bool mask_whole = !coverage || (d.left >= 0 && d.right <= coverage->Width() && d.top >= 0 &&
                                          d.bottom <= coverage->Height());
    std::vector<uint32_t> source;
    if (!shaped || !mask_whole) {
        source.resize(size_t(d.Width()));
        for (int32_t i = 0; i < d.Height(); ++i)
            blend_decoded_row(array, s.top + i, s.left, d.Width(), destination.Row(d.top + i) + d.left, opacity,
                              coverage, d.top + i, d.left, shaped, source);
        return;
    }
    const PIXEL_ROW_KERNELS& kernels = pixel_row_kernels();
    // One buffer of equal pixels serves a whole run: a run of 300 is drawn as pieces of 128, 128
    // and 44 from the same values.
    uint32_t repeated[run_piece];
    const int64_t x0 = s.left, x_end = x0 + d.Width();
    for (int32_t i = 0; i < d.Height(); ++i) {
        uint32_t* row = destination.Row(d.top + i) + d.left;
        const uint8_t* mask = coverage ? coverage->Row(d.top + i) + d.left : nullptr;
        // The row ahead_rows further down is passed to the kernel only while it lies inside the
        // destination; near the bottom the pointer is null. The sum is made in 64 bits, so a large
        // distance cannot overflow.
        const int64_t next = int64_t(d.top) + i + ahead_rows;
        const uint32_t* ahead =
            ahead_rows > 0 && next < destination.ValidRect().bottom ? destination.Row(int32_t(next)) + d.left : nullptr;
        // The packets as walk_row reads them; a literal packet and the literal packets after it
        // (random or photographic pixels make whole rows of them) go to the row kernel as one
        // stretch, which reads their counts itself.
        const uint8_t* begin = nullptr;
        const uint8_t* end = nullptr;
        // A missing row leaves the destination as it is, unlike CopyTo, which clears it.
        if (!array.RowSpan(s.top + i, &begin, &end))
            continue;
        ROW_READER reader{begin, end, PIXARR::kind_rgba};
        int64_t x = 0;
        while (x < x_end) {
            int64_t n = 0;
            if (!reader.GetCount(n))
                break;
            if (n >= 0) {
                uint32_t value = 0;
                if (!reader.Get(value))
                    break;
                const int64_t stop = n == 0 ? x_end : std::min(x + n, x_end);
                const int64_t from = std::max(x, x0);
                // The column moves on before the test below, so a run that is skipped still counts
                // as passed.
                x = n == 0 ? x_end : x + n;
                if (stop <= from || (value >> 24) == 0)
                    continue;   // scaling never raises alpha: nothing to draw
                const int64_t at = from - x0, count = stop - from;
                std::fill(repeated, repeated + std::min(count, run_piece), value);
                for (int64_t done = 0; done < count; done += run_piece) {
                    const int piece = int(std::min(run_piece, count - done));
                    kernels.blend(row + at + done, reinterpret_cast<const uint8_t*>(repeated),
                                  mask ? mask + at + done : nullptr, piece, opacity);
                }
                continue;
            }
            const int64_t wanted = -n;
            if (x + wanted <= x0) {
                // Wholly left of the rectangle.
                if ((reader.end - reader.p) / 4 < wanted)
                    break;
                reader.p += wanted * 4;
                x += wanted;
                continue;
            }
            // The rectangle may begin inside this literal, so the values left of it are skipped.
            // At least one value must remain before the end of the block for the kernel to start
            // on.
            const int64_t from = std::max(x, x0);
            const int64_t skip = from - x;
            if ((reader.end - reader.p) / 4 <= skip)
                break;   // cut short before the rectangle
            const uint8_t* after = nullptr;
            const int64_t at = from - x0;
            // The kernel receives the values left in this packet and the columns left in the row.
            // It hands back the columns it covered and, in after, the place where reading goes on;
            // a null after ends the row. The count is limited because the longest literal, 2^31
            // values, does not fit an int.
            const int taken = kernels.blend_packets(row + at, reader.p + skip * 4,
                                                    int(std::min<int64_t>(wanted - skip, INT32_MAX)), int(x_end - from),
                                                    reader.end, mask ? mask + at : nullptr, opacity,
                                                    ahead ? ahead + at : nullptr, &after);
            if (!after)
                break;
            reader.p = after;
            x = from + taken;
        }
    }
}

// Lays one colour over the destination, with the array's coverage as its strength. Missing rows
// paint nothing.
void PIXARR::PaintCoverage(FBUF& destination, uint32_t colour, const INT_RECT* rect, const IPOINT* offset) const
{
    INT_RECT d, s;
    if (m_kind != kind_coverage || !blit_rects(*this, destination, rect, offset, d, s))
        return;
    const bool shaped = color_shaped_video();
    if (!shaped) {
        std::vector<uint32_t> coverage(size_t(d.Width()));
        for (int32_t i = 0; i < d.Height(); ++i) {
            DecodeRow(s.top + i, s.left, d.Width(), coverage.data());
            uint32_t* row = destination.Row(d.top + i) + d.left;
            for (int32_t x = 0; x < d.Width(); ++x) {
                const uint32_t c = coverage[size_t(x)] & 255;
                if (c == 0)
                    continue;
                const uint32_t p = c == 255 ? colour : scale_source(colour, c, shaped);
                const uint32_t sa = p >> 24;
                // On a fully transparent pixel the colour is stored as it is. Compositing would
                // give the same, as na is then sa and t is 256, but with a division for each
                // pixel.
                if (sa == 255 || (sa != 0 && (row[x] >> 24) == 0))
                    row[x] = p;
                else if (sa != 0)
                    row[x] = composite(row[x], p, shaped);
            }
        }
        return;
    }
    // The packets of a glyph's row are short (edges of strokes, a blur's ramps): they are
    // gathered into stretches that the row kernel paints at once. Only long runs of
    // nothing, or of the opaque colour, are skipped or filled on their own.
    constexpr int64_t long_run = 32;
    // Both the size of the buffer and the most coverage bytes one kernel call gets from here.
    constexpr int64_t stretch_room = 512;
    const PIXEL_ROW_KERNELS& kernels = pixel_row_kernels();
    uint8_t stretch[stretch_room];
    for (int32_t i = 0; i < d.Height(); ++i) {
        uint32_t* row = destination.Row(d.top + i) + d.left;
        // Nothing (coverage 0) is painted only between painted pixels, and only a short way.
        int64_t stretch_at = 0, stretch_n = 0, gap = 0;
        const auto flush = [&] {
            if (stretch_n > 0) {
                // Whole groups of eight paint fastest: inside the rectangle a stretch may
                // run on over pixels it leaves as they are (coverage 0).
                const int64_t whole = (stretch_n + 7) & ~int64_t(7);
                // A stretch of 13 grows to 16 only if the three extra columns are still in the
                // rectangle and in the buffer; otherwise it is painted at its own length.
                if (whole <= stretch_room && stretch_at + whole <= d.Width()) {
                    std::memset(stretch + stretch_n, 0, size_t(whole - stretch_n));
                    stretch_n = whole;
                }
                kernels.paint(row + stretch_at, stretch, int(stretch_n), colour);
            }
            stretch_n = 0;
            gap = 0;
        };
        // Adds n coverage bytes at column `at` (a run of `value`, or the literal `bytes`),
        // a stretch's worth at a time.
        const auto add = [&](int64_t at, int64_t n, int value, const uint8_t* bytes) {
            // Before adding, the stretch is painted if the gap is long, if the new column does not
            // follow on, or if the buffer would be full. After that there is always room for at
            // least one byte, so the loop moves on. A literal of 600 fills one stretch with 512
            // and starts the next with 88.
            while (n > 0) {
                if (stretch_n > 0 &&
                    (gap >= long_run || stretch_at + stretch_n + gap != at || stretch_n + gap >= stretch_room))
                    flush();
                if (stretch_n == 0) {
                    // A stretch starts at the first painted column, so the gap in front of it is
                    // dropped.
                    stretch_at = at;
                    gap = 0;
                }
                // A short gap inside a stretch is written as coverage 0, which keeps the later
                // bytes on their own columns.
                std::memset(stretch + stretch_n, 0, size_t(gap));
                stretch_n += gap;
                gap = 0;
                const int64_t piece = std::min(n, stretch_room - stretch_n);
                if (bytes) {
                    std::memcpy(stretch + stretch_n, bytes, size_t(piece));
                    bytes += piece;
                } else {
                    std::memset(stretch + stretch_n, value, size_t(piece));
                }
                stretch_n += piece;
                at += piece;
                n -= piece;
            }
        };
        walk_row(
            *this, s.top + i, s.left, d.Width(),
            [&](int64_t at, int64_t n, uint32_t value) {
                const uint32_t c = value & 255;
                // The colour is scaled here only to see what would be left of it. With a colour
                // alpha of 128, coverage 1 leaves alpha 0, so the run counts as a gap. The kernel
                // still gets the plain coverage and does its own scaling.
                const uint32_t p = c == 255 ? colour : scale_source(colour, c, true);
                if (c == 0 || (p >> 24) == 0) {
                    gap += n;
                    return;
                }
                if ((p >> 24) == 255 && n >= long_run) {
                    // Paints what was gathered to the left and empties the stretch, so that the
                    // next piece starts a new one after the filled run.
                    flush();
                    fill_pixel_row(row + at, size_t(n), p, false);
                    return;
                }
                add(at, n, int(c), nullptr);
            },
            [&](int64_t at, int64_t n, const uint8_t* bytes) { add(at, n, 0, bytes); });
        // The stretch holds columns of the current row only, so it has to be painted before the
        // row pointer moves on.
        flush();
    }
}

void PIXARR::PaintThrough(FBUF& destination, uint32_t colour, uint8_t opacity, const INT_RECT* rect,
                          const IPOINT* offset) const
{
    INT_RECT d, s;
    if (m_kind != kind_coverage || !blit_rects(*this, destination, rect, offset, d, s))
        return;
    // What merging into a clear buffer leaves: the coverage scaled by the opacity.
    uint8_t scaled[256];
    // Rounding up keeps the ends exact: 0 stays 0, and coverage 255 gives the opacity itself (at
    // opacity 128, 32895 >> 8 is 128). A table of 256 entries saves this sum at each pixel.
    for (uint32_t c = 0; c < 256; ++c)
        scaled[c] = uint8_t(opacity != 255 ? (c * opacity + 255) >> 8 : c);
    const bool shaped = color_shaped_video();
    const auto through = shaped ? pixel_row_kernels().through : through_straight_row;
    std::vector<uint8_t> mask(size_t(d.Width()));
    for (int32_t i = 0; i < d.Height(); ++i) {
        // Cleared for each row, because walk_row does not report the columns of missing or damaged
        // rows and the last row's mask would show through there. The kernel then runs over the
        // full width, zeros included.
        std::fill(mask.begin(), mask.end(), uint8_t(0));
        walk_row(
            *this, s.top + i, s.left, d.Width(),
            [&](int64_t at, int64_t n, uint32_t value) {
                std::memset(mask.data() + at, scaled[value & 255], size_t(n));
            },
            [&](int64_t at, int64_t n, const uint8_t* bytes) {
                for (int64_t x = 0; x < n; ++x)
                    mask[size_t(at + x)] = scaled[bytes[x]];
            });
        through(destination.Row(d.top + i) + d.left, mask.data(), d.Width(), colour);
    }
}

void PIXARR::AccumulateCoverage(ABUF& destination, uint8_t opacity, bool maximum, const INT_RECT* rect,
                                const IPOINT* offset) const
{
    INT_RECT d, s;
    if (m_kind != kind_coverage || !blit_rects(*this, destination, rect, offset, d, s))
        return;
    // Merges one coverage value, as the larger of the two or as a union measured against opacity.
    // At opacity 128, 64 joined with 64 gives 128 - 32 = 96. The test for c equal to opacity comes
    // before the division and catches opacity 0, where c is 0 too, so there is never a division by
    // 0.
    const auto merge = [opacity, maximum](uint8_t* out, uint32_t c) {
        if (opacity != 255)
            c = (c * opacity + 255) >> 8;
        const uint32_t dv = *out;
        if (maximum)
            *out = uint8_t(std::max(dv, c));
        else if (c == opacity)
            *out = uint8_t(c);
        else if (c == 0)
            return;
        else if (dv == 0)
            *out = uint8_t(c);
        else
            *out = uint8_t((dv + c - (dv * c) / opacity) & 255);
    };
    // A coverage of 0 changes nothing, except in a union at opacity 0, where it clears.
    const bool zero_changes = !maximum && opacity == 0;
    for (int32_t i = 0; i < d.Height(); ++i) {
        uint8_t* row = destination.Row(d.top + i) + d.left;
        if (zero_changes) {
            // Here each column has to be visited, including those of missing rows, which walk_row
            // would not report. DecodeRow gives them as 0.
            std::vector<uint32_t> coverage(size_t(d.Width()));
            DecodeRow(s.top + i, s.left, d.Width(), coverage.data());
            for (int32_t x = 0; x < d.Width(); ++x)
                merge(row + x, coverage[size_t(x)] & 255);
            continue;
        }
        walk_row(
            *this, s.top + i, s.left, d.Width(),
            [&](int64_t at, int64_t n, uint32_t value) {
                if ((value & 255) == 0)
                    return;
                for (int64_t x = 0; x < n; ++x)
                    merge(row + at + x, value & 255);
            },
            [&](int64_t at, int64_t n, const uint8_t* bytes) {
                for (int64_t x = 0; x < n; ++x)
                    merge(row + at + x, bytes[x]);
            });
    }
}

// Returns a new buffer of the array's size, to be held by the caller as WarpToTransform does with
// a KPTR. For a coverage array the buffer is only cleared, since CopyTo draws pixel arrays alone.
FBUF* PIXARR::ToFbuf() const
{
    auto* buffer = new FBUF(m_width, m_height);
    if (buffer->HasPixels()) {
        buffer->Fill(0);
        if (m_kind == kind_rgba) {
            const IPOINT origin(0, 0);
            CopyTo(*buffer, nullptr, &origin);
        }
    }
    return buffer;
}

// Decodes the array, warps it into a buffer just large enough and codes the result as a new array.
// The bounding box sets only the size, so the matrix should arrive without a translation, as from
// ConvertToRaster. The matrix is changed when it mirrors. Returns null for an empty array, an
// unusable size or a buffer without pixels.
PIXARR* PIXARR::WarpToTransform(DMATRIX& m, int quality) const
{
    if (m_width <= 0 || m_height <= 0)
        return nullptr;
    KPTR<FBUF> source = ToFbuf();
    if (!source->HasPixels())
        return nullptr;
    // Bounding box of the array's rectangle through the matrix, outward to whole pixels.
    double lo_x = 1e300, lo_y = 1e300, hi_x = -1e300, hi_y = -1e300;
    for (const DPOINT corner : {DPOINT(0, 0), DPOINT(m_width, 0), DPOINT(0, m_height), DPOINT(m_width, m_height)}) {
        const DPOINT p = corner.Transformed(m);
        lo_x = std::min(lo_x, p.x);
        lo_y = std::min(lo_y, p.y);
        hi_x = std::max(hi_x, p.x);
        hi_y = std::max(hi_y, p.y);
    }
    // Infinite corners stop here. NaN loses each comparison in min and max, so the limits keep
    // their starting values, the width or height comes out negative, and the size test below
    // refuses it.
    if (!std::isfinite(lo_x) || !std::isfinite(lo_y) || !std::isfinite(hi_x) || !std::isfinite(hi_y))
        return nullptr;
    // A rotated picture gets two more pixels on each side, four in each direction.
    const int grow = m.IsRotated() ? 2 : 0;
    const double w = std::ceil(hi_x) - std::floor(lo_x) + 2 * grow;
    const double h = std::ceil(hi_y) - std::floor(lo_y) + 2 * grow;
    constexpr double max_side = 32767;
    // Tested while still in double, so that the casts to int below cannot overflow.
    if (w <= 0 || h <= 0 || w > max_side || h > max_side)
        return nullptr;
    // A mirrored axis maps the picture to negative columns, so it is moved back by the size of the
    // box. At scale -1 and width 100, m.m[12] goes from 0 to 100 and column 100 lands on 0.
    if (m.m[0] < 0)
        m.m[12] += w;
    if (m.m[5] < 0)
        m.m[13] += h;
    KPTR<FBUF> destination = new FBUF(int(w), int(h));
    if (!destination->HasPixels())
        return nullptr;
    destination->Fill(0);
    IMAGE_WARPER::WarpNow(*source, *destination, m, quality, 0);
    auto* result = new PIXARR(*destination, &m_raster, nullptr);
    // The origin follows the scale and the translation only, after the mirror shift above, and is
    // cut to whole pixels towards 0.
    result->SetOrigin(int32_t(m_origin_x * m.m[0] + m.m[12]), int32_t(m_origin_y * m.m[5] + m.m[13]));
    return result;
}

// Fits the array to another raster: by raster to raster when it has one, else by its size alone.
// The fit and the given transform are joined into one matrix, so the pixels are resampled only
// once. Returns null when the warp does.
PIXARR* PIXARR::ConvertToRaster(const VIDEO_RASTER& target, bool report, const QString& name, int fit_mode,
                                int fit_argument, const DMATRIX& transform, int quality) const
{
    if (report)
        report_raster_conversion(target, m_raster, name, fit_mode, fit_argument);
    const RASTER_FIT fit = m_raster.IsEmpty() ? fit_raster_by_size(m_width, m_height, target, fit_argument)
                                              : fit_raster_to_raster(m_width, m_height, m_raster, target, fit_mode);
    DMATRIX scale;
    scale.SetScale(fit.sx, fit.sy, 1.0);
    scale.m[12] = fit.ox;
    scale.m[13] = fit.oy;
    DMATRIX m = scale.Product(transform);
    // The translation is taken out of the matrix and moved into the origin, so that the warped
    // buffer holds no empty margin. Only whole pixels carry over: 12.7 moves the origin by 12.
    const int32_t tx = int32_t(m.m[12]), ty = int32_t(m.m[13]);
    m.m[12] = 0;
    m.m[13] = 0;
    PIXARR* result = WarpToTransform(m, quality);
    if (!result)
        return nullptr;
    result->SetOrigin(result->OriginX() - tx, result->OriginY() - ty);
    result->SetRaster(target);
    return result;
}

void PIXARR::Serialize(ARCHIVE& archive)
{
    // The hook runs before the first byte of this array goes out, and only when storing.
    if (archive.IsStoring() && pixarr_hooks().before_store)
        pixarr_hooks().before_store(archive, *this);
    serialize_schema(archive, this, pixarr_schema);
    KNODE::Serialize(archive);
    if (archive.IsStoring()) {
        archive.WriteU8(m_kind);
        archive.WriteU8(m_part);
        archive.WriteI32(m_width);
        archive.WriteI32(m_height);
        archive.WriteI32(m_origin_x);
        archive.WriteI32(m_origin_y);
        VIDEO_RASTER raster = m_raster;
        raster.Serialize(archive);
        // Offsets count through the blocks in order; uncoded rows cannot be written as a
        // table, so an array without every row is stored without rows.
        bool complete = !m_rows.empty();
        for (const ROW_REF& ref : m_rows)
            complete = complete && ref.block >= 0;
        // Two zeros stand for no table and no data. The sizes and origin are written already, so
        // such an array loads with its dimensions but without rows.
        if (!complete) {
            archive.WriteU32(0);
            archive.WriteU32(0);
            return;
        }
        // The blocks are written one after another as a single stream, so each offset gets the
        // sizes of the blocks before it added. With blocks of 100 and 50 bytes, offset 20 in the
        // second is stored as 120. How the rows were split into blocks is not kept.
        std::vector<uint64_t> base(m_blocks.size(), 0);
        uint64_t total = 0;
        for (size_t b = 0; b < m_blocks.size(); ++b) {
            base[b] = total;
            total += m_blocks[b].size();
        }
        archive.WriteU32(TableSize());
        archive.WriteU32(uint32_t(total));
        for (const ROW_REF& ref : m_rows)
            archive.WriteU32(uint32_t(base[size_t(ref.block)] + ref.offset));
        for (const auto& block : m_blocks)
            if (!block.empty())
                archive.WriteBytes(block.data(), int64_t(block.size()));
        return;
    }

    uint8_t kind = 0, part = 0;
    int32_t width = 0, height = 0, origin_x = 0, origin_y = 0;
    VIDEO_RASTER raster;
    uint32_t table_size = 0, data_size = 0;
    std::vector<uint32_t> offsets;
    // A short read anywhere in the array's own part is damage like any other.
    try {
        kind = archive.ReadU8();
        part = archive.ReadU8();
        width = archive.ReadI32();
        height = archive.ReadI32();
        origin_x = archive.ReadI32();
        origin_y = archive.ReadI32();
        raster.Serialize(archive);
        table_size = archive.ReadU32();
        data_size = archive.ReadU32();
        if (kind > kind_rgba || width < 0 || height < 0)
            ThrowBadInput();
        // Compared in 64 bits, so that a huge height cannot wrap round to a matching table size.
        if (table_size != 0 && uint64_t(table_size) != uint64_t(height) * 4)
            ThrowBadInput();
        // Table and data come together or not at all; one without the other is bad input.
        if ((table_size == 0) != (data_size == 0))
            ThrowBadInput();
        if (table_size != 0) {
            // Everything the header promises must be there before anything is allocated.
            archive.Require(int64_t(table_size) + int64_t(data_size));
            offsets.resize(size_t(height));
            for (uint32_t& offset : offsets)
                offset = archive.ReadU32();
            // A table that is not empty means a height of at least 1, so there is a first offset
            // to look at. It must be 0, as LoadData counts the bytes it has read from there.
            if (offsets.front() != 0)
                ThrowBadInput();
            for (size_t r = 0; r < offsets.size(); ++r) {
                // Each row must start inside the data and after the one before it. LoadData
                // subtracts neighbouring offsets without a sign and would wrap if they fell.
                if (offsets[r] >= data_size || (r > 0 && offsets[r] <= offsets[r - 1]))
                    ThrowBadInput();
            }
        }
    } catch (const ARCHIVE_ERROR&) {
        ThrowBadInput();
    }
    // Parsed into a fresh array, swapped in whole.
    PIXARR loaded;
    loaded.m_kind = kind;
    loaded.m_part = part;
    loaded.m_width = width;
    loaded.m_height = height;
    loaded.m_origin_x = origin_x;
    loaded.m_origin_y = origin_y;
    loaded.m_raster = raster;
    // Without data the table stays empty even when the height is not 0; HasRow then answers false
    // for each row, and they decode as 0.
    loaded.m_rows.assign(offsets.empty() ? 0 : size_t(height), ROW_REF{});
    if (!offsets.empty())
        loaded.LoadData(archive, offsets, data_size);
    // Nothing below reads the archive, so a failure in LoadData leaves this array's own fields as
    // they were.
    m_kind = loaded.m_kind;
    m_part = loaded.m_part;
    m_width = loaded.m_width;
    m_height = loaded.m_height;
    m_origin_x = loaded.m_origin_x;
    m_origin_y = loaded.m_origin_y;
    m_raster = loaded.m_raster;
    m_rows = std::move(loaded.m_rows);
    m_data_size = loaded.m_data_size;
    m_blocks = std::move(loaded.m_blocks);
    // The contents are new, so they get a new serial, and a loaded array counts as closed.
    m_serial = next_pixarr_serial();
}

// The row data comes back in blocks that never split a row and, where rows allow, stay
// within the block limit.
void PIXARR::LoadData(ARCHIVE& archive, const std::vector<uint32_t>& offsets, uint32_t data_size)
{
    const int32_t height = int32_t(offsets.size());
    uint64_t consumed = 0;
    int32_t r0 = 0;
    while (consumed < data_size && r0 < height) {
        int32_t r1 = r0 + 1;
        // Steps to the first row that starts more than block_limit after this block's first row,
        // or to the end of the table.
        while (r1 < height && offsets[size_t(r1)] - offsets[size_t(r0)] <= block_limit)
            ++r1;
        // That row start lies too far on, so the block ends one row earlier. With a limit of 100,
        // offsets 0, 40, 90, 130 and 150 bytes of data, the blocks hold 90 and 60 bytes. A single
        // row longer than the limit keeps a block to itself.
        if ((r1 < height || data_size - consumed > block_limit) && r1 > r0 + 1)
            --r1;
        const uint64_t chunk = r1 < height ? offsets[size_t(r1)] - offsets[size_t(r0)] : data_size - consumed;
        std::vector<uint8_t> block(static_cast<size_t>(chunk));
        if (chunk > 0)
            archive.ReadBytes(block.data(), int64_t(chunk));
        // Offsets become relative to the block, whose index is the present number of blocks
        // because it is appended just below.
        for (int32_t r = r0; r < r1; ++r)
            m_rows[size_t(r)] = ROW_REF{int32_t(m_blocks.size()), uint32_t(offsets[size_t(r)] - offsets[size_t(r0)])};
        m_blocks.push_back(std::move(block));
        consumed += chunk;
        r0 = r1;
    }
    m_data_size = data_size;
}

bool PIXARR::IsEquivalent(const KOBJ* other) const
{
    if (!KNODE::IsEquivalent(other))
        return false;
    if (other == this)
        return true;
    // The cast relies on the base class test above having refused null and objects of another
    // class.
    const auto* o = static_cast<const PIXARR*>(other);
    if (m_kind != o->m_kind || m_part != o->m_part || m_width != o->m_width || m_height != o->m_height ||
        m_origin_x != o->m_origin_x || m_origin_y != o->m_origin_y || !(m_raster == o->m_raster) ||
        m_rows.size() != o->m_rows.size())
        return false;
    // Rows are compared by their coded bytes and not block by block, so an array still equals
    // itself after a store and load that split the blocks elsewhere. Uncoded rows compare as
    // empty, and the serial is left out.
    for (int32_t r = 0; r < int32_t(m_rows.size()); ++r)
        if (RowBytes(r) != o->RowBytes(r))
            return false;
    return true;
}

void register_pixarr_classes()
{
    register_class_PIXARR();
}
