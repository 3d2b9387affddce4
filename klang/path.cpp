/*
 * Builds a spline of transforms that follow a curve, and maps distances along a spline to key
 * times. make_path_spline checks and reshapes a copy of the curve, turns it into a spline of PT
 * keys and hands that to path_to_xform; there closed sections are marked, PATH_BUILDER makes the
 * frames and make_xform_spline turns them into TFORM keys. PATH_BUILDER visits the keys in order,
 * because the last direction, the previous normal and the section-start flag carry over from key
 * to key. Marking comes before building, since tangents wrap around only where the closed flag is
 * set. SPLINE::TimeTable lays out its pairs as geo2para reads them, which is how
 * spline_xform_at_distance finds a time.
 */
#include "klang/path.h"

#include "core/errors.h"
#include "core/world_coords.h"
#include "klang/kerror.h"
#include "klang/kval.h"
#include "klang/list_object.h"
#include "geometry/curve.h"
#include "klang/spline.h"
#include "klang/spline_fit.h"
#include "geometry/tform.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace
{
// The object a key holds; null for a number.
const KOBJ* object_of(const KVAL& value)
{
    return value.type == KT::OBJ ? k_object_or_null(value) : nullptr;
}

constexpr double degrees_per_radian = 180.0 / std::numbers::pi;
// A direction shorter than this is no direction.
constexpr double null_length = 1e-16;
// Below this a turn normal says nothing of the plane the path turns in.
constexpr double turn_limit = 0.0001;
// Each point key makes at most seven keys: the incoming frame and two arcs of three.
constexpr int32_t keys_per_point = 7;

bool is_finite(const DPOINT3& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

DPOINT3 scaled(const DPOINT3& v, double f)
{
    return DPOINT3(v.x * f, v.y * f, v.z * f);
}

DPOINT3 negated(const DPOINT3& v)
{
    return DPOINT3(-v.x, -v.y, -v.z);
}

DPOINT3 cross(const DPOINT3& a, const DPOINT3& b)
{
    DPOINT3 c;
    c.Cross(a, b);
    return c;
}

// The unit vector; (0, 0, 0) for a vector no longer than null_length, with its length.
DPOINT3 unit(const DPOINT3& v, double* length = nullptr)
{
    const double l = v.Length();
    if (length)
        *length = l;
    // The negated test also catches a NaN length, which then gives the zero vector.
    if (!(l > null_length))
        return DPOINT3();
    return scaled(v, 1.0 / l);
}

DPOINT3 lerp(const DPOINT3& a, const DPOINT3& b, double u)
{
    DPOINT3 r;
    r.SetLerp(a, b, u);
    return r;
}

// Points "equal" for the Bezier legs: within 1e-16 of the world height per coordinate.
bool same_point(const DPOINT3& a, const DPOINT3& b)
{
    return a.NearlyEquals(b, 1e-16);
}

// A unit vector at right angles to d.
DPOINT3 any_perpendicular(const DPOINT3& d)
{
    // Crosses d with the axis that has the smallest share in it. For a unit d that share is at
    // most 0.577, so the product is at least 0.816 long and can be normalised.
    const double ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    DPOINT3 basis(1.0, 0.0, 0.0);
    if (ay < ax && ay <= az)
        basis = DPOINT3(0.0, 1.0, 0.0);
    else if (az < ax && az < ay)
        basis = DPOINT3(0.0, 0.0, 1.0);
    return unit(cross(d, basis));
}

// The side vector d x N of a frame. The frame must be square: a normal that leans
// towards d is first made perpendicular to it (one along d takes any perpendicular).
DPOINT3 side_vector(const DPOINT3& d, const DPOINT3& normal)
{
    DPOINT3 n = normal - scaled(d, normal.Dot(d));
    double length = 0.0;
    n = unit(n, &length);
    if (!(length > 1e-9))
        n = any_perpendicular(d);
    // For d along +x and a normal of -z this is +y, the left side of the path seen from +z.
    return unit(cross(d, n));
}

// The status line of the path code: the thread's message text, shown where a status line
// is hooked in.
void show_status_text(const QString& text)
{
    set_message_text(text);
    // The hook may be unset; the message text is stored either way.
    if (error_ui_hooks().status_text)
        error_ui_hooks().status_text(current_message_text());
}

// The keys of a PT spline as the path code reads them: types, times, points, sections,
// and the spline's own values between keys (one numeric spline per coordinate, as the
// object spline of the points interpolates them).
class PATH_KEYS {
public:
    explicit PATH_KEYS(SPLINE& path) : m_path(path), n(path.KeyCount())
    {
        type.resize(size_t(n));
        time.resize(size_t(n));
        point.resize(size_t(n));
        for (int32_t i = 0; i < n; ++i) {
            type[size_t(i)] = path.Type(i);
            time[size_t(i)] = path.Knot(i).time;
            const auto* pt = dynamic_cast<const PT*>(object_of(path.Value(i)));
            if (!pt)
                k_error("path: the path spline needs PT keys");
            point[size_t(i)] = pt->point;
        }
        start.resize(size_t(n));
        end.resize(size_t(n));
        // Sections run from one moveto to the key before the next, and both ends are noted for
        // each key: moveto, lineto, lineto, moveto, lineto give start 0 0 0 3 3 and end 2 2 2 4 4.
        for (int32_t i = 0; i < n;) {
            int32_t j = i;
            while (j + 1 < n && type[size_t(j + 1)] != spline_moveto)
                ++j;
            for (int32_t k = i; k <= j; ++k) {
                start[size_t(k)] = i;
                end[size_t(k)] = j;
            }
            i = j + 1;
        }
    }

    // The closed flag is read from the section's first key, whichever of its keys is asked about.
    bool Closed(int32_t i) const { return m_path.Knot(start[size_t(i)]).closed != 0; }
    bool IsClosedFirst(int32_t i) const { return start[size_t(i)] == i && Closed(i); }
    bool IsFirstControl(int32_t i) const { return type[size_t(i)] == spline_bezier; }
    // A group is one bezier key and two bezier_key keys. Only the one right after the bezier key
    // is a control; the other is the group's end point.
    bool IsSecondControl(int32_t i) const
    {
        return type[size_t(i)] == spline_bezier_key && i > 0 && type[size_t(i - 1)] == spline_bezier;
    }
    bool IsControl(int32_t i) const { return IsFirstControl(i) || IsSecondControl(i); }

    int32_t Prev(int32_t i) const
    {
        if (start[size_t(i)] == i)
            return Closed(i) ? end[size_t(i)] : -1;
        return i - 1;
    }
    // On a closed section the last key is followed by the first, which lies at the same point, so
    // a caller looking for a direction has to go one key further.
    int32_t Next(int32_t i) const
    {
        if (end[size_t(i)] == i)
            return Closed(i) ? start[size_t(i)] : -1;
        return i + 1;
    }

    // The path's point at a time (the keys' own times).
    DPOINT3 At(double t) const
    {
        Prepare();
        return DPOINT3(m_coords[0]->EvaluateNumber(t), m_coords[1]->EvaluateNumber(t),
                       m_coords[2]->EvaluateNumber(t));
    }
    // The prepared control of the segment from key i to i + 1: 0 its first, 1 its second.
    DPOINT3 Control(int32_t i, int which) const
    {
        Prepare();
        return DPOINT3(m_coords[0]->Control(i, which), m_coords[1]->Control(i, which),
                       m_coords[2]->Control(i, which));
    }

    SPLINE& m_path;
    const int32_t n;
    std::vector<uint8_t> type;
    std::vector<double> time;
    std::vector<DPOINT3> point;
    std::vector<int32_t> start;   // first key of the key's section
    std::vector<int32_t> end;     // last key of the key's section

private:
    // Runs at the first At or Control call and keeps its result, so a path of straight lines with
    // a fixed normal never builds the three splines. They cover the whole path with its own times,
    // so one time can be asked of all three.
    void Prepare() const
    {
        if (m_coords[0])
            return;
        for (int c = 0; c < 3; ++c) {
            KPTR<SPLINE> coordinate(new SPLINE);
            coordinate->ReserveKeys(n);
            for (int32_t i = 0; i < n; ++i) {
                const SPLINE_KNOT& knot = m_path.Knot(i);
                const DPOINT3& p = point[size_t(i)];
                KVAL value;
                k_set_real(c == 0 ? p.x : c == 1 ? p.y : p.z, value);
                coordinate->AddKey(type[size_t(i)], knot.time, value, knot.tension, knot.continuity, knot.bias);
            }
            coordinate->Reset();
            coordinate->PrepareControls();
            m_coords[c] = coordinate;
        }
    }

    mutable KPTR<SPLINE> m_coords[3];
};

// The two legs of a Bezier group at one of its controls (get_path_tang).
struct LEGS {
    // Leads up to the control, while second leads away from it; neither is normalised.
    DPOINT3 first;
    DPOINT3 second;
};

LEGS get_path_tang(bool first_control, const DPOINT3& p0, const DPOINT3& p1, const DPOINT3& p2, const DPOINT3& p3)
{
    if (same_point(p1, p0) && same_point(p2, p0) && same_point(p3, p0)) {
        show_status_text(QStringLiteral("get_path_tang: Bezier curve is null"));
        return {DPOINT3(1.0, 0.0, 0.0), DPOINT3(1.0, 0.0, 0.0)};
    }
    // Tested before the single coincidences below: with p0, p1 and p2 together the replacement leg
    // p2 - p0 would be null too, so the chord p3 - p0 serves for both. If only p1 lies on p0, the
    // first control's leading leg becomes p2 - p0.
    if ((same_point(p1, p0) && same_point(p2, p0)) || (same_point(p2, p1) && same_point(p3, p1)))
        return {p3 - p0, p3 - p0};
    if (first_control)
        return {same_point(p1, p0) ? p2 - p0 : p1 - p0, same_point(p2, p1) ? p3 - p1 : p2 - p1};
    return {same_point(p2, p1) ? p2 - p0 : p2 - p1, same_point(p3, p2) ? p3 - p1 : p3 - p2};
}

// The frame builder over one PT spline.
class PATH_BUILDER {
public:
    PATH_BUILDER(SPLINE& path, const PATH_OPTIONS& options) : m_keys(path), m_options(options) {}

    std::vector<PATH_FRAME> Build();

private:
    PATH_TANGENT KeyTangent(int32_t i);
    PATH_TANGENT BezierTangent(int32_t i);
    DPOINT3 TurnNormal(int32_t i) const;
    double SpreadTime(int32_t i) const;
    void PrepareNormals();
    DPOINT3 KeyNormal(int32_t i, const DPOINT3& previous) const;
    void AddFrameKey(int32_t k, const DPOINT3& d, const DPOINT3& s, double scale, uint8_t type);
    void AddRoundCorner(int32_t k, double a, const QUAT& incoming);
    void MakeKey(uint8_t type, int32_t k, const QUAT& q, double scale);

    PATH_KEYS m_keys;
    // A reference, so the options must outlive the builder; path_frames keeps its checked copy in
    // a local for that.
    const PATH_OPTIONS& m_options;
    std::vector<PATH_FRAME> m_frames;
    bool m_section_started = false;
    // Stands in for the tangent of a Bezier group without a direction; +x until a key has been
    // visited.
    DPOINT3 m_last_direction{1.0, 0.0, 0.0};
    std::vector<DPOINT3> m_turns;     // the turn normal of every key
    std::vector<int32_t> m_next_turn; // the first key after i whose turn says something
};

double PATH_BUILDER::SpreadTime(int32_t i) const
{
    // For the turn normals only, a group's controls lie a third and two thirds of the way
    // from the key before the group to its end.
    if (m_keys.IsFirstControl(i) && i >= 1 && i + 2 < m_keys.n) {
        // With the key before the group at time 0 and its end at 3, the two controls get 1 and 2,
        // whatever times they carry themselves.
        const double from = m_keys.time[size_t(i - 1)], to = m_keys.time[size_t(i + 2)];
        return from + (to - from) / 3.0;
    }
    if (m_keys.IsSecondControl(i) && i >= 2 && i + 1 < m_keys.n) {
        const double from = m_keys.time[size_t(i - 2)], to = m_keys.time[size_t(i + 1)];
        return from + 2.0 * (to - from) / 3.0;
    }
    return m_keys.time[size_t(i)];
}

DPOINT3 PATH_BUILDER::TurnNormal(int32_t i) const
{
    const bool has_prev = i > m_keys.start[size_t(i)];
    const bool has_next = i < m_keys.end[size_t(i)];
    if (!has_prev && !has_next)
        return DPOINT3();
    const double t = SpreadTime(i);
    // A control's own point generally lies off the curve, so the curve's point at its time is
    // taken, to match the samples on both sides.
    const DPOINT3 p = m_keys.IsControl(i) ? m_keys.At(t) : m_keys.point[size_t(i)];
    DPOINT3 db, da;
    if (has_prev && has_next) {
        const double tp = SpreadTime(i - 1), tn = SpreadTime(i + 1);
        db = p - m_keys.At(t - 0.02 * (t - tp));
        da = m_keys.At(t + 0.02 * (tn - t)) - p;
    } else if (!has_prev) {
        // At a section's first key, chords over 1% and 2% of the segment stand in for the arriving
        // and leaving directions. At its last key the longer chord comes first, which keeps the
        // sense of the turn the same as in the middle.
        const double tn = SpreadTime(i + 1);
        db = m_keys.At(t + 0.01 * (tn - t)) - p;
        da = m_keys.At(t + 0.02 * (tn - t)) - p;
    } else {
        const double tp = SpreadTime(i - 1);
        db = p - m_keys.At(t - 0.02 * (t - tp));
        da = p - m_keys.At(t - 0.01 * (t - tp));
    }
    // The length is the sine of the turn angle: a straight run gives zero, and the turn_limit of
    // 0.0001 is about 0.006 degrees.
    return cross(unit(db), unit(da));
}

void PATH_BUILDER::PrepareNormals()
{
    // Each key's turn once, and for every key the next one whose turn counts: a long
    // straight run would otherwise be searched again from every key on it.
    const int32_t n = m_keys.n;
    m_turns.resize(size_t(n));
    m_next_turn.assign(size_t(n), -1);
    for (int32_t i = 0; i < n; ++i) {
        if (m_options.cancellable)
            cancel_check();
        m_turns[size_t(i)] = TurnNormal(i);
    }
    int32_t next = -1;
    // Going backwards and storing next before testing the key itself makes the entry lie strictly
    // after i. With turns at keys 2 and 5 of six, the table becomes 2 2 5 5 5 -1.
    for (int32_t i = n - 1; i >= 0; --i) {
        m_next_turn[size_t(i)] = next;
        if (m_turns[size_t(i)].Length() >= turn_limit)
            next = i;
    }
}

DPOINT3 PATH_BUILDER::KeyNormal(int32_t i, const DPOINT3& previous) const
{
    // A key alone in its section turns nowhere and has no neighbour to learn from.
    if (m_keys.start[size_t(i)] == m_keys.end[size_t(i)])
        return DPOINT3(0.0, 0.0, -1.0);
    const DPOINT3& v = m_turns[size_t(i)];
    if (v.Length() >= turn_limit)
        return unit(v);
    const int32_t j = m_next_turn[size_t(i)];
    // With no turn ahead the path keeps the normal it had, or takes -z when it has none yet.
    if (j < 0)
        return i == 0 ? DPOINT3(0.0, 0.0, -1.0) : previous;
    const DPOINT3& vj = m_turns[size_t(j)];
    if (i == 0)
        return unit(vj);
    // Blended from the previous normal towards the next turn by how far along the way
    // from the key before this one to that turn this key lies.
    const DPOINT3& before = m_keys.point[size_t(i - 1)];
    // Straight distances, not lengths along the path: with the previous key at x = 0, this one at
    // 3 and the turn at 10, f is 0.3. The turn enters the blend with its own length, so a slight
    // turn pulls the normal less than a sharp one.
    const double whole = (m_keys.point[size_t(j)] - before).Length();
    const double part = (m_keys.point[size_t(i)] - before).Length();
    const double f = whole > null_length ? part / whole : 0.0;
    DPOINT3 n = unit(previous + scaled(vj - previous, f));
    return n.Length() > 0.0 ? n : previous;
}

PATH_TANGENT PATH_BUILDER::BezierTangent(int32_t i)
{
    const bool first = m_keys.IsFirstControl(i);
    const int32_t g = first ? i : i - 1;   // the group's first control
    // KeyTangent calls this only with g at least 1 and g + 2 below the key count, so the four
    // points exist.
    const DPOINT3& p0 = m_keys.point[size_t(g - 1)];
    const DPOINT3& p1 = m_keys.point[size_t(g)];
    const DPOINT3& p2 = m_keys.point[size_t(g + 1)];
    const DPOINT3& p3 = m_keys.point[size_t(g + 2)];
    const LEGS legs = get_path_tang(first, p0, p1, p2, p3);
    DPOINT3 t;
    double length = 0.0;
    // Chooses between the curve's true tangent at a third or two thirds of its parameter, and the
    // direction halfway between the two legs of the control polygon.
    if (m_options.real_beztang) {
        // de Casteljau: the difference of the two second-level points.
        const double u = first ? 1.0 / 3.0 : 2.0 / 3.0;
        const DPOINT3 a = lerp(p0, p1, u), b = lerp(p1, p2, u), c = lerp(p2, p3, u);
        t = unit(lerp(b, c, u) - lerp(a, b, u), &length);
    } else {
        t = unit(unit(legs.first) + unit(legs.second), &length);
    }
    PATH_TANGENT r;
    r.kind = 1;
    // With real_beztang this catches a group shrunk to a point. In the averaged form such a group
    // has already been given +x by get_path_tang, and this branch is reached when the two unit
    // legs cancel each other.
    if (!(length > null_length)) {
        // A group whose points coincide has no direction: the path goes on as it came.
        t = m_last_direction;
        r.m = 1.0;
    } else {
        // The secant of the angle between the tangent and the arriving leg, at most 10000. Build
        // uses it as the frame's scale only when scale_bez is set.
        r.m = 1.0 / std::max(0.0001, std::fabs(t.Dot(unit(legs.first))));
    }
    r.t = r.din = r.dout = t;
    return r;
}

PATH_TANGENT PATH_BUILDER::KeyTangent(int32_t i)
{
    if (m_keys.IsControl(i)) {
        const int32_t g = m_keys.IsFirstControl(i) ? i : i - 1;
        // A control without a whole group around it falls through and is handled as an ordinary
        // key.
        if (g >= 1 && g + 2 < m_keys.n)
            return BezierTangent(i);
    }
    const auto& type = m_keys.type;
    const auto& point = m_keys.point;
    const uint8_t k = type[size_t(i)];

    bool has_prev = false, has_next = false;
    DPOINT3 prev, next;
    // For the end of a Bezier group, key i - 1 is its second control, so the direction follows the
    // control polygon. Key 0 is expected to be a moveto, as there is nothing before it to read.
    if (k == spline_lineto || k == spline_bezier_key) {
        prev = point[size_t(i - 1)];
        has_prev = true;
    } else if (k == spline_mspline || k == spline_tcb) {
        prev = m_keys.Control(i - 1, 1);
        has_prev = true;
    } else if (m_keys.IsClosedFirst(i)) {
        // The closing key repeats the first key's point, so the arriving direction comes from the
        // key before it. A closed section has at least four keys, which keeps e - 1 inside it.
        const int32_t e = m_keys.end[size_t(i)];
        const uint8_t closing = type[size_t(e)];
        prev = closing == spline_mspline || closing == spline_tcb ? m_keys.Control(e - 1, 1) : point[size_t(e - 1)];
        has_prev = true;
    }
    const int32_t j = m_keys.Next(i);
    if (j >= 0 && j == m_keys.start[size_t(i)]) {
        // Round the end of a closed section: on past its first key.
        const uint8_t after = j + 1 < m_keys.n ? type[size_t(j + 1)] : uint8_t(spline_moveto);
        next = after == spline_lineto || after == spline_bezier ? point[size_t(j + 1)] : m_keys.Control(j, 0);
        has_next = true;
    } else if (j >= 0 && (type[size_t(j)] == spline_lineto || type[size_t(j)] == spline_bezier)) {
        next = point[size_t(j)];
        has_next = true;
    } else if (j >= 0 && (type[size_t(j)] == spline_mspline || type[size_t(j)] == spline_tcb)) {
        next = m_keys.Control(i, 0);
        has_next = true;
    }

    const DPOINT3& p = point[size_t(i)];
    PATH_TANGENT r;
    double in_length = 0.0, out_length = 0.0;
    if (has_prev)
        r.din = unit(p - prev, &in_length);
    if (has_next)
        r.dout = unit(next - p, &out_length);
    // A neighbour at the same point gives no direction and counts as absent, so a doubled point
    // yields a plain frame rather than a corner.
    has_prev = has_prev && in_length > null_length;
    has_next = has_next && out_length > null_length;
    if (has_prev && has_next) {
        double length = 0.0;
        r.t = unit(r.din + r.dout, &length);
        // A path that turns straight back has no average direction: it leaves as it goes.
        if (!(length > null_length))
            r.t = r.dout;
        // The mitre factor: at a right angle r.t lies 45 degrees from r.din, so m is 1 / 0.7071 =
        // 1.414. The floor of 0.0001 limits it to 10000.
        r.m = 1.0 / std::max(0.0001, std::fabs(r.t.Dot(r.din)));
        // The difference of two unit vectors is twice the sine of half the turn, so turns below
        // about 1.15 degrees pass as smooth. Above that the sign of z alone decides: 3 is a right
        // turn seen from +z, and 2 takes the rest, a full reversal included.
        if ((r.din - r.dout).Length() < 0.02)
            r.kind = 0;
        else
            r.kind = cross(r.din, r.dout).z < 0.0 ? 3 : 2;
        return r;
    }
    r.t = has_prev ? r.din : has_next ? r.dout : DPOINT3(1.0, 0.0, 0.0);
    r.din = r.dout = r.t;
    r.kind = 0;
    r.m = 1.0;
    return r;
}

void PATH_BUILDER::MakeKey(uint8_t type, int32_t k, const QUAT& q, double scale)
{
    PATH_FRAME frame;
    frame.type = type;
    frame.source = k;
    frame.rotation = q;
    // Frames made from one source key share its point, so a corner turns on the spot.
    frame.point = m_keys.point[size_t(k)];
    frame.scale = scale;
    m_frames.push_back(frame);
}

void PATH_BUILDER::AddFrameKey(int32_t k, const DPOINT3& d, const DPOINT3& s, double scale, uint8_t type)
{
    QUAT q;
    QuatFromFrames(m_options.forward, m_options.up, d, s, q);
    // The first frame of a section becomes its moveto whatever type was asked for. The first key
    // of a closed path relies on this when its only frame is an outgoing lineto.
    if (m_section_started) {
        type = spline_moveto;
        m_section_started = false;
    }
    MakeKey(type, k, q, scale);
}

void PATH_BUILDER::AddRoundCorner(int32_t k, double a, const QUAT& incoming)
{
    double angles[3];
    double c = 0.0;
    // The angles count from the incoming frame. For a = 90 the controls lie at 28.91 and 61.09
    // degrees with scale 1.142. Above 90 the arc covers only the part past 90, so the caller must
    // have added the first quarter: a = 120 gives 99.96, 110.04 and 120.
    if (a <= 90.0) {
        c = corner_control_angle(a);
        angles[0] = c;
        angles[1] = a - c;
        angles[2] = a;
    } else {
        c = corner_control_angle(a - 90.0);
        angles[0] = 90.0 + c;
        angles[1] = a - c;
        angles[2] = a;
    }
    const double control_scale = secant_deg(c);
    const uint8_t types[3] = {spline_bezier, spline_bezier_key, spline_bezier_key};
    const double scales[3] = {control_scale, control_scale, 1.0};
    for (int n = 0; n < 3; ++n) {
        // The turn by -angle about z, after the incoming frame.
        const double half = angles[n] / degrees_per_radian / 2.0;
        const QUAT turn(0.0, 0.0, -std::sin(half), std::cos(half));
        MakeKey(types[n], k, QuatProduct(incoming, turn), scales[n]);
    }
}

std::vector<PATH_FRAME> PATH_BUILDER::Build()
{
    const int32_t n = m_keys.n;
    // Tests the largest result the path could produce, in 64 bits so that the product cannot
    // overflow.
    if (int64_t(n) * keys_per_point > SPLINE::max_keys)
        k_error("A path may have at most %d points", SPLINE::max_keys / keys_per_point);
    m_frames.reserve(size_t(n) * 2);
    // A zero normal asks for one normal per key; KeyNormal then reads the tables of
    // PrepareNormals, which must be filled before the loop.
    const bool per_key_normals = !(m_options.normal.Length() > 0.0);
    if (per_key_normals)
        PrepareNormals();

    const int corners = m_options.corners;
    DPOINT3 previous_normal;
    bool flipped = false;
    for (int32_t i = 0; i < n; ++i) {
        if (m_options.cancellable)
            cancel_check();
        const uint8_t type = m_keys.type[size_t(i)];
        const bool starts = type == spline_moveto;
        const bool ends = i == n - 1 || m_keys.type[size_t(i + 1)] == spline_moveto;
        const int32_t e = m_keys.end[size_t(i)];
        // At the first key of a closed section the arriving segment is the one that ends at the
        // last key, so that key's type decides. For the last key, out_line looks past the shared
        // point in the same way.
        const bool in_line = type == spline_lineto || (m_keys.IsClosedFirst(i) && m_keys.type[size_t(e)] == spline_lineto);
        const int32_t j = m_keys.Next(i);
        const bool wrapped = j >= 0 && j == m_keys.start[size_t(i)];
        const bool out_line = j >= 0 && (m_keys.type[size_t(j)] == spline_lineto ||
                                         (wrapped && j + 1 < n && m_keys.type[size_t(j + 1)] == spline_lineto));
        if (starts)
            m_section_started = true;

        const PATH_TANGENT tangent = KeyTangent(i);
        m_last_direction = tangent.t;

        DPOINT3 normal = m_options.normal;
        if (per_key_normals) {
            normal = KeyNormal(i, previous_normal);
            // The first normal is made to face -z and later ones keep to its side, so frames do
            // not flip where the bend changes direction. In an S curve with turns +z and then -z,
            // the first is negated and sets flipped; the second becomes +z by that flag and is
            // turned back to -z because it opposes the previous one.
            if (i == 0) {
                if (normal.z > 0.0) {
                    normal = negated(normal);
                    flipped = true;
                }
            } else {
                if (flipped)
                    normal = negated(normal);
                if (normal.Dot(previous_normal) < 0.0)
                    normal = negated(normal);
            }
            previous_normal = normal;
        }

        // The three directions share one normal, which side_vector makes square to each of them
        // separately.
        const DPOINT3 st = side_vector(tangent.t, normal);
        const DPOINT3 sin = side_vector(tangent.din, normal);
        const DPOINT3 sout = side_vector(tangent.dout, normal);
        const auto incoming = [&] { AddFrameKey(i, tangent.din, sin, 1.0, type); };
        const auto outgoing = [&](uint8_t t) { AddFrameKey(i, tangent.dout, sout, 1.0, t); };
        const auto averaged = [&](double scale, uint8_t t) { AddFrameKey(i, tangent.t, st, scale, t); };

        // Kinds 0 and 1 need a single frame along the tangent; kinds 2 and 3 are corners and are
        // treated according to the corners option.
        switch (tangent.kind) {
        case 0: averaged(1.0, type); break;
        case 1: averaged(m_options.scale_bez ? tangent.m : 1.0, type); break;
        default: {
            const bool corner_rounded = tangent.kind == 3 && corners == corners_rounded;
            // Two frames at one point: the arriving one ends the old segment and the leaving one,
            // a lineto without length, begins the new. A section's first key gets no arriving
            // frame and its last no leaving one, even when the section is closed.
            if (corners == corners_discontinuous) {
                if (!starts)
                    incoming();
                if (!ends)
                    outgoing(spline_lineto);
            } else if (tangent.kind == 2) {
                // Between two straight segments one mitred frame is enough, scaled by 1.414 at a
                // right angle. Next to a curve, frames of scale 1 are used instead, so the mitre's
                // scale does not spread along the curve.
                if (in_line && out_line) {
                    averaged(tangent.m, spline_lineto);
                } else {
                    if (!starts)
                        incoming();
                    outgoing(spline_lineto);
                }
            } else if (!corner_rounded) {
                // The mitre stays, but a curve on either side gets its own frame of scale 1 at the
                // corner, which confines the change of scale to the corner itself.
                if (!starts && !in_line)
                    incoming();
                averaged(tangent.m, spline_lineto);
                if (!ends && !out_line)
                    outgoing(spline_lineto);
            } else if (starts) {
                // Only a closed section gives its first key a corner, and the closing key at the
                // same point draws the arc for it, so here the path just leaves.
                outgoing(spline_moveto);
            } else {
                incoming();
                QUAT from;
                QuatFromFrames(m_options.forward, m_options.up, tangent.din, sin, from);
                // Unit directions can give a cosine a rounding past +-1.
                const double a = std::acos(std::clamp(tangent.din.Dot(tangent.dout), -1.0, 1.0)) * degrees_per_radian;
                // One arc covers at most a quarter turn: 120 degrees becomes an arc to 90 and
                // another from 90 to 120. For a path in the xy plane the last frame already faces
                // the leaving direction, so no outgoing frame is added.
                if (a > 90.0)
                    AddRoundCorner(i, 90.0, from);
                AddRoundCorner(i, a, from);
            }
            break;
        }
        }
    }
    // Returning a member would copy it without the move; the builder is spent after this call.
    return std::move(m_frames);
}

SPLINE* make_xform_spline(const SPLINE& path, const std::vector<PATH_FRAME>& frames, const DPOINT3& up)
{
    KPTR<SPLINE> result(new SPLINE);
    result->SetDynamic(path.Dynamic());
    result->ReserveKeys(int32_t(frames.size()));
    for (const PATH_FRAME& frame : frames) {
        double rx = 0.0, ry = 0.0, rz = 0.0;
        QuatToAngles(frame.rotation, &rx, &ry, &rz);
        // The scale runs along the up vector.
        const double up_scale[3] = {up.x, up.y, up.z};
        double s[3];
        // With up (0, 1, 0) and a frame scale of 1.414 the factors are 1, 1.414 and 1; an axis on
        // which up is zero keeps its size.
        for (int a = 0; a < 3; ++a)
            s[a] = up_scale[a] != 0.0 ? frame.scale * up_scale[a] : 1.0;
        const DPOINT3& p = frame.point;
        KPTR<TFORM> xform(cmd_xform(p.x, p.y, p.z, 1.0, s[0], s[1], s[2], rx, ry, rz, p.x, p.y, p.z, 0.0, 0.0, 0.0,
                                    0.0, 0.0, 0.0, 0));
        KVAL value;
        k_set_object(xform.get(), value);
        const SPLINE_KNOT& source = path.Knot(frame.source);
        result->AddKey(frame.type, source.time, value, source.tension, source.continuity, source.bias);
        // Follows AddKey directly because it addresses the last key. Frames of one corner take
        // both times from the same source key, so no time passes between them.
        result->SetWorkingTime(result->KeyCount() - 1, path.WorkingTime(frame.source));
    }
    result->Reset();
    // Keeps the spline alive when the KPTR lets go of it on return.
    result->AddToTempList();
    return result.get();
}

PATH_OPTIONS checked(PATH_OPTIONS options)
{
    // A frame needs a forward and an up vector that are not null and not parallel.
    if (!(options.forward.Length() > null_length))
        options.forward = DPOINT3(0.0, 0.0, -1.0);
    options.forward = unit(options.forward);
    if (!(cross(options.forward, options.up).Length() > 1e-9))
        options.up = any_perpendicular(options.forward);
    // Takes the forward part out of up: forward (0, 0, -1) and up (0, 1, 1) give (0, 1, 0).
    options.up = unit(options.up - scaled(options.forward, options.up.Dot(options.forward)));
    if (!is_finite(options.normal))
        options.normal = DPOINT3();
    if (options.normal.Length() > 0.0)
        options.normal = unit(options.normal);
    return options;
}
} // namespace

// ---------------------------------------------------------------------------------------
// The point spline

QString path_curve_problem(const CURVE& curve)
{
    // An empty string as the result means that the curve can be used.
    if (int64_t(curve.Count()) * keys_per_point > SPLINE::max_keys)
        return QStringLiteral("A path may have at most %1 points").arg(SPLINE::max_keys / keys_per_point);
    for (const CURVE_POINT& point : curve.Points())
        if (!is_finite(point.Position()))
            return QStringLiteral("The path's curve has a point that is not a number");
    return QString();
}

SPLINE* curve_to_pt_spline(const CURVE& curve)
{
    const std::vector<CURVE_LIST_VALUE> list = curve.GetActionList();
    std::vector<KVAL> values(list.size());
    // Points become PT objects and the remaining items keyword strings, in the order of the list,
    // as one mixed argument list for cmd_spline.
    for (size_t i = 0; i < list.size(); ++i) {
        const CURVE_LIST_VALUE& item = list[i];
        if (item.kind == CURVE_LIST_VALUE::point) {
            KPTR<PT> pt(new PT(item.position.x, item.position.y, item.position.z));
            k_set_object(pt.get(), values[i]);
        } else {
            k_set_string(item.keyword, values[i]);
        }
    }
    SPLINE_BUILD_PARAMS params;
    params.dynamic = true;
    return cmd_spline(values.data(), int32_t(values.size()), params);
}

void path_mark_closed_sections(SPLINE& path)
{
    const int32_t n = path.KeyCount();
    for (int32_t i = 0; i < n;) {
        int32_t j = i;
        while (j + 1 < n && path.Type(j + 1) != spline_moveto)
            ++j;
        const KOBJ* first = object_of(path.Value(i));
        const KOBJ* last = object_of(path.Value(j));
        // Four keys are the least that close, as in a triangle whose last key repeats the first.
        // The section's other keys are cleared, so marking again after a change leaves no old flag
        // behind.
        path.SetClosed(i, j - i + 1 >= 4 && first && last && first->IsEquivalent(last));
        for (int32_t k = i + 1; k <= j; ++k)
            path.SetClosed(k, false);
        i = j + 1;
    }
}

int32_t path_prev_key(const SPLINE& path, int32_t i)
{
    if (i < 0 || i >= path.KeyCount())
        return -1;
    // Key 0 counts as a section's start whatever its type. On a closed path of keys 0 to 3, key 0
    // gives 3 here and key 3 gives 0 in path_next_key; on an open one both give -1.
    if (path.Type(i) != spline_moveto && i > 0)
        return i - 1;
    if (!path.Knot(i).closed)
        return -1;
    int32_t e = i;
    while (e + 1 < path.KeyCount() && path.Type(e + 1) != spline_moveto)
        ++e;
    return e;
}

int32_t path_next_key(const SPLINE& path, int32_t i)
{
    const int32_t n = path.KeyCount();
    if (i < 0 || i >= n)
        return -1;
    if (i + 1 < n && path.Type(i + 1) != spline_moveto)
        return i + 1;
    int32_t s = i;
    while (s > 0 && path.Type(s) != spline_moveto)
        --s;
    return path.Knot(s).closed ? s : -1;
}

// ---------------------------------------------------------------------------------------
// Frames and transforms

std::vector<PATH_FRAME> path_frames(SPLINE& path, const PATH_OPTIONS& options)
{
    // Writes the closed flags into the caller's spline, from where PATH_KEYS reads them.
    path_mark_closed_sections(path);
    const PATH_OPTIONS sound = checked(options);
    return PATH_BUILDER(path, sound).Build();
}

SPLINE* path_to_xform(SPLINE& path, const PATH_OPTIONS& options)
{
    // Checked here although path_frames checks again: make_xform_spline must scale along the same
    // corrected up vector that the frames were built with.
    const PATH_OPTIONS sound = checked(options);
    const std::vector<PATH_FRAME> frames = path_frames(path, sound);
    return make_xform_spline(path, frames, sound.up);
}

SPLINE* make_path_spline(const CURVE& curve, const PATH_OPTIONS& options, double flatness, QString* problem)
{
    // With no place for the text the problem is raised as a language error; otherwise the caller
    // gets the text and a null spline.
    const auto refuse = [&](const QString& text) -> SPLINE* {
        if (!problem)
            k_error("%s", text);
        *problem = text;
        return nullptr;
    };
    if (QString text = path_curve_problem(curve); !text.isEmpty())
        return refuse(text);
    // The steps below change the curve's points, so they work on a copy and the caller's curve
    // stays as it was.
    KPTR<CURVE> copy(curve.MakeCopy());
    convert_msplines(*copy);
    flatten_bezier_segments(*copy, 0.5, flatness);
    // Asked again because the number of points may have changed since the first test.
    if (QString text = path_curve_problem(*copy); !text.isEmpty())
        return refuse(text);
    KPTR<SPLINE> points(curve_to_pt_spline(*copy));
    return path_to_xform(*points, options);
}

SPLINE* cmd_path(const CURVE* path, const CURVE* /*path2*/, int32_t corners, bool real_beztang, bool scale_bez,
                 double flatness)
{
    if (!path)
        k_param_error(cmd_path, 0, "Missing required parameter");
    // Tested here as well as in make_path_spline so that the error is tied to parameter 0, the
    // curve.
    if (const QString problem = path_curve_problem(*path); !problem.isEmpty())
        k_param_error(cmd_path, 0, "%s", problem);
    PATH_OPTIONS options;
    options.normal = DPOINT3();
    options.forward = DPOINT3(0.0, 0.0, -1.0);
    options.up = DPOINT3(0.0, 1.0, 0.0);
    // A value outside the known range falls back to discontinuous corners instead of raising an
    // error.
    options.corners = corners >= corners_discontinuous && corners <= corners_rounded ? corners : corners_discontinuous;
    options.real_beztang = real_beztang;
    options.scale_bez = scale_bez;
    if (!std::isfinite(flatness))
        k_param_error(cmd_path, 5, "Flatness must be a finite number");
    KPTR<SPLINE> spline(make_path_spline(*path, options, flatness));
    spline->AddToTempList();
    return spline.get();
}

SPLINE* outline2spl_xform(const CURVE* curve, double flatness, int flag, int mode, QString* problem)
{
    if (!curve)
        k_error("outline2spl_xform: no CURVE supplied!");
    PATH_OPTIONS options;
    // A nonzero flag fixes the normal at -z for the whole path; zero leaves it to be found key by
    // key.
    options.normal = flag ? DPOINT3(0.0, 0.0, -1.0) : DPOINT3();
    options.forward = mode == 1 ? DPOINT3(1.0, 0.0, 0.0) : DPOINT3(0.0, 0.0, -1.0);
    options.up = DPOINT3(0.0, 1.0, 0.0);
    options.corners = corners_discontinuous;
    options.real_beztang = true;
    options.scale_bez = false;
    // A caller that takes the problem back (a text layout) must not be stopped halfway.
    options.cancellable = problem == nullptr;
    KPTR<SPLINE> spline(make_path_spline(*curve, options, flatness, problem));
    if (!spline)
        return nullptr;
    // The point spline is built as dynamic and the transform spline inherits that, so it is
    // switched off here.
    spline->SetDynamic(false);
    spline->AddToTempList();
    return spline.get();
}

void spl_euclid_xform(SPLINE& spline)
{
    // The whole spline is checked before its times are touched, so one with a wrong key is left
    // unchanged.
    for (int32_t i = 0; i < spline.KeyCount(); ++i)
        if (!dynamic_cast<const TFORM*>(object_of(spline.Value(i))))
            k_error("spl_euclid_xform: spline requires XFORMs");
    spline.SetGeometricTimes();
}

// ---------------------------------------------------------------------------------------
// Corners

double corner_control_angle(double a)
{
    // No turn needs no control: the formula's 0 / 0 would give NaN.
    if (!(std::fabs(a) > 1e-9))
        return 0.0;
    // The fraction equals 4/3 tan(a/4), the handle length with which a cubic Bezier approximates
    // an arc of radius 1, and its arctangent is the angle at which the control is seen from the
    // centre. For 90 degrees that is atan(0.5523) = 28.91. AddRoundCorner asks for at most 90,
    // well away from 180, where the sine is zero.
    const double r = a / degrees_per_radian;
    return std::atan(4.0 * (2.0 * std::cos(r / 2.0) - std::cos(r) - 1.0) / (3.0 * std::sin(r))) * degrees_per_radian;
}

double secant_deg(double c)
{
    // The control's distance from the centre of a unit arc: 1.142 for 28.91 degrees, and 1 for no
    // angle.
    return 1.0 / std::cos(c / degrees_per_radian);
}

// ---------------------------------------------------------------------------------------
// Arc-length tables

LIST* SPLINE::TimeTable() const
{
    // Two numbers per key, first the working time and then the key time, so a lookup goes from the
    // first to the second.
    KPTR<LIST> table(new LIST(2 * KeyCount(), LIST::homogeneous_type, false));
    for (int32_t i = 0; i < KeyCount(); ++i) {
        k_set_real(WorkingTime(i), *table->Item(2 * i));
        k_set_real(Knot(i).time, *table->Item(2 * i + 1));
    }
    table->AddToTempList();
    return table.get();
}

LIST* SPLINE::SectionEndTimes() const
{
    std::vector<double> ends;
    // A section ends at the last key or just before a moveto: moveto, lineto, lineto, moveto,
    // lineto give the times of keys 2 and 4.
    for (int32_t i = 0; i < KeyCount(); ++i)
        if (i + 1 == KeyCount() || Type(i + 1) == spline_moveto)
            ends.push_back(WorkingTime(i));
    KPTR<LIST> list(new LIST(int(ends.size()), LIST::homogeneous_type, false));
    for (size_t i = 0; i < ends.size(); ++i)
        k_set_real(ends[i], *list->Item(int(i)));
    list->AddToTempList();
    return list.get();
}

double geo2para_pairs(double d, const double* pairs, int32_t count)
{
    if (count < 1 || !pairs)
        return std::numeric_limits<double>::quiet_NaN();
    const auto x = [&](int32_t i) { return pairs[2 * size_t(i)]; };
    const auto y = [&](int32_t i) { return pairs[2 * size_t(i) + 1]; };
    // Distances before the start or past the end take the end values. NaN passes through the
    // clamp, finds no pair and comes back as NaN.
    d = std::clamp(d, x(0), x(count - 1));
    // The first pair at or past the distance; the x run rises.
    int32_t lo = 0, hi = count;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (x(mid) >= d)
            hi = mid;
        else
            lo = mid + 1;
    }
    const int32_t i = lo;
    // The search stops at the first of several pairs with the same distance, so a corner made of
    // several keys answers with its earliest one.
    if (i < count && x(i) == d)
        return y(i);
    if (i == 0 || i == count)
        return std::numeric_limits<double>::quiet_NaN();
    // Here x(i - 1) is below d and x(i) above it, so the divisor is never zero. With pairs (0, 0),
    // (10, 1) and (30, 2), a distance of 20 gives 1 + 10 / 20 = 1.5.
    return y(i - 1) + (d - x(i - 1)) / (x(i) - x(i - 1)) * (y(i) - y(i - 1));
}

double geo2para(double d, const LIST* table)
{
    // Counts whole pairs, so an odd value at the end of the list is ignored.
    const int32_t count = table ? table->UsedCount() / 2 : 0;
    if (count < 1)
        k_error("geo2para: mapping table has less than 2 entries!");
    std::vector<double> pairs(2 * size_t(count));
    for (int32_t i = 0; i < 2 * count; ++i)
        pairs[size_t(i)] = k_real(*table->Item(i));
    const double t = geo2para_pairs(d, pairs.data(), count);
    // With at least one pair present, NaN means that the distance or the table's numbers could not
    // be used.
    if (std::isnan(t))
        k_error("geo2para: invalid distance");
    return t;
}

TFORM* spline_xform_at_distance(SPLINE* spline, double d, const LIST* table)
{
    if (!spline)
        k_error("spline_xform_at_distance: no SPLINE supplied!");
    const double t = geo2para(d, table);
    KVAL result;
    // The table gives the key time itself: normalised times would put every distance
    // past the first segment at the path's end.
    cmd_splineval(spline, t, false, false, false, result);
    // The pointer is borrowed from result, which must stay in place until the values have been
    // read.
    const auto* xform = dynamic_cast<const TFORM*>(result.type == KT::OBJ ? k_object_or_null(result) : nullptr);
    if (!xform)
        k_error("spline_xform_at_distance: spline requires XFORMs");
    const XFORM_PARAMS& v = xform->Values();
    // Position and rotation are taken over, but the scale factors are set to 1, so a mitred
    // corner's stretch does not reach the caller.
    return cmd_xform(v.ox, v.oy, v.oz, 1.0, 1.0, 1.0, 1.0, v.rx, v.ry, v.rz, v.ox, v.oy, v.oz, 0.0, 0.0, 0.0, 0.0, 0.0,
                     0.0, 0);
}
