// POLYDATA_POINTS: a float copy of an outline, for measuring it after a transform without
// rounding each point to whole units.
#pragma once

#include <cstdint>
#include <vector>

class POLYDATA;
struct DMATRIX;
struct DRECT;

class POLYDATA_POINTS {
public:
    struct POINT {
        float x = 0;
        float y = 0;
    };

    // Every point and point type of the outline (none for a null one).
    explicit POLYDATA_POINTS(const POLYDATA* outline);

    // Each point through the matrix's point transform, kept as floats.
    void Transform(const DMATRIX& matrix);
    void Translate(double dx, double dy);
    void Scale(double sx, double sy);
    // Left the smallest x, right the largest; with y up the top is the largest y. All zero
    // without points.
    void GetBounds(DRECT& bounds, bool y_up) const;

    int32_t Count() const { return int32_t(m_points.size()); }
    const std::vector<POINT>& Points() const { return m_points; }
    const std::vector<uint8_t>& Types() const { return m_types; }

private:
    std::vector<POINT> m_points;
    std::vector<uint8_t> m_types;
};
