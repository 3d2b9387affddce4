#include "render/coverage_filter.h"

#include "core/errors.h"
#include "render/shells.h"

#include <QString>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
// The program's one kernel state, replaced only by a design with another key.
struct KERNEL_STATE {
    int type = -1;
    int taps = 0;
    double scale = -1.0;
    double real[8][8] = {};
    double total = 0.0;
    int32_t integer[8][8] = {};
    int32_t full = 0;
    uint32_t tables[8][256] = {};
    uint8_t reversal[128] = {};
    // steps[k][phase]: what a crossing entering the inside at subsample column 4 a + phase
    // adds to the change from sample a - 1 + m to sample a + m (m = 0..4) of a grid row it
    // reaches through table k; modulo 2^16, as the samples are. The five values stand at
    // lanes 8 to 12 between zeros, so that a load at 8 - s gives them shifted by s lanes.
    uint16_t steps[8][4][24] = {};
    int64_t designs = 0;
};
KERNEL_STATE ks;

[[noreturn]] void glyph_error(const QString& text)
{
    set_message_text(text);
    throw GLYPH_EXCEPTION(text);
}

double kernel_value(int type, int vi, int hj, double s)
{
    const int t = ((type - 1) % 4 + 4) % 4 + 1;
    const double ai = std::abs(vi), aj = std::abs(hj);
    double distance;
    switch (t) {
    case 1: distance = std::max(ai, aj); break;
    case 2: distance = ai + aj; break;
    default: distance = std::sqrt(ai * ai + aj * aj); break;
    }
    const double d = 0.125 * distance;
    switch (t) {
    case 1: return filter_box(d, s);
    case 2: return filter_triangle(d, s);
    case 3: return filter_gaussian(d, s);
    default: return filter_sinc2(d, s);
    }
}

inline uint32_t lookup(const uint32_t* table, uint32_t window)
{
    return (table[window & 0xFF] & 0xFFFF) + (table[ks.reversal[(window >> 8) & 0x7F]] & 0xFFFF);
}
} // namespace

double sinc(double x) { return x == 0.0 ? 1.0 : std::sin(x) / x; }
double filter_box(double distance, double s) { return std::abs(distance * s) <= 0.5 ? 1.0 : 0.0; }
double filter_triangle(double distance, double s)
{
    const double u = std::abs(distance * s);
    return u < 1.0 ? 1.0 - u : 0.0;
}
double filter_gaussian(double distance, double s)
{
    const double u = distance * s;
    return std::exp(-4.0 * std::log(2.0) * u * u);
}
double filter_sinc2(double distance, double s)
{
    const double u = distance * s;
    return std::abs(u) < 2.0 ? sinc(M_PI * u) * sinc(M_PI * u / 2.0) : 0.0;
}

void design_filter_kernel(int type, int taps, double scale)
{
    ks.type = type;
    ks.taps = taps;
    ks.scale = scale;
    ++ks.designs;
    const double s = scale == 0.0 ? 0.001 : 100.0 / scale;
    double quarter = 0.0;
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            ks.real[i][j] = kernel_value(type, 7 - i, 7 - j, s);
            if (j < 7)
                quarter += ks.real[i][j];
        }
    ks.total = 4.0 * quarter + ks.real[7][7];
    int64_t iquarter = 0;
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            const double v = ks.total != 0.0 ? 10000.0 * ks.real[i][j] / ks.total : 0.0;
            ks.integer[i][j] = int32_t(std::trunc(v));
            if (j < 7)
                iquarter += ks.integer[i][j];
        }
    ks.full = int32_t(4 * iquarter + ks.integer[7][7]);
    build_filter_tables(taps);
    if (taps == 15)
        build_reversal_table();
}

void build_filter_tables(int /*taps*/)
{
    for (int k = 0; k < 8; ++k)
        for (int b = 0; b < 256; ++b) {
            int32_t sum = 0;
            for (int j = 0; j < 8; ++j)
                if (b & (1 << j))
                    sum += ks.integer[k][j];
            ks.tables[k][b] = uint32_t(sum);
        }
    // A sample's window runs from 7 columns left of its centre to 7 right of it; the
    // weight at distance d is element (k, 7 - |d|). tail(e) sums the weights at distances
    // e and beyond: what an inside stretch starting at distance e gives the sample.
    for (int k = 0; k < 8; ++k) {
        auto tail = [k](int e) {
            int32_t sum = 0;
            for (int d = std::max(e, -7); d <= 7; ++d)
                sum += ks.integer[k][7 - std::abs(d)];
            return sum;
        };
        for (int phase = 0; phase < 4; ++phase) {
            int32_t before = 0;
            for (uint16_t& lane : ks.steps[k][phase])
                lane = 0;
            for (int m = 0; m < 5; ++m) {
                const int32_t value = tail(4 * (1 - m) + phase);
                ks.steps[k][phase][8 + m] = uint16_t(value - before);
                before = value;
            }
        }
    }
}

void build_reversal_table()
{
    for (int n = 0; n < 128; ++n) {
        int r = 0;
        for (int b = 0; b < 7; ++b)
            if (n & (1 << b))
                r |= 1 << (6 - b);
        ks.reversal[n] = uint8_t(r);
    }
}

int32_t filter_full_coverage() { return ks.full; }
int64_t filter_design_count() { return ks.designs; }
int32_t filter_kernel_element(int i, int j) { return ks.integer[i & 7][j & 7]; }

namespace
{
// One shell row into up to four grid rows, each with its own table: the window walk is
// done once and every finished group is added to all of them.
struct ROW_TARGET {
    uint16_t* samples;
    const uint32_t* table;
    uint32_t full;
};

void filter_row_into(const XSHELL::ROW& crossings, int32_t tx, const ROW_TARGET* targets,
                     int count, int32_t width)
{
    if (crossings.size() < 2 || count <= 0 || width <= 0)
        return;
    auto add = [&](int32_t j, uint32_t window) {
        for (int t = 0; t < count; ++t)
            targets[t].samples[j] = uint16_t(targets[t].samples[j] + lookup(targets[t].table, window));
    };

    uint32_t window = 0;
    int64_t col = 0;   // next subsample column to enter
    int32_t j = 0;     // sample receiving the group being filled
    size_t span = 0;
    const size_t pairs = crossings.size() / 2;
    auto column = [&](int32_t x) { return std::max<int64_t>(0, int64_t(x >> 14) + tx); };
    while (j < width) {
        while (span < pairs && column(crossings[2 * span + 1].x) <= col)
            ++span;   // spans wholly behind (or of no width)
        if (span >= pairs && window == 0)
            break;
        const int64_t l = span < pairs ? column(crossings[2 * span].x) : INT64_MAX;
        const int64_t r = span < pairs ? column(crossings[2 * span + 1].x) : INT64_MAX;
        if (window == 0 && l >= col + 4) {
            // Outside stretch: whole groups add nothing.
            const int64_t groups = std::min<int64_t>((l - col) / 4, width - j);
            col += groups * 4;
            j += int32_t(groups);
            continue;
        }
        if (window == 0x7FFF && l <= col && r >= col + 4) {
            // Inside stretch: whole groups add the full row sums.
            const int32_t groups = int32_t(std::min<int64_t>((r - col) / 4, width - j));
            for (int t = 0; t < count; ++t) {
                uint16_t* out = targets[t].samples + j;
                const uint32_t full = targets[t].full;
                for (int32_t g = 0; g < groups; ++g)
                    out[g] = uint16_t(out[g] + full);
            }
            col += int64_t(groups) * 4;
            j += groups;
            continue;
        }
        for (int b = 0; b < 4; ++b, ++col) {
            while (span < pairs && column(crossings[2 * span + 1].x) <= col)
                ++span;
            const bool inside = span < pairs && column(crossings[2 * span].x) <= col;
            window = ((window << 1) | (inside ? 1u : 0u)) & 0x7FFF;
        }
        add(j, window);
        ++j;
    }
}

ROW_TARGET target_of(uint16_t* samples, int table)
{
    const uint32_t* t = ks.tables[table & 7];
    return ROW_TARGET{samples, t, lookup(t, 0x7FFF)};
}
} // namespace

void filter_shell_row(const XSHELL& shell, int32_t row, int32_t tx, uint16_t* first, int table_a,
                      uint16_t* second, int table_b, int32_t width)
{
    if (row < 0 || row >= shell.RowCount() || !first)
        return;
    ROW_TARGET targets[2] = {target_of(first, table_a), target_of(second, table_b)};
    filter_row_into(shell.rows[size_t(row)], tx, targets, second ? 2 : 1, width);
}

namespace
{
// Eight 16-bit lanes, added modulo 2^16 as the samples are.
typedef uint16_t LANES __attribute__((vector_size(16)));

inline LANES load_lanes(const uint16_t* p)
{
    LANES v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The subsample column of a crossing as the row walk sees it, limited to the grid's
// width in columns (crossings beyond it touch no sample).
inline int64_t crossing_column(int32_t x, int32_t tx, int64_t limit)
{
    return std::min(std::max<int64_t>(0, int64_t(x >> 14) + tx), limit);
}

// A pending grid row: the sample-to-sample changes from the crossings met so far, and
// the steps of the kernel row through which the current shell row reaches it.
struct PENDING {
    uint16_t* steps;
    const uint16_t (*table)[24];
};

// Adds (or, for a crossing leaving the inside, takes away) one crossing's steps. Only
// whole aligned lane groups are read and written, so each read meets the group the last
// write left whole, and the processor can hand the value straight on.
inline void add_steps(uint16_t* steps, const uint16_t* table, int32_t a, bool leave)
{
    const int32_t s = a & 7;
    LANES* at = reinterpret_cast<LANES*>(steps + (a - s));
    const LANES first = load_lanes(table + 8 - s);
    at[0] = leave ? at[0] - first : at[0] + first;
    if (s > 3) {
        const LANES second = load_lanes(table + 16 - s);
        at[1] = leave ? at[1] - second : at[1] + second;
    }
}

// Adds one shell row to up to four pending grid rows. A row whose crossings are not in
// column order gives false: its spans then mean what the row walk makes of them, and it
// takes the walk.
bool scatter_row(const XSHELL::ROW& row, int32_t tx, int32_t width, const PENDING* targets, int count,
                 int32_t* low, int32_t* high)
{
    const size_t pairs = row.size() / 2;
    if (pairs == 0 || count == 0)
        return true;
    int64_t previous = 0;
    for (size_t i = 0; i < 2 * pairs; ++i) {
        const int64_t c = std::max<int64_t>(0, int64_t(row[i].x >> 14) + tx);
        if (c < previous)
            return false;
        previous = c;
    }
    const int64_t limit = int64_t(width) * 4;
    for (size_t i = 0; i < pairs; ++i) {
        const int64_t l = crossing_column(row[2 * i].x, tx, limit);
        const int64_t r = crossing_column(row[2 * i + 1].x, tx, limit);
        if (l == r)
            continue;   // a span of no width
        const int32_t la = int32_t(l >> 2), ra = int32_t(r >> 2);
        const int lp = int(l & 3), rp = int(r & 3);
        for (int t = 0; t < count; ++t) {
            add_steps(targets[t].steps, targets[t].table[lp], la, false);
            add_steps(targets[t].steps, targets[t].table[rp], ra, true);
        }
    }
    *low = int32_t(crossing_column(row[0].x, tx, limit) >> 2);
    *high = int32_t(crossing_column(row[2 * pairs - 1].x, tx, limit) >> 2) + 5;
    return true;
}

// Sums a pending row's changes into its grid row and clears them for the row four below.
void flush_row(uint16_t* steps, int32_t* low, int32_t* high, uint16_t* out, int32_t width)
{
    int32_t c = std::max(*low, 0) & ~7;
    const int32_t end = std::min(*high, width);
    uint16_t run = 0;
#if defined(__SSE2__)
    __m128i carry = _mm_setzero_si128();
    for (; c + 8 <= end; c += 8) {
        __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(steps + c));
        v = _mm_add_epi16(v, _mm_slli_si128(v, 2));
        v = _mm_add_epi16(v, _mm_slli_si128(v, 4));
        v = _mm_add_epi16(v, _mm_slli_si128(v, 8));
        v = _mm_add_epi16(v, carry);
        __m128i* o = reinterpret_cast<__m128i*>(out + c);
        _mm_storeu_si128(o, _mm_add_epi16(_mm_loadu_si128(o), v));
        _mm_store_si128(reinterpret_cast<__m128i*>(steps + c), _mm_setzero_si128());
        carry = _mm_shufflehi_epi16(v, 0xFF);
        carry = _mm_unpackhi_epi64(carry, carry);
    }
    run = uint16_t(_mm_cvtsi128_si32(carry));
#endif
    for (; c < end; ++c) {
        run = uint16_t(run + steps[c]);
        out[c] = uint16_t(out[c] + run);
        steps[c] = 0;
    }
    // Changes past the grid's width are cleared too (crossings beyond it).
    const int32_t written = *high == INT32_MIN ? c : std::min(*high + 8, width + 16);
    for (; c < written; ++c)
        steps[c] = 0;
    *low = INT32_MAX;
    *high = INT32_MIN;
}

// Room for a row's changes: the grid's width, what the last crossings write beyond it,
// and whole lane groups.
int32_t pending_width(int32_t width)
{
    return (std::max(width, 0) + 16 + 7) & ~7;
}

void start_pending(COVERAGE_PROGRESS* progress, int32_t width)
{
    progress->steps_width = pending_width(width);
    progress->steps.assign(size_t(progress->steps_width) * 4, 0);
    for (int k = 0; k < 4; ++k) {
        progress->low[k] = INT32_MAX;
        progress->high[k] = INT32_MIN;
    }
}

// Sums every pending row from output row g on into the grid and lets the work area go.
void finish_pending(COVERAGE_PROGRESS* progress, uint16_t* const* grid_rows, int32_t row_count, int32_t width,
                    int32_t g)
{
    if (!progress->steps.empty())
        for (int32_t r = g; r < g + 4 && r < row_count; ++r) {
            const int slot = r & 3;
            flush_row(progress->steps.data() + size_t(slot) * size_t(progress->steps_width), &progress->low[slot],
                      &progress->high[slot], grid_rows[r], width);
        }
    progress->steps = std::vector<uint16_t>();
}
} // namespace

int Filter_15Tap(const XSHELL& shell, int32_t tx, int32_t ty, uint16_t* const* grid_rows,
                 int32_t row_count, int32_t width, COVERAGE_PROGRESS* progress)
{
    if (!progress || !grid_rows)
        return 1;
    int32_t skip = 0;
    if (progress->output_row == 0 && progress->shell_row == 0) {
        if (tx < 0 || ty < 0)
            glyph_error(QStringLiteral("Filter_15Tap: xy_translate < 0!"));
        skip = ty;
        start_pending(progress, width);
    } else if (progress->steps_width != pending_width(width) || progress->steps.empty()) {
        // Resumed without the pending sums (a progress copied or reset by hand).
        start_pending(progress, width);
    }
    auto finish = [&] {
        finish_pending(progress, grid_rows, row_count, width, progress->output_row);
        return 1;
    };
    for (;;) {
        if (skip < 0)
            glyph_error(QStringLiteral("Filter_15Tap: skip_count < 0!"));
        const int32_t g = progress->output_row;
        if (g >= row_count)
            return finish();
        for (int p = 0; p < 4; ++p) {
            if (skip > 0) {
                --skip;
                continue;
            }
            if (progress->shell_row >= shell.RowCount())
                return finish();
            // Output rows g .. g + 3 at vertical offsets 4 + p, p, 4 - p and (from the
            // second phase) 8 - p; offset o uses table 7 - o.
            const int offsets[4] = {4 + p, p, 4 - p, 8 - p};
            PENDING targets[4];
            int slot_of[4];
            int count = 0;
            for (int k = 0; k < 4; ++k)
                if (g + k < row_count && (k < 3 || p >= 1)) {
                    const int slot = (g + k) & 3;
                    slot_of[count] = slot;
                    targets[count++] = PENDING{progress->steps.data() + size_t(slot) * size_t(progress->steps_width),
                                               ks.steps[7 - offsets[k]]};
                }
            const XSHELL::ROW& row = shell.rows[size_t(progress->shell_row)];
            int32_t low = INT32_MAX, high = INT32_MIN;
            if (scatter_row(row, tx, width, targets, count, &low, &high)) {
                for (int t = 0; t < count; ++t) {
                    progress->low[slot_of[t]] = std::min(progress->low[slot_of[t]], low);
                    progress->high[slot_of[t]] = std::max(progress->high[slot_of[t]], high);
                }
            } else {
                ROW_TARGET walk[4];
                int n = 0;
                for (int k = 0; k < 4; ++k)
                    if (g + k < row_count && (k < 3 || p >= 1))
                        walk[n++] = target_of(grid_rows[g + k], 7 - offsets[k]);
                filter_row_into(row, tx, walk, n, width);
            }
            ++progress->shell_row;
            if (progress->shell_row >= shell.RowCount())
                return finish();
        }
        const int slot = g & 3;
        flush_row(progress->steps.data() + size_t(slot) * size_t(progress->steps_width), &progress->low[slot],
                  &progress->high[slot], grid_rows[g], width);
        ++progress->output_row;
        if (progress->output_row >= row_count)
            return finish();
        if (skip == 0)
            return 0;
    }
}

int filter_shell_to_coverage(const COVERAGE_SETTINGS& settings, const XSHELL& shell,
                             uint16_t* const* grid_rows, int32_t row_count, int32_t width,
                             int32_t tx, int32_t ty, COVERAGE_PROGRESS* progress)
{
    int type = 3;
    double scale = 60.0;
    switch (settings.kind) {
    case 0: scale = 40.0; break;
    case 1: scale = 60.0; break;
    case 2: scale = 80.0; break;
    case 3: scale = 100.0; break;
    case 4:
        type = settings.type;
        scale = settings.scale;
        break;
    default: break;
    }
    if (type < 1 || type > 8)
        type = 3;
    if (!std::isfinite(scale))
        scale = 60.0;
    if (ks.type != type || ks.taps != 15 || ks.scale != scale)
        design_filter_kernel(type, 15, scale);
    return Filter_15Tap(shell, tx, ty, grid_rows, row_count, width, progress);
}

std::vector<uint16_t> shell_coverage(const COVERAGE_SETTINGS& settings, const XSHELL& shell,
                                     int32_t width, int32_t height, int32_t tx, int32_t ty)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    std::vector<uint16_t> grid(size_t(width) * size_t(height));
    std::vector<uint16_t*> rows(static_cast<size_t>(height));
    for (int32_t r = 0; r < height; ++r)
        rows[size_t(r)] = grid.data() + size_t(r) * size_t(width);
    COVERAGE_PROGRESS progress;
    if (height > 0)
        while (!filter_shell_to_coverage(settings, shell, rows.data(), height, width, tx, ty, &progress)) {
        }
    return grid;
}

void row_blur(uint16_t* line, int32_t length, int32_t stride, int32_t n)
{
    if (!line || length <= 0 || n <= 1)
        return;
    // Windows beyond this are far past any picture; keeps the work buffers bounded.
    n = std::min(n, int32_t(1) << 22);
    const int64_t ext_len = int64_t(length) + 2 * int64_t(n - 1);
    std::vector<int64_t> prefix(size_t(ext_len) + 1, 0);
    for (int64_t k = 0; k < ext_len; ++k) {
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

void blur_line(uint16_t* line, int32_t length, int32_t stride, double window)
{
    if (!line || length <= 0 || !(window >= 1.0) || !std::isfinite(window))
        return;
    window = std::min(window, double(1 << 22));
    const int64_t fixed = int64_t(window * 65536.0);
    const int32_t n = int32_t(fixed >> 16);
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

void blur_grid(uint16_t* grid, int32_t width, int32_t height, double blur, double aspect)
{
    if (!grid || width <= 0 || height <= 0)
        return;
    if (!(aspect > 0.0) || !std::isfinite(aspect))
        aspect = 1.0;
    const double horizontal = blur / aspect;
    if (!(blur >= 1.0) || !(horizontal >= 1.0))
        return;
    for (int32_t r = 0; r < height; ++r)
        blur_line(grid + int64_t(r) * width, width, 1, horizontal);
    for (int32_t c = 0; c < width; ++c)
        blur_line(grid + c, height, width, blur);
}
