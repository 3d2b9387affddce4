#include "render/kept_fill.h"

#include "pixels/fbuf.h"
#include "pixels/kcolor.h"
#include "pixels/pixarr.h"

#include <cstring>
#include <new>
#include <stdexcept>

bool KEPT_FILL::Draw(const PIXARR& picture, const INT_RECT& at, FBUF& target, const INT_RECT& rect)
{
    m_used = true;
    // An array still being coded has no serial: nothing says when its rows change.
    if (!target.HasPixels() || picture.Kind() != PIXARR::kind_rgba || picture.Serial() == 0) {
        Drop();
        return false;
    }
    const KEY key{picture.Serial(), at, target.Width(), target.Height(), target.ValidRect()};
    if (!m_asked || !(key == m_key)) {
        Drop();
        m_key = key;
        m_asked = true;
        return false;
    }
    if (m_pixels.empty() && (m_refused || !Keep(picture))) {
        m_refused = true;
        return false;
    }
    INT_RECT r = rect;
    if (!r.IntersectWith(m_key.valid))
        return true;
    const int64_t width = m_key.width;
    const int64_t rows = r.Height();
    // Whole rows lie one after another, bottom row first, in both: one copy.
    if (r.left == 0 && r.right == width && target.Row(r.top) == target.Row(r.bottom - 1) + (rows - 1) * width) {
        std::memcpy(target.Row(r.bottom - 1), KeptRow(r.bottom - 1), size_t(rows * width) * 4);
    } else {
        for (int32_t y = r.top; y < r.bottom; ++y)
            std::memcpy(target.Row(y) + r.left, KeptRow(y) + r.left, size_t(r.Width()) * 4);
    }
    ++m_copies;
    return true;
}

void KEPT_FILL::Drop()
{
    m_key = KEY();
    m_asked = false;
    m_refused = false;
    std::vector<uint32_t>().swap(m_pixels);
}

bool KEPT_FILL::Keep(const PIXARR& picture)
{
    const size_t count = size_t(m_key.width) * size_t(m_key.height);
    if (count == 0)
        return false;
    try {
        // Where the picture does not reach, the area is clear.
        m_pixels.assign(count, RGBA::Clear.Word());
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    // The rows and columns the picture covers inside the target, decoded as a copy of the
    // picture into the target would decode them.
    INT_RECT covered = m_key.valid;
    if (covered.IntersectWith(m_key.at)) {
        for (int32_t y = covered.top; y < covered.bottom; ++y)
            picture.DecodeRow(y - m_key.at.top, covered.left - m_key.at.left, covered.Width(), KeptRow(y) + covered.left);
    }
    return true;
}
