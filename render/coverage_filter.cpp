#include "render/coverage_filter.h"

#include "core/errors.h"
#include "render/span_shapes.h"

#include <QString>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace
{
// The kernel state, replaced only by a design with another key. One per thread, so that
// glyphs built on several threads never see a kernel half redesigned.
// The table (kernel row) through which a shell row in phase p of its group reaches output
// rows g, g + 1, g + 2 and g + 3: vertical offsets 4 + p, p, 4 - p and 8 - p, offset o
// using table 7 - o. Row g + 3 is reached only from phase 1 on.
constexpr int filter_table_of[4][4] = {{3, 7, 3, 0}, {2, 6, 4, 0}, {1, 5, 5, 1}, {0, 4, 6, 2}};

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
    // What a crossing entering the inside at subsample column 4 a + phase adds to the
    // change from sample a - 1 + m to sample a + m (m = 0..4) of each grid row its shell
    // row reaches, modulo 2^16 as the samples are. Laid out as the pending rows are (see
    // Filter_15Tap): for the shell row's phase p in its group, the group's row number
    // modulo 4, and the crossing's column modulo 8 (the parity of a, then the phase): six
    // samples from the even one at or before a, each with the four rows side by side.
    uint16_t steps[4][4][8][24] = {};
    int64_t designs = 0;
};
thread_local KERNEL_STATE ks;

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
    uint16_t step[8][4][5];
    for (int k = 0; k < 8; ++k) {
        auto tail = [k](int e) {
            int32_t sum = 0;
            for (int d = std::max(e, -7); d <= 7; ++d)
                sum += ks.integer[k][7 - std::abs(d)];
            return sum;
        };
        for (int phase = 0; phase < 4; ++phase) {
            int32_t before = 0;
            for (int m = 0; m < 5; ++m) {
                const int32_t value = tail(4 * (1 - m) + phase);
                step[k][phase][m] = uint16_t(value - before);
                before = value;
            }
        }
    }
    // A shell row in phase p of group g reaches rows g + i through table table_of[p][i]
    // (rows g + 3 only from phase 1 on); row g + i is kept in slot (g + i) & 3.
    for (int p = 0; p < 4; ++p)
        for (int rotation = 0; rotation < 4; ++rotation)
            for (int phase = 0; phase < 4; ++phase)
                for (int parity = 0; parity < 2; ++parity) {
                    uint16_t* lanes = ks.steps[p][rotation][parity * 4 + phase];
                    std::fill(lanes, lanes + 24, uint16_t(0));
                    for (int i = 0; i < (p >= 1 ? 4 : 3); ++i)
                        for (int m = 0; m < 5; ++m)
                            lanes[(parity + m) * 4 + ((rotation + i) & 3)] = step[filter_table_of[p][i]][phase][m];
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

// Where one crossing at column 4 a + phase puts its steps: the first of the three lane
// groups that hold samples a - (a & 1) to a - (a & 1) + 5 of the four pending rows, and
// its entry in a table.
// Whole aligned lane groups are always read and written: each read then meets exactly
// what the last write to it left, which the processor hands straight on.
struct PLACE {
    size_t lane;     // first lane of the first group
    int32_t entry;   // the column modulo 8
};

inline PLACE place_of(int64_t column)
{
    return PLACE{size_t(column >> 3) * 8, int32_t(column & 7)};
}

inline void add_steps(uint16_t* pending, const uint16_t (*table)[24], PLACE at)
{
    LANES* g = reinterpret_cast<LANES*>(pending + at.lane);
    const uint16_t* t = table[at.entry];
    g[0] += load_lanes(t);
    g[1] += load_lanes(t + 8);
    g[2] += load_lanes(t + 16);
}

inline void take_steps(uint16_t* pending, const uint16_t (*table)[24], PLACE at)
{
    LANES* g = reinterpret_cast<LANES*>(pending + at.lane);
    const uint16_t* t = table[at.entry];
    g[0] -= load_lanes(t);
    g[1] -= load_lanes(t + 8);
    g[2] -= load_lanes(t + 16);
}

// Adds one shell row to the pending rows. A row whose crossings are not in order gives
// false: its spans then mean what the row walk makes of them, and it takes the walk.
bool scatter_row(const XSHELL::ROW& row, int32_t tx, int32_t width, uint16_t* pending,
                 const uint16_t (*table)[24], int32_t* low, int32_t* high)
{
    const size_t n = row.size() & ~size_t(1);
    if (n == 0)
        return true;
    const XCROSS* c = row.data();
    for (size_t i = 1; i < n; ++i)
        if (c[i].x < c[i - 1].x)
            return false;
    const int64_t limit = int64_t(width) * 4;
    auto scatter = [&](auto column) {
        for (size_t i = 0; i < n; i += 2) {
            const int64_t l = column(c[i].x), r = column(c[i + 1].x);
            if (l == r)
                continue;   // a span of no width
            add_steps(pending, table, place_of(l));
            take_steps(pending, table, place_of(r));
        }
    };
    if (int64_t(c[0].x >> 14) + tx >= 0 && int64_t(c[n - 1].x >> 14) + tx <= limit)
        scatter([tx](int32_t x) { return int64_t(x >> 14) + tx; });   // the row lies inside the grid
    else
        scatter([tx, limit](int32_t x) { return crossing_column(x, tx, limit); });
    *low = std::min(*low, int32_t(crossing_column(c[0].x, tx, limit) >> 2));
    *high = std::max(*high, int32_t(crossing_column(c[n - 1].x, tx, limit) >> 2) + 6);
    return true;
}

// Sums the changes of the pending row in slot into its grid row, and clears them for the
// row four below.
void flush_row(uint16_t* pending, int slot, int32_t* low, int32_t* high, uint16_t* out, int32_t width)
{
    if (*high == INT32_MIN)
        return;
    uint16_t* lane = pending + slot;
    int32_t c = std::max(*low, 0) & ~1;
    const int32_t end = std::min(*high, width);
    uint16_t run = 0;
#if defined(__SSE2__)
    // Eight samples at a time: the slot's lane of four groups gathered into one, summed
    // in three shifts, added to the grid and cleared.
    const __m128i shift = _mm_cvtsi32_si128(16 * slot);
    const __m128i low16 = _mm_set1_epi64x(0xFFFF);
    const __m128i keep = _mm_xor_si128(_mm_sll_epi64(low16, shift), _mm_set1_epi32(-1));
    __m128i carry = _mm_setzero_si128();
    for (; c + 8 <= end; c += 8) {
        __m128i* g = reinterpret_cast<__m128i*>(pending + size_t(c) * 4);
        const __m128i g0 = _mm_load_si128(g), g1 = _mm_load_si128(g + 1);
        const __m128i g2 = _mm_load_si128(g + 2), g3 = _mm_load_si128(g + 3);
        // Samples c, c + 1 of g0 at 16-bit lanes 0 and 4, and so on.
        const __m128i v0 = _mm_and_si128(_mm_srl_epi64(g0, shift), low16);
        const __m128i v1 = _mm_and_si128(_mm_srl_epi64(g1, shift), low16);
        const __m128i v2 = _mm_and_si128(_mm_srl_epi64(g2, shift), low16);
        const __m128i v3 = _mm_and_si128(_mm_srl_epi64(g3, shift), low16);
        const __m128i pair01 = _mm_or_si128(v0, _mm_slli_epi64(v1, 16));
        const __m128i pair23 = _mm_or_si128(v2, _mm_slli_epi64(v3, 16));
        const __m128i mixed = _mm_or_si128(pair01, _mm_slli_epi64(pair23, 32));   // c, c+2, c+4, c+6 | c+1 ...
        __m128i v = _mm_unpacklo_epi16(mixed, _mm_unpackhi_epi64(mixed, mixed));
        v = _mm_add_epi16(v, _mm_slli_si128(v, 2));
        v = _mm_add_epi16(v, _mm_slli_si128(v, 4));
        v = _mm_add_epi16(v, _mm_slli_si128(v, 8));
        v = _mm_add_epi16(v, carry);
        __m128i* o = reinterpret_cast<__m128i*>(out + c);
        _mm_storeu_si128(o, _mm_add_epi16(_mm_loadu_si128(o), v));
        _mm_store_si128(g, _mm_and_si128(g0, keep));
        _mm_store_si128(g + 1, _mm_and_si128(g1, keep));
        _mm_store_si128(g + 2, _mm_and_si128(g2, keep));
        _mm_store_si128(g + 3, _mm_and_si128(g3, keep));
        carry = _mm_shufflehi_epi16(v, 0xFF);
        carry = _mm_unpackhi_epi64(carry, carry);
    }
    run = uint16_t(_mm_cvtsi128_si32(carry));
#endif
    for (; c < end; ++c) {
        run = uint16_t(run + lane[4 * c]);
        out[c] = uint16_t(out[c] + run);
        lane[4 * c] = 0;
    }
    // Changes past the grid's width are cleared too (crossings beyond it).
    for (; c < *high; ++c)
        lane[4 * c] = 0;
    *low = INT32_MAX;
    *high = INT32_MIN;
}

// Samples in the pending rows: the grid's width and what the last crossings write
// beyond it.
int32_t pending_width(int32_t width)
{
    return std::max(width, 0) + 8;
}

void start_pending(COVERAGE_PROGRESS* progress, int32_t width)
{
    progress->steps_width = pending_width(width);
    progress->steps.assign(size_t(progress->steps_width) * 4, 0);   // 16-byte aligned by the allocator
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
        for (int32_t r = g; r < g + 4 && r < row_count; ++r)
            flush_row(progress->steps.data(), r & 3, &progress->low[r & 3], &progress->high[r & 3], grid_rows[r],
                      width);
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

    // The samples the current group's shell rows touch, for the four rows they reach.
    int32_t low = INT32_MAX, high = INT32_MIN;
    auto widen_pending = [&](int32_t g) {
        for (int k = 0; k < 4; ++k) {
            progress->low[(g + k) & 3] = std::min(progress->low[(g + k) & 3], low);
            progress->high[(g + k) & 3] = std::max(progress->high[(g + k) & 3], high);
        }
        low = INT32_MAX;
        high = INT32_MIN;
    };
    auto finish = [&] {
        widen_pending(progress->output_row);
        finish_pending(progress, grid_rows, row_count, width, progress->output_row);
        return 1;
    };
    // Read once: the shell's rows, the pending rows and this thread's step tables.
    const XSHELL::ROW* const shell_rows = shell.rows.data();
    const int32_t shell_row_count = shell.RowCount();
    uint16_t* const pending = progress->steps.data();
    const uint16_t(*const steps)[4][8][24] = ks.steps;
    for (;;) {
        if (skip < 0)
            glyph_error(QStringLiteral("Filter_15Tap: skip_count < 0!"));
        const int32_t g = progress->output_row;
        if (g >= row_count)
            return finish();
        int32_t shell_row = progress->shell_row;
        for (int p = 0; p < 4; ++p) {
            if (skip > 0) {
                --skip;
                continue;
            }
            if (shell_row >= shell_row_count) {
                progress->shell_row = shell_row;
                return finish();
            }
            const XSHELL::ROW& row = shell_rows[size_t(shell_row)];
            // Rows past the grid take the steps too, in slots never summed.
            if (!scatter_row(row, tx, width, pending, steps[p][g & 3], &low, &high)) [[unlikely]] {
                // Output rows g .. g + 3 at vertical offsets 4 + p, p, 4 - p and (from the
                // second phase) 8 - p; offset o uses table 7 - o.
                const int count = std::min(p >= 1 ? 4 : 3, row_count - g);
                ROW_TARGET walk[4];
                for (int k = 0; k < count; ++k)
                    walk[k] = target_of(grid_rows[g + k], filter_table_of[p][k]);
                filter_row_into(row, tx, walk, count, width);
            }
            ++shell_row;
            if (shell_row >= shell_row_count) {
                progress->shell_row = shell_row;
                return finish();
            }
        }
        progress->shell_row = shell_row;
        widen_pending(g);
        flush_row(pending, g & 3, &progress->low[g & 3], &progress->high[g & 3], grid_rows[g], width);
        ++progress->output_row;
        if (progress->output_row >= row_count)
            return finish();
        if (skip == 0)
            return 0;
    }
}

void use_filter_settings(const COVERAGE_SETTINGS& settings)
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
}

int filter_shell_to_coverage(const COVERAGE_SETTINGS& settings, const XSHELL& shell,
                             uint16_t* const* grid_rows, int32_t row_count, int32_t width,
                             int32_t tx, int32_t ty, COVERAGE_PROGRESS* progress)
{
    use_filter_settings(settings);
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

// ---- the blur ----

size_t BLUR_WORK::Capacity() const
{
    return line.capacity() + wider.capacity() + sums.capacity() + sums_of_sums.capacity() + block.capacity() +
           block_wider.capacity() + boxes.capacity();
}

namespace
{
// Exact a / d for a < 2^60 and 1 < d < 2^45 by one multiplication: m = ceil(2^s / d) with
// s = 60 + ceil(log2 d) is close enough to 2^s / d that no quotient comes out one off.
class EXACT_DIVISOR {
public:
    explicit EXACT_DIVISOR(uint64_t d)
    {
        int bits = 0;
        while ((uint64_t(1) << bits) < d)
            ++bits;
        m_shift = 60 + bits;
        m_multiplier = uint64_t(((unsigned __int128)1 << m_shift) / d) + 1;
        if (((unsigned __int128)1 << m_shift) % d == 0)
            --m_multiplier;
    }
    uint64_t Divide(uint64_t a) const { return uint64_t(((unsigned __int128)a * m_multiplier) >> m_shift); }

private:
    uint64_t m_multiplier;
    int m_shift;
};

// The tent sums of a line with window n, by two running sums over the line extended by
// n - 1 copies of each end sample (never built: indices are clamped). Writes
// out[i] = sum / n^2.
void tent_by_running_sums(const uint16_t* in, int32_t length, int32_t n, uint16_t* out, BLUR_WORK& work)
{
    const int64_t pad = n - 1;
    auto at = [&](int64_t m) { return uint64_t(in[std::clamp<int64_t>(m - pad, 0, length - 1)]); };
    // box[k]: the n extended samples from k on, k = 0 .. length + n - 2.
    const size_t boxes = size_t(length) + size_t(n) - 1;
    work.sums.resize(boxes);
    uint64_t box = 0;
    for (int64_t m = 0; m < n; ++m)
        box += at(m);
    for (size_t k = 0; k < boxes; ++k) {
        work.sums[k] = box;
        box += at(int64_t(k) + n) - at(int64_t(k));
    }
    const EXACT_DIVISOR divisor(uint64_t(n) * uint64_t(n));
    uint64_t tent = 0;
    for (int32_t k = 0; k < n; ++k)
        tent += work.sums[size_t(k)];
    for (int32_t i = 0; i < length; ++i) {
        out[i] = uint16_t(divisor.Divide(tent));
        if (i + 1 < length)
            tent += work.sums[size_t(i) + size_t(n)] - work.sums[size_t(i)];
    }
}

// The same sums in closed form, for windows far beyond the line. With the extended
// line's prefix sums P and Q(k) = P(0) + ... + P(k - 1), the tent at i is
// Q(i) - 2 Q(i + n) + Q(i + 2 n): over the padding P grows linearly, so Q is a quadratic
// there, and over the line it is read from sums of the line's prefix sums. All modulo
// 2^64, where the differences come out exact.
void tent_in_closed_form(const uint16_t* in, int32_t length, int32_t n, uint16_t* out, BLUR_WORK& work)
{
    const uint64_t pad = uint64_t(n) - 1, len = uint64_t(length);
    const uint64_t first = in[0], last = in[length - 1];
    // S[j] = in[0] + ... + in[j - 1]; T[j] = S[0] + ... + S[j - 1].
    work.sums.resize(size_t(length) + 1);
    work.sums_of_sums.resize(size_t(length) + 1);
    uint64_t sum = 0, sum_of_sums = 0;
    for (int32_t j = 0; j <= length; ++j) {
        work.sums[size_t(j)] = sum;
        work.sums_of_sums[size_t(j)] = sum_of_sums;
        sum_of_sums += sum;
        if (j < length)
            sum += in[j];
    }
    const uint64_t total = sum;
    auto triangle = [](uint64_t k) { return k % 2 == 0 ? (k / 2) * (k - 1) : k * ((k - 1) / 2); };   // k(k-1)/2
    const uint64_t q_pad = first * triangle(pad);                                     // Q(pad)
    const uint64_t q_end = q_pad + len * pad * first + work.sums_of_sums[size_t(length)];   // Q(pad + length)
    auto q = [&](uint64_t k) -> uint64_t {
        if (k <= pad)
            return first * triangle(k);
        if (k <= pad + len)
            return q_pad + (k - pad) * pad * first + work.sums_of_sums[size_t(k - pad)];
        const uint64_t beyond = k - pad - len;
        return q_end + beyond * (pad * first + total) + last * triangle(beyond);
    };
    const EXACT_DIVISOR divisor(uint64_t(n) * uint64_t(n));
    for (int32_t i = 0; i < length; ++i) {
        const uint64_t at = uint64_t(i);
        out[i] = uint16_t(divisor.Divide(q(at) - 2 * q(at + uint64_t(n)) + q(at + 2 * uint64_t(n))));
    }
}

// The tent of window n over a contiguous line into out (which may be the line).
void tent(const uint16_t* in, int32_t length, int32_t n, uint16_t* out, BLUR_WORK& work)
{
    if (n <= 1) {
        if (out != in)
            std::copy(in, in + length, out);
        return;
    }
    // Windows beyond this are far past any picture.
    n = std::min(n, int32_t(1) << 22);
    if (int64_t(n) <= 2 * int64_t(length) + 16)
        tent_by_running_sums(in, length, n, out, work);
    else
        tent_in_closed_form(in, length, n, out, work);
}

// A line in place, gathered into the work buffer when it is not contiguous.
void blur_line_in(uint16_t* line, int32_t length, int32_t stride, int32_t n, int32_t fraction, BLUR_WORK& work)
{
    work.line.resize(size_t(length));
    uint16_t* a = work.line.data();
    for (int32_t i = 0; i < length; ++i)
        a[i] = line[int64_t(i) * stride];
    if (fraction != 0) {
        work.wider.resize(size_t(length));
        tent(a, length, n + 1, work.wider.data(), work);
    }
    tent(a, length, n, a, work);
    if (fraction != 0) {
        const uint16_t* b = work.wider.data();
        for (int32_t i = 0; i < length; ++i)
            a[i] = uint16_t(a[i] + (((int32_t(b[i]) - a[i]) * fraction) >> 15));
    }
    for (int32_t i = 0; i < length; ++i)
        line[int64_t(i) * stride] = a[i];
}
} // namespace

void row_blur(uint16_t* line, int32_t length, int32_t stride, int32_t n, BLUR_WORK& work)
{
    if (!line || length <= 0 || n <= 1)
        return;
    blur_line_in(line, length, stride, n, 0, work);
}

void row_blur(uint16_t* line, int32_t length, int32_t stride, int32_t n)
{
    BLUR_WORK work;
    row_blur(line, length, stride, n, work);
}

namespace
{
// A real window as the whole window n and the 15-bit fraction that mixes in window n + 1
// (16.16 fixed point, its fraction's top 15 bits); false when it leaves a line as it is.
bool window_parts(double window, int32_t* n, int32_t* fraction)
{
    if (!(window >= 1.0) || !std::isfinite(window))
        return false;
    window = std::min(window, double(1 << 22));
    const int64_t fixed = int64_t(window * 65536.0);
    *n = int32_t(fixed >> 16);
    *fraction = int32_t((fixed & 0xFFFF) >> 1);
    return !(*n <= 1 && *fraction == 0);
}

// ---- lines side by side ----
//
// A block holds blur_lanes lines side by side: position p of every line, then position
// p + 1. The tent of each line is summed as for one line (two running sums over the line
// extended by its end samples), the lines in the lanes of vector registers; the sums stay
// below 2^31 while the window is at most lanes_max_window (65535 x 181^2), and the
// division by n^2 is done in double and corrected to the exact quotient.
constexpr int32_t lanes_max_window = 181;

using TENT_LANES = void (*)(uint16_t* in, int32_t length, int32_t n, uint16_t* out, uint32_t* boxes);

// out may be in: position i is written after every read of positions up to i.
void tent_lanes_plain(uint16_t* in, int32_t length, int32_t n, uint16_t* out, uint32_t* boxes)
{
    const int64_t pad = n - 1;
    const auto row = [&](int64_t m) { return in + std::clamp<int64_t>(m - pad, 0, length - 1) * blur_lanes; };
    const int32_t d = n * n;
    const double inverse = 1.0 / double(d);
    int32_t box[blur_lanes] = {}, tent[blur_lanes] = {};
    for (int64_t m = 0; m < n; ++m)
        for (int l = 0; l < blur_lanes; ++l)
            box[l] += row(m)[l];
    for (int64_t k = 0; k < n; ++k) {
        const uint16_t* leaving = row(k);
        const uint16_t* entering = row(k + n);
        for (int l = 0; l < blur_lanes; ++l) {
            boxes[k * blur_lanes + l] = uint32_t(box[l]);
            tent[l] += box[l];
            box[l] += entering[l] - leaving[l];
        }
    }
    for (int32_t i = 0; i < length; ++i) {
        uint16_t* o = out + int64_t(i) * blur_lanes;
        uint32_t* slot = boxes + int64_t(i % n) * blur_lanes;
        const uint16_t* leaving = row(int64_t(i) + n);
        const uint16_t* entering = row(int64_t(i) + 2 * int64_t(n));
        for (int l = 0; l < blur_lanes; ++l) {
            const int32_t t = tent[l];
            int32_t q = int32_t(double(t) * inverse);
            const int32_t r = t - q * d;
            q += (r >= d ? 1 : 0) - (r < 0 ? 1 : 0);
            o[l] = uint16_t(q);
            tent[l] += box[l] - int32_t(slot[l]);
            slot[l] = uint32_t(box[l]);
            box[l] += entering[l] - leaving[l];
        }
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
#define COVERAGE_HAVE_AVX2 1
__attribute__((target("avx2"))) inline void widen16(const uint16_t* p, __m256i* lo, __m256i* hi)
{
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    *lo = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(v));
    *hi = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(v, 1));
}

// Eight exact quotients t / d for 0 <= t < 2^31.
__attribute__((target("avx2"))) inline __m256i divide8(__m256i t, __m256d inverse, __m256i d)
{
    const __m256d lo = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(t)), inverse);
    const __m256d hi = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(t, 1)), inverse);
    __m256i q = _mm256_set_m128i(_mm256_cvttpd_epi32(hi), _mm256_cvttpd_epi32(lo));
    const __m256i r = _mm256_sub_epi32(t, _mm256_mullo_epi32(q, d));
    // A quotient one short leaves r >= d; one over leaves r < 0.
    q = _mm256_sub_epi32(q, _mm256_cmpgt_epi32(r, _mm256_sub_epi32(d, _mm256_set1_epi32(1))));
    return _mm256_add_epi32(q, _mm256_cmpgt_epi32(_mm256_setzero_si256(), r));
}

__attribute__((target("avx2"))) void tent_lanes_avx2(uint16_t* in, int32_t length, int32_t n, uint16_t* out,
                                                     uint32_t* boxes)
{
    const int64_t pad = n - 1;
    const auto row = [&](int64_t m) { return in + std::clamp<int64_t>(m - pad, 0, length - 1) * blur_lanes; };
    const __m256i d = _mm256_set1_epi32(n * n);
    const __m256d inverse = _mm256_set1_pd(1.0 / double(n * n));
    __m256i box_lo = _mm256_setzero_si256(), box_hi = _mm256_setzero_si256();
    __m256i tent_lo = _mm256_setzero_si256(), tent_hi = _mm256_setzero_si256();
    __m256i lo, hi, out_lo, out_hi;
    for (int64_t m = 0; m < n; ++m) {
        widen16(row(m), &lo, &hi);
        box_lo = _mm256_add_epi32(box_lo, lo);
        box_hi = _mm256_add_epi32(box_hi, hi);
    }
    for (int64_t k = 0; k < n; ++k) {
        auto* slot = reinterpret_cast<__m256i*>(boxes + k * blur_lanes);
        _mm256_storeu_si256(slot, box_lo);
        _mm256_storeu_si256(slot + 1, box_hi);
        tent_lo = _mm256_add_epi32(tent_lo, box_lo);
        tent_hi = _mm256_add_epi32(tent_hi, box_hi);
        widen16(row(k + n), &lo, &hi);
        widen16(row(k), &out_lo, &out_hi);
        box_lo = _mm256_add_epi32(box_lo, _mm256_sub_epi32(lo, out_lo));
        box_hi = _mm256_add_epi32(box_hi, _mm256_sub_epi32(hi, out_hi));
    }
    for (int32_t i = 0; i < length; ++i) {
        const __m256i q_lo = divide8(tent_lo, inverse, d), q_hi = divide8(tent_hi, inverse, d);
        // The quotients fit 16 bits; packing works within each 128-bit half.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(q_lo, q_hi), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + int64_t(i) * blur_lanes), packed);
        auto* slot = reinterpret_cast<__m256i*>(boxes + int64_t(i % n) * blur_lanes);
        tent_lo = _mm256_add_epi32(tent_lo, _mm256_sub_epi32(box_lo, _mm256_loadu_si256(slot)));
        tent_hi = _mm256_add_epi32(tent_hi, _mm256_sub_epi32(box_hi, _mm256_loadu_si256(slot + 1)));
        _mm256_storeu_si256(slot, box_lo);
        _mm256_storeu_si256(slot + 1, box_hi);
        widen16(row(int64_t(i) + 2 * int64_t(n)), &lo, &hi);
        widen16(row(int64_t(i) + n), &out_lo, &out_hi);
        box_lo = _mm256_add_epi32(box_lo, _mm256_sub_epi32(lo, out_lo));
        box_hi = _mm256_add_epi32(box_hi, _mm256_sub_epi32(hi, out_hi));
    }
}
#endif

TENT_LANES tent_lanes_kernel()
{
#if defined(COVERAGE_HAVE_AVX2)
    static const TENT_LANES chosen = __builtin_cpu_supports("avx2") ? tent_lanes_avx2 : tent_lanes_plain;
    return chosen;
#else
    return tent_lanes_plain;
#endif
}

} // namespace

std::vector<BLUR_LANES_FORM> blur_lanes_forms()
{
    std::vector<BLUR_LANES_FORM> forms{{"plain", tent_lanes_plain}};
#if defined(COVERAGE_HAVE_AVX2)
    if (__builtin_cpu_supports("avx2"))
        forms.push_back({"avx2", tent_lanes_avx2});
#endif
    return forms;
}

namespace
{
// The block (length positions of blur_lanes lines) blurred in place with window n mixed
// with n + 1 by the fraction, as blur_line_in does each line.
void blur_block(int32_t length, int32_t n, int32_t fraction, BLUR_WORK& work)
{
    const TENT_LANES tent = tent_lanes_kernel();
    uint16_t* a = work.block.data();
    work.boxes.resize(size_t(n + 1) * blur_lanes);
    if (fraction != 0) {
        work.block_wider.resize(work.block.size());
        tent(a, length, n + 1, work.block_wider.data(), work.boxes.data());
    }
    if (n > 1)
        tent(a, length, n, a, work.boxes.data());
    if (fraction != 0) {
        const uint16_t* b = work.block_wider.data();
        const size_t count = size_t(length) * blur_lanes;
        for (size_t i = 0; i < count; ++i)
            a[i] = uint16_t(a[i] + (((int32_t(b[i]) - a[i]) * fraction) >> 15));
    }
}

// Whether lines side by side take the window (else each line goes on its own).
bool lanes_take(int32_t n, int32_t fraction)
{
    return (fraction != 0 ? n + 1 : n) <= lanes_max_window;
}
} // namespace

void blur_line(uint16_t* line, int32_t length, int32_t stride, double window, BLUR_WORK& work)
{
    int32_t n = 0, fraction = 0;
    if (!line || length <= 0 || !window_parts(window, &n, &fraction))
        return;
    blur_line_in(line, length, stride, n, fraction, work);
}

void blur_rows(uint16_t* grid, int32_t width, int32_t first, int32_t count, double window, BLUR_WORK& work)
{
    int32_t n = 0, fraction = 0;
    if (!grid || width <= 0 || count <= 0 || !window_parts(window, &n, &fraction))
        return;
    if (!lanes_take(n, fraction)) {
        for (int32_t r = first; r < first + count; ++r)
            blur_line_in(grid + int64_t(r) * width, width, 1, n, fraction, work);
        return;
    }
    work.block.resize(size_t(width) * blur_lanes);
    for (int32_t r0 = first; r0 < first + count; r0 += blur_lanes) {
        const int32_t lines = std::min(blur_lanes, first + count - r0);
        uint16_t* a = work.block.data();
        // Turned so that the rows lie side by side; the lanes past the last row are 0.
        if (lines < blur_lanes)
            std::fill(work.block.begin(), work.block.end(), uint16_t(0));
        for (int32_t l = 0; l < lines; ++l) {
            const uint16_t* src = grid + int64_t(r0 + l) * width;
            for (int32_t x = 0; x < width; ++x)
                a[int64_t(x) * blur_lanes + l] = src[x];
        }
        blur_block(width, n, fraction, work);
        for (int32_t l = 0; l < lines; ++l) {
            uint16_t* dst = grid + int64_t(r0 + l) * width;
            for (int32_t x = 0; x < width; ++x)
                dst[x] = a[int64_t(x) * blur_lanes + l];
        }
    }
}

void blur_columns(uint16_t* grid, int32_t width, int32_t height, int32_t first, int32_t count, double window,
                  BLUR_WORK& work)
{
    int32_t n = 0, fraction = 0;
    if (!grid || width <= 0 || height <= 0 || count <= 0 || !window_parts(window, &n, &fraction))
        return;
    if (!lanes_take(n, fraction)) {
        for (int32_t c = first; c < first + count; ++c)
            blur_line_in(grid + c, height, width, n, fraction, work);
        return;
    }
    work.block.resize(size_t(height) * blur_lanes);
    for (int32_t c0 = first; c0 < first + count; c0 += blur_lanes) {
        const int32_t lines = std::min(blur_lanes, first + count - c0);
        uint16_t* a = work.block.data();
        for (int32_t y = 0; y < height; ++y) {
            uint16_t* to = a + int64_t(y) * blur_lanes;
            std::copy(grid + int64_t(y) * width + c0, grid + int64_t(y) * width + c0 + lines, to);
            std::fill(to + lines, to + blur_lanes, uint16_t(0));
        }
        blur_block(height, n, fraction, work);
        for (int32_t y = 0; y < height; ++y) {
            const uint16_t* from = a + int64_t(y) * blur_lanes;
            std::copy(from, from + lines, grid + int64_t(y) * width + c0);
        }
    }
}

void blur_line(uint16_t* line, int32_t length, int32_t stride, double window)
{
    BLUR_WORK work;
    blur_line(line, length, stride, window, work);
}

void blur_grid(uint16_t* grid, int32_t width, int32_t height, double blur, double aspect, BLUR_WORK& work)
{
    if (!grid || width <= 0 || height <= 0)
        return;
    if (!(aspect > 0.0) || !std::isfinite(aspect))
        aspect = 1.0;
    const double horizontal = blur / aspect;
    if (!(blur >= 1.0) || !(horizontal >= 1.0))
        return;
    blur_rows(grid, width, 0, height, horizontal, work);
    blur_columns(grid, width, height, 0, width, blur, work);
}

void blur_grid(uint16_t* grid, int32_t width, int32_t height, double blur, double aspect)
{
    BLUR_WORK work;
    blur_grid(grid, width, height, blur, aspect, work);
}
