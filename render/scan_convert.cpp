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

[[noreturn]] void glyph_error(const QString& text)
{
    set_message_text(text);
    throw GLYPH_EXCEPTION(text);
}

// std::lround without the library call: the fraction left after truncation is exact, so
// halves round away from zero as lround does.
inline int64_t round_half_away(double x)
{
    const int64_t t = int64_t(x);
    const double f = x - double(t);
    return f >= 0.5 ? t + 1 : f <= -0.5 ? t - 1 : t;
}

// std::floor to an integer without the library call.
inline int64_t floor_to_int(double x)
{
    const int64_t t = int64_t(x);
    return double(t) > x ? t - 1 : t;
}

// Two doubles worked side by side (x and y of a curve point).
typedef double PAIR __attribute__((vector_size(16)));

// 2^-k for the Bezier step exponents, exact.
struct STEP_SIZES {
    double of[31];
    constexpr STEP_SIZES() : of()
    {
        double h = 1.0;
        for (double& v : of) {
            v = h;
            h *= 0.5;
        }
    }
};
constexpr STEP_SIZES step_sizes;

// One conversion: the whole converter state lives here, for the length of one call.
class SCAN_CONVERTER {
public:
    explicit SCAN_CONVERTER(XSHELL* shell)
        : m_shell(shell), m_rows(shell->rows.data()), m_top(shell->top), m_row_count(shell->RowCount())
    {
    }

    void Convert(const std::vector<float>& xy, const std::vector<uint8_t>& types);

private:
    void AppendCrossing(int32_t row, int32_t x)
    {
        const int64_t i = int64_t(row) - m_top;
        if (uint64_t(i) >= uint64_t(m_row_count))
            glyph_error(QStringLiteral("glyph: scan crossing outside the shell (row %1)").arg(row));
        // A contour moving to smaller rows stores +1.
        m_rows[i].push_back(XCROSS{x, int8_t(-m_direction), m_tag});
    }

    // Rows skipped since the last crossing of the contour get crossings on the straight
    // line between the two.
    [[gnu::noinline]] void FillSkippedRows(int32_t x)
    {
        const int step = m_row > m_last_row ? 1 : -1;
        const int64_t slope = (int64_t(x) - m_last_x) / (m_row - m_last_row);
        for (int32_t r = m_last_row + step; r != m_row; r += step)
            AppendCrossing(r, int32_t(m_last_x + (r - m_last_row) * slope));
    }

    void EmitCrossing(int32_t x)
    {
        if (m_emitted && uint32_t(m_row - m_last_row + 1) > 2u)
            FillSkippedRows(x);
        AppendCrossing(m_row, x);
        m_last_row = m_row;
        m_last_x = x;
        m_emitted = true;
    }

    void StartRow(int32_t row, int32_t x)
    {
        m_row = row;
        m_low = m_high = x;
        m_high_moved_last = false;
        m_horizontal = false;
    }

    void Widen(int32_t x)
    {
        if (x < m_low) {
            m_low = x;
            m_high_moved_last = false;
        } else if (x > m_high) {
            m_high = x;
            m_high_moved_last = true;
        }
    }

    // Both ends of the current row, the end that did not move last first, the direction
    // switching to new_direction between them.
    void EmitTurn(int new_direction)
    {
        if (m_high_moved_last) {
            EmitCrossing(m_low);
            m_direction = new_direction;
            EmitCrossing(m_high);
        } else {
            EmitCrossing(m_high);
            m_direction = new_direction;
            EmitCrossing(m_low);
        }
    }

    // One point of the flattened path: x in fixed point, the row it lies on.
    void PlotSegEnd(int32_t x, int32_t row)
    {
        if (row == m_row && m_initial_direction != 0 && x >= 0) {
            Widen(x);   // the common case: another point on the current row
            return;
        }
        if (m_initial_direction == 0 || x < 0 || row < 0) {
            PlotSegEndRare(x, row);
            return;
        }
        LeaveRow(x, row);
    }

    // The contour goes on to another row: the crossings of the row it leaves.
    void LeaveRow(int32_t x, int32_t row)
    {
        if (row == m_row) {
            Widen(x);
            return;
        }
        const int new_direction = row > m_row ? 1 : -1;
        if (new_direction == m_direction) {
            int32_t cross;
            if (m_horizontal)
                cross = new_direction < 0 ? m_low : m_high;
            else
                cross = int32_t((int64_t(m_low) + m_high) / 2);
            EmitCrossing(cross);
        } else {
            EmitTurn(new_direction);
        }
        StartRow(row, x);
    }

    [[gnu::noinline]] void PlotSegEndRare(int32_t x, int32_t row);
    void CloseContour();
    void LineTo(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    void BezierTo(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3);

    XSHELL* m_shell;
    XSHELL::ROW* m_rows;
    int32_t m_top;
    int32_t m_row_count;

    int32_t m_start_row = 0;
    int32_t m_start_x = 0;
    int32_t m_first_x = 0;
    int32_t m_row = 0;
    int32_t m_low = 0;
    int32_t m_high = 0;
    bool m_high_moved_last = false;
    int m_direction = 0;
    int m_initial_direction = 0;
    bool m_horizontal = false;
    int32_t m_last_row = 0;
    int32_t m_last_x = 0;
    bool m_emitted = false;
    int m_point_count = 0;
    uint8_t m_tag = 0;
    bool m_open = false;
};

void SCAN_CONVERTER::PlotSegEndRare(int32_t x, int32_t row)
{
    if (x < 0)
        set_message_text(QStringLiteral("x < 0 in 'plot_seg_end'!"));
    if (row < 0)
        glyph_error(QStringLiteral("glyph: y < 0 in 'plot_seg_end' (%1)!").arg(row));
    if (m_initial_direction == 0) {
        if (row == m_start_row) {
            m_start_x = x;
            return;
        }
        m_initial_direction = m_direction = row > m_start_row ? 1 : -1;
        StartRow(row, x);
        return;
    }
    LeaveRow(x, row);
}

void SCAN_CONVERTER::CloseContour()
{
    if (!m_open)
        return;
    m_open = false;
    if (m_initial_direction == 0)
        return;   // the contour never left its start row: nothing to emit
    Widen(m_start_x);
    Widen(m_first_x);
    if (m_direction != m_initial_direction)
        EmitTurn(m_initial_direction);
    else
        EmitCrossing(int32_t((int64_t(m_low) + m_high) / 2));
}

void SCAN_CONVERTER::LineTo(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    if (y0 == y1) {
        PlotSegEnd(int32_t(int64_t(x0) * unit + half_unit), y0);
        PlotSegEnd(int32_t(int64_t(x1) * unit + half_unit), y1);
        m_horizontal = true;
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
        PlotSegEnd(int32_t(x), y);
        y += dy;
        x += step;
    }
    PlotSegEnd(int32_t(x), y);
}

// Adaptive flattening: steps of the parameter, halved or doubled so that each step moves
// at most about one unit, fed row by row. The arithmetic (double evaluation of the
// polynomial at each parameter) decides which points are fed, so it is kept exactly.
void SCAN_CONVERTER::BezierTo(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3,
                              int32_t y3)
{
    const double px[4] = {double(x0) * unit + half_unit, double(x1) * unit + half_unit,
                          double(x2) * unit + half_unit, double(x3) * unit + half_unit};
    const double py[4] = {double(y0) * unit + half_unit, double(y1) * unit + half_unit,
                          double(y2) * unit + half_unit, double(y3) * unit + half_unit};
    const double length_x = std::abs(px[1] - px[0]) + std::abs(px[2] - px[1]) + std::abs(px[3] - px[2]);
    const double length_y = std::abs(py[1] - py[0]) + std::abs(py[2] - py[1]) + std::abs(py[3] - py[2]);
    if (length_x <= unit && length_y <= unit) {
        PlotSegEnd(int32_t(px[3]), y3);
        return;
    }
    // Polynomial coefficients (Bezier basis), x and y side by side: each lane is worked
    // with the same operations in the same order as a single double would be.
    const double ax = -px[0] + 3 * px[1] - 3 * px[2] + px[3];
    const double bx = 3 * px[0] - 6 * px[1] + 3 * px[2];
    const double cx = -3 * px[0] + 3 * px[1];
    const double ay = -py[0] + 3 * py[1] - 3 * py[2] + py[3];
    const double by = 3 * py[0] - 6 * py[1] + 3 * py[2];
    const double cy = -3 * py[0] + 3 * py[1];
    const PAIR a = {ax, ay}, b = {bx, by}, c = {cx, cy}, start = {px[0], py[0]};
    auto at = [&](double u) {
        const PAIR uu = {u, u};
        return ((a * uu + b) * uu + c) * uu + start;
    };
    auto distance = [](PAIR d) { return std::max(std::abs(d[0]), std::abs(d[1])); };
    const double longer = std::max(length_x, length_y) / unit;
    int k = 0;
    while (k < 18 && double(1 << k) <= longer)
        ++k;
    constexpr int max_k = 30;
    constexpr double to_rows = 1.0 / unit;   // exact: a power of two
    double t = 0.0;
    PAIR point = start;
    while (t < 1.0) {
        double h = step_sizes.of[k];
        if (t + h > 1.0)
            h = 1.0 - t;
        PAIR next = at(t + h);
        double v = distance(next - point);
        while (v > unit && k < max_k) {
            ++k;
            h = std::min(step_sizes.of[k], 1.0 - t);
            next = at(t + h);
            v = distance(next - point);
        }
        t += h;
        point = next;
        PlotSegEnd(int32_t(round_half_away(point[0])), int32_t(floor_to_int(point[1] * to_rows)));
        if (v < half_unit && k > 2)
            --k;
    }
    // The walk ends exactly on the end point.
    PlotSegEnd(int32_t(px[3]), y3);
}

void SCAN_CONVERTER::Convert(const std::vector<float>& xy, const std::vector<uint8_t>& types)
{
    const size_t count = std::min(types.size(), xy.size() / 2);
    std::vector<int32_t> points(count * 2);   // rounded x, y pairs
    for (size_t i = 0; i < count; ++i) {
        const double fx = double(xy[2 * i]) + 0.5;
        const double fy = double(xy[2 * i + 1]) + 0.5;
        if (!std::isfinite(fx) || !std::isfinite(fy) || std::abs(fx) > 1e8 || std::abs(fy) > 1e8)
            glyph_error(QStringLiteral("glyph: plot_scan_cross: x > box right"));
        points[2 * i] = int32_t(floor_to_int(fx));
        points[2 * i + 1] = int32_t(floor_to_int(fy));
    }
    auto px = [&](size_t i) { return points[2 * i]; };
    auto py = [&](size_t i) { return points[2 * i + 1]; };

    // Most rows take two or four crossings: room for four in one block saves growing each.
    m_shell->ReserveEach(4);
    int32_t cx = 0, cy = 0;
    bool have_current = false;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t type = uint8_t(types[i] & ~POLYDATA::pt_closefigure);
        if (type == POLYDATA::pt_moveto) {
            plot_scan_cross(px(i), py(i), *m_shell);
            if (m_open) {
                const uint8_t tag = m_tag;
                m_tag = 5;
                CloseContour();
                m_tag = tag;
            }
            m_open = true;
            m_start_row = py(i);
            m_start_x = m_first_x = px(i) * unit + half_unit;
            m_direction = m_initial_direction = 0;
            m_horizontal = false;
            m_emitted = false;
            cx = px(i);
            cy = py(i);
            have_current = true;
        } else if (type == POLYDATA::pt_lineto) {
            plot_scan_cross(px(i), py(i), *m_shell);
            if (have_current && m_open)
                LineTo(cx, cy, px(i), py(i));
            cx = px(i);
            cy = py(i);
        } else if (type == POLYDATA::pt_bezierto) {
            if (i + 2 >= count)
                glyph_error(QStringLiteral("glyph: scan_convert: incomplete Bezier segment"));
            for (size_t j = i; j < i + 3; ++j)
                plot_scan_cross(px(j), py(j), *m_shell);
            if (have_current && m_open)
                BezierTo(cx, cy, px(i), py(i), px(i + 1), py(i + 1), px(i + 2), py(i + 2));
            cx = px(i + 2);
            cy = py(i + 2);
            i += 2;
        }
        if (m_point_count < 4)
            m_tag = uint8_t(++m_point_count);
    }
    m_tag = 5;
    CloseContour();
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

void scan_convert(const std::vector<float>& xy, const std::vector<uint8_t>& types, XSHELL* shell)
{
    if (!shell)
        return;
    SCAN_CONVERTER(shell).Convert(xy, types);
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
