// The integer counterparts of the geometry records, in dots and lines of the raster
// (y grows downward): a point, a quadrilateral of four points (markers, ramps, handles)
// and the rectangle with the operations that cover world rectangles with whole pixels,
// clip, unite, follow a rubber band and fit an aspect. Fixed little-endian archive forms.
#pragma once

#include <cstdint>

class ARCHIVE;
struct DMATRIX;
struct DQUAD;
struct DRECT;

struct IPOINT {
    int32_t x = 0;
    int32_t y = 0;

    IPOINT() = default;
    IPOINT(int32_t x_, int32_t y_) : x(x_), y(y_) {}
    bool operator==(const IPOINT& other) const = default;

    // (p1 w1 + p2 w2) / (w1 + w2) per coordinate, truncated toward zero. Weights that sum
    // to zero are refused with a program error.
    static IPOINT WeightedMean(const IPOINT& p1, int32_t w1, const IPOINT& p2, int32_t w2);
    static IPOINT WeightedMean(const IPOINT& p1, int32_t w1, const IPOINT& p2, int32_t w2,
                               const IPOINT& p3, int32_t w3);

    void Serialize(ARCHIVE& archive);
};

struct INT_RECT {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    INT_RECT() = default;
    INT_RECT(int32_t l, int32_t t, int32_t r, int32_t b) : left(l), top(t), right(r), bottom(b) {}
    bool operator==(const INT_RECT& other) const = default;

    void Set(int32_t l, int32_t t, int32_t r, int32_t b);
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool IsEmpty() const { return top >= bottom || left >= right; }

    // Whole pixels covering a rectangle: left and top rounded down, right and bottom up,
    // each coordinate first kept two raster heights inside the integer range.
    void FromDrect(const DRECT& rect);
    // The same after mapping the (left, top) and (right, bottom) corners through a matrix.
    void FromTransformedDRect(const DRECT& rect, const DMATRIX& matrix);

    // Return 1 when the result is not empty. Empty rectangles take no part in a union.
    int UnionWith(const INT_RECT& other);
    int UnionWith(const INT_RECT& a, const INT_RECT& b);
    int IntersectWith(const INT_RECT& other);
    int SetIntersection(const INT_RECT& a, const INT_RECT& b);
    // The other lies inside; edges may touch.
    bool ContainsRect(const INT_RECT& other) const;

    // Left and top become the truncated products, right and bottom those plus 1.
    void Scale(double factor);
    void Scale(const DMATRIX& matrix);   // m0 horizontally, m5 vertically

    // Rubber bands: from a fixed corner to the pointer, or from the centre; with square
    // set the shorter side wins.
    void SetFromCorners(int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool square);
    void SetFromCenter(int32_t cx, int32_t cy, int32_t x2, int32_t y2, bool square);

    // Aspect fitting keeping the top-left corner; 1 when anything changed. Ratios that
    // are not positive change nothing.
    int FitAspect(double width_ratio, double height_ratio);
    int FitAspect(double ratio);

    void Serialize(ARCHIVE& archive);
};

struct QUAD {
    // Made from a rectangle in the order (left, bottom), (right, bottom), (right, top),
    // (left, top).
    IPOINT p[4];

    bool operator==(const QUAD& other) const = default;

    void SetFromRect(const INT_RECT& rect);
    // Each coordinate rounded half away from zero.
    void SetFromDquad(const DQUAD& quad);
    // The quadrilateral of the rectangle mapped through the matrix, rounded.
    void SetFromDrect(const DRECT& rect, const DMATRIX& matrix);
    // Corners within a quarter pixel of the quad's bounds snap to the whole-pixel bounds.
    void SetFromDquadSnapped(const DQUAD& quad);

    bool IsAxisAligned() const;
    INT_RECT GetBounds() const;
    // Lengths of the edges p3-p0 and p2-p3.
    double LeftEdgeLength() const;
    double TopEdgeLength() const;

    void Serialize(ARCHIVE& archive);
};

// A double taken to int32 by truncation toward zero, kept inside the range (a plain cast of
// an out-of-range double is undefined, so a wild coordinate never reaches one); a value
// that is not a number gives 0.
int32_t truncate_to_int(double value);
// v + 0.5 for v >= 0, v - 0.5 otherwise, truncated as above.
int32_t round_half_away(double value);
