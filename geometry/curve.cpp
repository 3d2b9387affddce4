/*
 * Keeps a path as one flat array of typed points and builds, queries, smooths, edits, draws and
 * stores it. A type names the segment that ends at its point: a moveto starts a section, and a
 * Bezier segment is two controls followed by its end. Section lookups feed the neighbour walks,
 * which wrap where a section's ends meet, and the smoothness code rests on those walks. Point
 * edits change the array first and then correct flags or re-place handles. One set of hooks serves
 * every curve. The closing free functions measure, split and flatten Bezier segments with
 * BEZIER_SEGMENT.
 */
#include "geometry/curve.h"

#include "core/archive_queries.h"
#include "core/choice.h"
#include "core/errors.h"
#include "core/int_rect.h"
#include "geometry/bezier.h"
#include "platform/archive.h"
#include "geometry/polydata.h"
#include "geometry/geometry_registrations.h"

#include <algorithm>
#include <cmath>

IMPLEMENT_KCLASS(CURVE, KOBJ, 1, "curv")

const CHOICE_TABLE_ENTRY curve_code_choices[] = {
    {u"moveto", curve_moveto, nullptr, 0},
    {u"lineto", curve_lineto, nullptr, 0},
    {u"bezier", curve_bezier, nullptr, 0},
    {u"mspline", curve_mspline, nullptr, CHOICE_TABLE_ENTRY::end_flag},
};

namespace
{
// One set for the whole program. Each hook may be empty, so the code tests it before calling and
// has a fallback.
CURVE_HOOKS g_hooks;

constexpr uint16_t curve_schema = 1;
// An absolute distance in world units, applied to each axis on its own.
constexpr double closed_tolerance = 1e-6;
// For a circle of radius 1 the box is 2 wide, which gives a handle of 2 * 0.27615 = 0.5523, the
// usual length for a quarter circle.
constexpr double ellipse_handle = 0.27615;   // handle length of a quarter ellipse, per unit width

[[noreturn]] void curve_parameter_error(const QString& text)
{
    if (g_hooks.parameter_error)
        g_hooks.parameter_error(text);
    throw_error(text);   // the hook must not return; without one, a plain user error
}

// Every comparison with NaN is false, so a point with a NaN coordinate matches nothing and its
// section counts as open.
bool same_position(const CURVE_POINT& a, const CURVE_POINT& b)
{
    return std::fabs(a.x - b.x) <= closed_tolerance && std::fabs(a.y - b.y) <= closed_tolerance &&
           std::fabs(a.z - b.z) <= closed_tolerance;
}

DPOINT3 scaled(const DPOINT3& p, double factor)
{
    return DPOINT3(p.x * factor, p.y * factor, p.z * factor);
}
} // namespace

// Replaces the whole set. To change one hook, copy curve_hooks(), alter the copy and pass it back,
// or the others are lost.
void set_curve_hooks(const CURVE_HOOKS& hooks)
{
    g_hooks = hooks;
}

const CURVE_HOOKS& curve_hooks()
{
    return g_hooks;
}

// ---------------------------------------------------------------------------------------
// Construction

CURVE::CURVE() : KOBJ(&kclass_CURVE)
{
}

// For derived classes, which hand their own class record up to KOBJ.
CURVE::CURVE(KCLASS* record) : KOBJ(record)
{
}

// Always a plain curve, whatever class the original is.
CURVE::CURVE(const CURVE& other) : CURVE(&kclass_CURVE, other)
{
}

// The KOBJ part starts afresh from the record; the RESCALABLE part, the points and the aspect are
// taken from the other curve.
CURVE::CURVE(KCLASS* record, const CURVE& other)
    : KOBJ(record), RESCALABLE(other), m_points(other.m_points), m_aspect(other.m_aspect)
{
}

CURVE::~CURVE() = default;

void CURVE::Add(double x, double y, double z, uint8_t type, uint8_t smoothness)
{
    m_points.push_back(CURVE_POINT{x, y, z, type, smoothness});
}

// The copy gets the plain CURVE record whatever the class of this object, so a derived class that
// needs its own kind back has to supply its own version.
KOBJ* CURVE::Clone() const
{
    return new CURVE(&kclass_CURVE, *this);
}

CURVE* CURVE::MakeCopy() const
{
    return new CURVE(&kclass_CURVE, *this);
}

// A plain curve has nothing to build from two values, so callers must be ready for null.
CURVE* CURVE::MakeWithValues(double, double) const
{
    return nullptr;
}

// Shape 0 gives a rectangle and shape 1 an ellipse of four Bezier quarters. Any other shape
// returns a new curve without points, not null.
CURVE* CURVE::FromBox(double x1, double y1, double x2, double y2, int shape)
{
    auto* curve = new CURVE;
    if (shape == 0) {
        curve->Add(x1, y1, 0, curve_moveto);
        curve->Add(x2, y1, 0, curve_lineto);
        curve->Add(x2, y2, 0, curve_lineto);
        curve->Add(x1, y2, 0, curve_lineto);
        // Repeats the first corner. IsClosedSection compares positions, so this fifth point is
        // what makes the rectangle closed.
        curve->Add(x1, y1, 0, curve_lineto);
    } else if (shape == 1) {
        const double cx = (x1 + x2) * 0.5, cy = (y1 + y2) * 0.5;
        // dy is taken from y1 - y2, so adding it always leads towards y1. With y1 = 0 and y2 = 2,
        // cy is 1 and dy is -0.5523, which puts the handle cy + dy at 0.4477.
        const double dx = (x2 - x1) * ellipse_handle, dy = (y1 - y2) * ellipse_handle;
        struct ROW {
            double x, y;
            uint8_t type, smoothness;
        };
        // Thirteen points: the start, then four groups of control, control, end, passing the
        // middles of the y1, x2 and y2 sides and returning to x1. The last end repeats the start's
        // position, which closes the section.
        const ROW rows[] = {
            {x1, cy, curve_moveto, 0},       {x1, cy + dy, curve_control, 0}, {cx - dx, y1, curve_control, 0},
            {cx, y1, curve_bezier, 1},       {cx + dx, y1, curve_control, 0}, {x2, cy + dy, curve_control, 0},
            {x2, cy, curve_bezier, 1},       {x2, cy - dy, curve_control, 0}, {cx + dx, y2, curve_control, 0},
            {cx, y2, curve_bezier, 1},       {cx - dx, y2, curve_control, 0}, {x1, cy - dy, curve_control, 0},
            {x1, cy, curve_bezier, 0},
        };
        for (const ROW& row : rows)
            curve->Add(row.x, row.y, 0, row.type, row.smoothness);
    }
    return curve;
}

CURVE* CURVE::FromLine(const DPOINT& a, const DPOINT& b)
{
    auto* curve = new CURVE;
    curve->Add(a.x, a.y, 0, curve_moveto);
    curve->Add(b.x, b.y, 0, curve_lineto);
    return curve;
}

CURVE* CURVE::FromBezier(const DPOINT& p0, const DPOINT& p1, const DPOINT& p2, const DPOINT& p3)
{
    auto* curve = new CURVE;
    curve->Add(p0.x, p0.y, 0, curve_moveto);
    curve->Add(p1.x, p1.y, 0, curve_control);
    curve->Add(p2.x, p2.y, 0, curve_control);
    curve->Add(p3.x, p3.y, 0, curve_bezier, curve_smooth);
    return curve;
}

// Keeps the polydata's order and point count, so index i means the same point in both. Bezier
// points carry no hint of their role there, so the role is recovered by counting in threes.
CURVE* CURVE::FromPolydata(const POLYDATA& polydata, const DMATRIX& matrix)
{
    auto* curve = new CURVE;
    curve->m_points.resize(size_t(polydata.Count()));
    int bezier_run = 0;   // Bezier points since the last end: every third one is an end
    for (int32_t i = 0; i < polydata.Count(); ++i) {
        CURVE_POINT& point = curve->m_points[size_t(i)];
        // The close-figure bit rides on top of the type and would make every comparison below fail
        // if it stayed.
        const uint8_t type = polydata.TypeAt(i) & ~POLYDATA::pt_closefigure;
        if (type == POLYDATA::pt_bezierto) {
            // Six Bezier points in a row become control, control, end, control, control, end.
            point.type = ++bezier_run == 3 ? curve_bezier : curve_control;
            if (bezier_run == 3)
                bezier_run = 0;
        } else {
            // Any other type ends the run, so a group cut short cannot shift the roles in the next
            // one.
            bezier_run = 0;
            point.type = type == POLYDATA::pt_moveto ? curve_moveto
                         : type == POLYDATA::pt_lineto ? curve_lineto
                                                       : curve_unset;
        }
        // Polydata is flat, so z starts at 0; the matrix may still give it another value.
        DPOINT3 p(polydata.PointAt(i).x, polydata.PointAt(i).y, 0.0);
        p.Transform(matrix);
        point.SetPosition(p);
    }
    // Polydata has no smoothness flags. They are worked out from the geometry, which needs the
    // neighbours' final types and positions, hence after the loop.
    curve->DeriveSmoothness();
    return curve;
}

// Reads keywords and points in turn. A keyword sets the type of the point or points after it, and
// bare points carry on with the current type. For moveto A B bezier C D E the result is A moveto,
// B lineto, C and D controls and E a Bezier end.
CURVE* CURVE::FromList(const std::vector<CURVE_LIST_VALUE>& list)
{
    const auto count = std::count_if(list.begin(), list.end(),
                                     [](const CURVE_LIST_VALUE& v) { return v.kind == CURVE_LIST_VALUE::point; });
    // Built aside: a refused list makes no object.
    std::vector<CURVE_POINT> points;
    // A list without points gives an empty curve, and its keywords are not checked.
    if (count == 0)
        return new CURVE;

    size_t next = 0;
    // Passes over whatever is not a point, further keywords included, until it finds one. Running
    // off the end means the last keyword lacked points, which is an error.
    const auto next_point = [&]() -> const DPOINT3& {
        while (next < list.size() && list[next].kind != CURVE_LIST_VALUE::point)
            ++next;
        if (next >= list.size())
            curve_parameter_error(QStringLiteral("curve command:  expected a PT K-object"));
        return list[next++].position;
    };
    const auto keyword_code = [](const CURVE_LIST_VALUE& value) {
        const CHOICE_TABLE_ENTRY* row =
            value.kind == CURVE_LIST_VALUE::text ? find_choice_prefix(curve_code_choices, value.keyword) : nullptr;
        // The ambiguous marker is a non-null pointer but no real row, so it must be ruled out
        // before the row's value is read.
        if (row == choice_ambiguous)
            curve_parameter_error(QStringLiteral("ambiguous code... use moveto, lineto, bezier, mspline"));
        if (!row)
            curve_parameter_error(QStringLiteral("Code must be:  moveto, lineto, bezier, mspline"));
        return row->value;
    };

    points.reserve(size_t(count));
    bool first = true;
    // Lets a list open with a bare point, which then starts the curve.
    uint8_t current = curve_moveto;
    const auto add = [&](const DPOINT3& p, uint8_t type) {
        points.push_back(CURVE_POINT{p.x, p.y, p.z, type, curve_corner});
    };
    // Each stored point uses up one point of the list, so the size arrives exactly at count.
    // Keywords after the last point are never looked at.
    while (points.size() < size_t(count)) {
        const CURVE_LIST_VALUE& value = list[next++];   // a PT is still ahead, so next is in range
        if (value.kind == CURVE_LIST_VALUE::point) {
            add(value.position, current);
            if (current == curve_moveto)
                current = curve_lineto;
            continue;
        }
        const int code = keyword_code(value);
        // The check falls on the first keyword, not the first entry: a list of point, lineto,
        // point is refused too.
        if (first) {
            if (code != curve_moveto)
                curve_parameter_error(QStringLiteral("curve command:  expected a 'moveto' first ... "));
            first = false;
        }
        if (code == curve_bezier) {
            const DPOINT3 c1 = next_point();
            const DPOINT3 c2 = next_point();
            const DPOINT3 end = next_point();
            add(c1, curve_control);
            add(c2, curve_control);
            add(end, curve_bezier);
            // Bare points after a Bezier group are lines, since a group needs its own keyword each
            // time; after an mspline, bare points go on as msplines.
            current = curve_lineto;
        } else {
            add(next_point(), uint8_t(code));
            current = code == curve_moveto ? uint8_t(curve_lineto) : uint8_t(code);
        }
    }
    auto* curve = new CURVE;
    curve->m_points = std::move(points);
    return curve;
}

CURVE* cmd_curve(const std::vector<CURVE_LIST_VALUE>& list)
{
    return CURVE::FromList(list);
}

// ---------------------------------------------------------------------------------------
// Queries

const CURVE_POINT* CURVE::GetPoint(int32_t i) const
{
    return i >= 0 && i < Count() ? &m_points[size_t(i)] : nullptr;
}

// Null for an index outside the curve. The pointer leads into the point array, so any insertion or
// removal may leave it dangling: use it at once and fetch it again after an edit.
CURVE_POINT* CURVE::GetPoint(int32_t i)
{
    return i >= 0 && i < Count() ? &m_points[size_t(i)] : nullptr;
}

uint8_t CURVE::GetPointType(int32_t i) const
{
    const CURVE_POINT* p = GetPoint(i);
    return p ? p->type : uint8_t(0);
}

uint8_t CURVE::GetSmoothness(int32_t i) const
{
    const CURVE_POINT* p = GetPoint(i);
    return p ? p->smoothness : uint8_t(0);
}

// The middle of the bounding box, controls included, not the mean of the points: x values 0, 0 and
// 10 give 5. An empty curve gives a default point.
DPOINT3 CURVE::GetCentre() const
{
    if (m_points.empty())
        return DPOINT3();
    DPOINT3 low = m_points.front().Position(), high = low;
    for (const CURVE_POINT& p : m_points) {
        low = DPOINT3(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
        high = DPOINT3(std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z));
    }
    return scaled(low + high, 0.5);
}

// The search starts from -1e7, so that is the answer for an empty curve and the lowest value that
// can come back.
double CURVE::GetMaxY() const
{
    double result = -1e7;
    for (const CURVE_POINT& p : m_points)
        result = std::max(result, p.y);
    return result;
}

// The mirror of GetMaxY: 1e7 for an empty curve, and never more than that.
double CURVE::GetMinY() const
{
    double result = 1e7;
    for (const CURVE_POINT& p : m_points)
        result = std::min(result, p.y);
    return result;
}

// A negative start counts as 0, and -1 means not found. To go on to the next match, call again
// with the last result plus 1.
int32_t CURVE::FindType(uint8_t type, int32_t from) const
{
    for (int32_t i = std::max(from, 0); i < Count(); ++i) {
        if (m_points[size_t(i)].type == type)
            return i;
    }
    return -1;
}

// Compares squared distances in x and y over all points, controls included; the strict test lets
// the earliest win a tie. Because best starts at 1e9, a point more than about 31,600 units away is
// not found at all.
int32_t CURVE::FindNearest(double x, double y, double radius) const
{
    double best = 1e9;
    int32_t index = -1;
    for (int32_t i = 0; i < Count(); ++i) {
        const double dx = m_points[size_t(i)].x - x, dy = m_points[size_t(i)].y - y;
        const double d = dx * dx + dy * dy;
        if (d < best) {
            best = d;
            index = i;
        }
    }
    // The radius is squared to match best. Zero or a negative radius means no limit.
    if (index >= 0 && radius > 0.0 && best > radius * radius)
        return -1;
    return index;
}

// True for a horizontal line alone: two points with exactly equal y. A sloping line fails.
bool CURVE::IsStraight() const
{
    return Count() == 2 && m_points[0].type == curve_moveto && m_points[1].type == curve_lineto &&
           m_points[0].y == m_points[1].y;
}

// A joint is a Bezier end with a further Bezier group after it. The test i + 4 <= Count() leaves
// room for that group's three points: with i = 3 the curve needs at least 7. The sum is made in 64
// bits so that a huge index cannot overflow.
bool CURVE::IsJoint(int32_t i) const
{
    return i >= 0 && int64_t(i) + 4 <= Count() && m_points[size_t(i)].type == curve_bezier &&
           m_points[size_t(i) + 1].type == curve_control;
}

// Compares the points and nothing else, so curves with different aspects can be equivalent. Null
// or an object of another class is not equivalent.
bool CURVE::IsEquivalent(const KOBJ* other) const
{
    if (other == this)
        return true;
    const auto* curve = dynamic_cast<const CURVE*>(other);
    return curve && curve->m_points == m_points;
}

// ---------------------------------------------------------------------------------------
// Sections and smoothness

int32_t CURVE::SectionStart(int32_t i) const
{
    if (m_points.empty())
        return 0;
    // An index outside the curve is taken as the nearest valid one, so such a caller gets the
    // first or the last section instead of an error.
    i = std::clamp(i, 0, Count() - 1);
    // Stops at 0 even when the curve does not begin with a moveto.
    while (i > 0 && m_points[size_t(i)].type != curve_moveto)
        --i;
    return i;
}

int32_t CURVE::SectionEnd(int32_t i) const
{
    if (m_points.empty())
        return 0;
    i = std::clamp(i, 0, Count() - 1);
    // Looks one point ahead, as the next moveto already belongs to the following section.
    while (i + 1 < Count() && m_points[size_t(i) + 1].type != curve_moveto)
        ++i;
    return i;
}

// Closure is stored nowhere: it follows from the first and last points lying together, so moving
// one of them can open the section.
bool CURVE::IsClosedSection(int32_t i) const
{
    if (m_points.empty())
        return false;
    const int32_t start = SectionStart(i), end = SectionEnd(i);
    // One point is not a closed section: stepping around it would leave the section.
    return start < end && same_position(m_points[size_t(start)], m_points[size_t(end)]);
}

// In a closed section the first and last points stand for one place, and the walk goes round
// without visiting it twice. For a rectangle with points 0 to 4, the point after 3 is 0 and the
// point after 4 is 1. An open section gives -1 past its end. A closed section of two points leads
// back to the same index.
int32_t CURVE::NextIndex(int32_t i) const
{
    if (i < 0 || i >= Count())
        return -1;
    const int32_t end = SectionEnd(i);
    const bool closed = IsClosedSection(i);
    if (i == end - 1 && closed)
        return SectionStart(i);
    if (i == end)
        return closed ? SectionStart(i) + 1 : -1;
    return i + 1;
}

// The walk of NextIndex backwards: in a closed rectangle of points 0 to 4 the point before 0 is 3,
// because 4 is the same place as 0.
int32_t CURVE::PrevIndex(int32_t i) const
{
    if (i < 0 || i >= Count())
        return -1;
    if (i != SectionStart(i))
        return i - 1;
    return IsClosedSection(i) ? SectionEnd(i) - 1 : -1;
}

// Smoothness needs a neighbour on each side and at least one handle to turn. The point's own type
// tells what arrives and the next point's type what leaves, which allows line to handle, handle to
// handle and handle to line. Beside an mspline it is refused.
bool CURVE::CanBeSmooth(int32_t i) const
{
    if (i < 0 || i >= Count())
        return false;
    const int32_t next = NextIndex(i), prev = PrevIndex(i);
    if (next < 0 || prev < 0)
        return false;
    const uint8_t type = m_points[size_t(i)].type;
    const uint8_t next_type = m_points[size_t(next)].type;
    if (next_type == curve_mspline || m_points[size_t(prev)].type == curve_mspline)
        return false;
    return (type == curve_lineto && next_type == curve_control) ||
           (type == curve_bezier && (next_type == curve_control || next_type == curve_lineto));
}

// Equal handle lengths make sense only with a handle on both sides, so the line cases allowed by
// CanBeSmooth drop out here.
bool CURVE::CanBeSymmetric(int32_t i) const
{
    return CanBeSmooth(i) && m_points[size_t(i)].type == curve_bezier &&
           m_points[size_t(NextIndex(i))].type == curve_control;
}

// Judges by geometry alone and ignores the stored flag. The shorter of the vectors to the two
// neighbours is stretched to the length of the longer; if they point opposite ways they then
// cancel. For (-1, 0) and (3, 0) the first becomes (-3, 0) and the sum is 0: smooth, but not
// symmetric, as 1 and 3 differ.
uint8_t CURVE::ComputeSmoothness(int32_t i) const
{
    if (!CanBeSmooth(i))
        return curve_corner;
    const DPOINT3 here = m_points[size_t(i)].Position();
    DPOINT3 u = m_points[size_t(PrevIndex(i))].Position() - here;
    DPOINT3 w = m_points[size_t(NextIndex(i))].Position() - here;
    const double lu = u.Length(), lw = w.Length();
    // A neighbour lying on the point gives no direction, and its zero length would be divided by
    // below.
    if (std::fabs(lu) <= 1e-6 || std::fabs(lw) <= 1e-6)
        return curve_corner;
    if (lu <= lw)
        u = scaled(u, lw / lu);
    else
        w = scaled(w, lu / lw);
    const DPOINT3 sum = u + w;
    // The tolerance follows the height of the world. It applies to each component of the sum after
    // stretching, so long handles must be better aligned in angle than short ones.
    const double tolerance = 0.001 * world_height();
    if (std::fabs(sum.x) >= tolerance || std::fabs(sum.y) >= tolerance || std::fabs(sum.z) >= tolerance)
        return curve_corner;
    // lu and lw are still the lengths from before the stretching, which is what symmetry is about.
    return CanBeSymmetric(i) && std::fabs(lu - lw) <= 1e-6 ? curve_symmetric : curve_smooth;
}

// Only ever lowers a flag to what the neighbours' types still allow: symmetric falls to smooth if
// that is possible, otherwise to corner. Positions are not looked at.
void CURVE::ValidateSmoothness()
{
    for (int32_t i = 0; i < Count(); ++i) {
        uint8_t& flag = m_points[size_t(i)].smoothness;
        if (flag == curve_smooth && !CanBeSmooth(i))
            flag = curve_corner;
        else if (flag == curve_symmetric && !CanBeSymmetric(i))
            flag = CanBeSmooth(i) ? curve_smooth : curve_corner;
    }
}

// Replaces every flag by what the positions show, so a corner the user chose is lost if its
// handles happen to line up. Use ValidateSmoothness to keep the choices.
void CURVE::DeriveSmoothness()
{
    std::vector<uint8_t> flags(m_points.size());
    for (int32_t i = 0; i < Count(); ++i)
        flags[size_t(i)] = ComputeSmoothness(i);
    for (int32_t i = 0; i < Count(); ++i)
        m_points[size_t(i)].smoothness = flags[size_t(i)];
}

// Length as seen on screen, with y divided by the aspect. With aspect 2 the vector (3, 8, 0)
// becomes (3, 4, 0) and has length 5. An aspect that is not a positive finite number counts as 1.
double CURVE::AspectLength(const DPOINT3& v) const
{
    const double aspect = std::isfinite(m_aspect) && m_aspect > 0.0 ? m_aspect : 1.0;
    const double y = v.y / aspect;
    return std::sqrt(v.x * v.x + y * y + v.z * v.z);
}

// c on the line from a through b, beyond b, at its own distance from b.
void CURVE::PlaceOnLine(int32_t c, const DPOINT3& a, const DPOINT3& b)
{
    const double reach = AspectLength(a - b);
    // When a and b nearly coincide they define no line, and the ratio below would explode, so c
    // stays where it is.
    if (reach <= 0.0001)
        return;
    const DPOINT3 old = m_points[size_t(c)].Position();
    // Both lengths are measured with the aspect and lie along one line afterwards, so a plain
    // ratio keeps c's seen distance. With a at 0, b at (2, 0), c at (2, 3) and aspect 1, r is 3 /
    // 2 and c lands on (5, 0).
    const double r = AspectLength(old - b) / reach;
    const DPOINT3 placed = b - scaled(a - b, r);
    // Goes through OffsetPoint so that a point being dragged is not pulled away from the user.
    OffsetPoint(c, placed - old);
}

// Restores the flag of b after its neighbour a has moved or been chosen as the guide. a and b
// stay, and the neighbour on the other side of b is re-placed. A corner, or an a that is not next
// to b, changes nothing.
void CURVE::ApplySmoothness(int32_t a, int32_t b)
{
    if (a < 0 || a >= Count() || b < 0 || b >= Count() || a == b)
        return;
    const uint8_t flag = m_points[size_t(b)].smoothness;
    if (flag == curve_corner)
        return;
    int32_t c;
    if (a == b + 1)
        c = PrevIndex(b);
    else if (a == b - 1)
        c = NextIndex(b);
    else if (a == NextIndex(b))   // the neighbours of a closed section's ends wrap round
        c = PrevIndex(b);
    else if (a == PrevIndex(b))
        c = NextIndex(b);
    else
        return;   // a is no neighbour of b: there is no far side to re-place
    // Very short closed sections can have the same point on both sides of b: with three points,
    // both neighbours of point 0 are point 1.
    if (c < 0 || c == a || c == b)
        return;
    const DPOINT3 pa = m_points[size_t(a)].Position();
    const DPOINT3 pb = m_points[size_t(b)].Position();
    if (flag == curve_symmetric) {
        // Mirrors a through b. On one axis, with a = 3, b = 5 and c = 9, the offset is 10 - 3 - 9
        // = -2, so c lands on 7, as far from b as a is.
        OffsetPoint(c, scaled(pb, 2.0) - pa - m_points[size_t(c)].Position());
        return;
    }
    PlaceOnLine(c, pa, pb);
    // A smooth chain: each point just placed that is itself smooth carries the line on.
    int32_t placed = c;
    // The step limit ends the walk even in a closed section where every point is smooth.
    for (int32_t steps = 0; steps < Count() && m_points[size_t(placed)].smoothness != curve_corner; ++steps) {
        const int32_t further = placed < b ? PrevIndex(placed) : NextIndex(placed);
        if (further < 0 || further == b || further == a)
            break;
        // Still the line through the original a and b, so the whole chain lies on one line and
        // small errors do not add up from point to point.
        PlaceOnLine(further, pa, pb);
        placed = further;
    }
}

void CURVE::OffsetPoint(int32_t i, const DPOINT3& offset)
{
    if (i < 0 || i >= Count())
        return;
    if (g_hooks.selected_point && g_hooks.selected_point(this) == i)
        return;   // the user is dragging it
    // Found before the point moves, because moving one end can make IsClosedSection answer no.
    const int32_t start = SectionStart(i), end = SectionEnd(i);
    const bool closed = IsClosedSection(i);
    CURVE_POINT& point = m_points[size_t(i)];
    const DPOINT3 former = point.Position();
    point.SetPosition(former + offset);
    if (closed && (i == start || i == end)) {
        CURVE_POINT& twin = m_points[size_t(i == start ? end : start)];
        if (twin.Position() != former)
            twin.SetPosition(twin.Position() + offset);
    }
}

// Sets the flag and then moves a neighbour to match it. Returns 0 and changes nothing for a bad
// index, an unknown flag or a flag the neighbours' types do not allow, otherwise 1.
int CURVE::SetSmoothness(int32_t i, uint8_t smoothness)
{
    if (i < 0 || i >= Count() || smoothness > curve_symmetric)
        return 0;
    if ((smoothness == curve_smooth && !CanBeSmooth(i)) || (smoothness == curve_symmetric && !CanBeSymmetric(i)))
        return 0;
    int32_t target = i;
    if (IsClosedSection(i) && i == SectionEnd(i))
        target = SectionStart(i);   // the same position; the flag lives on the first point
    m_points[size_t(target)].smoothness = smoothness;
    // A line that leaves the point must keep its direction, so it becomes the guide and the handle
    // on the other side turns. Otherwise the previous neighbour guides and the next one is
    // re-placed.
    const int32_t next = NextIndex(target);
    if (next >= 0 && m_points[size_t(next)].type == curve_lineto)
        ApplySmoothness(next, target);
    else
        ApplySmoothness(PrevIndex(target), target);
    return 1;
}

// ---------------------------------------------------------------------------------------
// Whole-curve changes

void CURVE::Transform(const DMATRIX& matrix)
{
    for (CURVE_POINT& p : m_points) {
        DPOINT3 q = p.Position();
        q.Transform(matrix);
        p.SetPosition(q);
    }
}

void CURVE::Translate(double dx, double dy, double dz)
{
    for (CURVE_POINT& p : m_points) {
        p.x += dx;
        p.y += dy;
        p.z += dz;
    }
}

// Scales about the centre of the bounding box, so the curve stays in place: x from 0 to 10 with sx
// 0.5 becomes 2.5 to 7.5. A negative sx counts as 0, while sy and sz are used as given.
void CURVE::Scale(double sx, double sy, double sz)
{
    if (sx < 0.0)
        sx = 0.0;
    // Taken once before the loop; computed inside it, the centre would drift as points move.
    const DPOINT3 centre = GetCentre();
    for (CURVE_POINT& p : m_points) {
        p.x = (p.x - centre.x) * sx + centre.x;
        p.y = (p.y - centre.y) * sy + centre.y;
        p.z = (p.z - centre.z) * sz + centre.z;
    }
}

// Turns about the origin, not about the curve's centre as Scale does. Rotations do not commute, so
// the order x, y, z in which the matrices are joined is part of the result.
void CURVE::Rotate(double ax, double ay, double az)
{
    DMATRIX matrix;
    matrix.SetRotationX(ax);
    DMATRIX about_y;
    about_y.SetRotationY(ay);
    DMATRIX about_z;
    about_z.SetRotationZ(az);
    matrix.Multiply(about_y);
    matrix.Multiply(about_z);
    Transform(matrix);
}

// Controls are left alone, so handles, and with them parts of the drawn curve, may still reach
// outside the box. With an inverted box the upper limit wins: xmin 5 and xmax 1 put every clamped
// x at 1.
void CURVE::ClampToBox(double xmin, double xmax, double ymin, double ymax)
{
    for (CURVE_POINT& p : m_points) {
        if (p.type == curve_control)
            continue;
        // max then min, so that an inverted box cannot trip std::clamp's precondition
        p.x = std::min(std::max(p.x, xmin), xmax);
        p.y = std::min(std::max(p.y, ymin), ymax);
    }
}

// Types come along unchanged, so a moveto at the head of the other curve starts a new section here
// rather than joining the last one.
void CURVE::Append(const CURVE& other)
{
    const std::vector<CURVE_POINT> copy = other.m_points;   // other may be this curve
    m_points.insert(m_points.end(), copy.begin(), copy.end());
}

// Turns the positions round first and then repairs the types. Take A moveto, C and D controls, B
// Bezier end, E lineto. Turned round, the types read lineto, bezier, control, control, moveto; the
// group repair gives lineto, control, control, bezier, moveto; the shift by one gives E moveto, B
// lineto, D and C controls, A Bezier end.
void CURVE::Reverse()
{
    const int32_t n = Count();
    if (n < 2)
        return;
    std::reverse(m_points.begin(), m_points.end());
    // A reversed Bezier group reads end, control, control: the end becomes the first
    // control and the point two places on the end, taking the old end's flag.
    for (int32_t k = 0; k < n; ++k) {
        CURVE_POINT& point = m_points[size_t(k)];
        // A Bezier end without two points after it is no full group and keeps its type.
        if (point.type != curve_bezier || k + 2 >= n)
            continue;
        CURVE_POINT& end = m_points[size_t(k) + 2];
        point.type = curve_control;
        end.type = curve_bezier;
        end.smoothness = point.smoothness;
        point.smoothness = curve_corner;
        // Together with the loop's own step this passes the whole group. Without it, the point
        // just made an end would be taken for the start of another group.
        k += 2;
    }
    // A type names the segment that ends at its point; reversed, it belongs to the other end.
    for (int32_t k = n - 1; k > 0; --k) {
        // Runs from the back so that each point reads its predecessor's type before that is
        // overwritten.
        m_points[size_t(k)].type = m_points[size_t(k) - 1].type;
        m_points[size_t(k)].smoothness = m_points[size_t(k) - 1].smoothness;
    }
    m_points[0].type = curve_moveto;
    m_points[0].smoothness = curve_corner;
    if (m_points.back().type == curve_bezier)
        m_points.back().smoothness = curve_corner;
}

// Multiplies coordinates about the origin, so the curve moves as well as grows. A curve that keeps
// its scale is left untouched.
void CURVE::Rescale(double factor)
{
    if (m_keeps_scale)
        return;
    Touch();
    for (CURVE_POINT& p : m_points) {
        p.x *= factor;
        p.y *= factor;
        p.z *= factor;
    }
}

// ---------------------------------------------------------------------------------------
// Point edits

void CURVE::EraseRange(int32_t first, int32_t count)
{
    // Both ends are held inside the array, so an oversized count is cut: with 5 points, first 3
    // and count 10 erase points 3 and 4. A negative count erases nothing.
    first = std::clamp(first, 0, Count());
    const int32_t last = std::clamp(first + std::max(count, 0), first, Count());
    m_points.erase(m_points.begin() + first, m_points.begin() + last);
}

// The bare insertion: no handles are made and the flags are not checked. Code that builds a Bezier
// group point by point needs this, since the types are inconsistent until its last point is in. An
// index equal to Count() appends.
void CURVE::InsertOne(const DPOINT3& p, uint8_t type, int32_t at, uint8_t smoothness)
{
    if (at < 0 || at > Count())
        return;
    m_points.insert(m_points.begin() + at, CURVE_POINT{p.x, p.y, p.z, type, smoothness});
}

// A Bezier end brings its own two controls, so the array grows by three and the end sits at at +
// 2. An index outside 0 to Count() is ignored.
void CURVE::InsertPoint(const DPOINT3& p, uint8_t type, int32_t at, uint8_t smoothness)
{
    if (at < 0 || at > Count())
        return;
    if (type == curve_bezier) {
        // The controls lie at one and two thirds of the way from the previous point, so the new
        // segment starts out as a straight line: from x 0 to 9 they are at 3 and 6. Without a
        // previous point the group collapses onto p.
        const DPOINT3 from = at == 0 ? p : m_points[size_t(at) - 1].Position();
        DPOINT3 c1, c2;
        c1.SetLerp(from, p, 1.0 / 3.0);
        c2.SetLerp(from, p, 2.0 / 3.0);
        const CURVE_POINT group[3] = {{c1.x, c1.y, c1.z, curve_control, curve_corner},
                                      {c2.x, c2.y, c2.z, curve_control, curve_corner},
                                      {p.x, p.y, p.z, curve_bezier, smoothness}};
        m_points.insert(m_points.begin() + at, std::begin(group), std::end(group));
    } else {
        m_points.insert(m_points.begin() + at, CURVE_POINT{p.x, p.y, p.z, type, smoothness});
    }
    // The insertion gives the points beside it new neighbours, which may no longer allow their
    // flags.
    ValidateSmoothness();
}

// Appends to the section that holds near, not beside near itself. The result is where the
// insertion began, so for a Bezier it is the first control and the end is two further on. An empty
// curve refuses a Bezier, as it has no start point.
int32_t CURVE::AddPoint(const DPOINT3& p, uint8_t type, int32_t near)
{
    if (m_points.empty() && type == curve_bezier)
        return 0;
    // SectionEnd answers 0 for an empty curve, and 1 would be past its end, so InsertPoint would
    // refuse it.
    const int32_t position = m_points.empty() ? 0 : SectionEnd(near) + 1;
    InsertPoint(p, type, position, curve_corner);
    return position;
}

// Removes whole units, so that no half Bezier group is left behind. In a curve of start, control,
// control, end, control, control, end, deleting 3 erases 1 to 3, and deleting 1 or 2 erases both
// handles. Returns the index where the gap closed, held to the last point, or 0 for an empty
// curve.
int32_t CURVE::DeletePoint(int32_t i)
{
    const int32_t n = Count();
    if (i < 0 || i >= n)
        return n > 0 ? n - 1 : 0;
    const auto type_at = [this](int32_t k) { return m_points[size_t(k)].type; };
    int32_t first = i;
    // At least four points means the first segment's end is still there to become the new start.
    if (i == 0 && n >= 4 && type_at(1) == curve_control) {
        EraseRange(0, 3);
        m_points[0].type = curve_moveto;   // the old end of the first segment starts the curve
    } else if (type_at(i) == curve_control) {
        // Steps back to the first handle of the pair, so that either handle may be named.
        first = i > 0 && type_at(i - 1) == curve_control ? i - 1 : i;
        const int32_t pair = first + 1 < n && type_at(first + 1) == curve_control ? 2 : 1;
        EraseRange(first, pair);
        if (first < Count() && type_at(first) == curve_bezier)
            m_points[size_t(first)].type = curve_mspline;   // the end is left without handles
    } else if (type_at(i) == curve_bezier) {
        // The end and the controls before it (never more than its two).
        first = i;
        while (first > 0 && i - first < 2 && type_at(first - 1) == curve_control)
            --first;
        EraseRange(first, i - first + 1);
    } else {
        EraseRange(i, 1);
    }
    if (m_points.empty())
        return 0;
    const int32_t result = std::min(first, Count() - 1);
    if (result == Count() - 1)
        m_points[size_t(result)].smoothness = curve_corner;
    return result;
}

// Joins two Bezier segments into one by removing the shared end and the handle on each side of it.
// In a seven-point curve with i = 3, points 2 to 4 go, and the outer handles 1 and 5 serve the
// merged segment. The index comes back unchanged whether or not anything was removed.
int32_t CURVE::DeleteJoint(int32_t i)
{
    if (i >= 1 && IsJoint(i))
        EraseRange(i - 1, 3);
    return i;
}

// Takes out exactly one point and leaves handles and flags alone, unlike DeletePoint.
void CURVE::RemoveAt(int32_t i)
{
    if (i >= 0 && i < Count())
        EraseRange(i, 1);
}

// Deletes the point and puts it back with the new type, because a Bezier end takes up three places
// and the others one. Returns 0 when refused, 1 when the type already fits, and otherwise the
// point's new index, so store that in place of i.
int32_t CURVE::SetPointType(int32_t i, uint8_t type)
{
    if (i < 0 || i >= Count())
        return 0;
    const CURVE_POINT saved = m_points[size_t(i)];
    if (saved.type == type)
        return 1;
    // The first point has to stay the start, and a control belongs to its group, so neither can
    // change type.
    if (i == 0 || saved.type == curve_control || type < curve_moveto || type > curve_mspline)
        return 0;
    DeletePoint(i);
    // Deleting a Bezier end also removes its two controls, so the gap starts two places earlier.
    // An end at 3 turned into a lineto goes to 1; a lineto at 1 turned into a Bezier has its end
    // at 3.
    const int32_t at = saved.type == curve_bezier ? std::max(i - 2, 0) : i;
    InsertPoint(saved.Position(), type, at, saved.smoothness);
    const int32_t index = type == curve_bezier ? at + 2 : at;
    // The segment before the point may now leave its previous neighbour in another direction, so
    // that neighbour's far side is put right before the point itself.
    const int32_t prev = PrevIndex(index);
    if (prev >= 0 && GetSmoothness(prev) != curve_corner)
        ApplySmoothness(NextIndex(prev), prev);
    if (GetSmoothness(index) != curve_corner)
        ApplySmoothness(PrevIndex(index), index);
    return index;
}

void CURVE::MovePoint(int32_t i, double dx, double dy, double dz)
{
    if (i >= 0 && i < Count())
        MovePoints(i, i, dx, dy, dz);
}

void CURVE::MovePoints(int32_t i, int32_t j, double dx, double dy, double dz)
{
    if (i < 0 || i >= Count() || j < 0 || j >= Count())
        return;
    // Kept because i and j are about to be widened to take in handles, while the smoothness work
    // below concerns the points the caller named.
    const int32_t first = i, last = j;
    const auto type_at = [this](int32_t k) { return m_points[size_t(k)].type; };
    // A moved anchor takes its handles with it.
    const int32_t after = NextIndex(j);
    if (type_at(j) != curve_control && after >= 0 && type_at(after) == curve_control)
        j = after;
    const int32_t before = PrevIndex(i);
    if (type_at(i) != curve_control && before >= 0 && type_at(before) == curve_control)
        i = before;
    for (int32_t k = i; k <= j; ++k) {
        m_points[size_t(k)].x += dx;
        m_points[size_t(k)].y += dy;
        m_points[size_t(k)].z += dz;
    }
    if (GetSmoothness(first) == curve_corner) {
        const int32_t prev = PrevIndex(first);
        if (prev >= 0 && GetSmoothness(prev) != curve_corner)
            ApplySmoothness(NextIndex(prev), prev);
    } else if (!(i <= j && type_at(first) != curve_bezier)) {
        // For a Bezier end followed by a line: the line's far end stayed put, so its direction has
        // changed and the handle before the point must turn to follow. The mirror case, a line
        // followed by a handle, is left to the last point's branch.
        ApplySmoothness(NextIndex(first), first);
    }
    if (GetSmoothness(last) != curve_corner) {
        if (!(i <= j && type_at(last) != curve_lineto))
            ApplySmoothness(PrevIndex(last), last);
    } else {
        const int32_t next = NextIndex(last);
        if (next >= 0 && GetSmoothness(next) != curve_corner)
            ApplySmoothness(PrevIndex(next), next);
    }
}

// Deletes the section's last point, with its handles if it is a Bezier end, and does not ask first
// whether the section is closed. Returns 0 only for an empty curve.
int CURVE::OpenSection(int32_t i)
{
    if (m_points.empty())
        return 0;
    DeletePoint(SectionEnd(i));
    return 1;
}

// Adds a point on the section's start, reached by the same kind of segment the section ended with:
// Bezier, mspline or otherwise a line. An already closed section is left alone and still returns
// 1.
int CURVE::CloseSection(int32_t i)
{
    if (m_points.empty())
        return 0;
    if (IsClosedSection(i))
        return 1;
    const int32_t start = SectionStart(i), end = SectionEnd(i);
    uint8_t type = m_points[size_t(end)].type;
    if (type != curve_bezier && type != curve_mspline)
        type = curve_lineto;
    InsertPoint(m_points[size_t(start)].Position(), type, end + 1, curve_corner);
    return 1;
}

// ---------------------------------------------------------------------------------------
// Drawing, command text, archives

POLYDATA* CURVE::ToPolydata(const DMATRIX& matrix) const
{
    if (m_points.empty())
        return new POLYDATA;
    // The hook changes the curve it is given, so it works on a copy and this one stays as it is.
    KPTR<CURVE> copy = new CURVE(&kclass_CURVE, *this);
    if (g_hooks.convert_msplines && copy->FindType(curve_mspline, 0) >= 0)
        g_hooks.convert_msplines(*copy);
    // Sized from the copy, not from this curve, because the conversion may change the number of
    // points.
    auto* polydata = new POLYDATA(copy->Count());
    for (int32_t i = 0; i < copy->Count(); ++i) {
        const CURVE_POINT& p = copy->m_points[size_t(i)];
        uint8_t type;
        switch (p.type) {
        case curve_moveto: type = POLYDATA::pt_moveto; break;
        case curve_lineto: type = POLYDATA::pt_lineto; break;
        // Controls and ends share one type here, and FromPolydata tells them apart again by their
        // place in each group of three.
        case curve_bezier:
        case curve_control: type = POLYDATA::pt_bezierto; break;
        default: continue;   // an mspline left over or an unset point stays unset
        }
        const DPOINT mapped = DPOINT(p.x, p.y).Transformed(matrix);
        polydata->set_pt(i, type, truncate_to_int(mapped.x), truncate_to_int(mapped.y));
    }
    return polydata;
}

// Writes the list that FromList reads back. A lineto or mspline keyword is written once for a run
// of such points, so A moveto, B and C lineto, D mspline gives moveto A lineto B C mspline D.
std::vector<CURVE_LIST_VALUE> CURVE::GetActionList() const
{
    std::vector<CURVE_LIST_VALUE> list;
    const auto keyword = [&list](const char* word) { list.push_back(CURVE_LIST_VALUE::Text(QString::fromLatin1(word))); };
    const auto point = [&list, this](int32_t k) { list.push_back(CURVE_LIST_VALUE::Point(m_points[size_t(k)].Position())); };
    const int32_t n = Count();
    uint8_t run = curve_unset;   // the type of the lineto or mspline run being written
    for (int32_t k = 0; k < n; ++k) {
        uint8_t type = m_points[size_t(k)].type;
        // A Bezier group needs its two further points; an unset point, one of no type a
        // curve knows, or a group cut short is written as a line so that the list still
        // rebuilds a curve.
        if ((type == curve_control || type == curve_bezier) && k + 2 >= n)
            type = curve_lineto;
        if (type == curve_unset || type > curve_control)
            type = curve_lineto;
        if (type == curve_moveto) {
            keyword("moveto");
            point(k);
            run = curve_unset;
        } else if (type == curve_lineto || type == curve_mspline) {
            if (run != type)
                keyword(type == curve_lineto ? "lineto" : "mspline");
            point(k);
            run = type;
        } else {
            keyword("bezier");
            point(k);
            point(k + 1);
            point(k + 2);
            // The loop's own step adds the third place, so the whole group is passed.
            k += 2;
            run = curve_unset;
        }
    }
    return list;
}

// Null when no hook is installed to build the action.
KNODE* CURVE::GetAction() const
{
    return g_hooks.make_curve_action ? g_hooks.make_curve_action(GetActionList()) : nullptr;
}

// Reading must follow the writing order field by field: the count, then type, smoothness, x, y and
// z of each point.
void CURVE::Serialize(ARCHIVE& archive)
{
    serialize_schema(archive, this, curve_schema);
    if (archive.IsStoring()) {
        archive.WriteU32(uint32_t(m_points.size()));
        for (const CURVE_POINT& p : m_points) {
            archive.WriteU8(p.type);
            archive.WriteU8(p.smoothness);
            archive.WriteF64(p.x);
            archive.WriteF64(p.y);
            archive.WriteF64(p.z);
        }
    } else {
        // The stored count is signed: negative or above the limit is a damaged file.
        const int32_t count = archive.ReadI32();
        if (count < 0 || uint32_t(count) > max_archive_count)
            ThrowBadInput();
        // 26 bytes is one stored point: two single bytes and three 8-byte doubles. Asking before
        // the allocation keeps a damaged count from claiming memory for points the archive does
        // not hold.
        archive.Require(int64_t(count) * 26);
        // Read into a local array and moved over at the end, so an error halfway leaves the
        // curve's old points in place.
        std::vector<CURVE_POINT> points(static_cast<size_t>(count));
        for (CURVE_POINT& p : points) {
            p.type = archive.ReadU8();
            p.smoothness = archive.ReadU8();
            // Editing and flattening index their tables by these: unknown values are damage.
            if (p.type > curve_control || p.smoothness > curve_symmetric)
                ThrowBadInput();
            p.x = archive.ReadF64();
            p.y = archive.ReadF64();
            p.z = archive.ReadF64();
        }
        m_points = std::move(points);
    }
    RescaleOnLoad(archive);
}

// ---------------------------------------------------------------------------------------
// Editing helpers

namespace
{
// World units of one raster line of the current raster.
double units_per_line()
{
    // A raster without lines gives 0, which makes flatten_bezier_segments leave the curve alone.
    const int32_t lines = current_raster_rect().Height();
    return lines > 0 ? world_height() / lines : 0.0;
}

// The type of the start point itself does not matter: a moveto, a line's end or the previous
// Bezier end can all begin a segment.
bool is_segment_start(const CURVE& curve, int32_t start)
{
    return start >= 0 && int64_t(start) + 3 < curve.Count() && curve.GetPointType(start + 1) == curve_control &&
           curve.GetPointType(start + 2) == curve_control && curve.GetPointType(start + 3) == curve_bezier;
}

BEZIER_SEGMENT segment_at(const CURVE& curve, int32_t start)
{
    // GetPoint gives null past the end, so callers must already know that start + 3 exists.
    return BEZIER_SEGMENT(curve.GetPoint(start)->Position(), curve.GetPoint(start + 1)->Position(),
                          curve.GetPoint(start + 2)->Position(), curve.GetPoint(start + 3)->Position());
}
} // namespace

// The largest component of the two second differences of the control points; 0 means evenly spaced
// points on a line. For (0, 0), (1, 3), (2, 3), (3, 0) both differences are 3 in y, so the result
// is 3. The point types are not checked, and a start without three points after it gives 0.
double bezier_segment_flatness(const CURVE& curve, int32_t start)
{
    if (start < 0 || int64_t(start) + 3 >= curve.Count())
        return 0.0;
    const BEZIER_SEGMENT s = segment_at(curve, start);
    const DPOINT3 a = (s.p1 - s.p0) - (s.p2 - s.p1);
    const DPOINT3 b = (s.p2 - s.p1) - (s.p3 - s.p2);
    return std::max({std::fabs(a.x), std::fabs(a.y), std::fabs(a.z), std::fabs(b.x), std::fabs(b.y),
                     std::fabs(b.z)});
}

int32_t split_bezier_segment(CURVE& curve, int32_t start, double u)
{
    // Written as a negated range so that NaN is refused as well as 0, 1 and beyond.
    if (!is_segment_start(curve, start) || !(u > 0.0 && u < 1.0))
        return -1;
    const BEZIER_SEGMENT whole = segment_at(curve, start);
    BEZIER_SEGMENT left, right;
    whole.Split(u, left, right);
    // The two existing controls are reused for the left part, and three new points go in behind
    // them. All three are inserted at the same index, last one first, so they end up as left end,
    // right control, right control before the old end. Four points become seven, and the new end
    // is at start + 3.
    curve.GetPoint(start + 1)->SetPosition(left.p1);
    curve.GetPoint(start + 2)->SetPosition(left.p2);
    // The new end lies on the curve between collinear handles: a smooth point.
    curve.InsertOne(right.p2, curve_control, start + 3, curve_corner);
    curve.InsertOne(right.p1, curve_control, start + 3, curve_corner);
    curve.InsertOne(left.p3, curve_bezier, start + 3, curve_smooth);
    return start + 3;
}

namespace
{
// Flattens one segment into the points that follow its start in out: the pieces split
// off it in order, each control, control, end. A piece none of whose control legs is
// longer than the dot is as fine as the raster can show: splitting it further only makes
// points. The depth and the point budget (count:
// the whole curve's points as the splits so far make it) stop a segment of wild
// coordinates from splitting for ever. The first piece keeps the segment's controls'
// records and the last its end's; the ends made between them are smooth.
void flatten_segment(const BEZIER_SEGMENT& segment, double u, double limit, double dot, int depth, int64_t& count,
                     std::vector<CURVE_POINT>& out, bool first, bool last, const CURVE_POINT* original)
{
    constexpr int max_depth = 32;
    constexpr int64_t max_points = 1000000;
    const DPOINT3 legs[4] = {segment.p0, segment.p1, segment.p2, segment.p3};
    // Control legs bound the length of the piece, so legs within one dot mean no visible detail is
    // left.
    bool small = true;
    for (int k = 0; k < 3 && small; ++k)
        small = legs[k + 1].Distance(legs[k]) <= dot;
    const DPOINT3 a = (segment.p1 - segment.p0) - (segment.p2 - segment.p1);
    const DPOINT3 b = (segment.p2 - segment.p1) - (segment.p3 - segment.p2);
    const double flatness =
        std::max({std::fabs(a.x), std::fabs(a.y), std::fabs(a.z), std::fabs(b.x), std::fabs(b.y), std::fabs(b.z)});
    // Splitting at the middle cuts the second differences to a quarter or less. A flatness of 3
    // with a limit of 0.2 goes to 0.75 and then 0.1875, so two levels and four pieces are enough.
    if (depth < max_depth && count + 3 <= max_points && !small && flatness > limit) {
        BEZIER_SEGMENT left, right;
        segment.Split(u, left, right);
        // One segment's three points become six. The counter is shared through the whole recursion
        // and all segments, so the limit holds for the curve as a whole.
        count += 3;
        // Left before right keeps the output in order along the curve. Only the leftmost piece
        // inherits first and only the rightmost inherits last.
        flatten_segment(left, u, limit, dot, depth + 1, count, out, first, false, original);
        flatten_segment(right, u, limit, dot, depth + 1, count, out, false, last, original);
        return;
    }
    // original points at the segment's start, so entries 1 and 2 are its controls and 3 its end.
    // Their records keep type and flag; the positions are overwritten below.
    CURVE_POINT c1 = first ? original[1] : CURVE_POINT{0, 0, 0, curve_control, curve_corner};
    CURVE_POINT c2 = first ? original[2] : CURVE_POINT{0, 0, 0, curve_control, curve_corner};
    CURVE_POINT end = last ? original[3] : CURVE_POINT{0, 0, 0, curve_bezier, curve_smooth};
    c1.SetPosition(segment.p1);
    c2.SetPosition(segment.p2);
    end.SetPosition(segment.p3);
    out.push_back(c1);
    out.push_back(c2);
    out.push_back(end);
}
} // namespace

void flatten_bezier_segments(CURVE& curve, double u, double tolerance)
{
    const double dot = units_per_line();
    // The tolerance is given in raster lines and turned into world units: 1000 units on 500 lines
    // make a dot of 2, and a tolerance of 0.5 a limit of 1.
    const double limit = tolerance * dot;
    if (!(tolerance > 0.0) || !(limit > 0.0) || !(u > 0.0 && u < 1.0))
        return;
    // Into a new array, so that a curve split into many pieces costs its length once.
    const std::vector<CURVE_POINT>& points = curve.Points();
    std::vector<CURVE_POINT> out;
    out.reserve(points.size());
    int64_t count = int64_t(points.size());
    for (int32_t i = 0; i < curve.Count(); ++i) {
        // For a point that starts a segment, the inner loop goes on segment by segment, stepping i
        // to each end. That end is already in the output, so the outer step rightly passes it.
        out.push_back(points[size_t(i)]);
        // A segment's end, put out with its last piece, may start the next segment.
        for (; is_segment_start(curve, i); i += 3)
            flatten_segment(segment_at(curve, i), u, limit, dot, 0, count, out, true, true, &points[size_t(i)]);
    }
    // Handed over only now, since points refers to the curve's own array and the loop reads it to
    // the last step.
    curve.SetPoints(std::move(out));
}

double nearest_on_segment(const DPOINT3& a, const DPOINT3& b, const DPOINT3& p, double aspect,
                          double* distance_squared, DPOINT3* point)
{
    return nearest_on_chord(a, b, p, aspect, distance_squared, point);
}

// Returns the parameter on the segment. The two output pointers may be null, and the squared
// distance has y divided by the aspect.
double nearest_on_bezier(const DPOINT3& p0, const DPOINT3& p1, const DPOINT3& p2, const DPOINT3& p3,
                         const DPOINT3& p, double aspect, double* distance_squared, DPOINT3* point)
{
    BEZIER_SEGMENT segment(p0, p1, p2, p3);
    // The search reads the target from the segment, so it must be set before FindNearest runs.
    segment.SetTarget(p.x, p.y, p.z);
    segment.FindNearest(0, aspect);
    if (distance_squared)
        *distance_squared = segment.distance;
    if (point)
        *point = segment.nearest;
    return segment.t;
}

// Finds the segment nearest to the target and puts a point on it there. Returns the index of the
// new point, or -1 if the curve has no segment to measure.
int32_t curve_insert_point_near(CURVE& curve, double x, double y, double z, double aspect)
{
    const DPOINT3 target(x, y, z);
    const int32_t n = curve.Count();
    int32_t best_start = -1;
    double best = 0.0;
    double best_u = 0.0;
    DPOINT3 best_point;
    // Starts at 1 because a point's type describes the segment that ends at it. Movetos draw
    // nothing, and a Bezier segment is measured once, at its first control; its other points fall
    // through to continue.
    for (int32_t i = 1; i < n; ++i) {
        const uint8_t type = curve.GetPointType(i);
        double squared = 0.0, u = 0.0;
        DPOINT3 at;
        // An mspline is measured along the straight chord between its points, not along the curve
        // it is drawn as.
        if (type == curve_lineto || type == curve_mspline) {
            u = nearest_on_segment(curve.GetPoint(i - 1)->Position(), curve.GetPoint(i)->Position(), target, aspect,
                                   &squared, &at);
        } else if (type == curve_control && is_segment_start(curve, i - 1)) {
            const BEZIER_SEGMENT s = segment_at(curve, i - 1);
            u = nearest_on_bezier(s.p0, s.p1, s.p2, s.p3, target, aspect, &squared, &at);
        } else {
            continue;
        }
        // NaN loses to every number; the earliest segment keeps a tie.
        if (best_start < 0 ? !std::isnan(squared) : squared < best) {
            best_start = i - 1;
            best = squared;
            best_u = u;
            best_point = at;
        }
    }
    if (best_start < 0)
        return -1;
    switch (curve.GetPointType(best_start + 1)) {
    case curve_moveto:
    case curve_lineto:
        curve.InsertOne(best_point, curve_lineto, best_start + 1, curve_corner);
        return best_start + 1;
    case curve_mspline:
        curve.InsertOne(best_point, curve_mspline, best_start + 1, curve_corner);
        return best_start + 1;
    case curve_control: {
        // Split where the click fell: control, control, the new smooth end, control,
        // control. At an end of the segment the new end doubles that end.
        BEZIER_SEGMENT left, right;
        // Uses the parameter of the nearest point, so the new end falls there and the shape of the
        // segment is unchanged.
        segment_at(curve, best_start).Split(best_u, left, right);
        curve.GetPoint(best_start + 1)->SetPosition(left.p1);
        curve.GetPoint(best_start + 2)->SetPosition(left.p2);
        // As in split_bezier_segment, inserting at one index in reverse order leaves the new end
        // first and the right part's controls after it.
        curve.InsertOne(right.p2, curve_control, best_start + 3, curve_corner);
        curve.InsertOne(right.p1, curve_control, best_start + 3, curve_corner);
        curve.InsertOne(left.p3, curve_bezier, best_start + 3, curve_smooth);
        return best_start + 3;
    }
    default: return -1;
    }
}

int32_t cmd_curve_util_insert(CURVE& curve, double x, double y, double z)
{
    return curve_insert_point_near(curve, x, y, z, curve.Aspect());
}

void register_curve_classes()
{
    register_class_CURVE();
}
