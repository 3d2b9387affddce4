// The arithmetic of a channel graph, apart from any window: the mapping between a curve's
// (time, value) and the pane's pixels, the value range that follows the curve, the value
// and time grids, the time cursor's label and the picking and constraining of keyframes.
// A mapping with no extent (a zero-length span or range) still draws but maps no pixel
// back: nothing a click or key does may reach the curve through it.
#pragma once

#include <QRect>
#include <QString>
#include <vector>

struct CURVE_POINT;

// The plot inside a pane's client rectangle: 40 pixels off the left, 20 off the others.
QRect graph_plot_rect(const QRect& client);

struct GRAPH_MAPPING {
    // Curve x 0..1 spans the object's stretch start..end of the motion; y top..bottom.
    GRAPH_MAPPING() = default;
    GRAPH_MAPPING(const QRect& plot, double start, double end, double top, double bottom);

    double sx = 0.0, sy = 0.0, tx = 0.0, ty = 0.0;
    // False for a singular mapping: pixels do not map back.
    bool invertible = false;

    double MapX(double x) const { return tx + sx * x; }
    double MapY(double y) const { return ty + sy * y; }
    // The pixel back to curve coordinates; false (and nothing written) when singular.
    bool Unmap(double px, double py, double* x, double* y) const;
};

struct GRAPH_RANGE {
    double top = 0.0;
    double bottom = 0.0;
};
// The range that shows at least the default range and every value of the curve, never
// beyond the limits.
GRAPH_RANGE fit_graph_range(double curve_max, double curve_min, double default_top, double default_bottom,
                            double upper_limit, double lower_limit);

struct GRID_LINE {
    double value = 0.0;
    int pixel = 0;
};
// The values of the value grid: a step of a whole number of default spans over eight, from
// the bottom's multiple of it up to (not including) the top.
std::vector<double> value_grid_values(double top, double bottom, double default_top, double default_bottom);
// "%8.2f" inside -100..100 (exclusive), else "%8.0f".
QString graph_value_text(double value, double top, double bottom);
// The time cursor's "[seconds;frames s]" for the cursor at t of a motion of that many
// frames, at the raster's rate of fields (or frames) per second.
QString time_cursor_text(double t, double motion_frames, int raster_rate);
// The motion's length in frames for the rate bar's rate and units (0 seconds, 1 frames);
// other units keep the length.
double graph_motion_frames(int units, double rate, int raster_rate, double previous);

// The point under the pixel among points already mapped to pixels (x, y truncated): its
// catch square is 13 pixels wide; a later point wins unless the one found is a control
// point. -1 when none.
int pick_graph_point(const std::vector<CURVE_POINT>& pixel_points, int x, int y);

// A proposed (time, value) for the point at index of the curve, kept between its
// neighbouring keyframes in time (the first keyframe at 0, the last at 1), within 0..1 and
// within the value limits.
void constrain_graph_point(const std::vector<CURVE_POINT>& points, int index, double lower_limit,
                           double upper_limit, double* time, double* value);
