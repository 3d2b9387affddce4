/*
 * Turns a curve of value over time into numbers, and a position value into a screen coordinate.
 * SetCurve, Reverse and ResetDefault drop the built spline; the next GetValue then finds no
 * evaluator and goes through GetValueUncached and BuildSpline, after which calls read the spline
 * directly. ResolvePosition blends two resolved references by such a value. Copies share both
 * curve and spline, so Reverse works on a new curve, and whoever alters points in place must call
 * CurveChanged. The kinds differ by a table of constants, with overrides for rotation and
 * position.
 */
#include "motion/motion_param.h"

#include "core/archive_queries.h"
#include "core/int_rect.h"
#include "klang/kval.h"
#include "geometry/bezier.h"
#include "geometry/curve.h"
#include "motion/easing_curve.h"
#include "motion/motion_obj.h"
#include "motion/motion_read.h"
#include "motion/motion_registrations.h"

#include <algorithm>
#include <cmath>
#include <vector>

// The last argument is the schema number that the class's Serialize also hands to
// serialize_schema, so the two have to move together.
IMPLEMENT_SERIAL_CLASS(MOTION_REF_VALUE, SERIAL_OBJECT, 1)
IMPLEMENT_SERIAL_CLASS(MOTION_PARAM, SERIAL_OBJECT, MOTION_PARAM::schema)
IMPLEMENT_SERIAL_CLASS(POSN_MOTION_PARAM, MOTION_PARAM, MOTION_PARAM::schema)
IMPLEMENT_SERIAL_CLASS(SCALE_MOTION_PARAM, MOTION_PARAM, MOTION_PARAM::schema)
IMPLEMENT_SERIAL_CLASS(ROT_MOTION_PARAM, MOTION_PARAM, MOTION_PARAM::schema)
IMPLEMENT_SERIAL_CLASS(SKEW_MOTION_PARAM, MOTION_PARAM, MOTION_PARAM::schema)
IMPLEMENT_SERIAL_CLASS(KERN_MOTION_PARAM, MOTION_PARAM, MOTION_PARAM::schema)
IMPLEMENT_SERIAL_CLASS(OPAC_MOTION_PARAM, MOTION_PARAM, MOTION_PARAM::schema)
IMPLEMENT_SERIAL_CLASS(DVE_PLUGIN_TIME_MOTION_PARAM, MOTION_PARAM, MOTION_PARAM::schema)
IMPLEMENT_SERIAL_CLASS(BLUR_MOTION_PARAM, MOTION_PARAM, MOTION_PARAM::schema)

// ---------------------------------------------------------------------------------------
// MOTION_REF_VALUE

double MOTION_REF_VALUE::Resolve(double b, const INT_RECT& O, const INT_RECT& P, const INT_RECT& R, double f,
                                 int32_t n) const
{
    // Edges and centres in 64 bits: rectangles near the 32-bit ends must not wrap.
    const auto half = [](int64_t a, int64_t c) { return double((a + c) / 2); };
    // The edge cases give the place of the object's centre, hence the half width or height. With O
    // equal to P, 100 wide, f 1 and R from 0 to 720, case 0 gives 0 - 50 = -50 and case 2 gives 50
    // + 720 = 770, both just outside R.
    const double ow = double(int64_t(O.right) - O.left), oh = double(int64_t(O.bottom) - O.top);
    // Kinds 0 to 17 are three runs of the same six: 7 resolves like 1 and 15 like 3. From 18 up
    // the kind stands for itself.
    switch (kind <= 17 ? kind % 6 : kind) {
    case 0: return R.left - ow * f / 2 + double(int64_t(O.right) - P.right) * f;
    case 1: return half(R.left, R.right);
    case 2: return ow * f / 2 + R.right + double(int64_t(O.left) - P.left) * f;
    case 3: return R.top - oh * f / 2 + double(int64_t(O.bottom) - P.bottom) * f;
    case 4: return half(R.top, R.bottom);
    case 5: return oh * f / 2 + R.bottom + double(int64_t(O.top) - P.top) * f;
    case kind_home: return b;
    case kind_relative: return double(n) * value + b;
    // The half extent is an integer division: n = 525 with value 0 gives 262. With n = 720, values
    // -1 and 1 give -360 and 1080.
    case kind_absolute: return double(n / 2) + double(n) * value;
    default: return f;
    }
}

void MOTION_REF_VALUE::Serialize(ARCHIVE& archive)
{
    serialize_schema(archive, this, 1);
    if (archive.IsStoring()) {
        archive.WriteU32(kind);
        archive.WriteF64(value);
        return;
    }
    kind = archive.ReadU32();
    value = read_finite_f64(archive, "MOTION_REF_VALUE");
}

// ---------------------------------------------------------------------------------------
// MOTION_PARAM

MOTION_PARAM::MOTION_PARAM() = default;

MOTION_PARAM::MOTION_PARAM(const MOTION_REF_VALUE& start, const MOTION_REF_VALUE& end, CURVE* curve)
    : start_ref(start), end_ref(end), m_curve(curve)
{
    UpdateAspect();
}

// The evaluator is a bare pointer into the spline; it stays valid in the copy because the copy's
// m_spline holds the same object. The segment hint is not shared and starts at 0.
MOTION_PARAM::MOTION_PARAM(const MOTION_PARAM& other)
    : SERIAL_OBJECT(), start_ref(other.start_ref), end_ref(other.end_ref), m_ignored(other.m_ignored),
      m_curve(other.m_curve), m_spline(other.m_spline), m_evaluator(other.m_evaluator), m_first_value(other.m_first_value),
      m_last_value(other.m_last_value), m_first_x(other.m_first_x), m_last_x(other.m_last_x)
{
    UpdateAspect();
}

MOTION_PARAM::~MOTION_PARAM() = default;

MOTION_PARAM* MOTION_PARAM::Copy() const
{
    return new MOTION_PARAM(*this);
}

// Needed after a change of either reference value or of the curve: 360 and -360 give an aspect of
// 720. It writes to the curve itself, so channels sharing that curve see the new aspect too.
void MOTION_PARAM::UpdateAspect()
{
    if (!m_curve)
        return;
    // Times and values: a change of the world's height leaves them alone.
    m_curve->SetKeepsScale(true);
    const double span = std::fabs(start_ref.value - end_ref.value);
    // Two finite values far apart can still overflow to an infinite span, so that case falls back
    // to 1 as a zero span does.
    m_curve->SetAspect(span == 0.0 || !std::isfinite(span) ? 1.0 : span);
}

CURVE* MOTION_PARAM::GetCurve() const
{
    return m_curve.get();
}

void MOTION_PARAM::SetCurve(CURVE* curve)
{
    m_curve = curve;
    CurveChanged();
    UpdateAspect();
}

// The evaluator is cleared with the spline it borrows from, or it could be left pointing at a
// freed one; the hint belongs to the old segments. Only this channel's cache goes: a copy sharing
// the curve keeps its spline until its own CurveChanged.
void MOTION_PARAM::CurveChanged()
{
    m_spline.Reset();
    m_evaluator = nullptr;
    m_segment_hint = 0;
}

// Both branches take the fields in the same order, which is the record's layout. The flag is
// stored as 0 or 1, and a non-zero value read back counts as ignored.
void MOTION_PARAM::Serialize(ARCHIVE& archive)
{
    serialize_schema(archive, this, schema);
    if (archive.IsStoring()) {
        archive.WriteU16(uint16_t(m_ignored ? 1 : 0));
        start_ref.Serialize(archive);
        end_ref.Serialize(archive);
        m_curve.Serialize(archive);
    } else {
        m_ignored = archive.ReadU16();
        start_ref.Serialize(archive);
        end_ref.Serialize(archive);
        m_curve.Serialize(archive);
        // The channel's spline is built from these numbers: one that is not finite is damage.
        if (m_curve)
            for (const CURVE_POINT& p : m_curve->Points())
                if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
                    throw_bad_motion_input("MOTION_PARAM");
        CurveChanged();
    }
    // A loaded curve did not pass through SetCurve, so its aspect is set here, once both
    // references are known.
    UpdateAspect();
}

// The serial class counts, so a scale and an opacity channel with equal numbers differ. Two
// channels without curves can match; one with and one without cannot. The built spline takes no
// part, being derived from the curve.
bool MOTION_PARAM::IsEquivalent(const MOTION_PARAM& other) const
{
    if (GetSerialClass() != other.GetSerialClass() || IsIgnored() != other.IsIgnored() ||
        !(start_ref == other.start_ref) || !(end_ref == other.end_ref))
        return false;
    if (!m_curve || !other.m_curve)
        return !m_curve && !other.m_curve;
    return m_curve->IsEquivalent(other.m_curve.get());
}

// An empty curve gives the neutral value and a straight one its first y. Neither builds a spline,
// so such a channel comes through here again on each GetValue.
double MOTION_PARAM::GetValueUncached(double t)
{
    const CURVE* curve = m_curve.get();
    if (!curve || curve->Count() == 0)
        return GetNeutralValue();
    if (curve->IsStraight()) {
        m_first_value = m_last_value = curve->GetPoint(0)->y;
        return m_first_value;
    }
    BuildSpline();
    if (!m_spline)   // no point of the curve makes a key
        return GetNeutralValue();
    // BuildSpline has set the evaluator together with the spline, so this call takes the fast
    // branch and does not come back here.
    return GetValue(t);
}

namespace
{
// Splits a Bezier piece in halves until it is flat within the tolerance, appending the
// pieces' controls and ends as keys. Depth and a key budget bound what wild coordinates
// (huge, or far beyond the tolerance) can make: such a piece is kept as it is.
void add_flat_pieces(const BEZIER_SEGMENT& piece, double tolerance, int depth, std::vector<CURVE_POINT>& keys)
{
    constexpr int max_depth = 16;
    constexpr size_t max_keys = 200000;
    // The second differences of the controls measure the bend. Values 0, 0, 1, 1 at even times
    // give -1 and 1, so flatness 1; a halving divides it by at least 4, so 0.25, 0.0625, 0.0156,
    // 0.0039 passes a tolerance of 0.01 within four levels, or 16 pieces. Times are measured too,
    // so the controls of a flat piece divide its time nearly evenly.
    const DPOINT3 a = (piece.p1 - piece.p0) - (piece.p2 - piece.p1);
    const DPOINT3 b = (piece.p2 - piece.p1) - (piece.p3 - piece.p2);
    const double flatness =
        std::max({std::fabs(a.x), std::fabs(a.y), std::fabs(a.z), std::fabs(b.x), std::fabs(b.y), std::fabs(b.z)});
    if (flatness > tolerance && depth < max_depth && keys.size() < max_keys) {
        BEZIER_SEGMENT left, right;
        piece.Split(0.5, left, right);
        // The left half goes first so that the keys come out in the curve's own order.
        add_flat_pieces(left, tolerance, depth + 1, keys);
        add_flat_pieces(right, tolerance, depth + 1, keys);
        return;
    }
    // The three keys of a group all take the end's time.
    keys.push_back({piece.p3.x, piece.p1.y, 0.0, spline_bezier, 0});
    keys.push_back({piece.p3.x, piece.p2.y, 0.0, spline_bezier_key, 0});
    keys.push_back({piece.p3.x, piece.p3.y, 0.0, spline_bezier_key, 0});
}
} // namespace

// Needs a curve. A moveto or lineto makes one key; two controls and an end make three keys for
// each flat piece, starting from the point before them. If no key results, spline and evaluator
// stay null, which GetValueUncached answers with the neutral value.
void MOTION_PARAM::BuildSpline()
{
    const std::vector<CURVE_POINT>& points = m_curve->Points();
    const size_t n = points.size();
    // Keys as (time, value, type): x is the time, y the value.
    std::vector<CURVE_POINT> keys;
    keys.reserve(n);
    const double tolerance = FlatnessTolerance();
    for (size_t i = 0; i < n;) {
        const CURVE_POINT& p = points[i];
        if (p.type == curve_moveto || p.type == curve_lineto) {
            keys.push_back({p.x, p.y, 0.0, uint8_t(p.type == curve_moveto ? spline_moveto : spline_lineto), 0});
            ++i;
        } else if (p.type == curve_control && i > 0 && i + 2 < n && points[i + 1].type == curve_control &&
                   points[i + 2].type == curve_bezier) {
            add_flat_pieces(bezier_segment(points[i - 1].Position(), p.Position(), points[i + 1].Position(),
                                           points[i + 2].Position()),
                            tolerance, 0, keys);
            i += 3;
        } else {
            ++i;   // a lone control or end, an mspline point: no key
        }
    }
    if (keys.empty())
        return;
    KPTR<SPLINE> spline(new SPLINE);
    spline->ReserveKeys(int32_t(keys.size()));
    KVAL value;
    // The evaluation searches times in order: a curve whose x runs backwards (or is not a
    // number) is held at the time reached so far.
    double time = keys.front().x;
    // Times 0, 0.6, 0.4, 1 are entered as 0, 0.6, 0.6, 1, while each key keeps its own value.
    for (const CURVE_POINT& key : keys) {
        if (key.x >= time)
            time = key.x;
        k_set_real(key.y, value);
        spline->AddKey(key.type, time, value, 0.0, 0.0, 0.0);
    }
    k_free(value);
    spline->Reset();
    spline->SetDynamic(false);
    // This reference keeps the spline alive once the local pointer goes; the evaluator only
    // borrows it.
    m_spline = spline.get();
    m_evaluator = spline.get();
    // GetValue returns these outside the keys: with keys from 0.2 to 0.8, t = 0.1 gives the first
    // point's y and t = 0.9 the last one's.
    m_first_value = points.front().y;
    m_last_value = points.back().y;
    m_first_x = spline->WorkingTime(0);
    m_last_x = spline->WorkingTime(spline->KeyCount() - 1);
    m_segment_hint = 0;
}

// With s = -50 and e = 360, u = 0.25 gives 360 - 102.5 = 257.5. A u outside 0 to 1 is not held and
// carries on past the references.
double MOTION_PARAM::ResolvePosition(double u, double b, const INT_RECT& O, const INT_RECT& P, const INT_RECT& R,
                                     double f, int32_t n) const
{
    const double s = start_ref.Resolve(b, O, P, R, f, n);
    const double e = end_ref.Resolve(b, O, P, R, f, n);
    return e + (s - e) * u;
}

void MOTION_PARAM::Reverse()
{
    CurveChanged();
    if (!m_curve)
        return;
    // The curve is shared with copies of the description: reverse a copy of its own.
    KPTR<CURVE> reversed(m_curve->MakeCopy());
    // Without this step the mirrored times would run from 1 down to 0, and BuildSpline would hold
    // the keys at the first time.
    reversed->Reverse();
    // Reversed point order runs the time backwards; mirrored, it runs 0 to 1 again.
    std::vector<CURVE_POINT> points = reversed->Points();
    for (CURVE_POINT& p : points) {
        // A point at (0.2, 0.7) goes to (0.8, 0.3); a y of 1.5 would become -0.5 and is held at 0.
        p.x = 1.0 - p.x;
        p.y = std::clamp(1.0 - p.y, 0.0, 1.0);
    }
    reversed->SetPoints(std::move(points));
    SetCurve(reversed.get());
}

// The comparison is exact, so a value merely close to neutral is not at rest.
bool MOTION_PARAM::IsAtRest(double t)
{
    return IsIgnored() || GetValue(t) == GetNeutralValue();
}

bool MOTION_PARAM::EndsAtZero()
{
    return !IsIgnored() && GetValue(1.0) == 0.0;
}

void MOTION_PARAM::GetDefaultEasing(int* code, double* y0, double* y1) const
{
    *code = easing_constant;
    *y0 = 0.0;
    *y1 = 0.0;
}

// The references come before SetCurve, which takes the aspect from them. The easing values are
// those of an outgoing motion: opacity runs 1 to 0 there and 0 to 1 otherwise. A null owner counts
// as incoming.
void MOTION_PARAM::ResetDefault(const MOTION_OBJ* owner)
{
    start_ref = MOTION_REF_VALUE(MOTION_REF_VALUE::kind_absolute, GetRangeTop());
    end_ref = MOTION_REF_VALUE(MOTION_REF_VALUE::kind_absolute, GetRangeBottom());
    int code = 0;
    double y0 = 0.0, y1 = 0.0;
    GetDefaultEasing(&code, &y0, &y1);
    if (!(owner && owner->outgoing))
        std::swap(y0, y1);
    SetCurve(make_easing_curve(code, y0, y1));
}

// ---------------------------------------------------------------------------------------
// The kinds, as a table: neutral, upper, lower, increment, range top, range bottom, the
// default easing code and the outgoing curve's values at 0 and 1.

namespace
{
// Rows are filled by position, so a change of member order means changing all eight. ResetDefault
// turns top and bottom into the start and end reference values; GetValue does not clamp to upper
// and lower.
struct PARAM_KIND {
    double neutral, upper, lower, increment, top, bottom;
    int easing;
    double y0, y1;
};
constexpr PARAM_KIND posn_kind{0.0, 10.0, -10.0, 0.1, 1.0, 0.0, easing_acceldecel, 0.0, 1.0};
constexpr PARAM_KIND scale_kind{1.0, 1000.0, 0.0, 0.25, 4.0, 0.0, easing_acceldecel, 1.0, 0.0};
constexpr PARAM_KIND rot_kind{0.0, 18000.0, -18000.0, 15.0, 360.0, -360.0, easing_acceldecel, 0.0, 360.0};
constexpr PARAM_KIND skew_kind{0.0, 1000.0, -1000.0, 5.0, 100.0, -100.0, easing_acceldecel, 0.0, 10.0};
constexpr PARAM_KIND kern_kind{0.0, 5000.0, -5000.0, 5.0, 100.0, -100.0, easing_acceldecel, 0.0, 50.0};
constexpr PARAM_KIND opac_kind{1.0, 1.0, 0.0, 0.05, 1.0, 0.0, easing_acceldecel, 1.0, 0.0};
constexpr PARAM_KIND dve_time_kind{1.0, 1.0, 0.0, 0.05, 1.0, 0.0, easing_constant, 1.0, 0.0};
constexpr PARAM_KIND blur_kind{0.0, 1.0, 0.0, 0.05, 1.0, 0.0, easing_acceldecel, 0.0, 1.0};
} // namespace

#define DEFINE_MOTION_PARAM_KIND(CLASS, KIND)                                                      \
    double CLASS::GetNeutralValue() const { return KIND.neutral; }                                 \
    double CLASS::GetUpperLimit() const { return KIND.upper; }                                     \
    double CLASS::GetLowerLimit() const { return KIND.lower; }                                     \
    double CLASS::GetIncrement() const { return KIND.increment; }                                  \
    double CLASS::GetRangeTop() const { return KIND.top; }                                         \
    double CLASS::GetRangeBottom() const { return KIND.bottom; }                                   \
    void CLASS::GetDefaultEasing(int* code, double* y0, double* y1) const                          \
    {                                                                                              \
        *code = KIND.easing;                                                                       \
        *y0 = KIND.y0;                                                                             \
        *y1 = KIND.y1;                                                                             \
    }
DEFINE_MOTION_PARAM_KIND(POSN_MOTION_PARAM, posn_kind)
DEFINE_MOTION_PARAM_KIND(SCALE_MOTION_PARAM, scale_kind)
DEFINE_MOTION_PARAM_KIND(ROT_MOTION_PARAM, rot_kind)
DEFINE_MOTION_PARAM_KIND(SKEW_MOTION_PARAM, skew_kind)
DEFINE_MOTION_PARAM_KIND(KERN_MOTION_PARAM, kern_kind)
DEFINE_MOTION_PARAM_KIND(OPAC_MOTION_PARAM, opac_kind)
DEFINE_MOTION_PARAM_KIND(DVE_PLUGIN_TIME_MOTION_PARAM, dve_time_kind)
DEFINE_MOTION_PARAM_KIND(BLUR_MOTION_PARAM, blur_kind)
#undef DEFINE_MOTION_PARAM_KIND

bool ROT_MOTION_PARAM::IsAtRest(double t)
{
    if (IsIgnored())
        return true;
    // Values of -360 and 720 give -1 and 2, which look the same as no rotation; 90 gives 0.25 and
    // is not at rest.
    const double turns = GetValue(t) * (1.0 / 360.0);
    return turns == std::floor(turns);
}

// ---------------------------------------------------------------------------------------
// Position presets

namespace
{
// Kinds 0, 2, 3 and 5 are the left, right, top and bottom edges and 18 is home, so row 0 runs from
// left to home and row 2 from left to right.
struct PRESET_REFS {
    uint32_t start_kind;
    double start_value;
    uint32_t end_kind;
    double end_value;
};
// Preset 6 (the centre) and 7 (absolute, with the caller's value) are set apart.
constexpr PRESET_REFS preset_refs[10] = {
    {0, 0.0, 18, 0.0},  {2, 0.0, 18, 0.0},   {0, 0.0, 2, 0.0},   {3, 0.0, 18, 0.0},  {5, 0.0, 18, 0.0},
    {3, 0.0, 5, 0.0},   {1, 0.0, 18, 0.0},   {20, 0.0, 18, 0.0}, {20, -1.0, 20, 1.0}, {19, -1.0, 19, 1.0},
};
} // namespace

// An index outside 0 to 9 changes nothing. The curve's points stay; its aspect becomes 2 for
// presets 8 and 9, the size of a non-zero value for 7, and 1 otherwise.
void POSN_MOTION_PARAM::SetPreset(int32_t preset, bool horizontal, double value)
{
    if (preset < 0 || preset > 9)
        return;
    const PRESET_REFS& refs = preset_refs[preset];
    start_ref = MOTION_REF_VALUE(refs.start_kind, refs.start_value);
    end_ref = MOTION_REF_VALUE(refs.end_kind, refs.end_value);
    if (preset == 6)
        start_ref.kind = horizontal ? 1 : 4;
    else if (preset == 7)
        start_ref.value = value;
    m_preset = preset;
    UpdateAspect();
}

// The preset is not in the stored record; this works it out from the kinds. The end kind matters
// only where presets share a start: 20 with 20 is preset 8, 20 with 18 is preset 7.
void POSN_MOTION_PARAM::UpdatePreset()
{
    switch (start_ref.kind) {
    case 0: m_preset = end_ref.kind == 2 ? 2 : 0; break;
    case 1:
    case 4: m_preset = 6; break;
    case 2: m_preset = 1; break;
    case 3: m_preset = end_ref.kind == 5 ? 5 : 3; break;
    case 5: m_preset = 4; break;
    case 19: m_preset = 9; break;
    case 20: m_preset = end_ref.kind == 20 ? 8 : 7; break;
    default: break;
    }
}

bool POSN_MOTION_PARAM::IsAtRest(double t)
{
    if (IsIgnored())
        return true;
    // At rest means standing at home. The first group has home as its end reference, which is
    // value 0.
    switch (m_preset) {
    case 0:
    case 1:
    case 3:
    case 4:
    case 6:
    case 7: return GetValue(t) == 0.0;
    // Relative references of -1 and 1 meet at home halfway: with b = 100 and n = 720, 820 + (-620
    // - 820) * 0.5 = 100.
    case 9: return GetValue(t) == 0.5;
    default: return false;
    }
}

// The test is of place, not of a zero value: presets 0, 1, 3 and 4 have their edge at value 1,
// while 2, 5 and 9 have a place away from home at both ends.
bool POSN_MOTION_PARAM::EndsAtZero()
{
    if (IsIgnored())
        return false;
    switch (m_preset) {
    case 0:
    case 1:
    case 3:
    case 4: return GetValue(1.0) == 1.0;
    case 2:
    case 5:
    case 9: {
        const double v = GetValue(1.0);
        return v == 1.0 || v == 0.0;
    }
    default: return false;
    }
}

// SetPreset has to come second: the base fills both references with absolute ones, which the edge
// and home then replace. The 0.0 counts only for preset 7.
void POSN_MOTION_PARAM::ResetDefault(const MOTION_OBJ* owner)
{
    MOTION_PARAM::ResetDefault(owner);
    SetPreset(m_vertical ? 3 : 0, !m_vertical, 0.0);
}

// A new kind needs a line here besides its IMPLEMENT_SERIAL_CLASS entry and its table row.
void register_motion_param_classes()
{
    register_class_MOTION_REF_VALUE();
    register_class_MOTION_PARAM();
    register_class_POSN_MOTION_PARAM();
    register_class_SCALE_MOTION_PARAM();
    register_class_ROT_MOTION_PARAM();
    register_class_SKEW_MOTION_PARAM();
    register_class_KERN_MOTION_PARAM();
    register_class_OPAC_MOTION_PARAM();
    register_class_DVE_PLUGIN_TIME_MOTION_PARAM();
    register_class_BLUR_MOTION_PARAM();
}
