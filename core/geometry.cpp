/*
 * Does the double-precision point, rectangle, quadrilateral and 4x4 matrix arithmetic, plus the
 * archive form of these records. Points are row vectors, so in a matrix product the left factor
 * acts first, and every composed transform here depends on that order. Rectangles reach matrices
 * through quadrilaterals: the corners are mapped one by one and their bounds taken. A transform
 * description is turned into one matrix by multiplying in a matrix for each part that differs from
 * its default. Two file-level tolerances are shared by normalisation, comparison, inversion and
 * angle recovery, so changing them alters results throughout. Loading consumes fields in exactly
 * the order in which storing wrote them.
 */
#include "core/geometry.h"

#include "core/archive_queries.h"
#include "core/int_rect.h"
#include "core/rescalable.h"
#include "platform/archive.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace
{
// Mutable state without any locking, read on each call that needs it; a change affects later calls
// only.
double s_epsilon = 1e-16;
// The default is 1e8 times the epsilon, a wider ratio than set_epsilon produces.
double s_matrix_tolerance = 1e-8;

constexpr double degrees_per_radian = 180.0 / std::numbers::pi;

double radians(double degrees)
{
    return std::numbers::pi * degrees / 180.0;
}

// A quotient whose divisor may be zero: a degenerate source extent maps to nothing
// rather than to an infinity that would poison every later product.
double ratio_or_zero(double numerator, double denominator)
{
    return denominator == 0.0 ? 0.0 : numerator / denominator;
}
} // namespace

double get_epsilon()
{
    return s_epsilon;
}

bool set_epsilon(double value)
{
    // Written as a negated comparison so that a NaN, for which every comparison is false, is
    // refused as well; infinity needs the separate test.
    if (!(value > 0.0) || !std::isfinite(value))
        return false;
    s_epsilon = value;
    // Passing the default 1e-16 therefore gives a matrix tolerance of 1e-12, not the initial 1e-8;
    // reset_tolerances is the way back to that pair.
    s_matrix_tolerance = value * 10000.0;
    return true;
}

double get_matrix_tolerance()
{
    return s_matrix_tolerance;
}

void reset_tolerances()
{
    s_epsilon = 1e-16;
    s_matrix_tolerance = 1e-8;
}

// --- DPOINT ----------------------------------------------------------------------------

double DPOINT::Distance(const DPOINT& other) const
{
    return std::hypot(x - other.x, y - other.y);
}

double DPOINT::Normalize()
{
    const double square = x * x + y * y;
    // A vector that already has unit length keeps its exact coordinates. With the default epsilon
    // only a square of exactly 1 passes, because neighbouring doubles lie further away than 1e-16.
    if (std::fabs(square - 1.0) < s_epsilon)
        return 1.0;
    const double length = std::sqrt(square);
    // Too short to give a meaningful direction: the vector becomes exactly zero instead of being
    // divided by a tiny number. The caller still gets the measured length, so a result below the
    // epsilon signals this case.
    if (length < s_epsilon) {
        x = y = 0.0;
        return length;
    }
    x /= length;
    y /= length;
    return length;
}

void DPOINT::Transform(const DMATRIX& matrix)
{
    const double* m = matrix.m;
    // Both results are computed before either is stored, since the second still needs the old x.
    const double nx = x * m[0] + y * m[4] + m[12];
    const double ny = x * m[1] + y * m[5] + m[13];
    x = nx;
    y = ny;
}

DPOINT DPOINT::Transformed(const DMATRIX& matrix) const
{
    DPOINT result = *this;
    result.Transform(matrix);
    return result;
}

// Leaving out m12 and m13 keeps differences between points correct: a matrix that only translates
// returns the vector unchanged.
void DPOINT::TransformVector(const DMATRIX& matrix)
{
    const double* m = matrix.m;
    const double nx = x * m[0] + y * m[4];
    const double ny = x * m[1] + y * m[5];
    x = nx;
    y = ny;
}

DPOINT DPOINT::Untransform(const DMATRIX& matrix) const
{
    // x (X m3 + Y m7 + m15) = X m0 + Y m4 + m12 and the same for y: two linear equations
    // in X and Y, solved by Cramer's rule.
    const double* m = matrix.m;
    // With m0 = 2, m5 = 1, m12 = 10, m15 = 1 and the other elements zero, x = 14 gives a11 = 2, b1
    // = 4 and a22 = 1, so the source x is 4 / 2 = 2.
    const double a11 = m[0] - x * m[3];
    const double a12 = m[4] - x * m[7];
    const double b1 = x * m[15] - m[12];
    const double a21 = m[1] - y * m[3];
    const double a22 = m[5] - y * m[7];
    const double b2 = y * m[15] - m[13];
    const double det = a11 * a22 - a12 * a21;
    // The finite test also catches a NaN or infinite determinant, which would otherwise spread
    // into both coordinates.
    if (det == 0.0 || !std::isfinite(det))
        return DPOINT();
    return DPOINT((b1 * a22 - a12 * b2) / det, (a11 * b2 - b1 * a21) / det);
}

double DPOINT::AngleTo(const DPOINT& a, const DPOINT& b) const
{
    const double pa = Distance(a);
    const double pb = Distance(b);
    if (pa == 0.0 || pb == 0.0)
        return 0.0;
    // The law of cosines gives the unsigned angle from the three side lengths, in the range 0 to
    // 180.
    const double ab = a.Distance(b);
    // Rounding can push the cosine a hair past 1 for (anti)parallel directions; acos would
    // then give a NaN.
    const double cosine = std::clamp((pa * pa + pb * pb - ab * ab) / (2.0 * pa * pb), -1.0, 1.0);
    const double angle = std::acos(cosine) * 360.0 / (2.0 * std::numbers::pi);
    // The cross product supplies the sign that acos loses. From (0, 0) with a = (1, 0) and b = (0,
    // -1) it is -1, so the 90 degrees become -90. Opposite directions with a zero cross product
    // give +180.
    const double cross_z = (a.x - x) * (b.y - y) - (a.y - y) * (b.x - x);
    return cross_z < 0.0 ? -angle : angle;
}

void DPOINT::Serialize(ARCHIVE& archive)
{
    if (archive.IsStoring()) {
        archive.WriteF64(x);
        archive.WriteF64(y);
    } else {
        // The 16 bytes for both doubles are asked for before either field is assigned.
        archive.Require(16);
        x = archive.ReadF64();
        y = archive.ReadF64();
    }
}

// --- DPOINT3 ---------------------------------------------------------------------------

double DPOINT3::Length() const
{
    return std::sqrt(x * x + y * y + z * z);
}

// The result is built in a temporary because a or b may be this very vector.
double DPOINT3::Cross(const DPOINT3& a, const DPOINT3& b)
{
    const DPOINT3 result(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
    *this = result;
    return Length();
}

double DPOINT3::Distance(const DPOINT3& other) const
{
    const double distance = (*this - other).Length();
    return distance < s_epsilon ? 0.0 : distance;
}

// The limit applies to each axis separately and is strict, so a world height or fraction of zero
// makes even identical points unequal.
bool DPOINT3::NearlyEquals(const DPOINT3& other, double fraction) const
{
    const double limit = world_height() * fraction;
    return std::fabs(x - other.x) < limit && std::fabs(y - other.y) < limit && std::fabs(z - other.z) < limit;
}

// m3, m7, m11 and m15 are not read, so a perspective matrix causes no division here.
void DPOINT3::Transform(const DMATRIX& matrix)
{
    const double* m = matrix.m;
    const double nx = x * m[0] + y * m[4] + z * m[8] + m[12];
    const double ny = x * m[1] + y * m[5] + z * m[9] + m[13];
    const double nz = x * m[2] + y * m[6] + z * m[10] + m[14];
    x = nx;
    y = ny;
    z = nz;
}

// Works like the two-dimensional version, except that a length equal to the epsilon also collapses
// to zero.
double DPOINT3::Normalize()
{
    const double square = x * x + y * y + z * z;
    if (std::fabs(square - 1.0) <= s_epsilon)
        return 1.0;
    const double length = std::sqrt(square);
    if (length <= s_epsilon) {
        x = y = z = 0.0;
        return length;
    }
    x /= length;
    y /= length;
    z /= length;
    return length;
}

// t is not clamped: 0.25 between 2 and 6 gives 3, while 1.5 runs past b to 8. The temporary allows
// a or b to be this point.
void DPOINT3::SetLerp(const DPOINT3& a, const DPOINT3& b, double t)
{
    const DPOINT3 result(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t);
    *this = result;
}

void DPOINT3::Serialize(ARCHIVE& archive)
{
    if (archive.IsStoring()) {
        archive.WriteF64(x);
        archive.WriteF64(y);
        archive.WriteF64(z);
    } else {
        archive.Require(24);
        x = archive.ReadF64();
        y = archive.ReadF64();
        z = archive.ReadF64();
    }
}

double dot4(const double a[4], const double b[4])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
}

// --- DRECT -----------------------------------------------------------------------------

void DRECT::Set(double l, double t, double r, double b)
{
    left = l;
    top = t;
    right = r;
    bottom = b;
}

void DRECT::SetFromRect(const INT_RECT& rect)
{
    Set(rect.left, rect.top, rect.right, rect.bottom);
}

// Inverts x * m0 + m12 and y * m5 + m13 side by side, which holds only for a matrix without
// rotation or skew. With m0 = 2 and m12 = 100, dot 300 maps back to 100.
void DRECT::FromScreenRect(const INT_RECT& rect, const DMATRIX& matrix)
{
    const double* m = matrix.m;
    if (m[0] == 0.0 || m[5] == 0.0) {
        Set(0.0, 0.0, 0.0, 0.0);
        return;
    }
    Set((rect.left - m[12]) / m[0], (rect.top - m[13]) / m[5], (rect.right - m[12]) / m[0],
        (rect.bottom - m[13]) / m[5]);
}

// Two opposite corners are mapped and kept in their places, so a mirroring matrix leaves the sides
// exchanged, and under rotation the result is not the bounds of the mapped shape. Transform takes
// all four corners for that purpose.
void DRECT::SetFromTransformedRect(const INT_RECT& rect, const DMATRIX& matrix)
{
    const DPOINT corner1 = DPOINT(rect.left, rect.top).Transformed(matrix);
    const DPOINT corner2 = DPOINT(rect.right, rect.bottom).Transformed(matrix);
    Set(corner1.x, corner1.y, corner2.x, corner2.y);
}

bool DRECT::IsEqual(const DRECT& other) const
{
    return std::fabs(left - other.left) <= s_epsilon && std::fabs(top - other.top) <= s_epsilon &&
           std::fabs(right - other.right) <= s_epsilon && std::fabs(bottom - other.bottom) <= s_epsilon;
}

// Top grows and bottom shrinks because world y points up; negative amounts shrink the rectangle
// and are not stopped at zero size.
void DRECT::Inflate(double dx, double dy)
{
    left -= dx;
    top += dy;
    right += dx;
    bottom -= dy;
}

void DRECT::Offset(double dx, double dy)
{
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
}

void DRECT::Scale(double factor)
{
    left *= factor;
    top *= factor;
    right *= factor;
    bottom *= factor;
}

DPOINT DRECT::GetCenter() const
{
    return DPOINT((left + right) / 2.0, (top + bottom) / 2.0);
}

int DRECT::UnionWith(const DRECT& other)
{
    // An empty rectangle contributes nothing, not even its position, so a default rectangle can
    // start an accumulation without pulling the result towards the origin. Two empty inputs leave
    // the other one here and return 0.
    if (IsEmpty()) {
        *this = other;
    } else if (!other.IsEmpty()) {
        top = std::max(top, other.top);
        bottom = std::min(bottom, other.bottom);
        left = std::min(left, other.left);
        right = std::max(right, other.right);
    }
    return IsEmpty() ? 0 : 1;
}

int DRECT::UnionWith(const DRECT& a, const DRECT& b)
{
    const DRECT second = b;   // b may be this rectangle
    *this = a;
    return UnionWith(second);
}

int DRECT::IntersectWith(const DRECT& other)
{
    top = std::min(top, other.top);
    bottom = std::max(bottom, other.bottom);
    // Rectangles that do not overlap come out with crossed sides. Tops 10 and 4 with bottoms 6 and
    // 0 give top 4 and bottom 6; bottom is then set to 4. Without this, IsEmpty, which tests only
    // for equal sides, would take the crossed result for a real area.
    if (bottom > top)
        bottom = top;
    left = std::max(left, other.left);
    right = std::min(right, other.right);
    if (right < left)
        right = left;
    return IsEmpty() ? 0 : 1;
}

int DRECT::SetIntersection(const DRECT& a, const DRECT& b)
{
    // Copied first because b may be this rectangle, which the next assignment overwrites.
    const DRECT second = b;
    *this = a;
    return IntersectWith(second);
}

// The half-open sides mean that a point on the edge shared by two adjoining rectangles belongs to
// exactly one of them.
bool DRECT::Contains(double x, double y) const
{
    return left <= x && x < right && bottom < y && y <= top;
}

void DRECT::Transform(const DMATRIX& matrix)
{
    // An empty rectangle stays as it is and is not even translated, so its position must not be
    // relied on after a transform.
    if (IsEmpty())
        return;
    DQUAD quad;
    quad.FromDrectTransformed(*this, matrix);
    *this = quad.GetWorldBounds();
}

// The order left, top, right, bottom is the stored layout; both branches must change together.
void DRECT::Serialize(ARCHIVE& archive)
{
    if (archive.IsStoring()) {
        archive.WriteF64(left);
        archive.WriteF64(top);
        archive.WriteF64(right);
        archive.WriteF64(bottom);
    } else {
        archive.Require(32);
        left = archive.ReadF64();
        top = archive.ReadF64();
        right = archive.ReadF64();
        bottom = archive.ReadF64();
    }
}

// --- DQUAD -----------------------------------------------------------------------------

void DQUAD::FromDrect(const DRECT& rect)
{
    p[0] = DPOINT(rect.left, rect.bottom);
    p[1] = DPOINT(rect.right, rect.bottom);
    p[2] = DPOINT(rect.right, rect.top);
    p[3] = DPOINT(rect.left, rect.top);
}

void DQUAD::FromDrectTransformed(const DRECT& rect, const DMATRIX& matrix)
{
    FromDrect(rect);
    Transform(matrix);
}

void DQUAD::Clear()
{
    for (DPOINT& corner : p)
        corner = DPOINT();
}

// Exact comparison, in which negative zero also counts as zero. A quadrilateral collapsed onto any
// other point is not zero.
bool DQUAD::IsZero() const
{
    for (const DPOINT& corner : p) {
        if (corner.x != 0.0 || corner.y != 0.0)
            return false;
    }
    return true;
}

void DQUAD::Transform(const DMATRIX& matrix)
{
    for (DPOINT& corner : p)
        corner.Transform(matrix);
}

void DQUAD::Offset(const DPOINT& by)
{
    for (DPOINT& corner : p)
        corner = corner + by;
}

// A positive sine turns counterclockwise with y up: sine 1 and cosine 0 about the origin take (1,
// 0) to (0, 1). The two values are used as given, so a pair whose squares do not sum to 1 also
// scales the shape.
void DQUAD::Rotate(double sine, double cosine, const DPOINT& centre)
{
    if (sine == 0.0 && cosine == 1.0)
        return;
    for (DPOINT& corner : p) {
        const DPOINT d = corner - centre;
        corner = DPOINT(centre.x + cosine * d.x - sine * d.y, centre.y + cosine * d.y + sine * d.x);
    }
}

DRECT DQUAD::GetWorldBounds() const
{
    // Starting from a real corner rather than from zero keeps the origin out of the bounds when
    // the shape lies away from it.
    DRECT bounds(p[0].x, p[0].y, p[0].x, p[0].y);
    for (const DPOINT& corner : p) {
        bounds.left = std::min(bounds.left, corner.x);
        bounds.right = std::max(bounds.right, corner.x);
        bounds.top = std::max(bounds.top, corner.y);
        bounds.bottom = std::min(bounds.bottom, corner.y);
    }
    return bounds;
}

DRECT DQUAD::GetRasterBounds() const
{
    const DRECT world = GetWorldBounds();
    // The constructor takes left, top, right, bottom, so passing bottom second puts the smallest y
    // in the top field.
    return DRECT(world.left, world.bottom, world.right, world.top);
}

// --- DMATRIX ---------------------------------------------------------------------------

DMATRIX::DMATRIX()
{
    SetIdentity();
}

DMATRIX::DMATRIX(int kind, double a, double b, double c)
{
    // The array has no initialiser, and SetKind leaves it untouched for an unknown kind; this fill
    // is what makes that case all zero.
    std::fill(std::begin(m), std::end(m), 0.0);
    SetKind(kind, a, b, c);
}

bool DMATRIX::SetKind(int kind, double a, double b, double c)
{
    switch (kind) {
    case identity:
        SetIdentity();
        return true;
    case scale:
        SetScale(a, b, c);
        return true;
    case translation:
        SetTranslation(a, b, c);
        return true;
    case rotation:
        SetRotation(a, b, c);
        return true;
    case rotation_x:
        SetRotationX(a);
        return true;
    case rotation_y:
        SetRotationY(a);
        return true;
    case rotation_z:
        SetRotationZ(a);
        return true;
    case perspective:
        SetPerspective(a);
        return true;
    default:
        return false;
    }
}

void DMATRIX::SetIdentity()
{
    std::fill(std::begin(m), std::end(m), 0.0);
    m[0] = m[5] = m[10] = m[15] = 1.0;
}

void DMATRIX::SetScale(double sx, double sy, double sz)
{
    SetIdentity();
    m[0] = sx;
    m[5] = sy;
    m[10] = sz;
}

void DMATRIX::SetTranslation(double tx, double ty, double tz)
{
    SetIdentity();
    m[12] = tx;
    m[13] = ty;
    m[14] = tz;
}

// As the left factor acts first, a point is turned about y by c, then about x by b, then about z
// by a. Note the parameter order: a belongs to z, b to x and c to y. GetRotationAngles relies on
// this exact layout to read the angles back.
void DMATRIX::SetRotation(double a, double b, double c)
{
    SetIdentity();
    if (a == 0.0 && b == 0.0 && c == 0.0)
        return;
    const double ca = std::cos(radians(a)), sa = std::sin(radians(a));
    const double cb = std::cos(radians(b)), sb = std::sin(radians(b));
    const double cc = std::cos(radians(c)), sc = std::sin(radians(c));
    // Ry(c) x Rx(b) x Rz(a) written out.
    m[0] = cc * ca - sb * sa * sc;
    m[1] = sc * ca * sb + cc * sa;
    m[2] = -sc * cb;
    m[4] = -cb * sa;
    m[5] = cb * ca;
    m[6] = sb;
    m[8] = sb * sa * cc + sc * ca;
    m[9] = sc * sa - cc * ca * sb;
    m[10] = cc * cb;
}

void DMATRIX::SetRotationX(double degrees)
{
    SetIdentity();
    const double c = std::cos(radians(degrees)), s = std::sin(radians(degrees));
    m[5] = c;
    m[6] = s;
    m[9] = -s;
    m[10] = c;
}

void DMATRIX::SetRotationY(double degrees)
{
    SetIdentity();
    const double c = std::cos(radians(degrees)), s = std::sin(radians(degrees));
    m[0] = c;
    m[2] = -s;
    m[8] = s;
    m[10] = c;
}

void DMATRIX::SetRotationZ(double degrees)
{
    SetIdentity();
    const double c = std::cos(radians(degrees)), s = std::sin(radians(degrees));
    m[0] = c;
    m[1] = s;
    m[4] = -s;
    m[5] = c;
}

// Flattens z and puts 1 / distance into the projective column: at distance 4, a point with z = 4
// gets a w of 2. When a rotation is multiplied by this matrix, its m2 and m6 carry the term into
// m3 and m7, which DPOINT::Untransform reads.
void DMATRIX::SetPerspective(double distance)
{
    SetIdentity();
    m[10] = 0.0;
    m[11] = distance == 0.0 ? 0.0 : 1.0 / distance;
}

void DMATRIX::SetSkew(double a1, double a2, double b1, double b2, double c1, double c2)
{
    SetIdentity();
    m[4] = std::tan(radians(a1));
    m[8] = std::tan(radians(a2));
    m[1] = std::tan(radians(b1));
    m[9] = std::tan(radians(b2));
    m[2] = std::tan(radians(c1));
    m[6] = std::tan(radians(c2));
}

// Only the extents matter, not the positions: a width of 100 mapped to 250 gives 2.5. Coordinates
// are widened to double before subtracting so that large extents cannot overflow, and a source
// extent of zero gives scale 0.
void DMATRIX::SetRectScale(const INT_RECT& from, const INT_RECT& to)
{
    const double sx = ratio_or_zero(double(to.right) - to.left, double(from.right) - from.left);
    const double sy = ratio_or_zero(double(to.bottom) - to.top, double(from.bottom) - from.top);
    SetScale(sx, sy, 0.0);
}

// Equals multiplying by a translation on the right as long as the projective column is 0, 0, 0, 1;
// otherwise the full product also changes other elements.
void DMATRIX::AddTranslation(double tx, double ty, double tz)
{
    m[12] += tx;
    m[13] += ty;
    m[14] += tz;
}

bool DMATRIX::IsIdentity() const
{
    for (int i = 0; i < 16; ++i) {
        // Indexes 0, 5, 10 and 15 form the diagonal.
        const double expected = (i % 5 == 0) ? 1.0 : 0.0;
        if (m[i] != expected)
            return false;
    }
    return true;
}

bool DMATRIX::IsNearIdentity(double tolerance) const
{
    for (int i = 0; i < 16; ++i) {
        const double expected = (i % 5 == 0) ? 1.0 : 0.0;
        // The negated form makes a NaN element fail, where a plain greater-than test would let it
        // through.
        if (!(std::fabs(m[i] - expected) <= tolerance))
            return false;
    }
    return true;
}

// Any nonzero off-diagonal element of the 3x3 part counts, so skews and tiny rounding residues
// answer true, while a mirroring by negative scales does not.
bool DMATRIX::IsRotated() const
{
    return m[1] != 0.0 || m[2] != 0.0 || m[4] != 0.0 || m[6] != 0.0 || m[8] != 0.0 || m[9] != 0.0;
}

// Accumulates into a separate matrix, so Multiply may be given the very matrix it is called on.
DMATRIX DMATRIX::Product(const DMATRIX& other) const
{
    DMATRIX result;
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += m[row * 4 + k] * other.m[k * 4 + col];
            result.m[row * 4 + col] = sum;
        }
    }
    return result;
}

void DMATRIX::Multiply(const DMATRIX& other)
{
    *this = Product(other);
}

bool DMATRIX::EqualsWithin(const DMATRIX& other, double tolerance) const
{
    // The translation differs most often; test it first.
    static constexpr int order[16] = {12, 13, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 15};
    for (int i : order) {
        if (!(std::fabs(m[i] - other.m[i]) <= tolerance))
            return false;
    }
    return true;
}

// The tolerance is absolute and the same for all sixteen elements, translations included, and it
// follows set_epsilon.
bool DMATRIX::NearlyEquals(const DMATRIX& other) const
{
    return EqualsWithin(other, s_matrix_tolerance);
}

// Positive and negative zero compare equal, and a matrix holding a NaN is not equal even to
// itself.
bool DMATRIX::operator==(const DMATRIX& other) const
{
    return std::equal(std::begin(m), std::end(m), std::begin(other.m));
}

// Gauss-Jordan elimination that builds the inverse in the same sixteen elements. Each pass picks a
// pivot, brings it onto the diagonal, scales its row and clears its column elsewhere; the row
// exchanges are undone at the end. Keep a copy if the original is needed after a failure.
int DMATRIX::Invert()
{
    // Rounding residue is removed first so that it cannot serve as a pivot; this alters the matrix
    // even if inversion then fails.
    for (double& element : m) {
        if (std::fabs(element) < s_epsilon)
            element = 0.0;
    }
    auto a = [this](int row, int col) -> double& { return m[row * 4 + col]; };

    int column_of_pass[4], row_of_pass[4];
    int pivoted[4] = {0, 0, 0, 0};
    for (int pass = 0; pass < 4; ++pass) {
        // Full pivoting: the largest remaining element; a later equal one wins.
        double largest = 0.0;
        int pivot_row = -1, pivot_col = -1;
        for (int row = 0; row < 4; ++row) {
            if (pivoted[row] == 1)
                continue;
            for (int col = 0; col < 4; ++col) {
                if (pivoted[col] == 0) {
                    // Because equality is accepted, an all-zero remainder still yields a pivot
                    // position, and the zero test below then reports the matrix singular. A NaN
                    // never passes this comparison.
                    if (std::fabs(a(row, col)) >= largest) {
                        largest = std::fabs(a(row, col));
                        pivot_row = row;
                        pivot_col = col;
                    }
                } else if (pivoted[col] > 1) {
                    return 0;
                }
            }
        }
        if (pivot_col < 0)   // only NaNs left
            return 0;
        ++pivoted[pivot_col];
        // After the exchange the pivot sits at (pivot_col, pivot_col), and from here on that row
        // is the pivot row.
        if (pivot_row != pivot_col) {
            for (int col = 0; col < 4; ++col)
                std::swap(a(pivot_row, col), a(pivot_col, col));
        }
        row_of_pass[pass] = pivot_row;
        column_of_pass[pass] = pivot_col;
        if (a(pivot_col, pivot_col) == 0.0)
            return 0;
        const double inverse = 1.0 / a(pivot_col, pivot_col);
        // The pivot's place is reused for the inverse: set to 1 before the row is scaled, it ends
        // as 1 / pivot, so a pivot of 2 leaves 0.5.
        a(pivot_col, pivot_col) = 1.0;
        for (int col = 0; col < 4; ++col)
            a(pivot_col, col) *= inverse;
        for (int row = 0; row < 4; ++row) {
            if (row == pivot_col)
                continue;
            // The factor must be saved before its element is cleared; the loop then leaves minus
            // factor / pivot there, which is the inverse's entry.
            const double factor = a(row, pivot_col);
            a(row, pivot_col) = 0.0;
            for (int col = 0; col < 4; ++col)
                a(row, col) -= a(pivot_col, col) * factor;
        }
    }
    // Rows exchanged in the input correspond to columns exchanged in the inverse, and they must be
    // undone in the reverse order of the passes.
    for (int pass = 3; pass >= 0; --pass) {
        if (row_of_pass[pass] != column_of_pass[pass]) {
            for (int row = 0; row < 4; ++row)
                std::swap(a(row, row_of_pass[pass]), a(row, column_of_pass[pass]));
        }
    }
    return 1;
}

namespace
{
// Snaps values next to -1, 0 and 1 so that the angles of exact rotations come out exact.
double clamp_unit(double v)
{
    if (v > 0.99999999)
        return 1.0;
    if (v < -0.99999999)
        return -1.0;
    if (std::fabs(v) < 1e-8)
        return 0.0;
    return v;
}
} // namespace

// Reads candidate angles from single elements, then rebuilds the matrix and compares, so scaling,
// skew or translation beyond the matrix tolerance gives false. The outputs are written before that
// check, so they hold rejected angles after a failure, and all three pointers must be valid.
bool DMATRIX::GetRotationAngles(double* a, double* b, double* c) const
{
    // m6 is the sine of b. Snapping also limits it to -1 to 1, which keeps the square root below
    // from receiving a negative number.
    const double sb = clamp_unit(m[6]);
    double cb = clamp_unit(std::sqrt(1.0 - sb * sb));
    // The sine fixes the cosine only up to its sign, so the positive root is tried first and the
    // negative one second.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt == 1)
            cb = -cb;
        *b = std::atan2(sb, cb) * degrees_per_radian;
        // With b at plus or minus 90 degrees, the a and c turns share one axis and cannot be told
        // apart. Setting c to 0 leaves m0 and m1 as the cosine and sine of a; the other branch
        // would divide by zero here.
        if (std::fabs(cb) <= s_epsilon) {
            *c = 0.0;
            *a = std::atan2(clamp_unit(m[1]), clamp_unit(m[0])) * degrees_per_radian;
        } else {
            *a = std::atan2(clamp_unit(-m[4] / cb), clamp_unit(m[5] / cb)) * degrees_per_radian;
            *c = std::atan2(clamp_unit(-m[2] / cb), clamp_unit(m[10] / cb)) * degrees_per_radian;
        }
        if (DMATRIX(rotation, *a, *b, *c).NearlyEquals(*this))
            return true;
    }
    return false;
}

// A box from (-4, 3) to (4, -3) and an 800 by 600 rectangle give scales 100 and -100 and offsets
// 400 and 300, so the top left corner lands on (0, 0). The rectangle's own left and top do not
// shift the result.
void DMATRIX::SetBoxToRect(const DRECT& box, const INT_RECT& rect)
{
    const double rect_width = double(rect.right) - rect.left;
    const double rect_height = double(rect.bottom) - rect.top;
    const DPOINT centre = box.GetCenter();
    const double sx = ratio_or_zero(rect_width, box.right - box.left);
    const double sy = ratio_or_zero(double(rect.top) - rect.bottom, box.top - box.bottom);
    // Translation by minus the centre, then the scale: the translation is scaled too.
    SetScale(sx, sy, 1.0);
    m[12] = -centre.x * sx + rect_width / 2.0;
    m[13] = -centre.y * sy + rect_height / 2.0;
}

// Captures the box and rectangle current at the time of the call; the matrix does not follow later
// changes.
void DMATRIX::SetWorldToDots()
{
    SetBoxToRect(current_world_box(), current_raster_rect());
}

void DMATRIX::SetDotsToWorld()
{
    SetDotsToWorld(current_world_box(), current_raster_rect());
}

// Reverses SetBoxToRect for the same non-degenerate pair. With that 8 by 6 box and 800 by 600 dots
// the scales are 0.01 and -0.01, so dot (800, 600) returns to (4, -3).
void DMATRIX::SetDotsToWorld(const DRECT& box, const INT_RECT& rect)
{
    const double sx = ratio_or_zero(box.right - box.left, double(rect.right) - rect.left);
    const double sy = -ratio_or_zero(box.top - box.bottom, double(rect.bottom) - rect.top);
    SetScale(sx, sy, 1.0);
    m[12] = box.left;
    m[13] = box.top;
}

namespace
{
// Images of the x and y axes through a matrix (affine part).
void axis_images(const DMATRIX& matrix, DPOINT* x_axis, DPOINT* y_axis)
{
    // Subtracting the image of the origin cancels the translation and leaves pure directions.
    const DPOINT origin = DPOINT(0.0, 0.0).Transformed(matrix);
    *x_axis = DPOINT(1.0, 0.0).Transformed(matrix) - origin;
    *y_axis = DPOINT(0.0, 1.0).Transformed(matrix) - origin;
}

// |sin| of the angle between two directions by the law of cosines; 0 when either has
// no length.
double abs_sine_between(const DPOINT& u, const DPOINT& v)
{
    const double lu = std::hypot(u.x, u.y);
    const double lv = std::hypot(v.x, v.y);
    if (lu == 0.0 || lv == 0.0)
        return 0.0;
    const double luv = u.Distance(v);
    // Rounding may carry the quotient slightly outside -1 to 1, where acos would return a NaN.
    const double cosine = std::clamp((lu * lu + lv * lv - luv * luv) / (2.0 * lu * lv), -1.0, 1.0);
    return std::fabs(std::sin(std::acos(cosine)));
}
} // namespace

// The scale is the left factor, so it acts before this matrix. For axis images (1, 0) and (1, 1)
// the height is 1.414 times the sine of 45 degrees, which is 1. An x_scale of 0 leaves no x
// direction, so both results are 0.
void DMATRIX::GetAxisMeasures(double x_scale, double* x_length, double* y_height) const
{
    DPOINT x_axis, y_axis;
    axis_images(DMATRIX(scale, x_scale, 1.0, 1.0).Product(*this), &x_axis, &y_axis);
    *x_length = std::hypot(x_axis.x, x_axis.y);
    *y_height = std::hypot(y_axis.x, y_axis.y) * abs_sine_between(x_axis, y_axis);
}

double DMATRIX::GetAxisSine() const
{
    DPOINT x_axis, y_axis;
    axis_images(*this, &x_axis, &y_axis);
    return abs_sine_between(x_axis, y_axis);
}

void DMATRIX::Serialize(ARCHIVE& archive)
{
    // Zeros and ones cost a mask bit instead of eight bytes: the identity is four bytes.
    constexpr uint64_t one_bits = 0x3FF0000000000000ull;
    if (archive.IsStoring()) {
        uint16_t zero_mask = 0, one_mask = 0;
        for (int i = 0; i < 16; ++i) {
            // Negative zero matches as well and is loaded back as positive zero.
            if (m[i] == 0.0)
                zero_mask |= uint16_t(1u << i);
            else if (std::bit_cast<uint64_t>(m[i]) == one_bits)
                one_mask |= uint16_t(1u << i);
        }
        // Both masks come first, then the remaining values by rising index. A translation by (5,
        // 6, 0) stores two doubles, 20 bytes in all.
        archive.WriteU16(zero_mask);
        archive.WriteU16(one_mask);
        for (int i = 0; i < 16; ++i) {
            if (!((zero_mask | one_mask) & (1u << i)))
                archive.WriteF64(m[i]);
        }
        return;
    }
    const uint16_t zero_mask = archive.ReadU16();
    const uint16_t one_mask = archive.ReadU16();
    // Counting the combined mask counts an index set in both masks once, in step with the loop
    // below, where the zero bit takes precedence and no double is read.
    const int stored = 16 - std::popcount(uint16_t(zero_mask | one_mask));
    archive.Require(int64_t(stored) * 8);
    // Elements are collected in a temporary, so this matrix is replaced only after the last one
    // has been read.
    DMATRIX read;
    for (int i = 0; i < 16; ++i) {
        if (zero_mask & (1u << i))
            read.m[i] = 0.0;
        else if (one_mask & (1u << i))
            read.m[i] = 1.0;
        else
            read.m[i] = archive.ReadF64();
    }
    *this = read;
}

// --- XFORM_PARAMS ----------------------------------------------------------------------

namespace
{
// The position in this table is both the index for At and the bit number in the archive mask, so
// reordering entries would change the meaning of stored records.
constexpr double XFORM_PARAMS::* xform_fields[XFORM_PARAMS::count] = {
    &XFORM_PARAMS::ox,  &XFORM_PARAMS::oy,  &XFORM_PARAMS::oz,  &XFORM_PARAMS::sx,  &XFORM_PARAMS::sy,
    &XFORM_PARAMS::sz,  &XFORM_PARAMS::rx,  &XFORM_PARAMS::ry,  &XFORM_PARAMS::rz,  &XFORM_PARAMS::tx,
    &XFORM_PARAMS::ty,  &XFORM_PARAMS::tz,  &XFORM_PARAMS::kxy, &XFORM_PARAMS::kxz, &XFORM_PARAMS::kyx,
    &XFORM_PARAMS::kyz, &XFORM_PARAMS::kzx, &XFORM_PARAMS::kzy,
};
} // namespace

XFORM_PARAMS::XFORM_PARAMS()
{
    Reset();
}

void XFORM_PARAMS::Reset()
{
    for (int i = 0; i < count; ++i)
        At(i) = Default(i);
}

double XFORM_PARAMS::Default(int index)
{
    return (index >= 3 && index <= 5) ? 1.0 : 0.0;   // the three scales
}

// The index is not checked; it must lie between 0 and count - 1.
double& XFORM_PARAMS::At(int index)
{
    return this->*xform_fields[index];
}

double XFORM_PARAMS::At(int index) const
{
    return this->*xform_fields[index];
}

bool XFORM_PARAMS::operator==(const XFORM_PARAMS& other) const
{
    for (int i = 0; i < count; ++i) {
        if (At(i) != other.At(i))
            return false;
    }
    return true;
}

void XFORM_PARAMS::Serialize(ARCHIVE& archive, const SERIAL_OBJECT* owner)
{
    // The schema step runs first in both directions, and its result selects which of the two
    // layouts below is read.
    const uint16_t stored_schema = serialize_schema(archive, owner, schema);
    if (archive.IsStoring()) {
        // Only the elements that differ from their defaults follow the mask.
        uint32_t mask = 0;
        // Bit i stands for element i: a description with only tx = 5 sets bit 9 and writes the
        // mask plus one double, 12 bytes after the schema.
        for (int i = 0; i < count; ++i) {
            if (At(i) != Default(i))
                mask |= 1u << i;
        }
        archive.WriteU32(mask);
        for (int i = 0; i < count; ++i) {
            if (mask & (1u << i))
                archive.WriteF64(At(i));
        }
        return;
    }
    // The constructor fills in the defaults, which is what gives elements missing from the mask
    // their values.
    XFORM_PARAMS read;
    if (stored_schema < 2) {
        // The older layout has no mask: all 18 doubles follow, 144 bytes.
        archive.Require(count * 8);
        for (int i = 0; i < count; ++i)
            read.At(i) = archive.ReadF64();
    } else {
        const uint32_t mask = archive.ReadU32();
        if (mask >> count)   // bits for elements that do not exist: a damaged record
            archive.Fail(ARCHIVE_ERROR::badSchema);
        archive.Require(int64_t(std::popcount(mask)) * 8);
        for (int i = 0; i < count; ++i) {
            if (mask & (1u << i))
                read.At(i) = archive.ReadF64();
        }
    }
    *this = read;
}

// Since the left factor acts first, a point is translated, moved so that the origin is at zero,
// scaled, skewed, rotated and moved back. The translation is therefore scaled and rotated too: tx
// = 10 with sx = 2 shifts by 20. With ox = 1 and sx = 2 alone, x = 3 becomes (3 - 1) * 2 + 1 = 5.
DMATRIX XFORM_PARAMS::ToMatrix() const
{
    DMATRIX result;
    if (tx != 0.0 || ty != 0.0 || tz != 0.0)
        result.Multiply(DMATRIX(DMATRIX::translation, tx, ty, tz));
    const bool has_origin = ox != 0.0 || oy != 0.0 || oz != 0.0;
    if (has_origin)
        result.Multiply(DMATRIX(DMATRIX::translation, -ox, -oy, -oz));
    if (sx != 1.0 || sy != 1.0 || sz != 1.0)
        result.Multiply(DMATRIX(DMATRIX::scale, sx, sy, sz));
    if (kxy != 0.0 || kxz != 0.0 || kyx != 0.0 || kyz != 0.0 || kzx != 0.0 || kzy != 0.0) {
        // x' = x + y tan kxy + z tan kxz: row vectors put tan kxy in m4 and tan kxz in m8.
        DMATRIX skew;
        skew.SetSkew(kxy, kxz, kyx, kyz, kzx, kzy);
        result.Multiply(skew);
    }
    // The rotation kind takes its angles in the order z, x, y, hence the rearranged arguments.
    if (rx != 0.0 || ry != 0.0 || rz != 0.0)
        result.Multiply(DMATRIX(DMATRIX::rotation, rz, rx, ry));
    // Must use the same condition as the earlier shift by minus the origin, or the pivot would
    // displace the result.
    if (has_origin)
        result.Multiply(DMATRIX(DMATRIX::translation, ox, oy, oz));
    return result;
}
