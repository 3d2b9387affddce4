/*
 * Does the arithmetic of a channel graph: it maps curve coordinates to pixels and back, chooses
 * the value range and its grid, words the labels, and finds and limits the point being edited. The
 * functions keep no state; what they need comes in as arguments, and GRAPH_MAPPING holds nothing
 * but its factors.
 */
#include "motionedit/graphs/graph_geometry.h"

#include "geometry/curve.h"
#include "motion/motion_rules.h"

#include <algorithm>
#include <cmath>

QRect graph_plot_rect(const QRect& client)
{
    return client.adjusted(40, 20, -20, -20);
}

GRAPH_MAPPING::GRAPH_MAPPING(const QRect& plot, double start, double end, double top, double bottom)
{
    // Window rectangles: right and bottom are one past the last pixel.
    const double left = plot.left();
    const double right = plot.left() + plot.width();
    const double top_px = plot.top();
    const double bottom_px = plot.top() + plot.height();
    const double width = right - left;
    // A plot at (40, 20) of 200 by 100 pixels with a stretch of 0.25 to 0.75 gives sx 100 and tx
    // 90, so curve time 0 falls on pixel 90 and time 1 on 190. With values from 1 down to 0, sy is
    // -100 and ty 120: larger values lie higher up.
    sx = width * (end - start);
    sy = top == bottom ? 0.0 : (top_px - bottom_px) / (top - bottom);
    tx = left + width * start;
    ty = bottom_px - bottom * sy;
    invertible = sx != 0.0 && sy != 0.0 && std::isfinite(sx) && std::isfinite(sy) && std::isfinite(tx) &&
                 std::isfinite(ty);
}

bool GRAPH_MAPPING::Unmap(double px, double py, double* x, double* y) const
{
    if (!invertible)
        return false;
    // The result is not clamped: a pixel beside the plot gives a time or value outside the range.
    const double cx = (px - tx) / sx;
    const double cy = (py - ty) / sy;
    if (!std::isfinite(cx) || !std::isfinite(cy))
        return false;
    *x = cx;
    *y = cy;
    return true;
}

GRAPH_RANGE fit_graph_range(double curve_max, double curve_min, double default_top, double default_bottom,
                            double upper_limit, double lower_limit)
{
    GRAPH_RANGE range{default_top, default_bottom};
    // With a default top of 1 and a limit of 2, a curve maximum of 1.5 gives 1.5 and one of 3
    // gives 2.
    if (curve_max > default_top)
        range.top = curve_max < upper_limit ? curve_max : upper_limit;
    if (curve_min < default_bottom)
        range.bottom = curve_min > lower_limit ? curve_min : lower_limit;
    return range;
}

std::vector<double> value_grid_values(double top, double bottom, double default_top, double default_bottom)
{
    std::vector<double> values;
    const double span = default_top - default_bottom;
    if (!(span > 0.0) || !std::isfinite(top) || !std::isfinite(bottom))
        return values;
    // A range of 2.5 to -0.5 over a default span of 1 gives k 3 and a step of 0.375. The start is
    // truncated towards zero, so the first line is at -0.375.
    const double k = std::max(1.0, std::trunc(std::fabs(top - bottom) / span));
    const double step = k * span / 8.0;
    // A range of more than a few thousand lines is no grid anyone can read.
    for (double v = std::trunc(bottom / step) * step; v < top && values.size() < 4096; v += step)
        values.push_back(v);
    return values;
}

QString graph_value_text(double value, double top, double bottom)
{
    // The range decides, not the value, so the labels of one graph agree in their decimals.
    const bool fine = top < 100.0 && bottom > -100.0;
    return QString::asprintf(fine ? "%8.2f" : "%8.0f", value);
}

QString time_cursor_text(double t, double motion_frames, int raster_rate)
{
    const double frames = t * motion_frames;
    // Half the raster rate counts as frames per second: t 0.5 of 120 frames at rate 50 is frame
    // 60, which reads "[2;10s]".
    const int per_second = raster_rate / 2;
    if (per_second <= 0 || !std::isfinite(frames))
        return QStringLiteral("[0;0s]");
    return QStringLiteral("[%1;%2s]").arg(int(std::trunc(frames / per_second))).arg(int(std::trunc(std::fmod(frames, per_second))));
}

double graph_motion_frames(int units, double rate, int raster_rate, double previous)
{
    // Two seconds at a raster rate of 50 make 50 frames.
    if (units == 0)
        return raster_rate * rate * 0.5;
    if (units == 1)
        return rate;
    return previous;
}

int pick_graph_point(const std::vector<CURVE_POINT>& pixel_points, int x, int y)
{
    int found = -1;
    for (int i = 0; i < int(pixel_points.size()); ++i) {
        const int px = int(pixel_points[size_t(i)].x);
        const int py = int(pixel_points[size_t(i)].y);
        // Left and top inside, right and bottom outside.
        if (x < px - 6 || x >= px + 6 || y < py - 6 || y >= py + 6)
            continue;
        // A control point once found is kept, while a keyframe gives way to a later hit. A handle
        // lying on its keyframe can thus still be picked.
        if (found >= 0 && pixel_points[size_t(found)].type == curve_control)
            continue;
        found = i;
    }
    return found;
}

namespace
{
// The keyframe next to index in the direction, stepping over one control point; -1 none.
int neighbour_keyframe(const std::vector<CURVE_POINT>& points, int index, int direction)
{
    // In keyframe, handle, handle, keyframe, the first handle steps forward over the second to
    // index 3.
    int i = index + direction;
    if (i >= 0 && i < int(points.size()) && points[size_t(i)].type == curve_control)
        i += direction;
    if (i >= 0 && i < int(points.size()) && points[size_t(i)].type == curve_control)
        i += direction;
    return i >= 0 && i < int(points.size()) ? i : -1;
}
} // namespace

void constrain_graph_point(const std::vector<CURVE_POINT>& points, int index, double lower_limit,
                           double upper_limit, double* time, double* value)
{
    if (index >= 0 && index < int(points.size()) && points[size_t(index)].type != curve_control) {
        // A keyframe keeps the times the channel curve's rules leave it.
        double earliest = 0.0;
        double latest = 1.0;
        keyframe_time_bounds(points, index, &earliest, &latest);
        *time = std::clamp(*time, earliest, latest);
    } else if (index >= 0 && index < int(points.size())) {
        // A handle between keyframes at 0.2 and 0.6 that is dragged to 0.7 stops at 0.6.
        const int next = neighbour_keyframe(points, index, 1);
        if (next >= 0 && *time > points[size_t(next)].x)
            *time = points[size_t(next)].x;
        const int previous = neighbour_keyframe(points, index, -1);
        if (previous >= 0 && *time < points[size_t(previous)].x)
            *time = points[size_t(previous)].x;
    }
    *time = std::clamp(*time, 0.0, 1.0);
    *value = std::clamp(*value, lower_limit, upper_limit);
}
