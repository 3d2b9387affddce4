// Curves of a motion channel as the motion editor's tests write them: a point, a curve of
// points, the clipboard block of a curve and a plain three-point line from one value to
// another. Shared by the editor's tests here and its tests in the running program.
#pragma once

#include "core/kobj.h"
#include "geometry/curve.h"
#include "motionedit/graphs/curve_clipboard.h"

#include <QByteArray>
#include <cstdint>
#include <vector>

namespace motion_curve_points
{
inline CURVE_POINT graph_point(double x, double y, uint8_t type)
{
    CURVE_POINT p;
    p.x = x;
    p.y = y;
    p.type = type;
    return p;
}

inline KPTR<CURVE> make_curve(const std::vector<CURVE_POINT>& points)
{
    KPTR<CURVE> curve(new CURVE);
    curve->SetPoints(points);
    return curve;
}

// The clipboard block of a curve of the points, whatever they hold.
inline QByteArray raw_curve_block(const std::vector<CURVE_POINT>& points)
{
    KPTR<CURVE> curve = make_curve(points);
    return curve_clip_block(*curve);
}

// From a at time 0 through the middle to b at time 1, in straight lines.
inline KPTR<CURVE> plain_curve(double a, double b)
{
    return make_curve({graph_point(0, a, curve_moveto), graph_point(0.5, (a + b) / 2, curve_lineto),
                       graph_point(1, b, curve_lineto)});
}
} // namespace motion_curve_points
