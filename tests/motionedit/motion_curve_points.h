// Curves of a motion channel as the graph pane's tests write them: a point, a curve of
// points and the clipboard block of a curve. Shared by the pane's tests here and its tests
// in the running program.
#pragma once

#include "core/kobj.h"
#include "geometry/curve.h"
#include "motionedit/graphs/curve_clipboard.h"

#include <QByteArray>
#include <cstdint>
#include <vector>

namespace curves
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
} // namespace curves
