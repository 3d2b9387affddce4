#include "render/coverage_filter.h"

#include "core/errors.h"
#include "render/shells.h"

#include <QString>

#include <algorithm>
#include <cmath>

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
            if (skip > 0) {
                --skip;
                continue;
            }
            if (progress->shell_row >= shell.RowCount())
                return 1;
            // Vertical offsets 4 + p, p, 4 - p and (from the second phase) 8 - p.
            ROW_TARGET targets[4];
            int count = 0;
            const int offsets[4] = {4 + p, p, 4 - p, 8 - p};
            for (int k = 0; k < 4; ++k)
                if (out[k] && (k < 3 || p >= 1))
                    targets[count++] = target_of(out[k], 7 - offsets[k]);
            filter_row_into(shell.rows[size_t(progress->shell_row)], tx, targets, count, width);
            ++progress->shell_row;
            if (progress->shell_row >= shell.RowCount())
                return 1;
        }
        ++progress->output_row;
        if (progress->output_row >= row_count)
            return 1;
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
