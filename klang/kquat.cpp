#include "klang/kquat.h"

#include "core/geometry.h"
#include "klang/klang_registrations.h"

#include <algorithm>
#include <cmath>
#include <cstring>

IMPLEMENT_KCLASS(KQUAT, KOBJ, 1, "quat")

namespace
{
// Below this the interpolation and the two-vector rotation treat their inputs as equal
// or opposite, and a quaternion as the identity for its matrix.
constexpr double near_limit = 1e-5;
// Two directions count as parallel when their cosine is within this of +-1.
constexpr double parallel_limit = 1e-8;

double clamp_unit(double value)
{
    return std::clamp(value, -1.0, 1.0);
}

QUAT scaled_sum(double s0, const QUAT& a, double s1, const QUAT& b)
{
    return {s0 * a.x + s1 * b.x, s0 * a.y + s1 * b.y, s0 * a.z + s1 * b.z, s0 * a.w + s1 * b.w};
}

// A rotation from its vector part and w, put through QuatNormalize.
QUAT normalized_rotation(const DPOINT3& vector, double w)
{
    QUAT q(vector.x, vector.y, vector.z, w);
    QuatNormalize(q);
    return q;
}
} // namespace

// ---------------------------------------------------------------------------------------
// Arithmetic

void QuatMultiply(QUAT& q, const QUAT& r)
{
    q = QuatProduct(q, r);
}

QUAT QuatProduct(const QUAT& q, const QUAT& r)
{
    QUAT out;
    out.w = q.w * r.w - q.x * r.x - q.y * r.y - q.z * r.z;
    out.x = q.y * r.z + q.x * r.w + q.w * r.x - q.z * r.y;
    out.y = q.z * r.x + q.y * r.w + q.w * r.y - q.x * r.z;
    out.z = q.w * r.z + q.z * r.w + q.x * r.y - q.y * r.x;
    return out;
}

void QuatInverse(QUAT& q)
{
    const double norm2 = q.Dot(q);
    // The zero quaternion has no inverse; dividing would fill it with infinities.
    if (norm2 == 0.0)
        return;
    const double s = 1.0 / norm2;
    q = {-s * q.x, -s * q.y, -s * q.z, s * q.w};
}

double QuatPower(QUAT& q, double e)
{
    // Rounding can carry w a little past 1 in magnitude, where acos has no value.
    const double a = std::acos(clamp_unit(q.w)) * e;
    DPOINT3 vector(q.x, q.y, q.z);
    const double length = vector.Normalize();
    const double s = std::sin(a);
    q = {vector.x * s, vector.y * s, vector.z * s, std::cos(a)};
    return length;
}

void QuatNormalize(QUAT& q)
{
    QuatPower(q, 1.0);
}

// ---------------------------------------------------------------------------------------
// Matrices and angles

void QuatToMatrix(const QUAT& q, DMATRIX& matrix)
{
    matrix.SetIdentity();
    const double norm2 = q.Dot(q);
    // Only a quaternion too short to carry a direction gives no rotation. (A test of w
    // near 1 would also drop every rotation under about half a degree.)
    if (norm2 < near_limit)
        return;
    const double s = 2.0 / norm2;
    double* m = matrix.m;
    m[0] = 1.0 - s * (q.y * q.y + q.z * q.z);
    m[1] = s * (q.x * q.y + q.z * q.w);
    m[2] = s * (q.x * q.z - q.y * q.w);
    m[4] = s * (q.x * q.y - q.z * q.w);
    m[5] = 1.0 - s * (q.x * q.x + q.z * q.z);
    m[6] = s * (q.y * q.z + q.x * q.w);
    m[8] = s * (q.x * q.z + q.y * q.w);
    m[9] = s * (q.y * q.z - q.x * q.w);
    m[10] = 1.0 - s * (q.x * q.x + q.y * q.y);
}

void QuatFromMatrix(const DMATRIX& matrix, QUAT& q)
{
    const auto at = [&](int row, int column) { return matrix.m[4 * row + column]; };
    // Always from the largest diagonal element.
    int i = at(1, 1) > at(0, 0) ? 1 : 0;
    if (at(2, 2) > at(i, i))
        i = 2;
    const int j = (i + 1) % 3;
    const int k = (j + 1) % 3;

    const double s = std::sqrt(at(i, i) - (at(j, j) + at(k, k)) + 1.0);
    // NaN (a matrix that is no rotation) lands here too.
    if (!(s >= 1e-16)) {
        q = QUAT();
        return;
    }
    double v[3];
    v[i] = s / 2.0;
    const double f = 0.5 / s;
    v[j] = (at(i, j) + at(j, i)) * f;
    v[k] = (at(i, k) + at(k, i)) * f;
    q = {v[0], v[1], v[2], (at(j, k) - at(k, j)) * f};
}

void QuatFromAngles(double rx, double ry, double rz, QUAT& q)
{
    // The matrix a transform with only these rotations would have. Built from the values
    // directly: a transform object would run its plane check and zero pitch and yaw.
    XFORM_PARAMS values;
    values.rx = rx;
    values.ry = ry;
    values.rz = rz;
    QuatFromMatrix(values.ToMatrix(), q);
}

bool QuatToAngles(const QUAT& q, double* rx, double* ry, double* rz)
{
    DMATRIX matrix;
    QuatToMatrix(q, matrix);
    // The rotation kind takes (roll, pitch, yaw).
    return matrix.GetRotationAngles(rz, rx, ry);
}

void QuatRotateVector(const QUAT& q, DPOINT3& v)
{
    QUAT inverse = q;
    QuatInverse(inverse);
    const QUAT rotated = QuatProduct(QuatProduct(q, QUAT(v.x, v.y, v.z, 0.0)), inverse);
    v = DPOINT3(rotated.x, rotated.y, rotated.z);
}

// ---------------------------------------------------------------------------------------
// Interpolation

void QuatInterpolate(const QUAT& a, const QUAT& b, double t, QUAT& out)
{
    // q and -q are the same rotation: b is taken on a's side of the sphere, so the blend
    // always follows the shorter arc (20 degrees written with the opposite sign would
    // otherwise turn through 340).
    double c = a.Dot(b);
    QUAT near_b = b;
    if (c < 0.0) {
        c = -c;
        near_b = QUAT(-b.x, -b.y, -b.z, -b.w);
    }
    double s0 = 1.0 - t;
    double s1 = t;
    if (1.0 - c > near_limit) {
        const double o = std::acos(clamp_unit(c));
        const double sin_o = std::sin(o);
        s0 = std::sin((1.0 - t) * o) / sin_o;
        s1 = std::sin(t * o) / sin_o;
    }
    out = scaled_sum(s0, a, s1, near_b);
}

void QuatFromTwoVectors(const DPOINT3& u, const DPOINT3& v, QUAT& out)
{
    // Unit inputs can give a dot product a rounding past +-1; sqrt would then give NaN.
    const double w = std::sqrt((clamp_unit(u.Dot(v)) + 1.0) * 0.5);
    const double sine = std::sqrt(std::max(0.0, 1.0 - w * w));
    DPOINT3 axis;
    if (w > near_limit) {
        axis.Cross(u, v);
        axis.Normalize();
    } else {
        // Opposite: any axis perpendicular to u gives the half turn. Crossing u with the
        // basis vector of its smallest component keeps the cross product well away from 0.
        const double ax = std::fabs(u.x);
        const double ay = std::fabs(u.y);
        const double az = std::fabs(u.z);
        DPOINT3 basis(1.0, 0.0, 0.0);
        if (ay < ax && ay <= az)
            basis = DPOINT3(0.0, 1.0, 0.0);
        else if (az < ax && az < ay)
            basis = DPOINT3(0.0, 0.0, 1.0);
        axis.Cross(u, basis);
        axis.Normalize();
    }
    out = {axis.x * sine, axis.y * sine, axis.z * sine, w};
}

void QuatFromFrames(const DPOINT3& d1, const DPOINT3& u1, const DPOINT3& d2, const DPOINT3& u2, QUAT& out)
{
    QUAT r1;
    const double c = d1.Dot(d2);
    if (std::fabs(1.0 - std::fabs(c)) >= parallel_limit)
        QuatFromTwoVectors(d1, d2, r1);
    else if (c <= 0.0)
        r1 = normalized_rotation(u2, 0.0);   // half turn about the target's up
    // else the directions agree: r1 stays the identity.

    DPOINT3 up = u1;
    QuatRotateVector(r1, up);

    QUAT r2;
    const double c2 = up.Dot(u2);
    if (std::fabs(1.0 - std::fabs(c2)) >= parallel_limit) {
        r2 = normalized_rotation(d2, std::sqrt((clamp_unit(c2) + 1.0) * 0.5));
        // The twist's sense is not known from the cosine: try both.
        QUAT inverse = r2;
        QuatInverse(inverse);
        DPOINT3 forward_try = up;
        DPOINT3 inverse_try = up;
        QuatRotateVector(r2, forward_try);
        QuatRotateVector(inverse, inverse_try);
        if (inverse_try.Dot(u2) > forward_try.Dot(u2))
            r2 = inverse;
    } else if (c2 <= 0.0) {
        r2 = normalized_rotation(d2, 0.0);   // half turn about the direction
    }
    out = QuatProduct(r2, r1);
}

void QuatInterpolateFrames(const QUAT& q1, const QUAT& q2, double t, QUAT& out)
{
    DPOINT3 forward1(0.0, 0.0, -1.0);
    DPOINT3 up1(0.0, 1.0, 0.0);
    DPOINT3 forward2 = forward1;
    DPOINT3 up2 = up1;
    QuatRotateVector(q1, forward1);
    QuatRotateVector(q1, up1);
    QuatRotateVector(q2, forward2);
    QuatRotateVector(q2, up2);

    QUAT relative;
    QuatFromFrames(forward1, up1, forward2, up2, relative);
    QUAT step;
    QuatInterpolate(QUAT(), relative, t, step);
    out = QuatProduct(step, q1);
}

void QuatDouble(const QUAT& p, const QUAT& q, QUAT& out)
{
    out = scaled_sum(2.0 * p.Dot(q), q, -1.0, p);
}

void QuatBisect(const QUAT& p, const QUAT& q, QUAT& out)
{
    // The sum of two unit quaternions points halfway between them but is up to 2 long;
    // QuatNormalize would keep its w, so divide by the 4-D length instead.
    const QUAT sum = scaled_sum(1.0, p, 1.0, q);
    const double length = std::sqrt(sum.Dot(sum));
    if (length < 1e-16) {
        out = p;
        return;
    }
    out = scaled_sum(1.0 / length, sum, 0.0, sum);
}

// ---------------------------------------------------------------------------------------
// KQUAT

KQUAT::KQUAT() : KOBJ(&kclass_KQUAT)
{
}

KQUAT::KQUAT(const QUAT& value) : KOBJ(&kclass_KQUAT), quat(value)
{
}

KQUAT::KQUAT(const KQUAT& other) : KOBJ(other), quat(other.quat)
{
}

KOBJ* KQUAT::Clone() const
{
    return new KQUAT(*this);
}

bool KQUAT::IsEquivalent(const KOBJ* other) const
{
    if (!KOBJ::IsEquivalent(other))
        return false;
    const QUAT& o = static_cast<const KQUAT*>(other)->quat;
    const double mine[4] = {quat.x, quat.y, quat.z, quat.w};
    const double theirs[4] = {o.x, o.y, o.z, o.w};
    return std::memcmp(mine, theirs, sizeof mine) == 0;
}

void register_kquat_classes()
{
    register_class_KQUAT();
}
