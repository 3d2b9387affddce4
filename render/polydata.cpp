/*
 * Keeps an outline as two parallel vectors, integer points and one type byte for each, and edits,
 * measures, compares and archives it. Points arrive at the end through AddPoint, or in slots sized
 * beforehand through set_pt and AppendNext, whose cursor walks those slots. A change in length
 * must touch both vectors alike, because an index stands for the same point in both. Scale and
 * Transform compute in double and come back to integers through truncate_to_int.
 */
#include "render/polydata.h"

#include "core/archive_queries.h"
#include "core/errors.h"
#include "core/geometry.h"
#include "core/int_rect.h"
#include "platform/archive.h"

#include <algorithm>
#include <cmath>

IMPLEMENT_KCLASS(POLYDATA, KOBJ, 1, "poly")

namespace
{
constexpr uint16_t polydata_schema = 1;

// trunc(v), kept inside the 32-bit range (NaN gives 0) so that a wild coordinate never
// reaches an undefined conversion.
int32_t truncate_to_int(double value)
{
    if (std::isnan(value))
        return 0;
    // Both limits are exact in a double, so the cast at the end receives just the values strictly
    // between them; 3e9 and infinity both give INT32_MAX.
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}
} // namespace

POLYDATA::POLYDATA() : KOBJ(&kclass_POLYDATA)
{
}

POLYDATA::POLYDATA(int32_t count) : KOBJ(&kclass_POLYDATA)
{
    // A zero or negative count leaves the outline empty; otherwise the slots exist at once, with
    // type 0, for set_pt and AppendNext to fill.
    if (count > 0) {
        m_points.resize(size_t(count));
        m_types.resize(size_t(count), 0);
    }
}

POLYDATA::POLYDATA(const POLYDATA& other)
    : KOBJ(other), m_points(other.m_points), m_types(other.m_types), m_cursor(other.m_cursor)
{
}

void POLYDATA::set_pt(int32_t index, uint8_t type, int32_t x, int32_t y)
{
    if (index < 0 || index >= Count())
        throw_program_error(QStringLiteral("POLYDATA::set_pt: invalid index"));
    m_points[size_t(index)] = {x, y};
    m_types[size_t(index)] = type;
}

void POLYDATA::AppendNext(uint8_t type, int32_t x, int32_t y)
{
    // set_pt throws past the last slot, before the cursor moves, so a refused point leaves both
    // outline and cursor as they were.
    set_pt(m_cursor, type, x, y);
    ++m_cursor;
}

void POLYDATA::AddPoint(uint8_t type, int32_t x, int32_t y)
{
    m_points.push_back({x, y});
    m_types.push_back(type);
}

void POLYDATA::Close()
{
    // A single point equals itself and gains nothing. (0, 0), (10, 0), (10, 10) gains a line back
    // to (0, 0).
    if (m_points.empty() || m_points.back() == m_points.front())
        return;
    AddPoint(pt_lineto, m_points.front().x, m_points.front().y);
}

POLYDATA* POLYDATA::Concat(const POLYDATA& a, const POLYDATA& b)
{
    auto* result = new POLYDATA;
    result->m_points = a.m_points;
    result->m_points.insert(result->m_points.end(), b.m_points.begin(), b.m_points.end());
    result->m_types = a.m_types;
    result->m_types.insert(result->m_types.end(), b.m_types.begin(), b.m_types.end());
    return result;
}

void POLYDATA::Offset(int32_t dx, int32_t dy)
{
    // Wrapping addition, as the integer points of the original do; never undefined.
    for (POINT& p : m_points) {
        p.x = int32_t(uint32_t(p.x) + uint32_t(dx));
        p.y = int32_t(uint32_t(p.y) + uint32_t(dy));
    }
}

void POLYDATA::Scale(double factor)
{
    for (POINT& p : m_points) {
        p.x = truncate_to_int(p.x * factor + 0.5);
        p.y = truncate_to_int(p.y * factor + 0.5);
    }
}

void POLYDATA::Transform(const DMATRIX& matrix)
{
    for (POINT& p : m_points) {
        const DPOINT mapped = DPOINT(p.x, p.y).Transformed(matrix);
        p.x = truncate_to_int(mapped.x + 0.5);
        p.y = truncate_to_int(mapped.y + 0.5);
    }
}

INT_RECT POLYDATA::GetBounds(bool y_up) const
{
    if (m_points.empty())
        return INT_RECT(0, 0, 0, 0);
    int32_t left = m_points.front().x, right = left;
    int32_t low = m_points.front().y, high = low;
    for (const POINT& p : m_points) {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        low = std::min(low, p.y);
        high = std::max(high, p.y);
    }
    // Points (0, 0) and (10, 5) give top 5 and bottom 0 with y up, top 0 and bottom 5 otherwise.
    return y_up ? INT_RECT(left, high, right, low) : INT_RECT(left, low, right, high);
}

bool POLYDATA::IsFlat() const
{
    // The direction of y does not matter to an equality test; an empty outline has zero bounds and
    // so counts as flat.
    const INT_RECT bounds = GetBounds(true);
    return bounds.top == bounds.bottom || bounds.left == bounds.right;
}

void POLYDATA::Serialize(ARCHIVE& archive)
{
    serialize_schema(archive, this, polydata_schema);
    if (archive.IsStoring()) {
        archive.WriteI32(Count());
        for (const POINT& p : m_points) {
            archive.WriteI32(p.x);
            archive.WriteI32(p.y);
        }
        if (!m_types.empty())
            archive.WriteBytes(m_types.data(), int64_t(m_types.size()));
        return;
    }
    const int32_t count = archive.ReadI32();
    if (count < 0 || count > max_archive_count) {
        set_message_text(QStringLiteral("Bad point count"));
        throw DIVUD_EXCEPTION(QStringLiteral("Bad point count"), DIVUD_EXCEPTION::already_reported);
    }
    // Nine bytes a point must still be there before anything is allocated.
    archive.Require(int64_t(count) * 9);
    // Read into locals first: if a read throws, the object still has its old points and types, and
    // the two vectors stay in step.
    std::vector<POINT> points(static_cast<size_t>(count));
    std::vector<uint8_t> types(static_cast<size_t>(count));
    for (POINT& p : points) {
        p.x = archive.ReadI32();
        p.y = archive.ReadI32();
    }
    if (count > 0)
        archive.ReadBytes(types.data(), count);
    m_points = std::move(points);
    m_types = std::move(types);
    m_cursor = 0;
}

bool POLYDATA::IsEquivalent(const KOBJ* other) const
{
    if (!KOBJ::IsEquivalent(other))
        return false;
    if (other == this)
        return true;
    // The base comparison must have accepted other before this unchecked cast. The fill cursor
    // takes no part in equality.
    const auto* o = static_cast<const POLYDATA*>(other);
    return m_points == o->m_points && m_types == o->m_types;
}
