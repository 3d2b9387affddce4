/*
 * Checks the quaternion routines against rotations computed independently with 3x3 matrices. A
 * typical test draws random axes and angles, builds the same rotation as a matrix and as a
 * quaternion, applies both to a vector and compares the results within a small tolerance. Fixed
 * cases then cover the places where a formula loses its footing, such as opposite vectors, half
 * turns, zero length and rounding past 1. The last test leaves arithmetic aside and checks the
 * object that wraps a quaternion: class record, copy, comparison and archive.
 */
#include "core/geometry.h"
#include "klang/kquat.h"
#include "platform/archive.h"
#include "platform/byte_file.h"

#include <QByteArray>
#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <random>

// The reference side of these tests works with column vectors and 3x3 matrices built from
// axis and angle by Rodrigues' formula, never through the quaternion code under test.
namespace
{
using VEC = std::array<double, 3>;
using MAT = std::array<std::array<double, 3>, 3>;
constexpr double pi = std::numbers::pi;

// Right-handed: x cross y gives z, so (1, 0, 0) and (0, 1, 0) yield (0, 0, 1).
VEC cross(const VEC& a, const VEC& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double dot(const VEC& a, const VEC& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The vector must not be zero, since its length is the divisor.
VEC unit(const VEC& v)
{
    const double length = std::sqrt(dot(v, v));
    return {v[0] / length, v[1] / length, v[2] / length};
}

// R = I cos a + sin a [n]x + (1 - cos a) n n^T: the right-handed rotation by a about n.
MAT rodrigues(const VEC& axis, double angle)
{
    const VEC n = unit(axis);
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    // The matrix form of the cross product: k times v equals n cross v. For a quarter turn about z
    // the sum below gives the rows (0, -1, 0), (1, 0, 0), (0, 0, 1), which take (1, 0, 0) to (0,
    // 1, 0).
    const double k[3][3] = {{0, -n[2], n[1]}, {n[2], 0, -n[0]}, {-n[1], n[0], 0}};
    MAT r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = (i == j ? c : 0.0) + s * k[i][j] + (1.0 - c) * n[i] * n[j];
    return r;
}

VEC rotate_by(const MAT& r, const VEC& v)
{
    VEC out{};
    for (int i = 0; i < 3; ++i)
        out[i] = r[i][0] * v[0] + r[i][1] * v[1] + r[i][2] * v[2];
    return out;
}

// With column vectors the right-hand factor acts first, so multiply(a, b) means b and then a.
MAT multiply(const MAT& a, const MAT& b)
{
    MAT out{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                out[i][j] += a[i][k] * b[k][j];
    return out;
}

// For a rotation matrix the transpose is the inverse, which is how the tests below use it.
MAT transpose(const MAT& a)
{
    MAT out{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out[i][j] = a[j][i];
    return out;
}

// The angle (0..pi) and axis of a rotation matrix; the angle must be well inside (0, pi).
void axis_angle_of(const MAT& r, VEC* axis, double* angle)
{
    *angle = std::acos(std::clamp((r[0][0] + r[1][1] + r[2][2] - 1.0) / 2.0, -1.0, 1.0));
    *axis = unit({r[2][1] - r[1][2], r[0][2] - r[2][0], r[1][0] - r[0][1]});
}

// The quaternion holds half the angle: 20 degrees about z gives z = sin 10 and w = cos 10. For
// angles within -pi to pi, w is not negative beyond rounding.
QUAT quat_of(const VEC& axis, double angle)
{
    const VEC n = unit(axis);
    const double s = std::sin(angle / 2.0);
    return {n[0] * s, n[1] * s, n[2] * s, std::cos(angle / 2.0)};
}

// Unlike the matrix helpers, this goes through the code under test: QuatRotateVector turns the
// point in place, so a local copy is handed to it.
VEC rotated(const QUAT& q, const VEC& v)
{
    DPOINT3 p(v[0], v[1], v[2]);
    QuatRotateVector(q, p);
    return {p.x, p.y, p.z};
}

double norm(const QUAT& q)
{
    return std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
}

// Both vectors are evaluated once and held in locals, so an argument that does work, such as a
// rotation, does it a single time. The do-while makes the macro one statement that takes a
// semicolon. A failure prints the index of the component.
#define EXPECT_VEC_NEAR(a, b, tolerance)                  \
    do {                                                  \
        const VEC a_ = (a);                               \
        const VEC b_ = (b);                               \
        for (int i_ = 0; i_ < 3; ++i_)                    \
            EXPECT_NEAR(a_[i_], b_[i_], tolerance) << i_; \
    } while (0)

// Equal as rotations: q and -q are the same one.
void expect_same_rotation(const QUAT& a, const QUAT& b, double tolerance)
{
    // A negative dot product means the two lie on opposite halves of the sphere, so b is negated
    // before the components are compared.
    const double sign = a.Dot(b) < 0.0 ? -1.0 : 1.0;
    EXPECT_NEAR(a.x, sign * b.x, tolerance);
    EXPECT_NEAR(a.y, sign * b.y, tolerance);
    EXPECT_NEAR(a.z, sign * b.z, tolerance);
    EXPECT_NEAR(a.w, sign * b.w, tolerance);
}

// The seed is fixed, so a failing round comes up again on the next run. The tests create their own
// instance, which keeps their numbers independent of which other tests ran.
struct RANDOM {
    std::mt19937_64 engine{20240611};
    double uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(engine); }
    VEC direction()
    {
        // Draws again while the vector is 0.1 long or shorter, because normalising a vector near
        // zero would magnify rounding or divide by zero.
        for (;;) {
            const VEC v{uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)};
            if (dot(v, v) > 0.01)
                return unit(v);
        }
    }
    VEC vector() { return {uniform(-5, 5), uniform(-5, 5), uniform(-5, 5)}; }
};

constexpr int rounds = 200;
} // namespace

TEST(Kquat, ProductComposesRotations)
{
    RANDOM random;
    for (int i = 0; i < rounds; ++i) {
        const VEC axis1 = random.direction();
        const VEC axis2 = random.direction();
        const double angle1 = random.uniform(-pi, pi);
        const double angle2 = random.uniform(-pi, pi);
        const VEC v = random.vector();
        const QUAT q1 = quat_of(axis1, angle1);
        const QUAT q2 = quat_of(axis2, angle2);

        // q1 q2 applies q2 first.
        const MAT reference = multiply(rodrigues(axis1, angle1), rodrigues(axis2, angle2));
        const QUAT product = QuatProduct(q1, q2);
        EXPECT_VEC_NEAR(rotated(product, v), rotate_by(reference, v), 1e-12);
        EXPECT_NEAR(norm(product), 1.0, 1e-12);

        QUAT in_place = q1;
        QuatMultiply(in_place, q2);
        // Exact equality: the in-place form has to give the same bits as the returning form, not
        // merely a close value.
        EXPECT_EQ(in_place, product);
        // Checks a single quaternion against its matrix, so that a wrong sign convention can be
        // told from an error in the product.
        EXPECT_VEC_NEAR(rotated(q1, v), rotate_by(rodrigues(axis1, angle1), v), 1e-12);
    }
}

TEST(Kquat, InverseUndoesTheRotation)
{
    RANDOM random;
    for (int i = 0; i < rounds; ++i) {
        const VEC axis = random.direction();
        const double angle = random.uniform(-pi, pi);
        const VEC v = random.vector();
        QUAT inverse = quat_of(axis, angle);
        QuatInverse(inverse);
        // QuatInverse works in place, and the reference is the transposed matrix, the inverse of a
        // rotation.
        EXPECT_VEC_NEAR(rotated(inverse, v), rotate_by(transpose(rodrigues(axis, angle)), v), 1e-12);

        // Not only for unit quaternions: q q^-1 is the identity.
        const double k = random.uniform(0.2, 3.0);
        const QUAT q0 = quat_of(axis, angle);
        // Negating the vector part is enough for unit length only. With k = 2 that alone would
        // give a product with w = 4, so the inverse also has to divide by the squared length.
        const QUAT scaled(k * q0.x, k * q0.y, k * q0.z, k * q0.w);
        QUAT scaled_inverse = scaled;
        QuatInverse(scaled_inverse);
        const QUAT one = QuatProduct(scaled, scaled_inverse);
        EXPECT_NEAR(one.x, 0.0, 1e-12);
        EXPECT_NEAR(one.y, 0.0, 1e-12);
        EXPECT_NEAR(one.z, 0.0, 1e-12);
        EXPECT_NEAR(one.w, 1.0, 1e-12);
    }
    // The zero quaternion has no inverse and is left alone rather than filled with NaN.
    QUAT zero(0, 0, 0, 0);
    QuatInverse(zero);
    EXPECT_EQ(zero, QUAT(0, 0, 0, 0));
}

TEST(Kquat, InterpolationFollowsTheShortArc)
{
    RANDOM random;
    for (int i = 0; i < rounds; ++i) {
        const VEC axis_a = random.direction();
        const double angle_a = random.uniform(-pi, pi);
        const MAT ra = rodrigues(axis_a, angle_a);
        // b is a turned by 0.2 .. 2.8 radians about a random axis.
        const VEC turn_axis = random.direction();
        const double turn = random.uniform(0.2, 2.8);
        // The turn stands on the left, so it acts after a; the quaternion b below is built in the
        // same order.
        const MAT rb = multiply(rodrigues(turn_axis, turn), ra);

        const QUAT a = quat_of(axis_a, angle_a);
        const QUAT b = QuatProduct(quat_of(turn_axis, turn), a);

        VEC relative_axis;
        double relative_angle;
        // Multiplying rb by the inverse of ra leaves the turn alone. Its angle of 0.2 to 2.8 stays
        // clear of 0 and pi, where the difference that yields the axis vanishes.
        axis_angle_of(multiply(rb, transpose(ra)), &relative_axis, &relative_angle);

        // b and -b are one rotation: either sign gives the same short turn.
        const VEC v = random.vector();
        for (const QUAT& end : {b, QUAT(-b.x, -b.y, -b.z, -b.w)}) {
            for (double t : {0.0, 0.25, 0.5, 0.8, 1.0}) {
                QUAT out;
                QuatInterpolate(a, end, t, out);
                // The expected blend is a followed by the fraction t of the relative turn. At t =
                // 0.25 and a turn of 2 radians that is a and then 0.5 radians.
                const MAT expected = multiply(rodrigues(relative_axis, t * relative_angle), ra);
                EXPECT_VEC_NEAR(rotated(out, v), rotate_by(expected, v), 1e-12);
                EXPECT_NEAR(norm(out), 1.0, 1e-12) << t;
            }
            QUAT start;
            QuatInterpolate(a, end, 0.0, start);
            // At t = 0 the start has to come back almost to the last bit, far more tightly than
            // the blends above; either sign passes.
            expect_same_rotation(start, a, 1e-15);
        }
    }
}

TEST(Kquat, InterpolationOfEqualAndOppositeQuaternions)
{
    const QUAT a = quat_of({1, 2, 3}, 1.1);
    for (double t : {0.0, 0.3, 1.0}) {
        QUAT out;
        QuatInterpolate(a, a, t, out);
        expect_same_rotation(out, a, 1e-15);
        EXPECT_GE(out.Dot(a), 0.0) << "the same sign, not only the same rotation";
    }

    // a and -a are one rotation, and a pair a little off opposite nearly so: the blend
    // stays at (or near) a all the way instead of turning through a whole circle.
    const QUAT minus_a(-a.x, -a.y, -a.z, -a.w);
    // Turns minus_a by a further 0.004 radians about z, so its dot product with a is -cos(0.002):
    // very close to opposite, but not exactly.
    const QUAT nearly = QuatProduct(quat_of({0, 0, 1}, 0.004), minus_a);
    for (const QUAT& b : {minus_a, nearly}) {
        for (double t : {0.0, 0.1, 0.5, 0.9, 1.0}) {
            QUAT out;
            QuatInterpolate(a, b, t, out);
            // So close a pair is blended linearly: near unit, never NaN.
            EXPECT_NEAR(norm(out), 1.0, 1e-6) << t;
            // The angle between quaternions is half the rotation angle, so 0.004 radians bounds it
            // by 0.002 at t = 1. The absolute value accepts either sign, and dividing by the norm
            // removes the slight shortening of a linear blend.
            EXPECT_GE(std::fabs(out.Dot(a)) / norm(out), std::cos(0.002 * t) - 1e-12) << t;
        }
    }
}

TEST(Kquat, InterpolationTakesTheShortArcWhicheverSignIsWritten)
{
    // 20 degrees about z, written with the opposite sign: halfway is 10 degrees, not 170.
    const QUAT start;   // the identity
    // Its dot product with the identity is cos 10, and the negated copy has the negative of that,
    // which is the sign that shows the long way round.
    const QUAT twenty = quat_of({0, 0, 1}, 20.0 * pi / 180.0);
    const struct {
        const char* name;
        QUAT end;
    } cases[] = {
        {"written as it is", twenty},
        {"written with the opposite sign", QUAT(-twenty.x, -twenty.y, -twenty.z, -twenty.w)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (double t : {0.25, 0.5, 1.0}) {
            QUAT out;
            QuatInterpolate(start, c.end, t, out);
            EXPECT_VEC_NEAR(rotated(out, {1, 0, 0}), rotate_by(rodrigues({0, 0, 1}, t * 20.0 * pi / 180.0), {1, 0, 0}),
                            1e-12);
        }
    }
}

TEST(Kquat, MatrixConversionsMatchRodrigues)
{
    RANDOM random;
    for (int i = 0; i < rounds; ++i) {
        const VEC axis = random.direction();
        const double angle = random.uniform(0.1, pi);
        const MAT r = rodrigues(axis, angle);
        const QUAT q = quat_of(axis, angle);

        // Row vectors: the matrix is the transpose of the column-vector one.
        DMATRIX m;
        QuatToMatrix(q, m);
        for (int row = 0; row < 3; ++row) {
            // Row and column change places between the two conventions. For a quarter turn about
            // z, element 1 of m is r[1][0] = 1.
            for (int column = 0; column < 3; ++column)
                EXPECT_NEAR(m.m[4 * row + column], r[column][row], 1e-12);
            // The fourth column and row hold no rotation, so they must be exactly 0, with exactly
            // 1 in the corner.
            EXPECT_EQ(m.m[4 * row + 3], 0.0);
            EXPECT_EQ(m.m[12 + row], 0.0);
        }
        EXPECT_EQ(m.m[15], 1.0);

        // Filled from the reference matrix, not from QuatToMatrix, so that two conversions with
        // matching errors cannot hide each other. The fourth row and column keep what the default
        // constructor gives them.
        DMATRIX from_reference;
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                from_reference.m[4 * row + column] = r[column][row];
        QUAT back;
        QuatFromMatrix(from_reference, back);
        expect_same_rotation(back, q, 1e-12);
    }
}

TEST(Kquat, SmallRotationsKeepTheirMatrix)
{
    // w within 1e-5 of 1 is a rotation below about half a degree, still a rotation.
    const struct {
        const char* name;
        VEC axis;
        double degrees;
    } cases[] = {
        {"a thousandth of a degree", {0, 0, 1}, 0.001},
        {"a tenth of a degree", {1, 0, 0}, 0.1},
        {"0.11 degrees (w = 0.9999995)", {1, 0, 0}, 2.0 * std::acos(0.9999995) * 180.0 / pi},
        {"0.4 degrees about a slanted axis", {1, 2, 3}, 0.4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DMATRIX m;
        QuatToMatrix(quat_of(c.axis, c.degrees * pi / 180.0), m);
        // A shortcut that treats w close to 1 as no rotation would return the identity here. At a
        // thousandth of a degree w is about 4e-11 below 1, yet the sine terms are about 1.7e-5 and
        // must survive.
        EXPECT_FALSE(m.IsIdentity());
        const MAT r = rodrigues(c.axis, c.degrees * pi / 180.0);
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                EXPECT_NEAR(m.m[4 * row + column], r[column][row], 1e-15);
    }
}

TEST(Kquat, MatrixConversionEdgeCases)
{
    DMATRIX m;
    // 90 degrees about z: (1, 0, 0) goes to (0, 1, 0).
    QuatToMatrix(QUAT(0, 0, 0.7071, 0.7071), m);
    // The components 0.7071 are not quite unit length: their squares add up to 0.99998082. To meet
    // 0 and 1 within 1e-12 the conversion has to take that sum into account; otherwise the
    // diagonal would come out near 2e-5 instead of 0.
    const double expected[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(m.m[i], expected[i], 1e-12) << i;

    // A norm below 1e-5: the identity.
    m.m[3] = 7.0;
    // The norm meant here is the sum of squares, 2e-6; the length itself is about 0.0014 and would
    // not be below the limit. The 7.0 planted in the matrix shows that a full identity is written,
    // not just the rotation part.
    QuatToMatrix(QUAT(0.001, 0.001, 0, 0), m);
    EXPECT_TRUE(m.IsIdentity());


    // The identity matrix takes the zero-root branch.
    QUAT q(1, 2, 3, 4);
    // q starts with values unlike the answer, so a component left unwritten would show.
    QuatFromMatrix(DMATRIX(), q);
    EXPECT_EQ(q, QUAT(0, 0, 0, 1));
    // A half turn about each axis (largest diagonal element in each row).
    for (int axis = 0; axis < 3; ++axis) {
        VEC n{0, 0, 0};
        n[axis] = 1.0;
        DMATRIX half_turn;
        QuatToMatrix(quat_of(n, pi), half_turn);
        // At a half turn w is 0 up to rounding, so the axis cannot be found by dividing by w and
        // has to come from the diagonal. About x the diagonal is 1, -1, -1.
        QuatFromMatrix(half_turn, q);
        expect_same_rotation(q, quat_of(n, pi), 1e-12);
    }
}

TEST(Kquat, AnglesFollowTheTransformConvention)
{
    RANDOM random;
    for (int i = 0; i < rounds; ++i) {
        // Pitch stays short of 90 degrees, where yaw and roll turn about the same line and cannot
        // be told apart again. The other two stay short of 180, where the same angle can be
        // written with either sign.
        const double rx = random.uniform(-89.0, 89.0);
        const double ry = random.uniform(-179.0, 179.0);
        const double rz = random.uniform(-179.0, 179.0);
        QUAT q;
        QuatFromAngles(rx, ry, rz, q);
        // Yaw about y applies first, then pitch about x, then roll about z.
        const MAT reference = multiply(rodrigues({0, 0, 1}, rz * pi / 180.0),
                                       multiply(rodrigues({1, 0, 0}, rx * pi / 180.0),
                                                rodrigues({0, 1, 0}, ry * pi / 180.0)));
        const VEC v = random.vector();
        EXPECT_VEC_NEAR(rotated(q, v), rotate_by(reference, v), 1e-12);

        double back_x, back_y, back_z;
        // The angles are read only after the call reports success, since the variables are not
        // initialised.
        ASSERT_TRUE(QuatToAngles(q, &back_x, &back_y, &back_z));
        EXPECT_NEAR(back_x, rx, 1e-8);
        EXPECT_NEAR(back_y, ry, 1e-8);
        EXPECT_NEAR(back_z, rz, 1e-8);
    }
    // Pitch alone is kept: a transform object would flatten it to nothing.
    QUAT pitch;
    QuatFromAngles(10.0, 0.0, 0.0, pitch);
    expect_same_rotation(pitch, quat_of({1, 0, 0}, 10.0 * pi / 180.0), 1e-12);
}

TEST(Kquat, PowerScalesTheAngle)
{
    const VEC axis = unit({1, -2, 0.5});
    const double angle = 1.2;
    struct ROW {
        double e;
        double expected_angle;
    } rows[] = {{0.0, 0.0}, {0.5, 0.6}, {1.0, 1.2}, {2.0, 2.4}, {-1.0, -1.2}};
    for (const ROW& row : rows) {
        QUAT q = quat_of(axis, angle);
        // The return value is the length of the vector part before the power is taken, here
        // sin(0.6), whatever the exponent.
        EXPECT_NEAR(QuatPower(q, row.e), std::sin(angle / 2.0), 1e-15) << "the former vector length";
        expect_same_rotation(q, quat_of(axis, row.expected_angle), 1e-12);
    }
    // Normalising keeps w and rescales the vector part.
    QUAT q(3.0, 0.0, 4.0, 0.6);
    // Not an ordinary scaling to unit length. With w = 0.6 the vector part must have length sqrt(1
    // - 0.36) = 0.8; it is 5 long now, so x becomes 3 * 0.8 / 5 = 0.48 and z becomes 0.64.
    QuatNormalize(q);
    EXPECT_NEAR(q.w, 0.6, 1e-15);
    EXPECT_NEAR(q.x, 0.8 * 0.6, 1e-15);
    EXPECT_NEAR(q.z, 0.8 * 0.8, 1e-15);
    // A w a rounding past 1 has no angle; it must not turn into NaN.
    QUAT past(0.0, 0.0, 1e-9, 1.0000000000000004);
    // With w past 1, the term 1 - w * w is negative and its square root would be NaN; w has to
    // come back as exactly 1.
    QuatNormalize(past);
    EXPECT_FALSE(std::isnan(past.w) || std::isnan(past.z));
    EXPECT_EQ(past.w, 1.0);
}

TEST(Kquat, RotationBetweenTwoVectors)
{
    RANDOM random;
    for (int i = 0; i < rounds; ++i) {
        const VEC u = random.direction();
        const VEC v = random.direction();
        QUAT q;
        QuatFromTwoVectors(DPOINT3(u[0], u[1], u[2]), DPOINT3(v[0], v[1], v[2]), q);
        EXPECT_VEC_NEAR(rotated(q, u), v, 1e-12);
        EXPECT_NEAR(norm(q), 1.0, 1e-12);
        // The shortest rotation: its angle is the angle between the vectors.
        EXPECT_NEAR(2.0 * std::acos(std::min(1.0, q.w)), std::acos(dot(u, v)), 1e-7);
    }
    struct ROW {
        const char* what;
        VEC u;
    } opposite[] = {{"x", {1, 0, 0}}, {"y", {0, 1, 0}}, {"z", {0, 0, 1}}, {"skew", unit({0.3, -0.2, 0.9})},
                    {"equal parts", unit({1, 1, 1})}};
    // The cross product of opposite vectors is zero and gives no axis, so some perpendicular one
    // must be chosen. The coordinate axes are tried in turn because a fixed helper axis fails for
    // a vector that lies along it.
    for (const ROW& row : opposite) {
        const VEC minus{-row.u[0], -row.u[1], -row.u[2]};
        QUAT q;
        QuatFromTwoVectors(DPOINT3(row.u[0], row.u[1], row.u[2]), DPOINT3(minus[0], minus[1], minus[2]), q);
        // A half turn has w = cos 90 = 0. Which perpendicular axis is used is left open; the
        // checks ask that it is perpendicular and that u lands on its opposite.
        EXPECT_NEAR(q.w, 0.0, 1e-7) << row.what;
        EXPECT_NEAR(dot({q.x, q.y, q.z}, row.u), 0.0, 1e-12) << row.what << ": axis perpendicular to u";
        EXPECT_VEC_NEAR(rotated(q, row.u), minus, 1e-12);
    }
    // Equal vectors, including a dot product a rounding above 1.
    const VEC u = unit({0.1, 0.7, 0.3});
    QUAT same;
    QuatFromTwoVectors(DPOINT3(u[0], u[1], u[2]), DPOINT3(u[0], u[1], u[2] * (1.0 + 1e-16)), same);
    EXPECT_FALSE(std::isnan(same.x) || std::isnan(same.w));
    EXPECT_NEAR(same.w, 1.0, 1e-12);
}

TEST(Kquat, RotationBetweenFrames)
{
    RANDOM random;
    // Makes a random direction and an up vector at right angles to it; the cross product supplies
    // the right angle.
    const auto frame = [&random](VEC* d, VEC* u) {
        *d = random.direction();
        *u = unit(cross(*d, random.direction()));
    };
    const auto point = [](const VEC& v) { return DPOINT3(v[0], v[1], v[2]); };
    for (int i = 0; i < rounds; ++i) {
        VEC d1, u1, d2, u2;
        frame(&d1, &u1);
        frame(&d2, &u2);
        QUAT q;
        // A direction and its up vector together fix a rotation completely, so checking where both
        // land leaves no freedom for a wrong twist about the direction.
        QuatFromFrames(point(d1), point(u1), point(d2), point(u2), q);
        EXPECT_VEC_NEAR(rotated(q, d1), d2, 1e-10);
        EXPECT_VEC_NEAR(rotated(q, u1), u2, 1e-10);
    }
    // Parallel or opposite directions leave no cross product to turn about, so the twist from one
    // up vector to the other has to be found in another way.
    struct ROW {
        const char* what;
        VEC d1, u1, d2, u2;
    } rows[] = {
        {"same frame", {0, 0, -1}, {0, 1, 0}, {0, 0, -1}, {0, 1, 0}},
        {"opposite directions, same up", {0, 0, -1}, {0, 1, 0}, {0, 0, 1}, {0, 1, 0}},
        {"opposite directions, up turned", {0, 0, -1}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        {"same direction, up reversed", {0, 0, -1}, {0, 1, 0}, {0, 0, -1}, {0, -1, 0}},
        {"same direction, up a quarter", {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
    };
    for (const ROW& row : rows) {
        QUAT q;
        QuatFromFrames(point(row.d1), point(row.u1), point(row.d2), point(row.u2), q);
        EXPECT_VEC_NEAR(rotated(q, row.d1), row.d2, 1e-12);
        EXPECT_VEC_NEAR(rotated(q, row.u1), row.u2, 1e-12);
    }
    // Starts as something other than the identity, so the exact comparison shows that all four
    // components were written.
    QUAT identity(1, 1, 1, 1);
    QuatFromFrames(point({0, 0, -1}), point({0, 1, 0}), point({0, 0, -1}), point({0, 1, 0}), identity);
    EXPECT_EQ(identity, QUAT(0, 0, 0, 1));
}

TEST(Kquat, InterpolationThroughFrames)
{
    RANDOM random;
    for (int i = 0; i < rounds; ++i) {
        const QUAT q1 = quat_of(random.direction(), random.uniform(-pi, pi));
        const QUAT q2 = quat_of(random.direction(), random.uniform(-pi, pi));
        QUAT out;
        // The ends must reproduce q1 and q2 up to sign. In between, only unit length is asked for,
        // since the path through frames need not match the one QuatInterpolate takes.
        QuatInterpolateFrames(q1, q2, 0.0, out);
        expect_same_rotation(out, q1, 1e-12);
        QuatInterpolateFrames(q1, q2, 1.0, out);
        expect_same_rotation(out, q2, 1e-9);
        QuatInterpolateFrames(q1, q2, 0.4, out);
        EXPECT_NEAR(norm(out), 1.0, 1e-12);
    }
}

TEST(Kquat, DoubleAndBisect)
{
    RANDOM random;
    for (int i = 0; i < rounds; ++i) {
        const QUAT p = quat_of(random.direction(), random.uniform(-pi, pi));
        QUAT q = quat_of(random.direction(), random.uniform(-pi, pi));
        // Puts q on the same half of the sphere as p. Negating it leaves the rotation unchanged
        // and makes the dot product non-negative, which the direction of the sum below depends on.
        if (p.Dot(q) < 0.0)
            q = QUAT(-q.x, -q.y, -q.z, -q.w);

        // The reflection of p through q on the 4-D sphere: q lies halfway between p and it,
        // so their sum points along q.
        QUAT doubled;
        QuatDouble(p, q, doubled);
        EXPECT_NEAR(norm(doubled), 1.0, 1e-12);
        const QUAT sum(p.x + doubled.x, p.y + doubled.y, p.z + doubled.z, p.w + doubled.w);
        const double length = norm(sum);
        // The sum is 2 * p.Dot(q) long. When p and q are nearly perpendicular it shrinks towards
        // zero and its direction is lost to rounding, so the comparison is skipped.
        if (length > 1e-6) {
            EXPECT_NEAR(sum.x / length, q.x, 1e-9);
            EXPECT_NEAR(sum.y / length, q.y, 1e-9);
            EXPECT_NEAR(sum.z / length, q.z, 1e-9);
            EXPECT_NEAR(sum.w / length, q.w, 1e-9);
        }

        QUAT half;
        QuatBisect(p, q, half);
        QUAT expected;
        QuatInterpolate(p, q, 0.5, expected);
        EXPECT_NEAR(norm(half), 1.0, 1e-12);
        // Bisecting has to agree with interpolating halfway, which an earlier test checks against
        // matrices.
        expect_same_rotation(half, expected, 1e-12);
    }
    // p and -p cancel: no direction to bisect; p is kept and nothing is NaN.
    const QUAT p = quat_of({0, 1, 0}, 0.7);
    QUAT out;
    QuatBisect(p, QUAT(-p.x, -p.y, -p.z, -p.w), out);
    EXPECT_EQ(out, p);
}

TEST(Kquat, ObjectHoldsItsValue)
{
    {
        ASSERT_NE(FindKClass(kclass_code("quat")), nullptr);
        EXPECT_EQ(kclass_name(kclass_code("quat")), QString("KQUAT"));
        const SERIAL_CLASS* runtime = kclass_runtime_class(kclass_code("quat"));
        ASSERT_NE(runtime, nullptr);
        // The object is made through its runtime class, the way a caller knowing just the class
        // code would get it, and must start as the identity.
        KPTR<KOBJ> made(static_cast<KOBJ*>(runtime->CreateObject()));
        ASSERT_TRUE(made) << "a body, not the placeholder";
        EXPECT_EQ(static_cast<KQUAT*>(made.get())->quat, QUAT(0, 0, 0, 1));

        KPTR<KQUAT> a(new KQUAT(QUAT(0.1, 0.2, 0.3, 0.9)));
        EXPECT_EQ(a->ClassCode(), kclass_code("quat"));
        EXPECT_EQ(a->GetAction(), nullptr);

        KPTR<KOBJ> copy(a->Clone());
        ASSERT_TRUE(copy);
        // The clone has to be an object of its own with equal components.
        EXPECT_NE(copy.get(), a.get());
        EXPECT_EQ(static_cast<KQUAT*>(copy.get())->quat, a->quat);

        // Equivalence here is about components, not rotations: there is no tolerance, so a
        // difference of 1e-10 counts, and the negated quaternion is unequal although it turns
        // vectors the same way.
        struct ROW {
            const char* what;
            QUAT other;
            bool equivalent;
        } rows[] = {
            {"same components", QUAT(0.1, 0.2, 0.3, 0.9), true},
            {"one component differs", QUAT(0.1, 0.2, 0.3, 0.9000000001), false},
            {"the other sign", QUAT(-0.1, -0.2, -0.3, -0.9), false},
        };
        for (const ROW& row : rows) {
            KPTR<KQUAT> other(new KQUAT(row.other));
            EXPECT_EQ(a->IsEquivalent(other.get()), row.equivalent) << row.what;
        }
        // Bit for bit: 0.0 and -0.0 are different bytes.
        KPTR<KQUAT> plus(new KQUAT(QUAT(0.0, 0, 0, 1)));
        // Comparing these as doubles would call them equal, so this case fails if the byte
        // comparison is replaced by ==.
        KPTR<KQUAT> minus(new KQUAT(QUAT(-0.0, 0, 0, 1)));
        EXPECT_FALSE(plus->IsEquivalent(minus.get()));
        EXPECT_FALSE(a->IsEquivalent(nullptr));
        // An object of another class has to be refused before its memory is read as a quaternion.
        KPTR<KOBJ> plain(new KOBJ);
        EXPECT_FALSE(a->IsEquivalent(plain.get()));

        // Archives carry the class record and nothing of the value.
        MEMORY_FILE file;
        {
            // The inner block ends the storing archive before the file is read, so nothing remains
            // in its buffer.
            ARCHIVE out(&file, ARCHIVE::store);
            out.WriteObject(a.get());
        }
        const QByteArray bytes(reinterpret_cast<const char*>(file.Data()), int(file.Length()));
        // The bytes end with the class name. Four doubles would have to follow if the value were
        // stored.
        EXPECT_EQ(bytes, QByteArray::fromHex("ffff01000500") + QByteArray("KQUAT"));
        // Rewinds the file, which otherwise stands at its end after the writing.
        file.Seek(0);
        ARCHIVE in(&file, ARCHIVE::load);
        KPTR<KOBJ> loaded(static_cast<KOBJ*>(in.ReadObject(KQUAT::StaticSerialClass())));
        ASSERT_TRUE(loaded);
        // The stored object held 0.1, 0.2, 0.3, 0.9; the loaded one has the default value instead,
        // so the components do not survive saving.
        EXPECT_EQ(static_cast<KQUAT*>(loaded.get())->quat, QUAT(0, 0, 0, 1));
    }
    // The block above has closed, so its pointers are gone by now. The temporary list is emptied
    // before the count is read, because objects still held there would count as live.
    KOBJ::FreeTempList();
    EXPECT_EQ(KQUAT::kclass_KQUAT.instance_count, 0);
}
