// POLYDATA: the outline form of the system, a path of integer points each tagged with a
// GDI path point type (move, line, Bezier, optionally or-ed with the close-figure bit).
// Typeface outlines, detail shapes and curves prepared for drawing all use it.
#pragma once

#include "core/kobj.h"

#include <cstdint>
#include <vector>

struct DMATRIX;
struct INT_RECT;
class QPainter;
class QPainterPath;

class POLYDATA : public KOBJ {
    DECLARE_KCLASS(POLYDATA)

public:
    // GDI path point types.
    enum : uint8_t { pt_closefigure = 1, pt_lineto = 2, pt_bezierto = 4, pt_moveto = 6 };
    // Archives holding more points than this are refused.
    static constexpr int32_t max_archive_count = 1000000;

    struct POINT {
        int32_t x = 0;
        int32_t y = 0;
        bool operator==(const POINT&) const = default;
    };

    POLYDATA();
    // Count points at (0, 0) with type 0; a negative count gives none.
    explicit POLYDATA(int32_t count);
    POLYDATA(const POLYDATA& other);
    // From a TrueType native outline buffer (see ParseGlyphOutline).
    POLYDATA(const uint8_t* native, uint32_t size);

    int32_t Count() const { return int32_t(m_points.size()); }
    int32_t Cursor() const { return m_cursor; }
    const POINT& PointAt(int32_t index) const { return m_points[size_t(index)]; }
    uint8_t TypeAt(int32_t index) const { return m_types[size_t(index)]; }
    const std::vector<POINT>& Points() const { return m_points; }
    const std::vector<uint8_t>& Types() const { return m_types; }

    // An index outside the points raises the program error "POLYDATA::set_pt: invalid index".
    void set_pt(int32_t index, uint8_t type, int32_t x, int32_t y);
    // set_pt at the cursor, which then moves on.
    void AppendNext(uint8_t type, int32_t x, int32_t y);
    // Grows the path by one point.
    void AddPoint(uint8_t type, int32_t x, int32_t y);
    // A line from the last point to (x, y) split into pieces of about ten units: points
    // every tenth of its length (at most limit of them unless limit is -1), then the
    // target, all of the type. Without a last point only the target is added.
    void AddLine(uint8_t type, int32_t x, int32_t y, int32_t limit = -1);
    // Adds a line back to the first point when the last one differs from it.
    void Close();
    // A new path with a's points followed by b's.
    static POLYDATA* Concat(const POLYDATA& a, const POLYDATA& b);

    void Offset(int32_t dx, int32_t dy);
    // Each coordinate v becomes trunc(v * factor + 0.5).
    void Scale(double factor);
    // Each point through the 2-D part of the matrix, stored as trunc(v + 0.5).
    void Transform(const DMATRIX& matrix);
    // Left/right are min/max x; with y up, top is the largest y. No points: all zero.
    INT_RECT GetBounds(bool y_up) const;
    bool IsFlat() const;

    // The path as PolyDraw lays it out: figures from move points, lines, Beziers in
    // threes, the close-figure flag closing a figure. A malformed path (a Bezier run that
    // is not a multiple of three) adds nothing, as PolyDraw draws nothing.
    bool Draw(QPainterPath& path) const;
    // Draws the path as one figure set filled with the painter's brush (alternate rule).
    void Fill(QPainter& painter) const;

    void Serialize(ARCHIVE& archive) override;
    KOBJ* Clone() const override { return new POLYDATA(*this); }
    bool IsEquivalent(const KOBJ* other) const override;

private:
    friend POLYDATA* ParseGlyphOutline(const uint8_t* buffer, uint32_t size);
    void ParseNative(const uint8_t* buffer, uint32_t size);

    std::vector<POINT> m_points;
    std::vector<uint8_t> m_types;
    int32_t m_cursor = 0;
};

// TrueType native outline records (TTPOLYGONHEADER figures holding TTPOLYCURVE records of
// 16.16 points), quadratic splines turned into cubic Beziers, in integer units. Records
// that do not fit in their figure or the buffer end the parse there.
POLYDATA* ParseGlyphOutline(const uint8_t* buffer, uint32_t size);
// The number of points ParseGlyphOutline makes of the buffer.
int32_t count_native_points(const uint8_t* buffer, uint32_t size);
