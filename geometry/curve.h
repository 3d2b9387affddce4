// CURVE: the path object of the system, an ordered array of typed 3-D points. It is the
// baseline of text fields, the path of a motion, the outline of a shape and the base of
// the easing curves. The type of a point names the segment that ends at it; a cubic
// Bezier segment is control, control, end after its start point; a section runs from a
// moveto to the point before the next one. Its coordinates follow a change of world scale.
#pragma once

#include "core/geometry.h"
#include "core/kobj.h"
#include "core/rescalable.h"

#include <QString>
#include <cstdint>
#include <utility>
#include <vector>

class POLYDATA;
struct CHOICE_TABLE_ENTRY;

enum CURVE_POINT_TYPE : uint8_t {
    curve_unset = 0,     // a point that was never set
    curve_moveto = 1,
    curve_lineto = 2,
    curve_bezier = 3,    // end point of a Bezier segment
    curve_mspline = 4,   // point of a smooth spline run, fitted before drawing
    curve_control = 5,   // Bezier control point
};

enum CURVE_SMOOTHNESS : uint8_t {
    curve_corner = 0,
    curve_smooth = 1,      // the two handles at the point are collinear
    curve_symmetric = 2,   // the two handles are mirror images
};

struct CURVE_POINT {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    uint8_t type = curve_unset;
    uint8_t smoothness = curve_corner;

    DPOINT3 Position() const { return DPOINT3(x, y, z); }
    void SetPosition(const DPOINT3& p)
    {
        x = p.x;
        y = p.y;
        z = p.z;
    }
    bool operator==(const CURVE_POINT&) const = default;
};

// One value of the `curve` command's list, as the command row hands it over: a PT
// object's point, a keyword text, or any other value (which is refused as a keyword).
struct CURVE_LIST_VALUE {
    enum Kind { point, text, other };
    Kind kind = other;
    DPOINT3 position;
    QString keyword;

    static CURVE_LIST_VALUE Point(const DPOINT3& p) { return {point, p, QString()}; }
    static CURVE_LIST_VALUE Point(double x, double y, double z = 0.0) { return Point(DPOINT3(x, y, z)); }
    static CURVE_LIST_VALUE Text(const QString& word) { return {text, DPOINT3(), word}; }
    static CURVE_LIST_VALUE Other() { return {}; }
};

// The codes of the `curve` list: moveto 1, lineto 2, bezier 3, mspline 4.
extern const CHOICE_TABLE_ENTRY curve_code_choices[];

class CURVE : public KOBJ, public RESCALABLE {
    DECLARE_KCLASS(CURVE)

public:
    // Archives holding more points than this are refused.
    static constexpr uint32_t max_archive_count = 5000000;

    CURVE();
    CURVE(const CURVE& other);
    ~CURVE() override;

    // Shape 0: the rectangle of five points; shape 1: the inscribed ellipse of 13 points
    // (four Bezier segments); any other shape: an empty curve.
    static CURVE* FromBox(double x1, double y1, double x2, double y2, int shape);
    static CURVE* FromLine(const DPOINT& a, const DPOINT& b);
    static CURVE* FromBezier(const DPOINT& p0, const DPOINT& p1, const DPOINT& p2, const DPOINT& p3);
    // From integer points with GDI types, each mapped through the matrix as (x, y, 0);
    // the smoothness flags are then derived from the geometry.
    static CURVE* FromPolydata(const POLYDATA& polydata, const DMATRIX& matrix);
    // The `curve` command's list. Refusals go through the parameter-error hook.
    static CURVE* FromList(const std::vector<CURVE_LIST_VALUE>& list);

    int32_t Count() const { return int32_t(m_points.size()); }
    const std::vector<CURVE_POINT>& Points() const { return m_points; }
    double Aspect() const { return m_aspect; }
    void SetAspect(double aspect) { m_aspect = aspect; }

    // Queries. Indexes outside the curve give null, 0 or -1.
    const CURVE_POINT* GetPoint(int32_t i) const;
    CURVE_POINT* GetPoint(int32_t i);
    const CURVE_POINT* GetPointAt(int32_t i) const { return GetPoint(i); }
    // Replaces every point at once (the mspline expansion rebuilds the array in one go).
    void SetPoints(std::vector<CURVE_POINT> points) { m_points = std::move(points); }
    uint8_t GetPointType(int32_t i) const;
    uint8_t GetSmoothness(int32_t i) const;
    // Centre of the bounding box of all points, controls included.
    DPOINT3 GetCentre() const;
    double GetMaxY() const;   // -1e7 for an empty curve
    double GetMinY() const;   // 1e7 for an empty curve
    int32_t FindType(uint8_t type, int32_t from) const;
    // The point nearest to (x, y) among those closer than sqrt(1e9); with a positive
    // radius only when it lies within it. -1 when none.
    int32_t FindNearest(double x, double y, double radius) const;
    // Exactly a moveto and a lineto at the same y: a plain horizontal baseline.
    bool IsStraight() const;
    bool IsJoint(int32_t i) const;

    // Sections.
    int32_t SectionStart(int32_t i) const;
    int32_t SectionEnd(int32_t i) const;
    // First and last points within 1e-6 per coordinate; a section of one point is open.
    bool IsClosedSection(int32_t i) const;
    int32_t NextIndex(int32_t i) const;
    int32_t PrevIndex(int32_t i) const;

    // Smoothness.
    bool CanBeSmooth(int32_t i) const;
    bool CanBeSymmetric(int32_t i) const;
    uint8_t ComputeSmoothness(int32_t i) const;
    void ValidateSmoothness();
    void DeriveSmoothness();
    // Re-places the handle on the far side of the smooth point b after its neighbour a
    // moved (and, for a smooth chain, the points beyond it).
    void ApplySmoothness(int32_t a, int32_t b);
    // Moves one point unless it is the one being dragged in the curve document; the twin
    // end of a closed section follows unless it lies at the point's former position.
    void OffsetPoint(int32_t i, const DPOINT3& offset);
    // Returns 1 when set (and applied), 0 when the point cannot take the flag.
    int SetSmoothness(int32_t i, uint8_t smoothness);

    // Whole-curve changes; none of them stamps the curve.
    void Transform(const DMATRIX& matrix);
    void Translate(double dx, double dy, double dz);
    // About the centre; a negative sx counts as 0.
    void Scale(double sx, double sy, double sz);
    // Degrees: about x, then y, then z.
    void Rotate(double ax, double ay, double az);
    // Points other than controls are kept inside the box.
    void ClampToBox(double xmin, double xmax, double ymin, double ymax);
    void Append(const CURVE& other);
    void Reverse();

    // Point edits; they keep the Bezier encoding valid.
    void InsertPoint(const DPOINT3& p, uint8_t type, int32_t at, uint8_t smoothness);
    void InsertOne(const DPOINT3& p, uint8_t type, int32_t at, uint8_t smoothness);
    int32_t AddPoint(const DPOINT3& p, uint8_t type, int32_t near);
    // Returns the index the caller should select next.
    int32_t DeletePoint(int32_t i);
    int32_t DeleteJoint(int32_t i);
    void RemoveAt(int32_t i);
    // Returns the point's new index, 1 when it already had the type, 0 when refused.
    int32_t SetPointType(int32_t i, uint8_t type);
    void MovePoint(int32_t i, double dx, double dy, double dz);
    void MovePoints(int32_t i, int32_t j, double dx, double dy, double dz);
    int OpenSection(int32_t i);
    // Leaves the section of i closed: a point at its start position is added after its
    // last point, with that point's kind of segment.
    int CloseSection(int32_t i);

    // For drawing: a new POLYDATA of the curve with its mspline runs fitted, x and y
    // through the 2-D part of the matrix, truncated toward zero.
    POLYDATA* ToPolydata(const DMATRIX& matrix) const;

    // The `curve` list that rebuilds this curve; GetAction hands it to the language.
    std::vector<CURVE_LIST_VALUE> GetActionList() const;

    // The rescaling interface: stamps the curve and scales every coordinate, unless the
    // curve keeps its scale.
    void Rescale(double factor) override;
    // A curve of times and values (a motion channel's) holds no world coordinates: a
    // change of the world leaves it as it is. Copies follow the world again.
    void SetKeepsScale(bool keeps) { m_keeps_scale = keeps; }
    bool KeepsScale() const { return m_keeps_scale; }
    void* GetOwner() override { return static_cast<KOBJ*>(this); }

    void Serialize(ARCHIVE& archive) override;
    KNODE* GetAction() const override;
    void EditDone(KOBJ*) override {}
    KOBJ* Clone() const override;
    RESCALABLE* GetRescalable() override { return this; }
    bool IsSharable(SERIAL_OBJECT*) const override { return false; }
    // A curve of any curve class with the same points, types and flags (exact).
    bool IsEquivalent(const KOBJ* other) const override;

    // A new curve of this object's own class with a copy of its points.
    virtual CURVE* MakeCopy() const;
    // 1 for a curve the editor may reshape freely; the easing presets answer 0.
    virtual int IsFreeForm() const { return 1; }
    // A new curve of this class for the values a and b; null for a plain curve.
    virtual CURVE* MakeWithValues(double a, double b) const;

protected:
    explicit CURVE(KCLASS* record);
    // The copy under another class (used by the easing presets).
    CURVE(KCLASS* record, const CURVE& other);
    void Add(double x, double y, double z, uint8_t type, uint8_t smoothness = curve_corner);

private:
    void PlaceOnLine(int32_t c, const DPOINT3& a, const DPOINT3& b);
    double AspectLength(const DPOINT3& v) const;
    void EraseRange(int32_t first, int32_t count);

    std::vector<CURVE_POINT> m_points;
    double m_aspect = 1.0;
    bool m_keeps_scale = false;   // never copied: a copy holds coordinates again
};

// Curve editing helpers of the editor.
// Largest absolute second difference of the segment that starts at the index; 0 when it
// has no four points.
double bezier_segment_flatness(const CURVE& curve, int32_t start);
// Splits the segment that starts at the index at u (0 < u < 1), inserting its new end and
// two controls; returns the new end's index, -1 when there is no such segment.
int32_t split_bezier_segment(CURVE& curve, int32_t start, double u);
// Splits every Bezier segment at u until its flatness is within the tolerance times the
// world units of one raster line, or none of its three control legs is longer than one
// raster line; a tolerance of 0 or less changes nothing.
void flatten_bezier_segments(CURVE& curve, double u, double tolerance);

// The nearest point of the segment a-b to p in the x-y plane, y differences divided by
// the aspect: its parameter (0 at a, also when a and b coincide; 1 at b), the squared
// distance and the point (x, y and z along the segment).
double nearest_on_segment(const DPOINT3& a, const DPOINT3& b, const DPOINT3& p, double aspect,
                          double* distance_squared, DPOINT3* point);
// The same for the cubic of four points, by its own nearest-point search.
double nearest_on_bezier(const DPOINT3& p0, const DPOINT3& p1, const DPOINT3& p2, const DPOINT3& p3,
                         const DPOINT3& p, double aspect, double* distance_squared, DPOINT3* point);
// A point where the curve passes nearest to (x, y, z) (y distances divided by the
// aspect; the earliest segment on a tie): a lineto on a line, an mspline point on an
// mspline chord, or a Bezier segment split there (its new end smooth). Returns the index
// of the point that now stands for the click, -1 when nothing was inserted.
int32_t curve_insert_point_near(CURVE& curve, double x, double y, double z, double aspect);
// The editor's insertion: with the curve's own aspect.
int32_t cmd_curve_util_insert(CURVE& curve, double x, double y, double z);

// What the curve needs of the command language, the spline fit and the curve document,
// filled in by them. Unset hooks: no action, refusals as plain user errors, mspline runs
// left as they are, no point being dragged.
struct CURVE_HOOKS {
    KNODE* (*make_curve_action)(const std::vector<CURVE_LIST_VALUE>& list) = nullptr;
    // Raises a parameter error of the running `curve` command; must not return.
    void (*parameter_error)(const QString& text) = nullptr;
    // Replaces every run of mspline points by Bezier segments through them.
    void (*convert_msplines)(CURVE& curve) = nullptr;
    // The index of the point the curve document has selected on this curve, else -1.
    int32_t (*selected_point)(const CURVE* curve) = nullptr;
};
void set_curve_hooks(const CURVE_HOOKS& hooks);
const CURVE_HOOKS& curve_hooks();

// The command `curve`: a new curve from the list, on the thread's temporary list.
CURVE* cmd_curve(const std::vector<CURVE_LIST_VALUE>& list);
