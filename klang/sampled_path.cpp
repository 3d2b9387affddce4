#include "klang/sampled_path.h"

#include "klang/kval.h"
#include "klang/list_object.h"
#include "klang/kquat.h"
#include "klang/path.h"
#include "klang/spline.h"
#include "geometry/tform.h"

#include <algorithm>
#include <cmath>

namespace
{
// The object a key holds; null for a number.
const KOBJ* object_of(const KVAL& value)
{
    return value.type == KT::OBJ ? k_object_or_null(value) : nullptr;
}

// The values of XFORM_PARAMS other than the rotations (6, 7, 8), in their order.
constexpr int value_index[15] = {0, 1, 2, 3, 4, 5, 9, 10, 11, 12, 13, 14, 15, 16, 17};

// Turns about z alone between consecutive keys, each by less than this many degrees:
// there the spherical interpolation of the quaternions is the linear one of the angles.
constexpr double planar_turn_limit = 170.0;

// The unwrapped z angles in degrees of rotations about z alone, when the spline's keys
// (moveto, lineto and Bezier groups only) never turn by as much as the limit within a
// segment; empty when the path leaves the plane or turns that far.
std::vector<double> planar_angles(const SPLINE& xforms, const std::vector<QUAT>& quats)
{
    const size_t n = quats.size();
    std::vector<double> angles(n);
    for (size_t i = 0; i < n; ++i) {
        const QUAT& q = quats[i];
        if (std::fabs(q.x) > 1e-13 || std::fabs(q.y) > 1e-13)
            return {};
        double a = 2.0 * std::atan2(q.z, q.w) * 180.0 / M_PI;
        if (i > 0)
            a -= 360.0 * std::round((a - angles[i - 1]) / 360.0);
        angles[i] = a;
    }
    for (size_t i = 1; i < n; ++i) {
        switch (xforms.Type(int32_t(i))) {
        case spline_moveto: break;
        case spline_lineto:
            if (std::fabs(angles[i] - angles[i - 1]) >= planar_turn_limit)
                return {};
            break;
        case spline_bezier: {
            // The group's four angles, from the key before it to its end.
            if (i + 2 >= n)
                return {};
            double low = angles[i - 1], high = low;
            for (size_t k = i; k <= i + 2; ++k) {
                low = std::min(low, angles[k]);
                high = std::max(high, angles[k]);
            }
            if (high - low >= planar_turn_limit)
                return {};
            i += 2;
            break;
        }
        default: return {};
        }
    }
    return angles;
}

// What the plane check of `xform` zeroes: the z origin and translation, pitch and yaw,
// and the skews towards z. Values within the epsilon stay as they are.
constexpr int out_of_plane[8] = {2, 11, 6, 7, 13, 15, 16, 17};
} // namespace

SAMPLED_PATH::SAMPLED_PATH(const SPLINE& xforms, const LIST* table)
{
    const int32_t n = xforms.KeyCount();
    std::vector<const TFORM*> keys(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        keys[size_t(i)] = dynamic_cast<const TFORM*>(object_of(xforms.Value(i)));
        if (!keys[size_t(i)])
            return;
    }
    const int used = table ? table->UsedCount() : 0;
    for (int i = 0; i + 1 < used; i += 2) {
        const KVAL* x = table->Item(i);
        const KVAL* y = table->Item(i + 1);
        if ((x->type != KT::DOUBLE && x->type != KT::INT) || (y->type != KT::DOUBLE && y->type != KT::INT))
            return;
        m_table.push_back(k_real(*x));
        m_table.push_back(k_real(*y));
    }
    if (n == 0 || m_table.empty())
        return;

    // A value that varies between keys gets a numeric spline with the keys' types and
    // times, as an object spline makes one; one that does not keeps its value.
    const auto structure = [&] {
        KPTR<SPLINE> s(new SPLINE);
        s->ReserveKeys(n);
        return s;
    };
    for (int v = 0; v < value_count; ++v) {
        const int at = value_index[v];
        const double first = keys[0]->Values().At(at);
        m_constant[v] = first;
        bool varies = false;
        for (int32_t i = 1; i < n && !varies; ++i)
            varies = keys[size_t(i)]->Values().At(at) != first;
        if (!varies)
            continue;
        KPTR<SPLINE> values = structure();
        for (int32_t i = 0; i < n; ++i) {
            const SPLINE_KNOT& knot = xforms.Knot(i);
            KVAL cell;
            k_set_real(keys[size_t(i)]->Values().At(at), cell);
            values->AddKey(xforms.Type(i), knot.time, cell, knot.tension, knot.continuity, knot.bias);
        }
        values->Reset();
        values->PrepareControls();
        m_values[v] = values;
    }
    // The three rotations travel as one quaternion, each key on the previous one's side
    // of the sphere.
    std::vector<QUAT> quats(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        const XFORM_PARAMS& p = keys[size_t(i)]->Values();
        QUAT q;
        QuatFromAngles(p.rx, p.ry, p.rz, q);
        if (i > 0 && quats[size_t(i) - 1].Dot(q) < 0.0)
            q = QUAT(-q.x, -q.y, -q.z, -q.w);
        quats[size_t(i)] = q;
    }
    // Text follows its baseline in the plane, letter by letter: the angle's cubic costs a
    // fraction of the quaternions' six spherical steps.
    if (const std::vector<double> angles = planar_angles(xforms, quats); !angles.empty()) {
        KPTR<SPLINE> angle = structure();
        for (int32_t i = 0; i < n; ++i) {
            const SPLINE_KNOT& knot = xforms.Knot(i);
            KVAL cell;
            k_set_real(angles[size_t(i)], cell);
            angle->AddKey(xforms.Type(i), knot.time, cell, knot.tension, knot.continuity, knot.bias);
        }
        angle->Reset();
        angle->PrepareControls();
        m_angle = angle;
        m_empty = false;
        return;
    }
    KPTR<SPLINE> rotation = structure();
    for (int32_t i = 0; i < n; ++i) {
        KPTR<KQUAT> key(new KQUAT(quats[size_t(i)]));
        KVAL cell;
        k_set_object(key.get(), cell);
        const SPLINE_KNOT& knot = xforms.Knot(i);
        rotation->AddKey(xforms.Type(i), knot.time, cell, knot.tension, knot.continuity, knot.bias);
    }
    rotation->Reset();
    rotation->PrepareControls();
    m_rotation = rotation;
    m_empty = false;
}

SAMPLED_PATH::~SAMPLED_PATH() = default;

DMATRIX SAMPLED_PATH::FrameAt(double time) const
{
    if (m_empty)
        return DMATRIX();
    XFORM_PARAMS params;
    // Every value spline has the keys' times: the segment found once serves them all.
    int32_t segment = 0;
    for (int v = 0; v < value_count; ++v)
        params.At(value_index[v]) = m_values[v] ? m_values[v]->EvaluateNumber(time, &segment) : m_constant[v];
    if (m_angle) {
        params.rx = 0.0;
        params.ry = 0.0;
        params.rz = m_angle->EvaluateNumber(time, &segment);
    } else {
        QuatToAngles(m_rotation->EvaluateQuat(time), &params.rx, &params.ry, &params.rz);
    }
    const double epsilon = get_epsilon();
    for (int at : out_of_plane)
        if (std::fabs(params.At(at)) > epsilon)
            params.At(at) = 0.0;
    return params.ToMatrix();
}

DMATRIX SAMPLED_PATH::FrameAtLength(double distance) const
{
    if (m_empty)
        return DMATRIX();
    const double t = geo2para_pairs(distance, m_table.data(), int32_t(m_table.size() / 2));
    return std::isnan(t) ? FrameAt(m_table[1]) : FrameAt(t);
}
