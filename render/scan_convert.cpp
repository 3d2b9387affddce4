#include "render/scan_convert.h"

#include "core/errors.h"
#include "geometry/polydata.h"
#include "render/span_shapes.h"

#include <QString>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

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

// Where crossings go: the shell's rows. Read-only during a conversion.
struct SINK {
    XSHELL::ROW* rows;
    int32_t top;
    int32_t row_count;
};

// The walk along one contour. A conversion keeps it in a local variable that only inlined
// code touches, so the compiler holds it in registers: stores of crossings cannot alias it,
// and the curve walk keeps its doubles in registers across row changes. The rare paths are
// called with a copy, which keeps the local's address from escaping.
struct TRACE {
    int32_t start_row = 0;
    int32_t start_x = 0;
    int32_t first_x = 0;
    int32_t row = 0;
    int32_t low = 0;
    int32_t high = 0;
    int32_t last_row = 0;
    int32_t last_x = 0;
    int direction = 0;
    int initial_direction = 0;
    int point_count = 0;
    uint8_t tag = 0;
    bool high_moved_last = false;
    bool horizontal = false;
    bool emitted = false;
    bool open = false;
};

#define HOT [[gnu::always_inline]] inline

[[gnu::noinline, noreturn]] void crossing_outside(int32_t row)
{
    glyph_error(QStringLiteral("glyph: scan crossing outside the shell (row %1)").arg(row));
}

HOT void append_crossing(const SINK& sink, int direction, uint8_t tag, int32_t row, int32_t x)
{
    const int64_t i = int64_t(row) - sink.top;
    if (uint64_t(i) >= uint64_t(sink.row_count)) [[unlikely]]
        crossing_outside(row);
    // A contour moving to smaller rows stores +1. Written as one word: the sort reads it back
    // whole, and a word stored in pieces would make that read wait for them.
    const uint64_t word =
        uint64_t(uint32_t(x)) | uint64_t(uint8_t(int8_t(-direction))) << 32 | uint64_t(tag) << 40;
    sink.rows[i].push_back_bits(word);
}

// Rows skipped since the last crossing of the contour get crossings on the straight line
// between the two.
[[gnu::noinline]] void fill_skipped_rows(const SINK& sink, int direction, uint8_t tag, int32_t last_row,
                                         int32_t last_x, int32_t row, int32_t x)
{
    const int step = row > last_row ? 1 : -1;
    const int64_t slope = (int64_t(x) - last_x) / (row - last_row);
    for (int32_t r = last_row + step; r != row; r += step)
        append_crossing(sink, direction, tag, r, int32_t(last_x + (r - last_row) * slope));
}

HOT void emit_crossing(const SINK& sink, TRACE& t, int32_t x)
{
    if (t.emitted && uint32_t(t.row - t.last_row + 1) > 2u) [[unlikely]]
        fill_skipped_rows(sink, t.direction, t.tag, t.last_row, t.last_x, t.row, x);
    append_crossing(sink, t.direction, t.tag, t.row, x);
    t.last_row = t.row;
    t.last_x = x;
    t.emitted = true;
}

HOT void start_row(TRACE& t, int32_t row, int32_t x)
{
    t.row = row;
    t.low = t.high = x;
    t.high_moved_last = false;
    t.horizontal = false;
}

HOT void widen(TRACE& t, int32_t x)
{
    if (x < t.low) {
        t.low = x;
        t.high_moved_last = false;
    } else if (x > t.high) {
        t.high = x;
        t.high_moved_last = true;
    }
}

// Both ends of the current row, the end that did not move last first, the direction
// switching to new_direction between them.
HOT void emit_turn(const SINK& sink, TRACE& t, int new_direction)
{
    if (t.high_moved_last) {
        emit_crossing(sink, t, t.low);
        t.direction = new_direction;
        emit_crossing(sink, t, t.high);
    } else {
        emit_crossing(sink, t, t.high);
        t.direction = new_direction;
        emit_crossing(sink, t, t.low);
    }
}

// The contour goes on to another row: the crossings of the row it leaves.
HOT void leave_row(const SINK& sink, TRACE& t, int32_t x, int32_t row)
{
    if (row == t.row) {
        widen(t, x);
        return;
    }
    const int new_direction = row > t.row ? 1 : -1;
    if (new_direction == t.direction) [[likely]] {
        int32_t cross;
        if (t.horizontal)
            cross = new_direction < 0 ? t.low : t.high;
        else
            cross = int32_t((int64_t(t.low) + t.high) / 2);
        emit_crossing(sink, t, cross);
    } else {
        emit_turn(sink, t, new_direction);
    }
    start_row(t, row, x);
}

[[gnu::noinline]] void plot_seg_end_rare(const SINK& sink, TRACE& t, int32_t x, int32_t row)
{
    if (x < 0)
        set_message_text(QStringLiteral("x < 0 in 'plot_seg_end'!"));
    if (row < 0)
        glyph_error(QStringLiteral("glyph: y < 0 in 'plot_seg_end' (%1)!").arg(row));
    if (t.initial_direction == 0) {
        if (row == t.start_row) {
            t.start_x = x;
            return;
        }
        t.initial_direction = t.direction = row > t.start_row ? 1 : -1;
        start_row(t, row, x);
        return;
    }
    leave_row(sink, t, x, row);
}

// One point of the flattened path: x in fixed point, the row it lies on.
HOT void plot_seg_end(const SINK& sink, TRACE& t, int32_t x, int32_t row)
{
    if (row == t.row && t.initial_direction != 0 && x >= 0) {
        widen(t, x);   // the common case: another point on the current row
        return;
    }
    if (t.initial_direction == 0 || x < 0 || row < 0) [[unlikely]] {
        TRACE copy = t;
        plot_seg_end_rare(sink, copy, x, row);
        t = copy;
        return;
    }
    leave_row(sink, t, x, row);
}

[[gnu::noinline]] void close_contour(const SINK& sink, TRACE& t)
{
    if (!t.open)
        return;
    t.open = false;
    if (t.initial_direction == 0)
        return;   // the contour never left its start row: nothing to emit
    widen(t, t.start_x);
    widen(t, t.first_x);
    if (t.direction != t.initial_direction)
        emit_turn(sink, t, t.initial_direction);
    else
        emit_crossing(sink, t, int32_t((int64_t(t.low) + t.high) / 2));
}

HOT void line_to(const SINK& sink, TRACE& t, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    if (y0 == y1) {
        plot_seg_end(sink, t, int32_t(int64_t(x0) * unit + half_unit), y0);
        plot_seg_end(sink, t, int32_t(int64_t(x1) * unit + half_unit), y1);
        t.horizontal = true;
        return;
    }
    const int32_t n = std::abs(y1 - y0);
    int64_t step = int64_t(std::abs(int64_t(x1) - x0)) * unit / n;
    if (x1 < x0)
        step = -step;
    const int dy = y1 > y0 ? 1 : -1;
    int64_t x = int64_t(x0) * unit + half_unit;
    int32_t y = y0;
    int32_t i = 0;
    for (; i < n && i < 3; ++i) {
        plot_seg_end(sink, t, int32_t(x), y);
        y += dy;
        x += step;
    }
    // From the third point on, each point is the only one of its row and goes on in the
    // contour's direction: the row before gets the point before as its crossing, which a
    // tight loop writes. Taken only when the walk is in exactly the state that makes the
    // general path do that.
    if (i < n && t.initial_direction != 0 && t.direction == dy && !t.horizontal && t.row == y - dy &&
        t.low == t.high && int64_t(t.low) == x - step && uint32_t(t.row - t.last_row + 1) <= 2u) {
        const int64_t last = x + int64_t(n - 1 - i) * step;   // the last point before the end
        if (std::min(x, last) >= 0 && std::max(x, last) <= INT32_MAX) {
            int64_t cross = x - step;
            int32_t row = y - dy;
            for (; i < n; ++i) {
                append_crossing(sink, dy, t.tag, row, int32_t(cross));
                row += dy;
                cross += step;
            }
            t.last_row = row - dy;
            t.last_x = int32_t(cross - step);
            t.emitted = true;
            start_row(t, row, int32_t(cross));
            x = cross + step;
            y = row + dy;
        }
    }
    for (; i < n; ++i) {
        plot_seg_end(sink, t, int32_t(x), y);
        y += dy;
        x += step;
    }
    plot_seg_end(sink, t, int32_t(x), y);
}

// The cubic of a Bezier segment in the power basis, x and y side by side: each lane is
// worked with the same operations in the same order as a single double would be.
struct CURVE {
    PAIR a, b, c, start;
    HOT PAIR At(double u) const
    {
        const PAIR uu = {u, u};
        return ((a * uu + b) * uu + c) * uu + start;
    }
};

// Where the walk of a curve stands: the parameter t in whole 2^-30, the step exponent k
// and the last point.
struct CURVE_PLACE {
    int64_t t = 0;
    int k = 0;
    PAIR point = {0.0, 0.0};
};

constexpr int curve_max_k = 30;
constexpr int64_t curve_whole = int64_t(1) << curve_max_k;   // t = 1
constexpr double curve_to_t = 1.0 / double(curve_whole);     // exact: a power of two
constexpr double curve_to_rows = 1.0 / unit;                  // exact: a power of two
// Points worked out before they are fed.
constexpr int curve_batch = 32;

// One step of the walk: the parameter's step halved until the point moves at most one
// unit, and doubled for the next step when it moved less than half a unit. t is a
// multiple of 2^-30 (steps are powers of two down to 2^-30, or what is left to 1), so it
// is counted in whole 2^-30 as an integer: the next step's parameter is then ready at
// once, not after a floating-point add, and converted to a double exactly. NonNegative:
// every point lies at half a unit or more right of and below the corner (see bezier_to),
// where rounding and flooring take their short forms.
// The step's length is decided by branches, not by selects: a select would make each
// step wait for the whole evaluation of the one before, while a branch, rarely taken,
// lets the next evaluation start at once. The empty statements keep the compiler from
// turning the branches into selects.
template <bool NonNegative>
HOT void curve_step(const CURVE& curve, CURVE_PLACE& w, int32_t* x, int32_t* row)
{
    auto distance = [](PAIR d) { return std::max(std::abs(d[0]), std::abs(d[1])); };
    int64_t h = curve_whole >> w.k;
    if (w.t + h > curve_whole) [[unlikely]] {
        h = curve_whole - w.t;
        asm volatile("");
    }
    PAIR next = curve.At(double(w.t + h) * curve_to_t);
    double v = distance(next - w.point);
    while (v > unit && w.k < curve_max_k) [[unlikely]] {
        ++w.k;
        h = std::min(curve_whole >> w.k, curve_whole - w.t);
        next = curve.At(double(w.t + h) * curve_to_t);
        v = distance(next - w.point);
    }
    w.t += h;
    w.point = next;
    // From one half on, x + 0.5 is exact and truncates to the rounded value.
    *x = int32_t(NonNegative ? int64_t(next[0] + 0.5) : round_half_away(next[0]));
    *row = int32_t(NonNegative ? int64_t(next[1] * curve_to_rows) : floor_to_int(next[1] * curve_to_rows));
    if (v < half_unit && w.k > 2) [[unlikely]] {
        --w.k;
        asm volatile("");
    }
}

// Up to curve_batch points of the walk into xs and rows; returns how many.
template <bool NonNegative>
int curve_points_plain(const CURVE& curve, CURVE_PLACE& place, int32_t* xs, int32_t* rows)
{
    CURVE_PLACE w = place;
    int n = 0;
    do {
        curve_step<NonNegative>(curve, w, xs + n, rows + n);
        ++n;
    } while (w.t < curve_whole && n < curve_batch);
    place = w;
    return n;
}

using CURVE_POINTS = int (*)(const CURVE& curve, CURVE_PLACE& place, int32_t* xs, int32_t* rows);

#if defined(__x86_64__) && defined(__GNUC__)
// The same points, four steps at a time while the step keeps its length: the four points
// at t + h .. t + 4 h are each worked out as one step works out its point (the same
// operations, lane by lane, never fused into multiply-adds), and the steps that one at a
// time would take without changing h are taken together; at the first that would change
// it (or near t = 1) the walk goes on one step at a time.
__attribute__((target("avx2"))) int curve_points_avx2(const CURVE& curve, CURVE_PLACE& place, int32_t* xs,
                                                       int32_t* rows)
{
#pragma clang fp contract(off)
    const __m256d ax = _mm256_set1_pd(curve.a[0]), ay = _mm256_set1_pd(curve.a[1]);
    const __m256d bx = _mm256_set1_pd(curve.b[0]), by = _mm256_set1_pd(curve.b[1]);
    const __m256d cx = _mm256_set1_pd(curve.c[0]), cy = _mm256_set1_pd(curve.c[1]);
    const __m256d sx = _mm256_set1_pd(curve.start[0]), sy = _mm256_set1_pd(curve.start[1]);
    const __m128i lane_steps = _mm_setr_epi32(1, 2, 3, 4);
    CURVE_PLACE w = place;
    // The walk's point in every lane.
    __m256d px = _mm256_set1_pd(w.point[0]), py = _mm256_set1_pd(w.point[1]);
    int n = 0;
    do {
        const int64_t h = curve_whole >> w.k;
        if (n + 4 <= curve_batch && w.t + 4 * h <= curve_whole) {
            // t + 4 h <= 2^30: the parameters fit 32 bits.
            const __m128i ti =
                _mm_add_epi32(_mm_set1_epi32(int32_t(w.t)), _mm_mullo_epi32(_mm_set1_epi32(int32_t(h)), lane_steps));
            const __m256d u = _mm256_mul_pd(_mm256_cvtepi32_pd(ti), _mm256_set1_pd(curve_to_t));
            const __m256d x = _mm256_add_pd(
                _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(ax, u), bx), u), cx), u), sx);
            const __m256d y = _mm256_add_pd(
                _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(ay, u), by), u), cy), u), sy);
            // Each point's predecessor: the walk's point, then the lanes before it.
            const __m256d x_before = _mm256_blend_pd(_mm256_permute4x64_pd(x, 0x90), px, 1);
            const __m256d y_before = _mm256_blend_pd(_mm256_permute4x64_pd(y, 0x90), py, 1);
            const __m256d sign = _mm256_set1_pd(-0.0);
            const __m256d v = _mm256_max_pd(_mm256_andnot_pd(sign, _mm256_sub_pd(x, x_before)),
                                            _mm256_andnot_pd(sign, _mm256_sub_pd(y, y_before)));
            // A step keeps h when it moves at most one unit and, from k = 3 on, at least half
            // of one; and its point is rounded alike by the 32-bit conversions only below
            // 2^31. Ordered comparisons leave out anything that is not a number.
            const __m256d low = w.k > 2 ? _mm256_set1_pd(double(half_unit)) : _mm256_setzero_pd();
            const __m256d keeps = _mm256_and_pd(
                _mm256_and_pd(_mm256_cmp_pd(v, _mm256_set1_pd(double(unit)), _CMP_LE_OQ),
                              _mm256_cmp_pd(v, low, _CMP_GE_OQ)),
                _mm256_cmp_pd(_mm256_max_pd(x, y), _mm256_set1_pd(2147483647.0), _CMP_LT_OQ));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(xs + n),
                             _mm256_cvttpd_epi32(_mm256_add_pd(x, _mm256_set1_pd(0.5))));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(rows + n),
                             _mm256_cvttpd_epi32(_mm256_mul_pd(y, _mm256_set1_pd(curve_to_rows))));
            const int mask = _mm256_movemask_pd(keeps);
            // Taken by a branch, not by the mask's value: the next four start at once.
            if (mask == 15) [[likely]] {
                px = _mm256_permute4x64_pd(x, 0xFF);
                py = _mm256_permute4x64_pd(y, 0xFF);
                w.t += 4 * h;
                n += 4;
                continue;
            }
            const int taken = __builtin_ctz(unsigned(~mask));
            if (taken > 0) {
                alignas(32) double lx[4], ly[4];
                _mm256_store_pd(lx, x);
                _mm256_store_pd(ly, y);
                px = _mm256_set1_pd(lx[taken - 1]);
                py = _mm256_set1_pd(ly[taken - 1]);
                w.t += taken * h;
                n += taken;
            }
        }
        w.point = PAIR{_mm256_cvtsd_f64(px), _mm256_cvtsd_f64(py)};
        curve_step<true>(curve, w, xs + n, rows + n);
        px = _mm256_set1_pd(w.point[0]);
        py = _mm256_set1_pd(w.point[1]);
        ++n;
    } while (w.t < curve_whole && n < curve_batch);
    w.point = PAIR{_mm256_cvtsd_f64(px), _mm256_cvtsd_f64(py)};
    place = w;
    return n;
}
#endif

// The form of the walk for points far from the corner: four steps at a time where the
// processor has the lanes for it.
CURVE_POINTS curve_points_far()
{
#if defined(__x86_64__) && defined(__GNUC__)
    static const CURVE_POINTS chosen =
        __builtin_cpu_supports("avx2") ? curve_points_avx2 : curve_points_plain<true>;
    return chosen;
#else
    return curve_points_plain<true>;
#endif
}

// Adaptive flattening: steps of the parameter, halved or doubled so that each step moves
// at most about one unit, fed row by row. The arithmetic (double evaluation of the
// polynomial at each parameter) decides which points are fed, so it is kept exactly.
HOT void bezier_to(const SINK& sink, TRACE& trace, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                   int32_t y2, int32_t x3, int32_t y3)
{
    const double px[4] = {double(x0) * unit + half_unit, double(x1) * unit + half_unit,
                          double(x2) * unit + half_unit, double(x3) * unit + half_unit};
    const double py[4] = {double(y0) * unit + half_unit, double(y1) * unit + half_unit,
                          double(y2) * unit + half_unit, double(y3) * unit + half_unit};
    const double length_x = std::abs(px[1] - px[0]) + std::abs(px[2] - px[1]) + std::abs(px[3] - px[2]);
    const double length_y = std::abs(py[1] - py[0]) + std::abs(py[2] - py[1]) + std::abs(py[3] - py[2]);
    if (length_x <= unit && length_y <= unit) {
        plot_seg_end(sink, trace, int32_t(px[3]), y3);
        return;
    }
    // Polynomial coefficients (Bezier basis), x and y side by side.
    const double ax = -px[0] + 3 * px[1] - 3 * px[2] + px[3];
    const double bx = 3 * px[0] - 6 * px[1] + 3 * px[2];
    const double cx = -3 * px[0] + 3 * px[1];
    const double ay = -py[0] + 3 * py[1] - 3 * py[2] + py[3];
    const double by = 3 * py[0] - 6 * py[1] + 3 * py[2];
    const double cy = -3 * py[0] + 3 * py[1];
    const CURVE curve{{ax, ay}, {bx, by}, {cx, cy}, {px[0], py[0]}};
    const double longer = std::max(length_x, length_y) / unit;
    CURVE_PLACE place;
    place.point = curve.start;
    while (place.k < 18 && double(1 << place.k) <= longer)
        ++place.k;
    // Control points on or right of and below the box's corner keep every point of the
    // walk at half a unit or more from it, where rounding and flooring take their short
    // forms; the results are the same.
    const bool far_from_corner = std::min({px[0], px[1], px[2], px[3], py[0], py[1], py[2], py[3]}) >= 0.5;
    const CURVE_POINTS points = far_from_corner ? curve_points_far() : curve_points_plain<false>;
    // The points are worked out a batch at a time and then fed, so the walk itself calls
    // nothing and its doubles stay in registers.
    int32_t xs[curve_batch], rows[curve_batch];
    while (place.t < curve_whole) {
        const int n = points(curve, place, xs, rows);
        for (int i = 0; i < n; ++i)
            plot_seg_end(sink, trace, xs[i], rows[i]);
    }
    // The walk ends exactly on the end point.
    plot_seg_end(sink, trace, int32_t(px[3]), y3);
}

void convert(const std::vector<float>& xy, const std::vector<uint8_t>& types, XSHELL* shell)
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
    shell->ReserveEach(4);
    const SINK sink{shell->rows.data(), shell->top, shell->RowCount()};
    TRACE t;
    int32_t cx = 0, cy = 0;
    bool have_current = false;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t type = uint8_t(types[i] & ~POLYDATA::pt_closefigure);
        if (type == POLYDATA::pt_moveto) {
            plot_scan_cross(px(i), py(i), *shell);
            if (t.open) {
                const uint8_t tag = t.tag;
                t.tag = 5;
                TRACE copy = t;
                close_contour(sink, copy);
                t = copy;
                t.tag = tag;
            }
            t.open = true;
            t.start_row = py(i);
            t.start_x = t.first_x = px(i) * unit + half_unit;
            t.direction = t.initial_direction = 0;
            t.horizontal = false;
            t.emitted = false;
            cx = px(i);
            cy = py(i);
            have_current = true;
        } else if (type == POLYDATA::pt_lineto) {
            plot_scan_cross(px(i), py(i), *shell);
            if (have_current && t.open)
                line_to(sink, t, cx, cy, px(i), py(i));
            cx = px(i);
            cy = py(i);
        } else if (type == POLYDATA::pt_bezierto) {
            if (i + 2 >= count)
                glyph_error(QStringLiteral("glyph: scan_convert: incomplete Bezier segment"));
            for (size_t j = i; j < i + 3; ++j)
                plot_scan_cross(px(j), py(j), *shell);
            if (have_current && t.open)
                bezier_to(sink, t, cx, cy, px(i), py(i), px(i + 1), py(i + 1), px(i + 2), py(i + 2));
            cx = px(i + 2);
            cy = py(i + 2);
            i += 2;
        }
        if (t.point_count < 4)
            t.tag = uint8_t(++t.point_count);
    }
    t.tag = 5;
    TRACE copy = t;
    close_contour(sink, copy);
}

#undef HOT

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
    convert(xy, types, shell);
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
