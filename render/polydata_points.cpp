/*
 * Copies an integer outline into floats so that it can be moved, scaled and transformed in turn
 * and then measured, without touching the source. Each step computes in double and stores floats
 * back, so coordinates are rounded to float once per step.
 */
#include "render/polydata_points.h"

#include "core/geometry.h"
#include "geometry/polydata.h"

#include <algorithm>

POLYDATA_POINTS::POLYDATA_POINTS(const POLYDATA* outline)
{
    if (!outline)
        return;
    m_points.reserve(outline->Points().size());
    // A float holds whole numbers exactly up to 16777216; larger coordinates may be rounded here.
    for (const POLYDATA::POINT& point : outline->Points())
        m_points.push_back({float(point.x), float(point.y)});
    m_types = outline->Types();
}

void POLYDATA_POINTS::Transform(const DMATRIX& matrix)
{
    for (POINT& point : m_points) {
        const DPOINT moved = DPOINT(point.x, point.y).Transformed(matrix);
        point = {float(moved.x), float(moved.y)};
    }
}

void POLYDATA_POINTS::Translate(double dx, double dy)
{
    for (POINT& point : m_points)
        point = {float(point.x + dx), float(point.y + dy)};
}

void POLYDATA_POINTS::Scale(double sx, double sy)
{
    for (POINT& point : m_points)
        point = {float(point.x * sx), float(point.y * sy)};
}

void POLYDATA_POINTS::GetBounds(DRECT& bounds, bool y_up) const
{
    if (m_points.empty()) {
        bounds = DRECT();
        return;
    }
    double left = m_points[0].x, right = left, low = m_points[0].y, high = low;
    for (const POINT& point : m_points) {
        left = std::min(left, double(point.x));
        right = std::max(right, double(point.x));
        low = std::min(low, double(point.y));
        high = std::max(high, double(point.y));
    }
    // Points (0, 0) and (4, 2.5) give top 2.5 with y up, top 0 otherwise.
    bounds = y_up ? DRECT(left, high, right, low) : DRECT(left, low, right, high);
}
