/*
 * Holds an 8-bit mask in one memory block laid out as a bitmap, and copies and fills rectangles of
 * it. SetSize only records the dimensions and drops the old block; Allocate then makes the memory,
 * so pixels exist only after both. A table of row pointers hides the bottom-up storage, and
 * CopyFrom and Fill reach the pixels through it after clipping to the valid rectangle.
 */
#include "pixels/abuf.h"

#include "core/errors.h"
#include "core/memory.h"
#include "pixels/dib.h"
#include "pixels/fbuf.h"
#include "pixels/pixels_registrations.h"

#include <algorithm>
#include <climits>
#include <cstring>

IMPLEMENT_KCLASS(ABUF, KOBJ, 1, "abuf")

namespace
{
constexpr int abuf_header_bytes = 44;   // the 8-bit header and 4 spare bytes
}

ABUF::ABUF() : KOBJ(&kclass_ABUF) {}

ABUF::ABUF(int width, int height) : KOBJ(&kclass_ABUF)
{
    SetSize(width, height);
    Allocate();
}

ABUF::~ABUF()
{
    FreeBlock();
}

// The row table is cleared along with the block, since its pointers lead into that memory.
void ABUF::FreeBlock()
{
    mem_free(m_block);
    m_block = nullptr;
    m_pixels = nullptr;
    m_rows.clear();
}

// Width 5 becomes 8, and the valid rectangle covers all 8 columns, so the padding is copied and
// filled like the rest. Negative sizes count as 0.
void ABUF::SetSize(int width, int height)
{
    FreeBlock();
    // Each row 4-byte aligned; a width whose rounding leaves the int range cannot be held.
    const int64_t rounded = width > 0 ? (int64_t(width) + 3) & ~int64_t(3) : 0;
    if (rounded > INT_MAX) {
        m_width = m_height = 0;
        m_valid = INT_RECT();
        throw_error(QString("Could not allocate %1 bytes").arg(abuf_header_bytes + rounded * std::max(height, 1)));
    }
    m_width = int(rounded);
    m_height = std::max(height, 0);
    m_valid = INT_RECT(0, 0, m_width, m_height);
}

void ABUF::Allocate()
{
    if (m_width == 0 || m_height == 0)
        return;
    FreeBlock();
    // Computed in 64 bits because the product can pass the int range: 65536 by 32768 is already
    // 2147483648 before the header, and is refused.
    const int64_t bytes = abuf_header_bytes + int64_t(m_width) * m_height;
    if (bytes > INT_MAX) {
        SetSize(0, 0);
        throw_error(QString("Could not allocate %1 bytes").arg(bytes));
    }
    try {
        // The row table is sized inside the same try, so if that fails the new block is freed and
        // the mask ends up empty.
        m_block = static_cast<uint8_t*>(mem_alloc(int(bytes), mem_report_failure | mem_zeroed));
        m_rows.resize(size_t(m_height));
    } catch (...) {
        FreeBlock();
        SetSize(0, 0);
        throw;
    }
    BITMAP_INFO_HEADER header;
    header.biWidth = m_width;
    header.biHeight = m_height;
    header.biBitCount = 8;
    header.biCompression = BI_RGB;
    header.biSizeImage = uint32_t(int64_t(m_width) * m_height);
    std::memcpy(m_block, &header, sizeof header);
    m_pixels = m_block + abuf_header_bytes;
    // With width 8 and height 3, row 0 starts at byte 16 of the pixels and row 2 at byte 0.
    for (int r = 0; r < m_height; ++r)
        m_rows[size_t(r)] = m_pixels + int64_t(m_height - 1 - r) * m_width;
}

const BITMAP_INFO_HEADER* ABUF::Header() const
{
    return reinterpret_cast<const BITMAP_INFO_HEADER*>(m_block);
}

// The offset is the source point that lands on the rectangle's top left corner. It defaults to (0,
// 0), not to the rectangle's own position: a rectangle at (10, 10) without an offset is filled
// from the source's corner.
void ABUF::CopyFrom(const ABUF& source, const INT_RECT* rect, const IPOINT* offset)
{
    if (!m_block || !source.m_block)
        return;
    INT_RECT d = rect ? *rect : m_valid;
    const IPOINT o = offset ? *offset : IPOINT();
    // The far edges are added in 64 bits and clamped, as a large offset plus the width could
    // overflow.
    INT_RECT s(o.x, o.y, int32_t(std::clamp<int64_t>(int64_t(o.x) + d.Width(), INT32_MIN, INT32_MAX)),
               int32_t(std::clamp<int64_t>(int64_t(o.y) + d.Height(), INT32_MIN, INT32_MAX)));
    if (d.IsEmpty() || !clip_rect_pair(d, m_valid, s, source.m_valid))
        return;
    // When a mask is copied downward onto itself, the last row goes first. Moving rows 0 and 1 to
    // 1 and 2 from the top would overwrite row 1 before it was read. memmove covers overlap within
    // a row.
    const bool upward = &source == this && s.top < d.top;
    for (int k = 0; k < d.Height(); ++k) {
        const int i = upward ? d.Height() - 1 - k : k;
        std::memmove(m_rows[size_t(d.top + i)] + d.left, source.m_rows[size_t(s.top + i)] + s.left,
                     size_t(d.Width()));
    }
}

void ABUF::Fill(uint8_t value, const INT_RECT* rect)
{
    INT_RECT r = m_valid;
    if (rect)
        r.IntersectWith(*rect);
    // A mask that was sized but not allocated has a valid rectangle and no rows, so the block is
    // tested too.
    if (!m_block || r.IsEmpty())
        return;
    for (int y = r.top; y < r.bottom; ++y)
        std::memset(m_rows[size_t(y)] + r.left, value, size_t(r.Width()));
}

void register_abuf_classes()
{
    register_class_ABUF();
}
