/*
 * Holds an outline as two parallel arrays, integer points and a type byte for each, and builds,
 * changes, stores and paints it. Points arrive in two ways: AddPoint grows both arrays, while
 * AppendNext fills slots allocated beforehand and moves a write cursor. Native glyph buffers take
 * the second way: one walk counts the points, a second walk over the same bytes writes them,
 * turning quadratic splines into cubic Beziers. Fill goes through Draw, which checks the order of
 * the types before it builds a painter path. The two arrays must stay equally long, since Draw
 * indexes both with one index.
 */
#include "geometry/polydata.h"

#include "core/archive_queries.h"
#include "core/errors.h"
#include "core/geometry.h"
#include "core/int_rect.h"
#include "platform/archive.h"
#include "geometry/geometry_registrations.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

IMPLEMENT_KCLASS(POLYDATA, KOBJ, 1, "poly")

namespace
{
constexpr uint16_t polydata_schema = 1;
} // namespace

POLYDATA::POLYDATA() : KOBJ(&kclass_POLYDATA)
{
}

POLYDATA::POLYDATA(int32_t count) : KOBJ(&kclass_POLYDATA)
{
    // A count of zero or less leaves both arrays empty, so the first AppendNext on such an object
    // throws.
    if (count > 0) {
        m_points.resize(size_t(count));
        m_types.resize(size_t(count), 0);
    }
}

// The write cursor is copied too, so a half-filled copy goes on at the same slot.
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
    // The cursor moves only after set_pt has succeeded; when the slots are used up it throws and
    // the cursor stays where it was.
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
    // The comparison is with the first point of the whole array, not with the start of the last
    // figure. A single point equals itself and so counts as closed.
    if (m_points.empty() || m_points.back() == m_points.front())
        return;
    AddPoint(pt_lineto, m_points.front().x, m_points.front().y);
}

POLYDATA* POLYDATA::Concat(const POLYDATA& a, const POLYDATA& b)
{
    // Points and types are joined unchanged and no connecting segment is added; whether b starts a
    // new figure depends on the type of its first point.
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
    // Scales about the origin. Adding 0.5 before truncating rounds non-negative values to the
    // nearest integer: 3 by 1.5 gives 4.5, then 5.0, stored as 5.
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
    // Bezier controls count like other points, so the box can be larger than the drawn curve. The
    // edges are the extreme coordinates themselves. For (2,5) and (8,1) the result is (2,5,8,1)
    // with y_up and (2,1,8,5) without.
    int32_t left = m_points.front().x, right = left;
    int32_t low = m_points.front().y, high = low;
    for (const POINT& p : m_points) {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        low = std::min(low, p.y);
        high = std::max(high, p.y);
    }
    return y_up ? INT_RECT(left, high, right, low) : INT_RECT(left, low, right, high);
}

bool POLYDATA::IsFlat() const
{
    // True when all points share one x or one y. An empty outline has an all-zero box and is
    // therefore flat; a slanted line is not.
    const INT_RECT bounds = GetBounds(true);
    return bounds.top == bounds.bottom || bounds.left == bounds.right;
}

void POLYDATA::Serialize(ARCHIVE& archive)
{
    serialize_schema(archive, this, polydata_schema);
    if (archive.IsStoring()) {
        // The layout is the count, then all coordinate pairs, then the type bytes as one block.
        // Loading must read in this same order.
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
    // Loading goes into local arrays first, so an exception during the reads leaves the object's
    // present points untouched.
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
    // The cursor is not part of the archive; after loading, AppendNext would overwrite from the
    // first point.
    m_cursor = 0;
}

bool POLYDATA::IsEquivalent(const KOBJ* other) const
{
    if (!KOBJ::IsEquivalent(other))
        return false;
    if (other == this)
        return true;
    const auto* o = static_cast<const POLYDATA*>(other);
    // The cursor is left out of the comparison: two outlines that differ only in their write
    // position are equivalent.
    return m_points == o->m_points && m_types == o->m_types;
}

// ---- native outlines ----

namespace
{
constexpr uint32_t polygon_header_bytes = 16;   // cb, dwType, pfxStart
constexpr uint16_t tt_prim_line = 1;
constexpr uint16_t tt_prim_qspline = 2;

uint16_t read_u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t read_u32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// A FIXED: 16-bit fraction then signed 16-bit integer part.
double fixed_to_double(const uint8_t* p)
{
    // The integer half is signed and the fraction always adds upward, so -1.5 is stored as integer
    // -2 with fraction 32768: -2 + 0.5.
    return double(int16_t(read_u16(p + 2))) + double(read_u16(p)) / 65536.0;
}

struct FX {
    double x;
    double y;
};

FX read_point(const uint8_t* p) { return {fixed_to_double(p), fixed_to_double(p + 4)}; }

// Back to 16.16 precision: integer part and fraction each truncated toward zero. The
// fraction keeps its sign here; stored as an unsigned fraction it would move every
// negative non-integer value up by one unit.
double to_fixed_precision(double v)
{
    const double whole = std::trunc(v);
    return whole + std::trunc((v - whole) * 65536.0) / 65536.0;
}

FX lerp_fixed(const FX& a, const FX& b, double t)
{
    // The weight t belongs to a, not to b: t = 1/3 gives a third of a and two thirds of b.
    return {to_fixed_precision(a.x * t + b.x * (1.0 - t)), to_fixed_precision(a.y * t + b.y * (1.0 - t))};
}

FX mid(const FX& a, const FX& b) { return lerp_fixed(a, b, 0.5); }

// Walks the figures and records, calling the visitor for each figure start, record and
// figure end; stops at the first one that does not fit.
template <class FIGURE, class RECORD, class END>
void walk_native(const uint8_t* buffer, uint32_t size, FIGURE on_figure, RECORD on_record, END on_end)
{
    if (!buffer)
        return;
    // Offsets are 64-bit so that adding a 32-bit length read from the buffer cannot wrap past the
    // size checks.
    uint64_t at = 0;
    while (at + polygon_header_bytes <= size) {
        const uint8_t* header = buffer + at;
        const uint32_t cb = read_u32(header);
        // A length below the header size would keep the walk from advancing properly; a length of
        // 0 would loop forever on the same figure.
        if (cb < polygon_header_bytes || at + cb > size)
            return;
        on_figure(header + 8);
        uint64_t record = at + polygon_header_bytes;
        const uint64_t figure_end = at + cb;
        while (record + 4 <= figure_end) {
            const uint16_t type = read_u16(buffer + record);
            const uint16_t cpfx = read_u16(buffer + record + 2);
            const uint64_t bytes = 4 + uint64_t(cpfx) * 8;
            // A record that overruns its figure ends only that figure: on_end still runs, and the
            // walk goes on with the next figure.
            if (record + bytes > figure_end)
                break;
            on_record(type, cpfx, buffer + record + 4);
            record += bytes;
        }
        on_end();
        at = figure_end;
    }
}

int32_t to_int(double v)
{
    return int32_t(std::trunc(v + 0.5));   // FIXED values stay far inside the range
}
} // namespace

int32_t count_native_points(const uint8_t* buffer, uint32_t size)
{
    // Each figure costs one point for its start and one for its closing line. A spline record of n
    // points holds n - 1 quadratics of three Bezier points each. A figure with a line record of 3
    // and a spline record of 4 thus gives 1 + 3 + 9 + 1 = 14.
    int64_t count = 0;
    walk_native(
        buffer, size, [&](const uint8_t*) { ++count; },
        [&](uint16_t type, uint16_t cpfx, const uint8_t*) {
            if (type == tt_prim_line)
                count += cpfx;
            else if (type == tt_prim_qspline && cpfx >= 2)
                count += cpfx == 2 ? 3 : 3 * (int64_t(cpfx) - 1);
        },
        [&] { ++count; });
    return int32_t(std::min<int64_t>(count, INT32_MAX));
}

POLYDATA::POLYDATA(const uint8_t* native, uint32_t size) : KOBJ(&kclass_POLYDATA)
{
    ParseNative(native, size);
}

POLYDATA* ParseGlyphOutline(const uint8_t* buffer, uint32_t size)
{
    auto* polydata = new POLYDATA;
    polydata->ParseNative(buffer, size);
    return polydata;
}

void POLYDATA::ParseNative(const uint8_t* buffer, uint32_t size)
{
    // The count must match exactly what the walk below adds. One point too many makes AppendNext
    // throw, one too few leaves zeroed slots at the end, so a change to either record handler
    // needs the same change in the other.
    const int32_t count = count_native_points(buffer, size);
    m_points.assign(size_t(count), POINT{});
    m_types.assign(size_t(count), 0);
    m_cursor = 0;
    FX start{0, 0}, current{0, 0};
    auto add = [&](uint8_t type, const FX& p) { AppendNext(type, to_int(p.x), to_int(p.y)); };
    walk_native(
        buffer, size,
        [&](const uint8_t* start_point) {
            // Kept until the figure ends, where a lineto back to it is added even if the outline
            // has already returned there.
            start = read_point(start_point);
            current = start;
            add(pt_moveto, start);
        },
        [&](uint16_t type, uint16_t cpfx, const uint8_t* points) {
            if (type == tt_prim_line) {
                for (uint16_t i = 0; i < cpfx; ++i) {
                    current = read_point(points + 8 * i);
                    add(pt_lineto, current);
                }
                return;
            }
            if (type != tt_prim_qspline || cpfx < 2)
                return;
            std::vector<FX> q(cpfx);
            for (uint16_t i = 0; i < cpfx; ++i)
                q[i] = read_point(points + 8 * i);
            const int n = cpfx;
            if (n == 2) {
                // One quadratic P, C, E as a cubic: P/3 + 2C/3 and 2C/3 + E/3.
                add(pt_bezierto, lerp_fixed(current, q[0], 1.0 / 3.0));
                // With P (0,0), C (3,6) and E (6,0), the two cubic controls come out as (2,4) and
                // (4,4).
                add(pt_bezierto, lerp_fixed(q[0], q[1], 2.0 / 3.0));
                add(pt_bezierto, q[1]);
            } else {
                // Between two controls the curve passes through their midpoint.
                add(pt_bezierto, lerp_fixed(current, q[0], 1.0 / 3.0));
                // The end E is the midpoint of q0 and q1, so 2C/3 + E/3 becomes 2/3 q0 + 1/6 q0 +
                // 1/6 q1, which is 5/6 of q0 and 1/6 of q1.
                add(pt_bezierto, lerp_fixed(q[0], q[1], 5.0 / 6.0));
                add(pt_bezierto, mid(q[0], q[1]));
                // The middle quadratics both start and end at midpoints, hence the mirrored
                // weights 1/6 and 5/6. With n = 3 the loop does not run, and the first and last
                // pieces meet directly.
                for (int i = 1; i <= n - 3; ++i) {
                    add(pt_bezierto, lerp_fixed(q[size_t(i - 1)], q[size_t(i)], 1.0 / 6.0));
                    add(pt_bezierto, lerp_fixed(q[size_t(i)], q[size_t(i + 1)], 5.0 / 6.0));
                    add(pt_bezierto, mid(q[size_t(i)], q[size_t(i + 1)]));
                }
                // The last piece starts at a midpoint but ends at a real point of the record, so
                // its second control has the plain 2/3 weight.
                add(pt_bezierto, lerp_fixed(q[size_t(n - 3)], q[size_t(n - 2)], 1.0 / 6.0));
                add(pt_bezierto, lerp_fixed(q[size_t(n - 2)], q[size_t(n - 1)], 2.0 / 3.0));
                add(pt_bezierto, q[size_t(n - 1)]);
            }
            // The next record starts where this one ended; its first control is computed from this
            // point.
            current = q[size_t(n - 1)];
        },
        [&] { add(pt_lineto, start); });
}

void POLYDATA::AddLine(uint8_t type, int32_t x, int32_t y, int32_t limit)
{
    if (m_points.empty()) {
        AddPoint(type, x, y);
        return;
    }
    // A copy, not a reference: the reserve below may move the array.
    const POINT last = m_points.back();
    const double dx = double(x) - last.x, dy = double(y) - last.y;
    // Bounded as an archive is: a wild distance never asks for millions of points.
    int64_t n = int64_t(std::trunc(std::hypot(dx, dy) * 0.1));
    n = std::min<int64_t>(n, max_archive_count);
    // A limit of -1 means no limit of the caller's; other negative limits count as 0, which adds
    // just the end point.
    if (limit != -1)
        n = std::min<int64_t>(n, std::max(limit, 0));
    m_points.reserve(m_points.size() + size_t(n) + 1);
    m_types.reserve(m_types.size() + size_t(n) + 1);
    // Roughly one point per ten units goes between the ends, evenly spaced. From (0,0) to (35,0),
    // n is 3 and the points fall at x = 9, 18 and 26, followed by the exact end 35.
    for (int64_t i = 1; i <= n; ++i) {
        const double f = double(i) / double(n + 1);
        AddPoint(type, truncate_to_int(last.x + f * dx + 0.5), truncate_to_int(last.y + f * dy + 0.5));
    }
    AddPoint(type, x, y);
}

bool POLYDATA::Draw(QPainterPath& path) const
{
    // PolyDraw refuses the whole path when a Bezier run is cut short.
    for (size_t i = 0; i < m_types.size();) {
        // The whole type array is checked before the path is touched, so a false return leaves the
        // caller's path as it was.
        if ((m_types[i] & ~pt_closefigure) == pt_bezierto) {
            if (i + 3 > m_types.size())
                return false;
            for (size_t k = 1; k < 3; ++k)
                if ((m_types[i + k] & ~pt_closefigure) != pt_bezierto)
                    return false;
            i += 3;
        } else {
            const uint8_t type = m_types[i] & ~pt_closefigure;
            if (type != pt_moveto && type != pt_lineto)
                return false;
            ++i;
        }
    }
    for (size_t i = 0; i < m_points.size();) {
        const uint8_t type = m_types[i] & ~pt_closefigure;
        // For a Bezier segment the close flag is read from its end point; a flag on either control
        // has no effect.
        size_t last = i;
        if (type == pt_moveto) {
            path.moveTo(m_points[i].x, m_points[i].y);
        } else if (type == pt_lineto) {
            path.lineTo(m_points[i].x, m_points[i].y);
        } else {
            path.cubicTo(m_points[i].x, m_points[i].y, m_points[i + 1].x, m_points[i + 1].y, m_points[i + 2].x,
                         m_points[i + 2].y);
            last = i + 2;
        }
        if (m_types[last] & pt_closefigure)
            path.closeSubpath();
        i = last + 1;
    }
    return true;
}

void POLYDATA::Fill(QPainter& painter) const
{
    QPainterPath path;
    // With the odd-even rule an outline nested inside another becomes a hole, whatever the
    // direction of either. If Draw refuses the types, nothing is painted.
    path.setFillRule(Qt::OddEvenFill);
    if (Draw(path))
        painter.fillPath(path, painter.brush());
}

void register_polydata_classes()
{
    register_class_POLYDATA();
}
