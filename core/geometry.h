// The plain geometry records shared by the title model, the renderer, the motion engine
// and the editing views: double points and quadrilaterals, rectangles in world units,
// 4x4 transform matrices and the eighteen-value transform description a matrix is built
// from. Value types with compact archive forms. World y grows upward; raster dots and
// lines (int_rect.h) have y growing downward.
#pragma once

#include <cstdint>

class ARCHIVE;
class SERIAL_OBJECT;
struct INT_RECT;
struct DMATRIX;
struct DRECT;

// Program-wide tolerances. The epsilon ("virtually zero", default 1e-16) serves
// normalisation, inversion clean-up and rectangle equality; the matrix tolerance
// (default 1e-8) is the default of DMATRIX::NearlyEquals. Setting the epsilon sets the
// matrix tolerance to 10000 times it; a value that is zero, negative or not a number is
// refused (false) and nothing changes.
double get_epsilon();
bool set_epsilon(double value);
double get_matrix_tolerance();
// Back to the defaults (1e-16 and 1e-8), which setting the epsilon alone cannot give.
void reset_tolerances();

struct DPOINT {
    double x = 0.0;
    double y = 0.0;

    DPOINT() = default;
    DPOINT(double x_, double y_) : x(x_), y(y_) {}

    bool operator==(const DPOINT& other) const = default;
    DPOINT operator+(const DPOINT& other) const { return {x + other.x, y + other.y}; }
    DPOINT operator-(const DPOINT& other) const { return {x - other.x, y - other.y}; }

    double Distance(const DPOINT& other) const;
    double Dot(double px, double py) const { return px * x + py * y; }
    // Scales to unit length and returns the former length (see the source for the
    // near-unit and near-zero cases).
    double Normalize();

    // Affine part of the matrix only (the projective column is ignored).
    void Transform(const DMATRIX& matrix);
    DPOINT Transformed(const DMATRIX& matrix) const;
    // A direction: no translation.
    void TransformVector(const DMATRIX& matrix);
    // The point that the full projective 2-D mapping of the matrix sends onto this one.
    // A degenerate mapping (no unique solution) gives (0, 0).
    DPOINT Untransform(const DMATRIX& matrix) const;
    // Angle in degrees at this point from the direction to a to that to b; negative when
    // b lies clockwise from a (y up). 0 when either direction has no length.
    double AngleTo(const DPOINT& a, const DPOINT& b) const;

    void Serialize(ARCHIVE& archive);
};

struct DPOINT3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    DPOINT3() = default;
    DPOINT3(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
    explicit DPOINT3(const DPOINT& point) : x(point.x), y(point.y), z(0.0) {}

    bool operator==(const DPOINT3& other) const = default;
    DPOINT3 operator+(const DPOINT3& other) const { return {x + other.x, y + other.y, z + other.z}; }
    DPOINT3 operator-(const DPOINT3& other) const { return {x - other.x, y - other.y, z - other.z}; }

    double Length() const;
    double Dot(const DPOINT3& other) const { return x * other.x + y * other.y + z * other.z; }
    // this = a x b; returns its length.
    double Cross(const DPOINT3& a, const DPOINT3& b);
    // |this - other|, or 0 when that is within the epsilon.
    double Distance(const DPOINT3& other) const;
    // Every coordinate differs by less than the world height times the fraction.
    bool NearlyEquals(const DPOINT3& other, double fraction) const;
    void Transform(const DMATRIX& matrix);
    double Normalize();
    void SetLerp(const DPOINT3& a, const DPOINT3& b, double t);

    void Serialize(ARCHIVE& archive);
};

// Dot product of two 4-vectors (quaternions).
double dot4(const double a[4], const double b[4]);

struct DRECT {
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;

    DRECT() = default;
    DRECT(double l, double t, double r, double b) : left(l), top(t), right(r), bottom(b) {}

    void Set(double l, double t, double r, double b);
    // Dots and lines taken as they are.
    void SetFromRect(const INT_RECT& rect);
    // A raster rectangle mapped back through a world-to-raster matrix (m0, m5 the scales,
    // m12, m13 the offsets); all zero when either scale is zero.
    void FromScreenRect(const INT_RECT& rect, const DMATRIX& matrix);
    // The (left, top) and (right, bottom) corners of a raster rectangle mapped through a
    // matrix.
    void SetFromTransformedRect(const INT_RECT& rect, const DMATRIX& matrix);

    double Width() const { return right - left; }
    double Height() const { return top - bottom; }
    // Exact comparison: a rectangle of zero width or height is empty.
    bool IsEmpty() const { return top == bottom || left == right; }
    bool operator==(const DRECT& other) const = default;
    // Every side within the epsilon.
    bool IsEqual(const DRECT& other) const;

    void Inflate(double dx, double dy);
    void Offset(double dx, double dy);
    void Offset(const DPOINT& by) { Offset(by.x, by.y); }
    void OffsetBack(const DPOINT& by) { Offset(-by.x, -by.y); }
    void Scale(double factor);
    DPOINT GetCenter() const;

    // Return 1 when the result is not empty.
    int UnionWith(const DRECT& other);
    int UnionWith(const DRECT& a, const DRECT& b);
    int IntersectWith(const DRECT& other);
    int SetIntersection(const DRECT& a, const DRECT& b);

    // left <= x < right and bottom < y <= top.
    bool Contains(double x, double y) const;
    bool Contains(const DPOINT& point) const { return Contains(point.x, point.y); }

    // A non-empty rectangle becomes the bounds of its four corners through the matrix.
    void Transform(const DMATRIX& matrix);

    void Serialize(ARCHIVE& archive);
};

struct DQUAD {
    // Corners in the order (left, bottom), (right, bottom), (right, top), (left, top) when
    // made from a rectangle.
    DPOINT p[4];

    bool operator==(const DQUAD& other) const = default;

    void FromDrect(const DRECT& rect);
    void FromDrectTransformed(const DRECT& rect, const DMATRIX& matrix);
    void Assign(const DQUAD& other) { *this = other; }
    void Clear();
    bool IsZero() const;
    void Transform(const DMATRIX& matrix);
    void Offset(const DPOINT& by);
    // Rotation about a centre by the sine and cosine of an angle.
    void Rotate(double sine, double cosine, const DPOINT& centre);
    // World form: top is the largest y.
    DRECT GetWorldBounds() const;
    // Raster form: top is the smallest y.
    DRECT GetRasterBounds() const;
};

struct DMATRIX {
    // Row-major, applied to row vectors: (x, y, z, 1) maps to
    // (x m0 + y m4 + z m8 + m12, x m1 + y m5 + z m9 + m13, x m2 + y m6 + z m10 + m14);
    // m3, m7, m11, m15 are the projective column. A x B applies A first.
    double m[16];

    enum Kind {
        identity = 0,
        scale = 1,            // sx, sy, sz
        translation = 2,      // tx, ty, tz
        rotation = 3,         // a, b, c degrees: Ry(c) x Rx(b) x Rz(a)
        rotation_x = 4,       // angle
        rotation_y = 5,       // angle
        rotation_z = 6,       // angle
        perspective = 7,      // viewing distance
    };

    // The identity.
    DMATRIX();
    // A matrix of a kind; an unknown kind gives the all-zero matrix.
    explicit DMATRIX(int kind, double a = 0.0, double b = 0.0, double c = 0.0);

    // Makes this a matrix of the kind; an unknown kind returns false and changes nothing.
    bool SetKind(int kind, double a = 0.0, double b = 0.0, double c = 0.0);
    void SetIdentity();
    void SetScale(double sx, double sy, double sz);
    void SetTranslation(double tx, double ty, double tz);
    void SetRotation(double a, double b, double c);
    void SetRotationX(double degrees);
    void SetRotationY(double degrees);
    void SetRotationZ(double degrees);
    // A viewing distance of zero gives no perspective term.
    void SetPerspective(double distance);
    // Skew angles in degrees: m4 = tan a1, m8 = tan a2, m1 = tan b1, m9 = tan b2,
    // m2 = tan c1, m6 = tan c2.
    void SetSkew(double a1, double a2, double b1, double b2, double c1, double c2);
    // Scale between two raster rectangles; the z scale is 0.
    void SetRectScale(const INT_RECT& from, const INT_RECT& to);
    void AddTranslation(double tx, double ty, double tz);

    bool IsIdentity() const;
    bool IsNearIdentity(double tolerance) const;
    bool IsRotated() const;

    // this = this x other.
    void Multiply(const DMATRIX& other);
    // this x other.
    DMATRIX Product(const DMATRIX& other) const;
    bool EqualsWithin(const DMATRIX& other, double tolerance) const;
    bool NearlyEquals(const DMATRIX& other) const;
    bool operator==(const DMATRIX& other) const;

    // In place; 1 on success, 0 when singular (the matrix is then partly transformed).
    int Invert();
    // Angles (a, b, c) of the rotation kind that rebuild this matrix; false when none do.
    bool GetRotationAngles(double* a, double* b, double* c) const;

    // Maps the box onto a rectangle of the rect's size at the origin, y turned downward.
    void SetBoxToRect(const DRECT& box, const INT_RECT& rect);
    // World box onto the current raster rectangle, and back.
    void SetWorldToDots();
    void SetDotsToWorld();
    void SetDotsToWorld(const DRECT& box, const INT_RECT& rect);

    // Through this matrix times a scale (x_scale, 1, 1): the length of the image of the x
    // axis and the height of the image of the y axis perpendicular to it.
    void GetAxisMeasures(double x_scale, double* x_length, double* y_height) const;
    // |sin| of the angle between the images of the x and y axes: 1 when orthogonal.
    double GetAxisSine() const;

    void Serialize(ARCHIVE& archive);
};

struct XFORM_PARAMS {
    double ox, oy, oz;        // origin
    double sx, sy, sz;        // scale
    double rx, ry, rz;        // rotation in degrees: pitch, yaw, roll
    double tx, ty, tz;        // translation
    double kxy, kxz, kyx, kyz, kzx, kzy;   // skew angles in degrees (x with respect to y ...)

    static constexpr int count = 18;
    static constexpr uint16_t schema = 2;

    XFORM_PARAMS();
    void Reset();
    bool operator==(const XFORM_PARAMS& other) const;
    bool operator!=(const XFORM_PARAMS& other) const { return !(*this == other); }

    // Element i in the order of the fields above.
    double& At(int index);
    double At(int index) const;
    static double Default(int index);

    // The owner names the class in the refusal of a newer schema.
    void Serialize(ARCHIVE& archive, const SERIAL_OBJECT* owner = nullptr);
    DMATRIX ToMatrix() const;
};
