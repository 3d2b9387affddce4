#include "render/scan_convert.h"

#include "core/errors.h"
#include "render/polydata.h"
#include "render/shells.h"

#include <QString>

#include <cmath>
#include <cstdlib>

namespace
{
constexpr int32_t unit = 1 << 14;
constexpr int32_t half_unit = 1 << 13;

// The converter's one context.
struct SCAN_CONTEXT {
    XSHELL* shell = nullptr;
    int32_t start_row = 0;
    int32_t start_x = 0;
    int32_t first_x = 0;
    int32_t row = 0;
    int32_t low = 0;
    int32_t high = 0;
    bool high_moved_last = false;
    int direction = 0;
    int initial_direction = 0;
    bool horizontal = false;
    int32_t last_row = 0;
    int32_t last_x = 0;
    bool emitted = false;
    int point_count = 0;
    uint8_t tag = 0;
    bool open = false;
};
SCAN_CONTEXT sc;

[[noreturn]] void glyph_error(const QString& text)
{
    set_message_text(text);
    throw GLYPH_EXCEPTION(text);
}

void append_crossing(int32_t row, int32_t x)
{
    XSHELL::ROW* r = sc.shell->RowAt(row);
    if (!r)
        glyph_error(QStringLiteral("glyph: scan crossing outside the shell (row %1)").arg(row));
    // A contour moving to smaller rows stores +1.
    r->push_back(XCROSS{x, int8_t(-sc.direction), sc.tag});
}

void emit_crossing(int32_t x)
{
    if (sc.emitted && std::abs(sc.row - sc.last_row) > 1) {
        const int step = sc.row > sc.last_row ? 1 : -1;
        const int64_t slope = (int64_t(x) - sc.last_x) / (sc.row - sc.last_row);
        for (int32_t r = sc.last_row + step; r != sc.row; r += step)
            append_crossing(r, int32_t(sc.last_x + (r - sc.last_row) * slope));
    }
    append_crossing(sc.row, x);
    sc.last_row = sc.row;
    sc.last_x = x;
    sc.emitted = true;
}

void start_row(int32_t row, int32_t x)
{
    sc.row = row;
    sc.low = sc.high = x;
    sc.high_moved_last = false;
    sc.horizontal = false;
}

void widen(int32_t x)
{
    if (x < sc.low) {
        sc.low = x;
        sc.high_moved_last = false;
    } else if (x > sc.high) {
        sc.high = x;
        sc.high_moved_last = true;
    }
}

// Both ends of the current row, the end that did not move last first, the direction
// switching to new_direction between them.
void emit_turn(int new_direction)
{
    if (sc.high_moved_last) {
        emit_crossing(sc.low);
        sc.direction = new_direction;
        emit_crossing(sc.high);
    } else {
        emit_crossing(sc.high);
        sc.direction = new_direction;
        emit_crossing(sc.low);
    }
}

void close_contour()
{
    if (!sc.open)
        return;
    sc.open = false;
    if (sc.initial_direction == 0)
        return;   // the contour never left its start row: nothing to emit
    widen(sc.start_x);
    widen(sc.first_x);
    if (sc.direction != sc.initial_direction)
        emit_turn(sc.initial_direction);
    else
        emit_crossing(int32_t((int64_t(sc.low) + sc.high) / 2));
}

void line_to(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    if (y0 == y1) {
        plot_seg_end(x0 * unit + half_unit, y0);
        plot_seg_end(x1 * unit + half_unit, y1);
        sc.horizontal = true;
        return;
    }
    const int32_t n = std::abs(y1 - y0);
    int64_t step = int64_t(std::abs(int64_t(x1) - x0)) * unit / n;
    if (x1 < x0)
        step = -step;
    const int dy = y1 > y0 ? 1 : -1;
    int64_t x = int64_t(x0) * unit + half_unit;
    int32_t y = y0;
    for (int32_t i = 0; i < n; ++i) {
        plot_seg_end(int32_t(x), y);
        y += dy;
        x += step;
    }
    plot_seg_end(int32_t(x), y);
}

// Adaptive flattening: steps of the parameter, halved or doubled so that each step moves
// at most about one unit, fed row by row.
void bezier_to(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
               int32_t x3, int32_t y3)
{
    const double px[4] = {double(x0) * unit + half_unit, double(x1) * unit + half_unit,
                          double(x2) * unit + half_unit, double(x3) * unit + half_unit};
    const double py[4] = {double(y0) * unit + half_unit, double(y1) * unit + half_unit,
                          double(y2) * unit + half_unit, double(y3) * unit + half_unit};
    const double length_x = std::abs(px[1] - px[0]) + std::abs(px[2] - px[1]) + std::abs(px[3] - px[2]);
    const double length_y = std::abs(py[1] - py[0]) + std::abs(py[2] - py[1]) + std::abs(py[3] - py[2]);
    if (length_x <= unit && length_y <= unit) {
        plot_seg_end(int32_t(px[3]), y3);
        return;
    }
    // Polynomial coefficients (Bezier basis).
    const double ax = -px[0] + 3 * px[1] - 3 * px[2] + px[3];
    const double bx = 3 * px[0] - 6 * px[1] + 3 * px[2];
    const double cx = -3 * px[0] + 3 * px[1];
    const double ay = -py[0] + 3 * py[1] - 3 * py[2] + py[3];
    const double by = 3 * py[0] - 6 * py[1] + 3 * py[2];
    const double cy = -3 * py[0] + 3 * py[1];
    auto at = [&](double t, double* x, double* y) {
        *x = ((ax * t + bx) * t + cx) * t + px[0];
        *y = ((ay * t + by) * t + cy) * t + py[0];
    };
    const double longer = std::max(length_x, length_y) / unit;
    int k = 0;
    while (k < 18 && double(1 << k) <= longer)
        ++k;
    constexpr int max_k = 30;
    double t = 0.0;
    double x = px[0];
    double y = py[0];
    while (t < 1.0) {
        double h = std::ldexp(1.0, -k);
        if (t + h > 1.0)
            h = 1.0 - t;
        double nx, ny;
        at(t + h, &nx, &ny);
        double v = std::max(std::abs(nx - x), std::abs(ny - y));
        while (v > unit && k < max_k) {
            ++k;
            h = std::min(std::ldexp(1.0, -k), 1.0 - t);
            at(t + h, &nx, &ny);
            v = std::max(std::abs(nx - x), std::abs(ny - y));
        }
        t += h;
        x = nx;
        y = ny;
        plot_seg_end(int32_t(std::lround(x)), int32_t(std::floor(y / unit)));
        if (v < half_unit && k > 2)
            --k;
    }
    // The walk ends exactly on the end point.
    plot_seg_end(int32_t(px[3]), y3);
}

} // namespace

void plot_scan_cross(int32_t x, int32_t y, const XSHELL& box)
{
    if (x < box.left)
        glyph_error(QStringLiteral("glyph: plot_scan_cross: x < box left"));
    if (x > box.right)
        glyph_error(QStringLiteral("glyph: plot_scan_cross: x > box right"));
    if (y < box.top)
        glyph_error(QStringLiteral("glyph: plot_scan_cross: y < box top"));
    if (y > box.bottom)
        glyph_error(QStringLiteral("glyph: plot_scan_cross: y > box bot"));
}

void plot_seg_end(int32_t x, int32_t row)
{
    if (x < 0)
        set_message_text(QStringLiteral("x < 0 in 'plot_seg_end'!"));
    if (row < 0)
        glyph_error(QStringLiteral("glyph: y < 0 in 'plot_seg_end' (%1)!").arg(row));
    if (sc.initial_direction == 0) {
        if (row == sc.start_row) {
            sc.start_x = x;
            return;
        }
        sc.initial_direction = sc.direction = row > sc.start_row ? 1 : -1;
        start_row(row, x);
        return;
    }
    if (row == sc.row) {
        widen(x);
        return;
    }
    const int new_direction = row > sc.row ? 1 : -1;
    if (new_direction == sc.direction) {
        int32_t cross;
        if (sc.horizontal)
            cross = new_direction < 0 ? sc.low : sc.high;
        else
            cross = int32_t((int64_t(sc.low) + sc.high) / 2);
        emit_crossing(cross);
    } else {
        emit_turn(new_direction);
    }
    start_row(row, x);
}

void scan_convert(const std::vector<float>& xy, const std::vector<uint8_t>& types, XSHELL* shell)
{
    if (!shell)
        return;
    const size_t count = std::min(types.size(), xy.size() / 2);
    std::vector<int32_t> ix(count), iy(count);
    for (size_t i = 0; i < count; ++i) {
        const double fx = double(xy[2 * i]) + 0.5;
        const double fy = double(xy[2 * i + 1]) + 0.5;
        if (!std::isfinite(fx) || !std::isfinite(fy) || std::abs(fx) > 1e8 || std::abs(fy) > 1e8)
            glyph_error(QStringLiteral("glyph: plot_scan_cross: x > box right"));
        ix[i] = int32_t(std::floor(fx));
        iy[i] = int32_t(std::floor(fy));
    }

    sc = SCAN_CONTEXT{};
    sc.shell = shell;
    int32_t cx = 0, cy = 0;
    bool have_current = false;
    try {
        for (size_t i = 0; i < count; ++i) {
            const uint8_t type = uint8_t(types[i] & ~POLYDATA::pt_closefigure);
            if (type == POLYDATA::pt_moveto) {
                plot_scan_cross(ix[i], iy[i], *shell);
                if (sc.open) {
                    const uint8_t tag = sc.tag;
                    sc.tag = 5;
                    close_contour();
                    sc.tag = tag;
                }
                sc.open = true;
                sc.start_row = iy[i];
                sc.start_x = sc.first_x = ix[i] * unit + half_unit;
                sc.direction = sc.initial_direction = 0;
                sc.horizontal = false;
                sc.emitted = false;
                cx = ix[i];
                cy = iy[i];
                have_current = true;
            } else if (type == POLYDATA::pt_lineto) {
                plot_scan_cross(ix[i], iy[i], *shell);
                if (have_current && sc.open)
                    line_to(cx, cy, ix[i], iy[i]);
                cx = ix[i];
                cy = iy[i];
            } else if (type == POLYDATA::pt_bezierto) {
                if (i + 2 >= count)
                    glyph_error(QStringLiteral("glyph: scan_convert: incomplete Bezier segment"));
                for (size_t j = i; j < i + 3; ++j)
                    plot_scan_cross(ix[j], iy[j], *shell);
                if (have_current && sc.open)
                    bezier_to(cx, cy, ix[i], iy[i], ix[i + 1], iy[i + 1], ix[i + 2], iy[i + 2]);
                cx = ix[i + 2];
                cy = iy[i + 2];
                i += 2;
            }
            if (sc.point_count < 4)
                sc.tag = uint8_t(++sc.point_count);
        }
        sc.tag = 5;
        close_contour();
    } catch (...) {
        sc = SCAN_CONTEXT{};
        throw;
    }
    sc = SCAN_CONTEXT{};
}

void scan_convert(const POLYDATA& outline, XSHELL* shell)
{
    const int32_t count = outline.Count();
    std::vector<float> xy(size_t(count) * 2);
    for (int32_t i = 0; i < count; ++i) {
        xy[2 * size_t(i)] = float(outline.PointAt(i).x);
        xy[2 * size_t(i) + 1] = float(outline.PointAt(i).y);
    }
    scan_convert(xy, outline.Types(), shell);
}
