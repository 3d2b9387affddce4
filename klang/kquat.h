// Quaternion arithmetic of the motion engine (QUAT) and the K object that carries one
// through splines and the command language (KQUAT). Rotations are unit quaternions:
// angle a about unit axis n is (n sin(a/2), cos(a/2)). Vectors are row vectors and
// matrices DMATRIX (p' = p M), so a rotation matrix here is the transpose of the usual
// column-vector one.
#pragma once

#include "core/kobj.h"

struct DMATRIX;
struct DPOINT3;

struct QUAT {
    double x = 0.0;   // vector part
    double y = 0.0;
    double z = 0.0;
    double w = 1.0;   // scalar part; the default is the identity rotation

    QUAT() = default;
    QUAT(double x_, double y_, double z_, double w_) : x(x_), y(y_), z(z_), w(w_) {}
    bool operator==(const QUAT& other) const = default;

    // The 4-D dot product.
    double Dot(const QUAT& other) const { return x * other.x + y * other.y + z * other.z + w * other.w; }
};

// q becomes the Hamilton product q r (r's rotation first, then q's).
void QuatMultiply(QUAT& q, const QUAT& r);
QUAT QuatProduct(const QUAT& q, const QUAT& r);
// The general inverse (conjugate over the squared norm); a zero quaternion is left alone.
void QuatInverse(QUAT& q);
// Raises a unit quaternion to a power: the angle is multiplied by e. Returns the former
// length of the vector part. A scalar part outside -1..1 (rounding) counts as +-1.
double QuatPower(QUAT& q, double e);
// QuatPower with e = 1: keeps w and makes the vector part sin(acos w) long.
void QuatNormalize(QUAT& q);
// The rotation matrix (row vectors); the identity for a squared norm below 1e-5.
void QuatToMatrix(const QUAT& q, DMATRIX& matrix);
// The quaternion of the rotation part of a matrix.
void QuatFromMatrix(const DMATRIX& matrix, QUAT& q);
// The rotation of a transform whose only values are these three angles (degrees): pitch
// about x, yaw about y, roll about z, as XFORM_PARAMS composes them.
void QuatFromAngles(double rx, double ry, double rz, QUAT& q);
// The three angles of the transform convention; false when no angles rebuild the matrix.
bool QuatToAngles(const QUAT& q, double* rx, double* ry, double* rz);
// v becomes the vector part of q (v, 0) q^-1.
void QuatRotateVector(const QUAT& q, DPOINT3& v);
// Spherical linear interpolation from a (t = 0) to the rotation of b (t = 1) along the
// shorter arc: when a.b is negative, -b (the same rotation) is the end.
void QuatInterpolate(const QUAT& a, const QUAT& b, double t, QUAT& out);
// The shortest rotation taking unit vector u to unit vector v.
void QuatFromTwoVectors(const DPOINT3& u, const DPOINT3& v, QUAT& out);
// The rotation taking the frame (direction d1, up u1) to (d2, u2): the shortest turn of
// the direction, then a twist about it.
void QuatFromFrames(const DPOINT3& d1, const DPOINT3& u1, const DPOINT3& d2, const DPOINT3& u2, QUAT& out);
// From q1 (t = 0) towards q2 through the frames (forward -z, up +y) they carry; at t = 1
// the rotation of q2, possibly with the other sign.
void QuatInterpolateFrames(const QUAT& q1, const QUAT& q2, double t, QUAT& out);
// 2 (p.q) q - p: p reflected through q.
void QuatDouble(const QUAT& p, const QUAT& q, QUAT& out);
// The unit quaternion halfway between unit p and q (the normalised sum); p itself when
// p and q cancel.
void QuatBisect(const QUAT& p, const QUAT& q, QUAT& out);

// A quaternion as a K object: a key or the value of a quaternion spline. It has no
// creating command and writes nothing into archives.
class KQUAT : public KOBJ {
    DECLARE_KCLASS(KQUAT)

public:
    KQUAT();
    explicit KQUAT(const QUAT& value);
    KQUAT(const KQUAT& other);

    QUAT quat;

    // A copy keeps the value: a shared key that is copied on write must not lose it.
    KOBJ* Clone() const override;
    // Same class and the same four components, bit for bit.
    bool IsEquivalent(const KOBJ* other) const override;
};
