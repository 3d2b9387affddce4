/*
 * Turns glyph outlines into rows of signed x crossings, and those into a 16-bit coverage grid that
 * can then be blurred. make_xshell obtains a shell and its point list, has scan_convert walk the
 * contours and finishes with normalize_xshell, which leaves each row sorted and even in length.
 * nonzero_fill_xshell and outer_edge_xshell work on such paired rows, and shell_coverage drives
 * Filter_15Tap until it reports the end. The blur functions need only a grid. Scan conversion
 * keeps its state in the file-wide sc, so two conversions must not overlap.
 */
#include "pixel_reference.h"

#include "core/errors.h"
#include "core/geometry.h"
#include "geometry/polydata.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdlib>

// Today's straightforward code, kept as it was written.
namespace reference
{
namespace
{
// Passes the text to set_message_text before throwing it, so both carry the same wording. Being
// noreturn, it lets callers go on as if the tested condition held.
[[noreturn]] void glyph_error(const QString& text)
{
    set_message_text(text);
    throw GLYPH_EXCEPTION(text);
}
} // namespace

// ---- scan conversion ----

namespace
{
// Crossings hold x in 1/16384 of a grid unit, while rows are whole numbers. Adding half_unit puts
// a point at the middle of its unit: x = 2 becomes 40960.
constexpr int32_t unit = 1 << 14;
constexpr int32_t half_unit = 1 << 13;

void plot_seg_end(int32_t x, int32_t row);

// The converter's one context.
struct SCAN_CONTEXT {
    // Borrowed from the caller of scan_convert for the length of one conversion, never freed here.
    XSHELL* shell = nullptr;
    int32_t start_row = 0;
    // The last x seen on the start row before the contour left it; first_x keeps the x of the
    // moveto itself.
    int32_t start_x = 0;
    int32_t first_x = 0;
    int32_t row = 0;
    // low and high span the x values met so far on the current row; crossings are worked out from
    // them only when the contour leaves the row.
    int32_t low = 0;
    int32_t high = 0;
    bool high_moved_last = false;
    int direction = 0;
    int initial_direction = 0;
    // Set by a level line on the current row and cleared by start_row; it makes plot_seg_end pick
    // an end of the span instead of its middle.
    bool horizontal = false;
    // last_row and last_x describe the previous crossing and mean something only while emitted is
    // true.
    int32_t last_row = 0;
    int32_t last_x = 0;
    bool emitted = false;
    int point_count = 0;
    uint8_t tag = 0;
    bool open = false;
};
SCAN_CONTEXT sc;

void append_crossing(int32_t row, int32_t x)
{
    XSHELL::ROW* r = sc.shell->RowAt(row);
    if (!r)
        glyph_error(QStringLiteral("glyph: scan crossing outside the shell (row %1)").arg(row));
    // A contour moving to smaller rows stores +1.
    r->push_back(XCROSS{x, int8_t(-sc.direction), sc.tag});
}

// Adds a crossing on the current row and first fills rows skipped since the previous one along a
// straight line. From row 3, x 100 to row 6, x 190 the slope is 30, so rows 4 and 5 get 130 and
// 160. The emitted flag keeps a contour from being joined to the one before it.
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

// An x inside the span changes nothing, so high_moved_last keeps telling which end was extended
// most recently.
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
    // A row where the contour turns back needs two crossings, one for arriving and one for
    // leaving, or the row would end up odd. With low 100, high 180 and high moved last, 100 is
    // stored under the old direction and 180 under the new one.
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

// Emits what was held back for the start row, since whether the contour passes through that row or
// turns on it is known only on return. No closing segment is drawn, so the outline must already
// have come back to its start row.
void close_contour()
{
    if (!sc.open)
        return;
    sc.open = false;
    if (sc.initial_direction == 0)
        return;   // the contour never left its start row: nothing to emit
    widen(sc.start_x);
    widen(sc.first_x);
    // Arriving in the direction the contour left by means it passes through, which takes one
    // crossing at the middle; otherwise the start row is a turn and takes two.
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
        // Set after both ends are plotted, because plotting may begin a new row and start_row
        // clears the flag.
        sc.horizontal = true;
        return;
    }
    const int32_t n = std::abs(y1 - y0);
    // The step is computed from the absolute distance and signed afterwards, so lines leaning left
    // and right truncate alike. From (2,5) to (5,7) n is 2 and the step 24576, giving x 40960,
    // 65536 and 90112 on rows 5, 6 and 7.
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
    // A curve whose control polygon spans at most one unit each way is reduced to its end point.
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
    // Starts from the smallest k whose 2^k exceeds the polygon length in units, up to 18: a length
    // of 5 gives k = 3, so the first step tried is 1/8.
    while (k < 18 && double(1 << k) <= longer)
        ++k;
    constexpr int max_k = 30;
    double t = 0.0;
    double x = px[0];
    double y = py[0];
    while (t < 1.0) {
        double h = std::ldexp(1.0, -k);
        // Cutting the last step to the remainder makes t land on 1.0. Steps are powers of two no
        // finer than 2^-30, so their sum is exact in a double and the loop ends.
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
        // x is rounded to the nearest fraction, but y is floored to the row that contains it.
        plot_seg_end(int32_t(std::lround(x)), int32_t(std::floor(y / unit)));
        // Slow movement doubles the next step; the k > 2 test stops this growth at a quarter of
        // the curve.
        if (v < half_unit && k > 2)
            --k;
    }
    // The walk ends exactly on the end point.
    plot_seg_end(int32_t(px[3]), y3);
}

// Checks a point in whole units against the box, whose right and bottom edges count as inside. It
// throws rather than clips, and scan_convert calls it before a point is used, control points
// included.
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

// Receives the walk's points in order and groups them by row; a crossing is emitted only once a
// point falls on another row.
void plot_seg_end(int32_t x, int32_t row)
{
    if (x < 0)
        set_message_text(QStringLiteral("x < 0 in 'plot_seg_end'!"));
    if (row < 0)
        glyph_error(QStringLiteral("glyph: y < 0 in 'plot_seg_end' (%1)!").arg(row));
    // Until the contour leaves its start row there is no direction, so only start_x is updated.
    // The first point on another row fixes both directions, and the start row's crossing is left
    // to close_contour.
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
        // After a level line the crossing sits at an end of the span: low when moving to smaller
        // rows, high when moving to larger ones. With low 100 and high 300 that is 100 or 300,
        // where a sloped line would give 200.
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

} // namespace

void scan_convert(const std::vector<float>& xy, const std::vector<uint8_t>& types, XSHELL* shell)
{
    if (!shell)
        return;
    // Surplus entries in the longer of the two arrays are ignored.
    const size_t count = std::min(types.size(), xy.size() / 2);
    std::vector<int32_t> ix(count), iy(count);
    for (size_t i = 0; i < count; ++i) {
        const double fx = double(xy[2 * i]) + 0.5;
        const double fy = double(xy[2 * i + 1]) + 0.5;
        // Tested before the casts, because converting a NaN or an out-of-range double to int32_t
        // is undefined. The added 0.5 and the floor round to the nearest unit, so 2.5 becomes 3.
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
            // The close flag is masked off and starts nothing: a contour is closed by the next
            // moveto or by the end of the list.
            const uint8_t type = uint8_t(types[i] & ~POLYDATA::pt_closefigure);
            if (type == POLYDATA::pt_moveto) {
                plot_scan_cross(ix[i], iy[i], *shell);
                if (sc.open) {
                    const uint8_t tag = sc.tag;
                    // Closing crossings carry tag 5. The running tag is put back afterwards
                    // because the count goes on across contours.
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
            // The tag changes after a record is handled, so the second record's crossings carry 1,
            // the third's 2, and from the fifth on they carry 4. A whole Bezier segment counts as
            // one record.
            if (sc.point_count < 4)
                sc.tag = uint8_t(++sc.point_count);
        }
        sc.tag = 5;
        close_contour();
    } catch (...) {
        // Drops the shell pointer before the exception leaves, as make_xshell deletes that shell
        // when it catches it.
        sc = SCAN_CONTEXT{};
        throw;
    }
    sc = SCAN_CONTEXT{};
}


// ---- rows ----

namespace
{
// Span code reads row[k] and row[k + 1] as left and right, so an odd row has to be refused before
// such a loop runs.
void check_pairs(const XSHELL::ROW& row, const char* operation)
{
    if (row.size() % 2 != 0)
        glyph_error(QStringLiteral("glyph: %1: missing right xval").arg(QLatin1String(operation)));
}

} // namespace

void normalize_xshell(XSHELL* shell)
{
    if (!shell)
        return;
    int non_empty = 0;
    for (XSHELL::ROW& row : shell->rows) {
        // At equal x, direction -1 comes before +1, which nonzero_fill_xshell counts as entering
        // before leaving. The stable sort keeps full ties in the order they were emitted.
        std::stable_sort(row.begin(), row.end(), [](const XCROSS& a, const XCROSS& b) {
            return a.x != b.x ? a.x < b.x : a.direction < b.direction;
        });
        // Drops the rightmost crossing, which has no partner.
        if (row.size() % 2)
            row.pop_back();
        if (!row.empty())
            ++non_empty;
    }
    // A shape that covers just one row is emptied altogether.
    if (non_empty == 1)
        for (XSHELL::ROW& row : shell->rows)
            row.clear();
}

// Keeps only crossings where the winding number leaves or reaches zero, so rows must be sorted
// first. Directions -1, -1, +1, +1 at x 10, 20, 30, 40 give windings 1, 2, 1, 0, which leaves 10
// and 40.
void nonzero_fill_xshell(XSHELL* shell)
{
    if (!shell)
        return;
    for (XSHELL::ROW& row : shell->rows) {
        std::vector<XCROSS> out;
        int winding = 0;
        for (const XCROSS& c : row) {
            const int before = winding;
            winding += c.direction == -1 ? 1 : -1;
            if (before == 0)
                out.push_back(c);
            else if (winding == 0)
                out.push_back(c);
        }
        // An odd count means the winding never came back to zero, so the last opening crossing is
        // dropped.
        if (out.size() % 2)
            out.pop_back();
        row.assign(out.data(), out.data() + out.size());
    }
}

// An empty shell with room for the edge: rx units more on each side and ry rows more
// above and below, the origin moved with it, the source's marks kept.
XSHELL* grown_xshell(const XSHELL* a, int32_t rx, int32_t ry)
{
    // The caller owns the result. left and top stay put while right and bottom grow by twice the
    // radius, because the contents are shifted by rx and ry.
    auto* s = new XSHELL(a->RowCount() + 2 * ry);
    s->left = a->left;
    s->top = a->top;
    s->right = a->right + 2 * rx;
    s->bottom = a->bottom + 2 * ry;
    s->origin_x = a->origin_x + rx;
    s->origin_y = a->origin_y + ry;
    s->from_underline = a->from_underline;
    s->from_frame = a->from_frame;
    return s;
}

// Widens each span and repeats it on 2 * ry + 1 rows, the middle one being its own row shifted by
// ry. Negative radii count as zero, a null source gives null, and the caller owns the new shell.
XSHELL* outer_edge_xshell(const XSHELL* a, int32_t rx, int32_t ry, bool round, double aspect)
{
    if (!a)
        return nullptr;
    rx = std::max(rx, 0);
    ry = std::max(ry, 0);
    XSHELL* s = grown_xshell(a, rx, ry);
    const std::vector<int32_t> profile = round ? round_edge_profile(rx, ry, aspect) : std::vector<int32_t>{};
    for (int32_t i = 0; i < a->RowCount(); ++i) {
        const XSHELL::ROW& row = a->rows[size_t(i)];
        check_pairs(row, "outer_edge_xshell");
        for (size_t k = 0; k < row.size(); k += 2) {
            for (int32_t d = 0; d <= 2 * ry; ++d) {
                // w is -1 where not even the element's centre column fits (a tall
                // element): the span then goes in one unit narrower on each side.
                const int32_t w = round ? profile[size_t(std::abs(d - ry))] : rx;
                // Both ends also carry the shift by rx. With rx 3 and w 2 the left end moves 1
                // unit and the right end 5, which is 2 wider on each side of the shifted span.
                const int32_t l = row[k].x + (rx - w) * xshell_unit;
                const int32_t r = row[k + 1].x + (rx + w) * xshell_unit;
                // With w at -1, a span of two units or less closes up and adds nothing.
                if (l >= r)
                    continue;
                union_scanx_pair(s, l, row[k].tag, r, row[k + 1].tag, s->top + i + d);
            }
        }
    }
    return s;
}

// The caller owns the returned shell; if conversion throws, it is deleted here first. A null shell
// would pass straight through, since scan_convert and normalize_xshell both return on null.
XSHELL* make_xshell(const std::vector<float>& xy, const std::vector<uint8_t>& types, double origin[2],
                    double factor, const DMATRIX* transform, const XSHELL_LIMITS& limits)
{
    std::vector<float> points;
    XSHELL* shell = make_xshell_frame(xy, types, origin, factor, transform, limits, &points);
    try {
        reference::scan_convert(points, types, shell);
    } catch (...) {
        delete shell;
        throw;
    }
    reference::normalize_xshell(shell);
    return shell;
}

// ---- the coverage filter ----

int Filter_15Tap(const XSHELL& shell, int32_t tx, int32_t ty, uint16_t* const* grid_rows,
                 int32_t row_count, int32_t width, COVERAGE_PROGRESS* progress)
{
    if (!progress || !grid_rows)
        return 1;
    int32_t skip = 0;
    // Only the very first call applies the vertical shift, since output_row has moved on by the
    // time 0 is returned.
    if (progress->output_row == 0 && progress->shell_row == 0) {
        if (tx < 0 || ty < 0)
            glyph_error(QStringLiteral("Filter_15Tap: xy_translate < 0!"));
        skip = ty;
    }
    for (;;) {
        if (skip < 0)
            glyph_error(QStringLiteral("Filter_15Tap: skip_count < 0!"));
        const int32_t g = progress->output_row;
        if (g >= row_count)
            return 1;
        uint16_t* out[4];
        for (int k = 0; k < 4; ++k)
            out[k] = g + k < row_count ? grid_rows[g + k] : nullptr;
        for (int p = 0; p < 4; ++p) {
            // A skipped phase uses up a quarter of a grid row but no shell row. With ty = 6, grid
            // row 0 is passed over and shell row 0 is taken at phase 2 of grid row 1.
            if (skip > 0) {
                --skip;
                continue;
            }
            if (progress->shell_row >= shell.RowCount())
                return 1;
            // Vertical offsets 4 + p, p, 4 - p and (from the second phase) 8 - p.
            // Offset o uses table 7 - o; the plain row walk takes two grid rows a call.
            const int offsets[4] = {4 + p, p, 4 - p, 8 - p};
            uint16_t* reached[4] = {};
            int tables[4] = {};
            int count = 0;
            for (int k = 0; k < 4; ++k)
                if (out[k] && (k < 3 || p >= 1)) {
                    reached[count] = out[k];
                    tables[count++] = 7 - offsets[k];
                }
            // When count is odd, the last call gets a null second row from the zero-filled reached
            // array.
            for (int k = 0; k < count; k += 2)
                filter_shell_row(shell, progress->shell_row, tx, reached[k], tables[k], reached[k + 1], tables[k + 1],
                                 width);
            ++progress->shell_row;
            if (progress->shell_row >= shell.RowCount())
                return 1;
        }
        ++progress->output_row;
        if (progress->output_row >= row_count)
            return 1;
        // skip is local to the call, so returning with some of it left would lose the rest of the
        // shift.
        if (skip == 0)
            return 0;
    }
}

std::vector<uint16_t> shell_coverage(const COVERAGE_SETTINGS& settings, const XSHELL& shell, int32_t width,
                                     int32_t height, int32_t tx, int32_t ty)
{
    // Has to come before the filter loop, as Filter_15Tap is given no settings of its own.
    use_filter_settings(settings);
    width = std::max(width, 0);
    height = std::max(height, 0);
    std::vector<uint16_t> grid(size_t(width) * size_t(height));
    std::vector<uint16_t*> rows(static_cast<size_t>(height));
    for (int32_t r = 0; r < height; ++r)
        rows[size_t(r)] = grid.data() + size_t(r) * size_t(width);
    COVERAGE_PROGRESS progress;
    if (height > 0)
        while (!reference::Filter_15Tap(shell, tx, ty, rows.data(), height, width, &progress)) {
        }
    return grid;
}

// ---- the blur ----

void row_blur(uint16_t* line, int32_t length, int32_t stride, int32_t n)
{
    if (!line || length <= 0 || n <= 1)
        return;
    // Windows beyond this are far past any picture; keeps the work buffers bounded.
    n = std::min(n, int32_t(1) << 22);
    const int64_t ext_len = int64_t(length) + 2 * int64_t(n - 1);
    std::vector<int64_t> prefix(size_t(ext_len) + 1, 0);
    for (int64_t k = 0; k < ext_len; ++k) {
        // Positions beyond either end repeat the end sample, so a constant line stays unchanged
        // and borders do not darken.
        const int64_t src = std::clamp<int64_t>(k - (n - 1), 0, length - 1);
        prefix[size_t(k) + 1] = prefix[size_t(k)] + line[src * stride];
    }
    // First running sum: box of n starting at k; second: box of n of those.
    const int64_t box_len = ext_len - n + 1;
    std::vector<int64_t> box2(size_t(box_len) + 1, 0);
    for (int64_t k = 0; k < box_len; ++k)
        box2[size_t(k) + 1] = box2[size_t(k)] + (prefix[size_t(k + n)] - prefix[size_t(k)]);
    const int64_t nn = int64_t(n) * n;
    for (int32_t i = 0; i < length; ++i) {
        const int64_t sum = box2[size_t(i) + size_t(n)] - box2[size_t(i)];
        line[int64_t(i) * stride] = sum == 0 ? 0 : uint16_t(sum / nn);
    }
}

// Handles a fractional window by mixing the blurs for n and n + 1. A window of 2.5 gives n = 2 and
// f = 16384, one half, so results of 100 and 80 become 90. Windows below 1 and NaN leave the line
// alone.
void blur_line(uint16_t* line, int32_t length, int32_t stride, double window)
{
    if (!line || length <= 0 || !(window >= 1.0) || !std::isfinite(window))
        return;
    window = std::min(window, double(1 << 22));
    const int64_t fixed = int64_t(window * 65536.0);
    const int32_t n = int32_t(fixed >> 16);
    // The fraction is cut to 15 bits so that its product with a 16-bit difference fits in int32_t:
    // 65535 * 32767 is just below 2^31.
    const int32_t f = int32_t((fixed & 0xFFFF) >> 1);
    std::vector<uint16_t> a(static_cast<size_t>(length)), b;
    for (int32_t i = 0; i < length; ++i)
        a[size_t(i)] = line[int64_t(i) * stride];
    b = a;
    row_blur(a.data(), length, 1, n);
    if (f != 0)
        row_blur(b.data(), length, 1, n + 1);
    for (int32_t i = 0; i < length; ++i) {
        int32_t r = a[size_t(i)];
        if (f != 0)
            r += ((int32_t(b[size_t(i)]) - r) * f) >> 15;
        line[int64_t(i) * stride] = uint16_t(r);
    }
}

// blur is the window down the columns and blur / aspect the one along the rows; an unusable aspect
// counts as 1.
void blur_grid(uint16_t* grid, int32_t width, int32_t height, double blur, double aspect)
{
    if (!grid || width <= 0 || height <= 0)
        return;
    if (!(aspect > 0.0) || !std::isfinite(aspect))
        aspect = 1.0;
    const double horizontal = blur / aspect;
    // If either window is below 1, neither direction is blurred: blur 3 with aspect 4 gives 0.75
    // and leaves the grid untouched.
    if (!(blur >= 1.0) || !(horizontal >= 1.0))
        return;
    // Rows go first and columns work on their result. Each pass truncates, so swapping the two can
    // change the values.
    for (int32_t r = 0; r < height; ++r)
        blur_line(grid + int64_t(r) * width, width, 1, horizontal);
    for (int32_t c = 0; c < width; ++c)
        blur_line(grid + c, height, width, blur);
}
} // namespace reference
