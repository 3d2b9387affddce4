/*
 * Turns the visible pixels of an image, or a given list of points, into an outline of lines and
 * cubic Bezier curves. Trace walks the edge of each region it meets into m_points, FitPoints takes
 * its points from the caller, and both hand over to FitContour. That smooths the points, cuts them
 * at corners and at the ends of straight runs, fits each stretch within a tolerance and converts
 * the segments to outline units. The steps pass their results through members, so their order
 * matters and one tracer handles one contour at a time. Numeric failures are thrown as FAILURE
 * inside and leave Trace and FitPoints as a null result with m_error set.
 */
#include "render/curve_tracer.h"

#include "core/int_rect.h"
#include "core/rescalable.h"
#include "pixels/fbuf.h"
#include "geometry/polydata.h"

#include <algorithm>
#include <cmath>
#include <limits>

// The tracer checks its own numbers instead of enabling floating-point traps: traps are
// process-wide, and every other thread of the program would inherit them while a trace runs.
// A value that is not finite ends the trace with the processor's words for it.

namespace
{
// Stands in for a determinant of exactly zero, relative to the product of the diagonal terms, so
// GenerateBezier can still divide.
constexpr double tracer_determinant_epsilon = 1e-12;
// Largest x or y component left when the two unit directions of IsStraightThrough are added;
// exactly opposite directions add to zero.
constexpr double tracer_through_tolerance = 0.005;
// Cosine of 120 degrees: the directions to the points three steps away must enclose at most this
// angle for a corner.
constexpr double tracer_corner_cosine = -0.5;
// Cosine of about 148 degrees, tested on the direct neighbours. With square pixels these enclose
// multiples of 45 degrees, so 135 degrees (cosine -0.71) passes and a straight 180 does not.
constexpr double tracer_sharp_cosine = -0.85;
constexpr int tracer_reparameterize_rounds = 4;

// Directions 0 E, 1 SE, 2 S, 3 SW, 4 W, 5 NW, 6 N, 7 NE, rows growing downward.
constexpr int tracer_step_x[8] = {1, 1, 0, -1, -1, -1, 0, 1};
// Adding 1 to a direction turns 45 degrees clockwise on screen and adding 4 faces back; the
// arithmetic in Follow depends on this order.
constexpr int tracer_step_y[8] = {0, 1, 1, 1, 0, -1, -1, -1};

// A zero vector comes back as zero rather than dividing by zero, and callers test for it with
// tracer_is_zero to recognise a missing direction.
DPOINT tracer_unit(DPOINT v)
{
    const double length = std::sqrt(v.x * v.x + v.y * v.y);
    if (length == 0.0)
        return {};
    return {v.x / length, v.y / length};
}

bool tracer_is_zero(DPOINT v)
{
    return v.x == 0.0 && v.y == 0.0;
}

double tracer_dot(DPOINT a, DPOINT b)
{
    return a.x * b.x + a.y * b.y;
}

DPOINT tracer_scaled(DPOINT v, double factor)
{
    return {v.x * factor, v.y * factor};
}

// Evaluates the cubic with Bernstein weights. t is not limited to 0..1, and Reparameterize may
// move it slightly outside.
DPOINT tracer_bezier_at(const CURVE_TRACER::SEGMENT& v, double t)
{
    const double s = 1.0 - t;
    const double b0 = s * s * s, b1 = 3 * t * s * s, b2 = 3 * t * t * s, b3 = t * t * t;
    return {v[0].x * b0 + v[1].x * b1 + v[2].x * b2 + v[3].x * b3,
            v[0].y * b0 + v[1].y * b1 + v[2].y * b2 + v[3].y * b3};
}

// Alpha is the top byte of the pixel, 0 to 255, so a threshold of 0 or less counts every pixel and
// one above 255 counts none.
uint8_t tracer_alpha(const FBUF& buffer, int x, int y)
{
    return uint8_t(buffer.GetPixel(x, y) >> 24);
}
} // namespace

// Both windows are raised to at least 1 because the tangent averages divide by them. The world box
// is read once here; a later change of it reaches this tracer only through SetWorld.
CURVE_TRACER::CURVE_TRACER(double tolerance, int tangent_window, double straightness, int straight_window,
                           bool pixel_steps, bool close_contours, bool quiet)
    : m_tolerance_fraction(tolerance), m_straightness_fraction(straightness),
      m_tangent_window(std::max(1, tangent_window)), m_straight_window(std::max(1, straight_window)),
      m_pixel_steps(pixel_steps), m_close_contours(close_contours), m_quiet(quiet)
{
    const DRECT box = current_world_box();
    SetWorld(box.Width(), box.Height());
}

CURVE_TRACER CURVE_TRACER::ForCharacters()
{
    return CURVE_TRACER(0.01, 3, 0.009, 15, true, true, true);
}

// Tolerances are fractions of a sixth of the world height, the same length WorldToOutline maps to
// 2048 units. A fraction of 0.01 therefore allows 20.48 outline units of error whatever the world
// size. The pixel size is not recomputed here, so SetRaster has to follow a change of world.
void CURVE_TRACER::SetWorld(double width, double height)
{
    m_world_width = width;
    m_world_height = height;
    m_fit_tolerance = height / 6.0 * m_tolerance_fraction;
    m_straight_tolerance = height / 6.0 * m_straightness_fraction;
}

void CURVE_TRACER::SetRaster(int width, int height)
{
    m_pixel_x = m_world_width / std::max(1, width);
    m_pixel_y = m_world_height / std::max(1, height);
    m_pixel_diagonal = std::sqrt(m_pixel_x * m_pixel_x + m_pixel_y * m_pixel_y);
}

// World coordinates have their origin in the middle and y growing upward. In a world of 8 x 6 with
// a raster of 800 x 600, the centre of pixel (0, 0) is (0.5 x 0.01 - 4, 3 - 0.5 x 0.01) = (-3.995,
// 2.995). Without centre the result is the pixel's top left corner.
DPOINT CURVE_TRACER::PixelToWorld(double col, double row, bool centre) const
{
    if (centre) {
        col += 0.5;
        row += 0.5;
    }
    return {col * m_pixel_x - m_world_width / 2, m_world_height / 2 - row * m_pixel_y};
}

// Half the world height is three sixths, so the top edge becomes 3 x 2048 = 6144.
int32_t CURVE_TRACER::WorldToOutline(double value) const
{
    const double units = value * 2048.0 / (m_world_height / 6.0) + 0.5;
    constexpr double limit = double(std::numeric_limits<int32_t>::max());
    // The comparisons are negated so that a value that is not a number also takes this branch;
    // converting it, or one out of range, to int32_t would be undefined.
    if (!(units < limit))
        return std::numeric_limits<int32_t>::max();
    if (!(units > -limit))
        return -std::numeric_limits<int32_t>::max();
    return int32_t(units);
}

// Uses the pixel size from the last SetRaster. The corners are taken without the half pixel
// offset, so right and bottom are the outer edges of a rectangle that excludes them.
KPTR<POLYDATA> CURVE_TRACER::RectToOutline(const INT_RECT& pixels) const
{
    // Top left, down the left side, along the bottom, up the right side and back.
    KPTR<POLYDATA> outline = new POLYDATA;
    const DPOINT corners[5] = {PixelToWorld(pixels.left, pixels.top, false), PixelToWorld(pixels.left, pixels.bottom, false),
                               PixelToWorld(pixels.right, pixels.bottom, false),
                               PixelToWorld(pixels.right, pixels.top, false), PixelToWorld(pixels.left, pixels.top, false)};
    for (int i = 0; i < 5; ++i)
        outline->AddPoint(i == 0 ? POLYDATA::pt_moveto : POLYDATA::pt_lineto, WorldToOutline(corners[i].x),
                          WorldToOutline(corners[i].y));
    return outline;
}

// Scans the area row by row and follows a contour from each suitable start pixel. A null result
// with an empty error means that nothing was found to outline; a null result with m_error set
// means failure. The raster size sets the world size of a pixel and may differ from the buffer
// size, while pixel positions stay those of the whole buffer even when rect narrows the scan.
KPTR<POLYDATA> CURVE_TRACER::Trace(const FBUF& buffer, int raster_width, int raster_height, const INT_RECT* rect,
                                   int threshold)
{
    m_error.clear();
    m_contour_number = 0;
    if (raster_width <= 0 || raster_height <= 0) {
        m_error = QStringLiteral("Floating point divide by zero");
        return {};
    }
    SetRaster(raster_width, raster_height);
    INT_RECT area(0, 0, buffer.Width(), buffer.Height());
    if (rect)
        area.IntersectWith(*rect);
    if (!buffer.HasPixels() || area.IsEmpty())
        return {};
    m_closed_mode = false;

    const int stride = area.Width();
    // One flag per pixel of the area, indexed relative to its top left corner, not the buffer's.
    std::vector<uint8_t> visited(size_t(stride) * size_t(area.Height()), 0);
    KPTR<POLYDATA> result;
    try {
        for (int row = area.top; row < area.bottom; ++row) {
            for (int col = area.left; col < area.right; ++col) {
                if (tracer_alpha(buffer, col, row) < threshold || visited[size_t(row - area.top) * stride + (col - area.left)])
                    continue;
                // Only a pixel with nothing visible to its left starts a contour, which skips the
                // inside of a region, whose pixels Follow does not mark. A pixel just right of a
                // gap qualifies too, so a hole can start its own contour.
                if (col > area.left && tracer_alpha(buffer, col - 1, row) >= threshold)
                    continue;
                ++m_contour_number;
                Follow(buffer, area, threshold, col, row, visited, stride);
                // Contours of fewer than four points give null and are dropped. Two touching
                // pixels give start, neighbour, start, which is three points.
                KPTR<POLYDATA> contour = FitContour();
                if (!contour)
                    continue;
                if (m_close_contours)
                    contour->Close();
                result = result ? KPTR<POLYDATA>(POLYDATA::Concat(*result, *contour)) : contour;
            }
        }
    } catch (const FAILURE& failure) {
        // A failure in one contour also discards the contours already collected.
        m_error = failure.text;
        return {};
    }
    return result;
}

// Walks the region's edge clockwise on screen, appending pixel centres to m_points until it steps
// on the start pixel again. That pixel is appended a second time, which is how FitContour
// recognises a closed contour.
bool CURVE_TRACER::Follow(const FBUF& buffer, const INT_RECT& area, int threshold, int col, int row,
                          std::vector<uint8_t>& visited, int stride)
{
    const auto mark = [&](int x, int y) { visited[size_t(y - area.top) * stride + (x - area.left)] = 1; };
    m_points.clear();
    mark(col, row);
    m_points.push_back(PixelToWorld(col, row, true));
    int x = col, y = row;
    // The start pixel has nothing visible to its left, so the search begins at northwest, the next
    // direction clockwise from west.
    int direction = 5, search_start = 5;
    for (;;) {
        const int nx = x + tracer_step_x[direction], ny = y + tracer_step_y[direction];
        const bool counts = nx >= area.left && nx < area.right && ny >= area.top && ny < area.bottom &&
                            tracer_alpha(buffer, nx, ny) >= threshold;
        if (counts) {
            x = nx;
            y = ny;
            m_points.push_back(PixelToWorld(x, y, true));
            if (int(m_points.size()) >= max_points)
                throw FAILURE{QString::fromLatin1(max_points_message)};
            if (x == col && y == row)
                return true;
            mark(x, y);
            // The pixel just left lies at direction + 4, so + 5 starts the search one turn past it
            // and tries going back last. After a step east (0) the search starts at northwest (5)
            // and reaches west (4) as its eighth try. Once a step has been made, the search
            // therefore finds at least that pixel.
            direction = search_start = (direction + 5) % 8;
        } else {
            direction = (direction + 1) % 8;
            if (direction == search_start)
                return false;   // a lone pixel
        }
    }
}

// Fits a caller's points without any pixel scan. Fewer than four points give null with no error
// text, while too many or non-finite points set m_error.
KPTR<POLYDATA> CURVE_TRACER::FitPoints(const std::vector<DPOINT>& points, bool closed_mode)
{
    m_error.clear();
    m_closed_mode = closed_mode;
    m_points = points;
    const int n = int(m_points.size());
    if (n < 4)
        return {};
    if (n >= max_points) {
        m_error = QString::fromLatin1(max_points_message);
        return {};
    }
    if (closed_mode) {
        const DPOINT first = m_points.front(), last = m_points.back();
        // Ends within one percent of the world size of each other are joined exactly, since
        // FitContour tests for closure by equality.
        if (std::fabs(first.x - last.x) < 0.01 * m_world_width && std::fabs(first.y - last.y) <= 0.01 * m_world_height) {
            m_points.back() = first;
        } else {
            // Otherwise both end points are overwritten by their inner neighbours, which drops
            // their positions but keeps the point count.
            m_points.front() = m_points[1];
            m_points.back() = m_points[size_t(n - 2)];
        }
    }
    for (const DPOINT& p : m_points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
            m_error = QStringLiteral("Floating point invalid operation");
            return {};
        }
    }
    try {
        ++m_contour_number;
        KPTR<POLYDATA> result = FitContour();
        if (result && m_close_contours)
            result->Close();
        return result;
    } catch (const FAILURE& failure) {
        m_error = failure.text;
        return {};
    }
}

// Expects m_points to be filled. Breakpoints are found on smoothed points, and finding them may
// rotate both arrays and restore corners, so Clean and FitSections must come after it; breakpoint
// indices refer to the rotated order.
KPTR<POLYDATA> CURVE_TRACER::FitContour()
{
    const int n = int(m_points.size());
    m_breakpoints.clear();
    m_segments.clear();
    if (n < 4)
        return {};
    m_closed = m_points.back() == m_points.front();
    Smooth();
    FindBreakpoints();
    Clean();
    FitSections();
    return BuildPolydata();
}

// The last point of a closed contour repeats the first, so the period is one less than the size.
// With 10 points the period is 9: -1 becomes 8 and 9 becomes 0. The second modulo handles negative
// indices.
int CURVE_TRACER::Wrap(int i) const
{
    const int period = int(m_points.size()) - 1;
    return ((i % period) + period) % period;
}

// Weights each point 1, 2, 1 with its neighbours. Open ends stay as they are; for a closed contour
// the neighbour before point 0 is n - 2, because n - 1 is the same point, and both copies are kept
// equal.
void CURVE_TRACER::Smooth()
{
    const int n = int(m_points.size());
    m_smoothed = m_points;
    for (int i = 1; i < n - 1; ++i)
        m_smoothed[i] = tracer_scaled(m_points[i - 1] + tracer_scaled(m_points[i], 2.0) + m_points[i + 1], 0.25);
    if (m_closed) {
        m_smoothed[0] = tracer_scaled(m_points[n - 2] + tracer_scaled(m_points[0], 2.0) + m_points[1], 0.25);
        m_smoothed[n - 1] = m_smoothed[0];
    }
}

// Works on the raw points, since smoothing would round the very corners it looks for. The wide
// test at three steps ignores single pixel stairs, and the narrow test at one step pins the corner
// to the point where the path actually turns.
bool CURVE_TRACER::IsCorner(int i) const
{
    const int n = int(m_points.size());
    const DPOINT p = m_points[i];
    DPOINT a, b, before, after;
    if (m_closed) {
        a = m_points[Wrap(i - 3)];
        b = m_points[Wrap(i + 3)];
        before = m_points[Wrap(i - 1)];
        after = m_points[Wrap(i + 1)];
    } else {
        if (i == 0 || i == n - 1)
            return true;
        a = m_points[std::max(i - 3, 0)];
        b = m_points[std::min(i + 3, n - 1)];
        before = m_points[i - 1];
        after = m_points[i + 1];
    }
    const DPOINT u = tracer_unit(a - p), v = tracer_unit(b - p);
    if (tracer_is_zero(u) || tracer_is_zero(v) || tracer_dot(u, v) < tracer_corner_cosine)
        return false;
    const DPOINT u1 = tracer_unit(before - p), v1 = tracer_unit(after - p);
    if (tracer_is_zero(u1) || tracer_is_zero(v1))
        return false;
    return tracer_dot(u1, v1) >= tracer_sharp_cosine;
}

// Tells whether the path runs straight through point i, by comparing the directions to the mean of
// the m points on each side. When the window does not fit, it returns false and leaves the outputs
// untouched. A closed contour needs 2m + 1 distinct points, 31 for a window of 15.
bool CURVE_TRACER::IsStraightThrough(int i, DPOINT* after, DPOINT* before) const
{
    const int n = int(m_smoothed.size());
    const int m = m_straight_window;
    if (m_closed ? n - 1 < 2 * m + 1 : (i - m < 0 || i + m > n - 1))
        return false;
    DPOINT sum_after, sum_before;
    for (int k = 1; k <= m; ++k) {
        sum_after = sum_after + m_smoothed[m_closed ? Wrap(i + k) : i + k];
        sum_before = sum_before + m_smoothed[m_closed ? Wrap(i - k) : i - k];
    }
    const DPOINT p = m_smoothed[i];
    const DPOINT t1 = tracer_unit(tracer_scaled(sum_after, 1.0 / m) - p);
    const DPOINT t2 = tracer_unit(tracer_scaled(sum_before, 1.0 / m) - p);
    if (after)
        *after = t1;
    if (before)
        *before = t2;
    if (tracer_is_zero(t1) || tracer_is_zero(t2))
        return false;
    return std::fabs(t1.x + t2.x) < tracer_through_tolerance && std::fabs(t1.y + t2.y) < tracer_through_tolerance;
}

// Each tangent points away from i towards the mean of its neighbours on that side, so on a smooth
// path the two are nearly opposite. An open contour uses only the points that exist, and a side
// with none gives a zero vector.
void CURVE_TRACER::CenterTangents(int i, DPOINT* after, DPOINT* before) const
{
    const int n = int(m_smoothed.size());
    DPOINT sum_after, sum_before;
    int count_after = 0, count_before = 0;
    for (int k = 1; k <= m_tangent_window; ++k) {
        if (m_closed || i + k <= n - 1) {
            sum_after = sum_after + m_smoothed[m_closed ? Wrap(i + k) : i + k];
            ++count_after;
        }
        if (m_closed || i - k >= 0) {
            sum_before = sum_before + m_smoothed[m_closed ? Wrap(i - k) : i - k];
            ++count_before;
        }
    }
    const DPOINT p = m_smoothed[i];
    *after = count_after ? tracer_unit(tracer_scaled(sum_after, 1.0 / count_after) - p) : DPOINT();
    *before = count_before ? tracer_unit(tracer_scaled(sum_before, 1.0 / count_before) - p) : DPOINT();
}

// Rotates the distinct points only, then rewrites the closing copy. Starting at 2, A B C D A
// becomes C D A B C. Both arrays move together because breakpoints index either one.
void CURVE_TRACER::Rotate(int start)
{
    const int period = int(m_points.size()) - 1;
    std::rotate(m_points.begin(), m_points.begin() + start, m_points.begin() + period);
    std::rotate(m_smoothed.begin(), m_smoothed.begin() + start, m_smoothed.begin() + period);
    m_points[period] = m_points[0];
    m_smoothed[period] = m_smoothed[0];
}

// Splits the contour into stretches for FitSections. A closed contour is first rotated to begin at
// a corner, failing that at a straight point, so that the seam falls where a cut belongs. The
// first breakpoint has index 0 and the last n - 1, and each stores the tangent leaving it and the
// one pointing back from it.
void CURVE_TRACER::FindBreakpoints()
{
    const int n = int(m_points.size());
    bool start_corner = false, start_through = false;
    if (m_closed) {
        int start = -1;
        for (int i = 0; i < n - 1 && start < 0; ++i)
            if (IsCorner(i)) {
                start = i;
                start_corner = true;
            }
        for (int i = 0; i < n - 1 && start < 0; ++i)
            if (IsStraightThrough(i, nullptr, nullptr)) {
                start = i;
                start_through = true;
            }
        if (start > 0)
            Rotate(start);
    } else {
        start_corner = true;   // an open contour's ends are corners
    }
    if (start_corner) {
        // Smoothing pulls a corner inward: at (0, 0) with neighbours (1, 0) and (0, 1) it gives
        // (0.25, 0.25). The raw point is put back, in both copies when closed.
        m_smoothed[0] = m_points[0];
        if (m_closed)
            m_smoothed[n - 1] = m_points[0];
    }

    DPOINT after, before, start_out, start_before;
    if (start_through && !start_corner)
        IsStraightThrough(0, &after, &before);
    else
        CenterTangents(0, &after, &before);
    // A smooth seam gets one averaged direction, used reversed at the end, so the closed curve has
    // no kink there.
    if (m_closed && !start_corner && !start_through) {
        start_out = tracer_unit(tracer_scaled(after - before, 0.5));
        start_before = tracer_scaled(start_out, -1.0);
    } else {
        start_out = after;
        start_before = before;
    }
    m_breakpoints.push_back({0, start_corner, start_out, DPOINT()});

    bool previous = IsStraightThrough(0, nullptr, nullptr);
    for (int i = 1; i <= n - 2; ++i) {
        DPOINT t1, t2;
        const bool through = IsStraightThrough(i, &t1, &t2);
        if (IsCorner(i)) {
            // Restored before CenterTangents, so the tangents are measured from the true corner.
            m_smoothed[i] = m_points[i];
            CenterTangents(i, &after, &before);
            m_breakpoints.push_back({i, true, after, before});
        } else if (through != previous) {
            // Entering a straight run cuts at i with exactly opposite tangents. Leaving one cuts
            // at i - 1, the last straight point, unless a breakpoint is already there; its
            // tangents are left zero.
            if (through) {
                const DPOINT in = tracer_unit(tracer_scaled(t2 - t1, 0.5));
                m_breakpoints.push_back({i, false, tracer_scaled(in, -1.0), in});
            } else if (m_breakpoints.back().index < i - 1) {
                m_breakpoints.push_back({i - 1, false, DPOINT(), DPOINT()});
            }
        }
        previous = through;
    }
    DPOINT last_in = start_before;
    // An open contour has nothing before its first point, so that tangent is zero and the arriving
    // direction is measured at the last point instead.
    if (tracer_is_zero(last_in))
        CenterTangents(n - 1, &after, &last_in);
    m_breakpoints.push_back({n - 1, false, DPOINT(), last_in});
}

// Moves one of two equal consecutive points to the midpoint of its neighbours, so that steps
// between points do not vanish. The first and last points are not moved, which keeps a closed
// contour closed.
void CURVE_TRACER::Clean()
{
    const int n = int(m_smoothed.size());
    for (int i = 1; i < n; ++i) {
        if (!(m_smoothed[i] == m_smoothed[i - 1]))
            continue;
        if (i == 1)
            m_smoothed[1] = tracer_scaled(m_smoothed[0] + m_smoothed[2], 0.5);
        else
            m_smoothed[i - 1] = tracer_scaled(m_smoothed[i - 2] + m_smoothed[i], 0.5);
    }
}

// Every point between i and j must lie in the box of the two ends and within the tolerance of
// their chord. If the ends coincide, the box is a single point, so a whole closed contour fails
// unless all its points coincide. Neighbouring indices have nothing between them and pass.
bool CURVE_TRACER::IsStraight(const DPOINT* points, int i, int j, double tolerance) const
{
    if (i == j)
        return false;
    const DPOINT a = points[i], b = points[j];
    const double min_x = std::min(a.x, b.x), max_x = std::max(a.x, b.x);
    const double min_y = std::min(a.y, b.y), max_y = std::max(a.y, b.y);
    const double dx = b.x - a.x, dy = b.y - a.y;
    // With no horizontal extent the distance is simply the x offset, which also avoids dividing by
    // a zero length when the ends coincide.
    const bool vertical = std::fabs(dx) < 1e-16;
    const double length = std::sqrt(dx * dx + dy * dy);
    for (int k = std::min(i, j) + 1; k < std::max(i, j); ++k) {
        const DPOINT p = points[k];
        if (p.x < min_x || p.x > max_x || p.y < min_y || p.y > max_y)
            return false;
        const double distance = vertical ? std::fabs(p.x - a.x) : std::fabs(dy * (p.x - a.x) - dx * (p.y - a.y)) / length;
        if (!(distance < tolerance))
            return false;
    }
    return true;
}

// From each breakpoint the farthest one reachable by a straight line is tried first, so one line
// may swallow several breakpoints. Only when none is reachable is a curve fitted, and just to the
// next breakpoint.
void CURVE_TRACER::FitSections()
{
    const int count = int(m_breakpoints.size());
    int a = 0;
    while (a < count - 1) {
        const int from = m_breakpoints[a].index;
        int straight = -1;
        for (int b = count - 1; b > a && straight < 0; --b)
            if (IsStraight(m_smoothed.data(), from, m_breakpoints[b].index, m_straight_tolerance))
                straight = b;
        if (straight >= 0) {
            const DPOINT p = m_smoothed[from], q = m_smoothed[m_breakpoints[straight].index];
            // Handles placed on the ends mark a line, which BuildPolydata recognises.
            AddSegment({p, p, q, q});
            a = straight;
        } else {
            FitCubic(from, m_breakpoints[a + 1].index, m_breakpoints[a].out, m_breakpoints[a + 1].in);
            ++a;
        }
    }
}

// Gives each point its share of the path length, 0 to 1. With pixel steps the raster pitch is used
// instead of measured distances: for square pixels of side 1, two horizontal steps and a diagonal
// give 0, 1, 2, 3.414, hence 0, 0.293, 0.586, 1. A total of zero leaves all values zero, which
// FitCubic checks.
void CURVE_TRACER::ChordLengths(int first, int last, std::vector<double>& u) const
{
    u.assign(size_t(last - first + 1), 0.0);
    for (int i = first + 1; i <= last; ++i) {
        const DPOINT a = m_smoothed[i - 1], b = m_smoothed[i];
        double step;
        if (m_pixel_steps && a.y == b.y)
            step = a.x == b.x ? 0.0 : m_pixel_x;
        else if (m_pixel_steps && a.x == b.x)
            step = m_pixel_y;
        else if (m_pixel_steps)
            step = m_pixel_diagonal;
        else
            step = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
        u[size_t(i - first)] = u[size_t(i - first - 1)] + step;
    }
    const double total = u.back();
    if (total > 0)
        for (double& value : u)
            value /= total;
}

// Puts the handles a third of the chord along the tangents, both of which point into the curve.
// From (0, 0) to (3, 0) with tangents (1, 0) and (-1, 0) the handles are (1, 0) and (2, 0).
CURVE_TRACER::SEGMENT CURVE_TRACER::LineFitBezier(int first, int last, DPOINT t1, DPOINT t2) const
{
    const DPOINT p0 = m_smoothed[first], p3 = m_smoothed[last];
    const double third = std::sqrt((p3.x - p0.x) * (p3.x - p0.x) + (p3.y - p0.y) * (p3.y - p0.y)) / 3.0;
    return {p0, p0 + tracer_scaled(t1, third), p3 + tracer_scaled(t2, third), p3};
}

// Least squares fit with the ends and tangent directions fixed, leaving two unknowns, the handle
// lengths. The sums build a 2 x 2 system that is solved by Cramer's rule.
CURVE_TRACER::SEGMENT CURVE_TRACER::GenerateBezier(int first, int last, const std::vector<double>& u, DPOINT t1,
                                                   DPOINT t2) const
{
    const DPOINT p0 = m_smoothed[first], p3 = m_smoothed[last];
    double c00 = 0, c01 = 0, c11 = 0, x0 = 0, x1 = 0;
    for (int i = 0; i <= last - first; ++i) {
        const double t = u[size_t(i)], s = 1.0 - t;
        const double b0 = s * s * s, b1 = 3 * t * s * s, b2 = 3 * t * t * s, b3 = t * t * t;
        const DPOINT a0 = tracer_scaled(t1, b1), a1 = tracer_scaled(t2, b2);
        c00 += tracer_dot(a0, a0);
        c01 += tracer_dot(a0, a1);
        c11 += tracer_dot(a1, a1);
        // What remains of the point once the curve with both handles on its ends is subtracted;
        // the handles have to account for this.
        const DPOINT rest = m_smoothed[first + i] - (tracer_scaled(p0, b0 + b1) + tracer_scaled(p3, b2 + b3));
        x0 += tracer_dot(a0, rest);
        x1 += tracer_dot(a1, rest);
    }
    double det = c00 * c11 - c01 * c01;
    // One interior point with exactly opposite tangents makes the equations dependent: at t = 0.5
    // the terms are 0.140625, 0.140625 and -0.140625, so det is 0 and becomes about 2e-14. A zero
    // tangent makes the product zero too, and then LineFitBezier takes over.
    if (det == 0.0)
        det = c00 * c11 * tracer_determinant_epsilon;
    if (det == 0.0)
        return LineFitBezier(first, last, t1, t2);
    const double alpha_l = (x0 * c11 - x1 * c01) / det;
    const double alpha_r = (c00 * x1 - c01 * x0) / det;
    if (!std::isfinite(alpha_l) || !std::isfinite(alpha_r))
        throw FAILURE{QStringLiteral("Floating point overflow")};
    // A negative length would send a handle backwards, out of the curve's tangent direction.
    if (alpha_l < 0.0 || alpha_r < 0.0)
        return LineFitBezier(first, last, t1, t2);
    return {p0, p0 + tracer_scaled(t1, alpha_l), p3 + tracer_scaled(t2, alpha_r), p3};
}

// Returns the squared distance, to be compared with a squared tolerance, and sets split to the
// worst interior point. If no point deviates, split stays at the middle, which lies strictly
// inside for two or more steps.
double CURVE_TRACER::ComputeMaxError(int first, int last, const SEGMENT& bezier, const std::vector<double>& u,
                                     int* split) const
{
    *split = (first + last + 1) / 2;
    double worst = 0.0;
    for (int i = first + 1; i < last; ++i) {
        const DPOINT d = tracer_bezier_at(bezier, u[size_t(i - first)]) - m_smoothed[i];
        const double distance = d.x * d.x + d.y * d.y;
        if (distance > worst) {
            worst = distance;
            *split = i;
        }
    }
    if (!std::isfinite(worst))
        throw FAILURE{QStringLiteral("Floating point invalid operation")};
    return worst;
}

// One Newton step per point towards the parameter where the offset from the curve is perpendicular
// to its direction. q1 and q2 are the control points of the first and second derivatives.
void CURVE_TRACER::Reparameterize(int first, int last, std::vector<double>& u, const SEGMENT& q) const
{
    const std::array<DPOINT, 3> q1 = {tracer_scaled(q[1] - q[0], 3.0), tracer_scaled(q[2] - q[1], 3.0),
                                      tracer_scaled(q[3] - q[2], 3.0)};
    const std::array<DPOINT, 2> q2 = {tracer_scaled(q1[1] - q1[0], 2.0), tracer_scaled(q1[2] - q1[1], 2.0)};
    for (int i = first; i <= last; ++i) {
        double& t = u[size_t(i - first)];
        const double s = 1.0 - t;
        const DPOINT at = tracer_bezier_at(q, t);
        const DPOINT d1 = tracer_scaled(q1[0], s * s) + tracer_scaled(q1[1], 2 * t * s) + tracer_scaled(q1[2], t * t);
        const DPOINT d2 = tracer_scaled(q2[0], s) + tracer_scaled(q2[1], t);
        const DPOINT off = at - m_smoothed[i];
        const double numerator = tracer_dot(off, d1);
        const double denominator = tracer_dot(d1, d1) + tracer_dot(off, d2);
        if (denominator == 0.0) {
            if (numerator != 0.0)
                throw FAILURE{QStringLiteral("Floating point divide by zero")};
            t = 0.0;
            continue;
        }
        t -= numerator / denominator;
        if (!std::isfinite(t))
            throw FAILURE{QStringLiteral("Floating point overflow")};
    }
}

// Fits one stretch, splitting it at the worst point until each piece is within tolerance. The
// split lies strictly inside a piece and a piece of a single step is accepted as it is, so the
// loop ends.
void CURVE_TRACER::FitCubic(int first, int last, DPOINT t1, DPOINT t2)
{
    struct PIECE {
        int first, last;
        DPOINT t1, t2;
    };
    // Pieces wait on a stack, the first half on top, so segments come out in order however
    // deep the splitting goes.
    std::vector<PIECE> pending{{first, last, t1, t2}};
    std::vector<double> u;
    const double error = m_fit_tolerance * m_fit_tolerance;
    while (!pending.empty()) {
        const PIECE piece = pending.back();
        pending.pop_back();
        if (piece.last - piece.first <= 1) {
            AddSegment(LineFitBezier(piece.first, piece.last, piece.t1, piece.t2));
            continue;
        }
        ChordLengths(piece.first, piece.last, u);
        if (!(u.back() > 0.0)) {   // every point in one place
            AddSegment(LineFitBezier(piece.first, piece.last, piece.t1, piece.t2));
            continue;
        }
        SEGMENT bezier = GenerateBezier(piece.first, piece.last, u, piece.t1, piece.t2);
        int split = 0;
        double worst = ComputeMaxError(piece.first, piece.last, bezier, u, &split);
        bool accepted = worst < error;
        // Better parameters can rescue only a near miss. The limit is on squared distance, so 10
        // means about 3.2 times the tolerance; a worse fit is split at once.
        if (!accepted && worst < 10.0 * error) {
            for (int round = 0; round < tracer_reparameterize_rounds && !accepted; ++round) {
                Reparameterize(piece.first, piece.last, u, bezier);
                bezier = GenerateBezier(piece.first, piece.last, u, piece.t1, piece.t2);
                worst = ComputeMaxError(piece.first, piece.last, bezier, u, &split);
                accepted = worst < error;
            }
        }
        if (accepted) {
            AddSegment(bezier);
            continue;
        }
        DPOINT after, before;
        CenterTangents(split, &after, &before);
        // Points back along the path, so it ends the first half as it is and starts the second
        // half reversed, joining the two without a kink. If both tangents agree, as at a hairpin,
        // the neighbours of the split give the direction.
        DPOINT centre = tracer_unit(tracer_scaled(before - after, 0.5));
        if (tracer_is_zero(centre))
            centre = tracer_unit(m_smoothed[split - 1] - m_smoothed[split + 1]);
        pending.push_back({split, piece.last, tracer_scaled(centre, -1.0), piece.t2});
        pending.push_back({piece.first, split, piece.t1, centre});
    }
}

// Stops bad numbers here, because WorldToOutline would turn them into limit values without an
// error.
void CURVE_TRACER::AddSegment(const SEGMENT& segment)
{
    for (const DPOINT& p : segment)
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            throw FAILURE{QStringLiteral("Floating point invalid operation")};
    m_segments.push_back(segment);
}

// Each segment starts where the one before ended, so only the first start point is written. Curves
// add their two handles and end.
KPTR<POLYDATA> CURVE_TRACER::BuildPolydata() const
{
    if (m_segments.empty())
        return {};
    KPTR<POLYDATA> outline = new POLYDATA;
    const auto add = [&](uint8_t type, DPOINT p) { outline->AddPoint(type, WorldToOutline(p.x), WorldToOutline(p.y)); };
    add(POLYDATA::pt_moveto, m_segments.front()[0]);
    for (const SEGMENT& segment : m_segments) {
        // Also turns a fitted curve into a line when its handles lie on the chord between its
        // ends.
        if (IsStraight(segment.data(), 0, 3, 1e-12)) {
            add(POLYDATA::pt_lineto, segment[3]);
        } else {
            add(POLYDATA::pt_bezierto, segment[1]);
            add(POLYDATA::pt_bezierto, segment[2]);
            add(POLYDATA::pt_bezierto, segment[3]);
        }
    }
    return outline;
}

KPTR<POLYDATA> fit_curve_points(const std::vector<DPOINT>& points, bool closed_mode, double tolerance,
                                int tangent_window, double straightness, int straight_window)
{
    // Pixel steps are off, so real distances are measured; FitPoints sets no raster size to supply
    // a pitch. The contour is not closed for the caller, and the error text is lost with the
    // tracer, leaving only a null result.
    CURVE_TRACER tracer(tolerance, tangent_window, straightness, straight_window, false, false, true);
    return tracer.FitPoints(points, closed_mode);
}
