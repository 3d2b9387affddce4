/*
 * Builds the points of the preset easing shapes, both for the preset curve classes and for plain
 * curves. A code is looked up in one table of handle positions, the symbolic handle heights are
 * worked out for the two end values, and the points are appended one by one to an empty curve. A
 * code without a table row becomes a straight line. The preset constructors all go through this
 * path; make_easing_curve does too, except for one code whose handles it places itself.
 */
#include "motion/easing_curve.h"

#include "core/choice.h"
#include "motion/motion_registrations.h"

#include <algorithm>
#include <cmath>

IMPLEMENT_KCLASS(CONSTANT_CURVE, CURVE, 1, "cccv")
IMPLEMENT_KCLASS(ACCELERATE_CURVE, CURVE, 1, "accv")
IMPLEMENT_KCLASS(ACCEL_FAST_CURVE, CURVE, 1, "afcv")
IMPLEMENT_KCLASS(DECELERATE_CURVE, CURVE, 1, "decv")
IMPLEMENT_KCLASS(DECEL_FAST_CURVE, CURVE, 1, "dfcv")
IMPLEMENT_KCLASS(ACCEL_DECEL_CURVE, CURVE, 1, "adcv")
IMPLEMENT_KCLASS(DECEL_ACCEL_CURVE, CURVE, 1, "dacv")

const CHOICE_TABLE_ENTRY easing_code_choices[] = {
    {u"constant", easing_constant, nullptr, 0},
    {u"accelerate", easing_accelerate, nullptr, 0},
    {u"accelfast", easing_accelfast, nullptr, 0},
    {u"decelerate", easing_decelerate, nullptr, 0},
    {u"decelfast", easing_decelfast, nullptr, 0},
    {u"acceldecel", easing_acceldecel, nullptr, 0},
    {u"decelaccel", easing_decelaccel, nullptr, CHOICE_TABLE_ENTRY::end_flag},
};

namespace
{
// Heights of the handles: the start value, the end value, or 10 % and 90 % of the way.
enum HEIGHT { at_a, at_b, at_10, at_90 };

// The x positions are final, since every shape runs from 0 to 1; the heights stay symbolic until
// the end values are known.
struct EASING_SHAPE {
    int code;
    double x1;
    HEIGHT y1;
    double x2;
    HEIGHT y2;
};

// The handles of the one Bezier segment from (0, a) to (1, b); code 0 is a straight line.
const EASING_SHAPE easing_shapes[] = {
    {easing_accelerate, 0.5, at_a, 0.95, at_b},
    {easing_accelfast, 0.3, at_a, 0.95, at_b},
    {easing_decelerate, 0.05, at_a, 0.5, at_b},
    {easing_decelfast, 0.05, at_a, 0.7, at_b},
    {easing_acceldecel, 0.3, at_a, 0.7, at_b},
    {easing_decelaccel, 0.0, at_10, 1.0, at_90},
};

// Works for falling curves too, because b - a keeps its sign: from 2 to 12, at_10 gives 3 and
// at_90 gives 11; from 12 to 2 they give 11 and 3.
double height(HEIGHT h, double a, double b)
{
    switch (h) {
    case at_a: return a;
    case at_b: return b;
    case at_10: return a + 0.1 * (b - a);
    case at_90: return a + 0.9 * (b - a);
    }
    // Reached only by a value outside the enumeration; it gives every path a result.
    return a;
}

// The insertion index is the count before the call, so the point always goes to the end. Callers
// must therefore add points in curve order.
void add_point(CURVE& curve, double x, double y, double z, uint8_t type, uint8_t smoothness = curve_corner)
{
    curve.InsertOne(DPOINT3(x, y, z), type, curve.Count(), smoothness);
}

void add_line(CURVE& curve, double a, double b)
{
    add_point(curve, 0.0, a, 0.0, curve_moveto);
    add_point(curve, 1.0, b, 0.0, curve_lineto);
}

// A Bezier segment is stored as its start, its two handles and its end, in that order. Only the
// end point is marked smooth; the other three stay corners.
void add_segment(CURVE& curve, double a, double b, double x1, double y1, double x2, double y2)
{
    add_point(curve, 0.0, a, 0.0, curve_moveto);
    add_point(curve, x1, y1, 0.0, curve_control);
    add_point(curve, x2, y2, 0.0, curve_control);
    add_point(curve, 1.0, b, 0.0, curve_bezier, curve_smooth);
}

// Null for easing_constant as well as for unknown codes, as neither has a row.
const EASING_SHAPE* find_shape(int code)
{
    for (const EASING_SHAPE& shape : easing_shapes) {
        if (shape.code == code)
            return &shape;
    }
    return nullptr;
}

// The points of a preset class's shape.
void build(CURVE& curve, int code, double a, double b)
{
    const EASING_SHAPE* shape = find_shape(code);
    if (!shape) {
        add_line(curve, a, b);
        return;
    }
    // Example: easing_accelerate from 0 to 10 gives (0, 0), handles (0.5, 0) and (0.95, 10), and
    // the end (1, 10).
    add_segment(curve, a, b, shape->x1, height(shape->y1, a, b), shape->x2, height(shape->y2, a, b));
}

// A preset's shape for the end values of another curve. The constant curve keeps that
// curve's first and last points whole; a curve without points gives the values 0.
void build_from(CURVE& curve, int code, const CURVE& other)
{
    // Must come before front() and back(), which have no valid result on an empty list.
    if (other.Count() == 0) {
        build(curve, code, 0.0, 0.0);
        return;
    }
    const CURVE_POINT& first = other.Points().front();
    const CURVE_POINT& last = other.Points().back();
    // Here x and z survive as well. If the other curve ends at (0.8, 5, 2), the constant curve
    // ends there too, while the other presets end at (1, 5, 0).
    if (code == easing_constant) {
        add_point(curve, first.x, first.y, first.z, curve_moveto);
        add_point(curve, last.x, last.y, last.z, curve_lineto);
        return;
    }
    build(curve, code, first.y, last.y);
}
} // namespace

CURVE* make_easing_curve(int code, double a, double b)
{
    auto* curve = new CURVE;
    if (code == easing_decelaccel) {
        // The factory's handles are the reverse of the class's: 90 % then 10 % of the way.
        const double m = std::min(a, b), d = std::fabs(b - a);
        // From 0 to 10 the handles are at 9 and 1. From 10 to 0, m is still 0 and d still 10, so
        // the second branch gives 1 and 9, again 90 % and then 10 % of the way. The table row
        // would give the opposite order.
        const double y1 = a <= b ? m + 0.9 * d : m + 0.1 * d;
        const double y2 = a <= b ? m + 0.1 * d : m + 0.9 * d;
        add_segment(*curve, a, b, 0.0, y1, 1.0, y2);
    } else {
        build(*curve, code, a, b);
    }
    return curve;
}

// The preset classes share everything but their code and tag. COPIES_ASPECT says whether
// the constructor from another curve keeps that curve's aspect.
#define IMPLEMENT_EASING_CURVE(CLASS, CODE, COPIES_ASPECT)                                      \
    CLASS::CLASS() : CURVE(&kclass_##CLASS) {}                                                  \
    CLASS::CLASS(double a, double b) : CURVE(&kclass_##CLASS) { build(*this, CODE, a, b); }     \
    CLASS::CLASS(const CURVE& other) : CURVE(&kclass_##CLASS)                                   \
    {                                                                                           \
        build_from(*this, CODE, other);                                                         \
        if (COPIES_ASPECT)                                                                      \
            SetAspect(other.Aspect());                                                          \
    }                                                                                           \
    CLASS::CLASS(const CLASS& other) : CURVE(&kclass_##CLASS, other) {}                         \
    CLASS::~CLASS() = default;                                                                  \
    CURVE* CLASS::MakeCopy() const { return new CLASS(*this); }                                 \
    CURVE* CLASS::MakeWithValues(double a, double b) const { return new CLASS(a, b); }

// The static type of the argument picks the constructor: an object of the same class is copied
// through CURVE's copying constructor, while anything passed as a CURVE is rebuilt from its end
// values. The last macro argument matters only for that rebuilding.
IMPLEMENT_EASING_CURVE(CONSTANT_CURVE, easing_constant, true)
IMPLEMENT_EASING_CURVE(ACCELERATE_CURVE, easing_accelerate, true)
IMPLEMENT_EASING_CURVE(ACCEL_FAST_CURVE, easing_accelfast, true)
IMPLEMENT_EASING_CURVE(DECELERATE_CURVE, easing_decelerate, true)
IMPLEMENT_EASING_CURVE(DECEL_FAST_CURVE, easing_decelfast, true)
IMPLEMENT_EASING_CURVE(ACCEL_DECEL_CURVE, easing_acceldecel, false)   // aspect back to 1.0
IMPLEMENT_EASING_CURVE(DECEL_ACCEL_CURVE, easing_decelaccel, true)
#undef IMPLEMENT_EASING_CURVE

void register_easing_curve_classes()
{
    // One call for each IMPLEMENT_KCLASS row above; a class added there needs its own call here to
    // be registered.
    register_class_CONSTANT_CURVE();
    register_class_ACCELERATE_CURVE();
    register_class_ACCEL_FAST_CURVE();
    register_class_DECELERATE_CURVE();
    register_class_DECEL_FAST_CURVE();
    register_class_ACCEL_DECEL_CURVE();
    register_class_DECEL_ACCEL_CURVE();
}
