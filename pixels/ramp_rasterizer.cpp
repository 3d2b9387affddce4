#include "pixels/ramp_rasterizer.h"

#include "core/fstring.h"
#include "pixels/fbuf.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

namespace
{
// x(n) = x(n-1) + x(n-2) + x(n-3) modulo 2^32 from 5, 0, 0; the first 50 values are
// discarded and every later one gives bits 8 to 23.
std::array<uint16_t, noise_table_entries> make_noise_table()
{
    std::array<uint16_t, noise_table_entries> table{};
    uint32_t a = 5, b = 0, c = 0;   // x(n-3), x(n-2), x(n-1)
    for (int n = 0; n < 50; ++n) {
        const uint32_t x = a + b + c;
        a = b;
        b = c;
        c = x;
    }
    for (uint16_t& entry : table) {
        const uint32_t x = a + b + c;
        a = b;
        b = c;
        c = x;
        entry = uint16_t((x >> 8) & 0xFFFFu);
    }
    return table;
}

const std::array<uint16_t, noise_table_entries>& noise_table()
{
    static const std::array<uint16_t, noise_table_entries> table = make_noise_table();
    return table;
}

constexpr int32_t full_byte = 0xFF0000;   // 255.0 in 16.16

int32_t trunc_int(double value)
{
    if (!std::isfinite(value))
        return 0;
    return int32_t(std::clamp(std::trunc(value), double(std::numeric_limits<int32_t>::min()),
                              double(std::numeric_limits<int32_t>::max())));
}

uint8_t limit_byte(uint8_t value)
{
    return value > ramp_corner_limit ? uint8_t(ramp_corner_limit) : value;
}

RGBA limit_corner(RGBA colour)
{
    return RGBA(limit_byte(colour.blue), limit_byte(colour.green), limit_byte(colour.red), limit_byte(colour.alpha));
}

// Red, green, blue, alpha: the order of the edge records' channels.
void channels_of(RGBA colour, int32_t out[4])
{
    out[0] = colour.red;
    out[1] = colour.green;
    out[2] = colour.blue;
    out[3] = colour.alpha;
}

uint32_t dithered_byte(int32_t value, int32_t noise)
{
    const int32_t v = value + noise;
    if (v < 0)
        return 0;
    return uint32_t(std::min(v >> 16, 255));
}
} // namespace

const uint16_t* GetNoiseTable()
{
    return noise_table().data();
}

const uint16_t* GetNoiseTableEnd()
{
    return noise_table().data() + noise_table().size();
}

double ramp_direction(double degrees)
{
    if (!std::isfinite(degrees))
        return 0.0;
    double direction = std::fmod(degrees, 360.0);
    if (direction < 0.0)
        direction += 360.0;
    // -1e-17 + 360 rounds to 360, which is 0.
    return direction >= 360.0 ? 0.0 : direction;
}

// ---------------------------------------------------------------------------------------
// RAMP_RASTERIZER

RAMP_RASTERIZER::RAMP_RASTERIZER() = default;

RAMP_RASTERIZER::RAMP_RASTERIZER(FBUF* target, const QUAD& quad, RGBA c0, RGBA c1, RGBA c2, RGBA c3, bool run_now)
{
    Set(target, quad, c0, c1, c2, c3, run_now);
}

RAMP_RASTERIZER::~RAMP_RASTERIZER()
{
    Reset();
}

void RAMP_RASTERIZER::Reset()
{
    m_target.Reset();
    m_state = finished;
    m_row = 0;
    for (RGBA& corner : m_corner)
        corner = RGBA();
    for (EDGE& edge : m_edges)
        edge = EDGE();
    m_opaque = false;
    m_noise = nullptr;
}

void RAMP_RASTERIZER::Set(FBUF* target, const QUAD& quad, RGBA c0, RGBA c1, RGBA c2, RGBA c3, bool run_now)
{
    KPTR<FBUF> hold(target);
    Reset();
    m_target = target;
    m_quad = quad;
    const RGBA given[4] = {c0, c1, c2, c3};
    m_opaque = true;
    for (int i = 0; i < 4; ++i) {
        m_opaque = m_opaque && given[i].alpha == 255;
        m_corner[i] = limit_corner(given[i]);
    }
    m_state = set_up_next;
    m_row = 0;
    if (run_now)
        Run();
}

void RAMP_RASTERIZER::Run()
{
    while (Step() != 0) {
    }
}

int RAMP_RASTERIZER::Step()
{
    switch (m_state) {
    case set_up_next:
        SetUp();
        m_state = filling;
        return 1;
    case filling:
        FillRow();
        return 1;
    default:
        Reset();
        return 0;
    }
}

void RAMP_RASTERIZER::SetUp()
{
    m_noise = GetNoiseTable();
    for (int i = 0; i < 4; ++i) {
        const IPOINT& a = m_quad.p[i];
        const IPOINT& b = m_quad.p[(i + 1) & 3];
        const bool a_first = a.y <= b.y;
        const IPOINT& upper = a_first ? a : b;
        const IPOINT& lower = a_first ? b : a;
        EDGE& edge = m_edges[i];
        edge = EDGE();
        edge.x_upper = upper.x;
        edge.y_upper = upper.y;
        edge.x_lower = lower.x;
        edge.y_lower = lower.y;
        int32_t c_lower[4];
        channels_of(m_corner[a_first ? i : (i + 1) & 3], edge.c_upper);
        channels_of(m_corner[a_first ? (i + 1) & 3 : i], c_lower);
        const int64_t dy = int64_t(edge.y_lower) - edge.y_upper;
        if (dy != 0) {
            edge.dx = double(int64_t(edge.x_lower) - edge.x_upper) / double(dy);
            for (int k = 0; k < 4; ++k)
                edge.dc[k] = int32_t(int64_t(c_lower[k] - edge.c_upper[k]) * 65536 / dy);
        }
    }
}

void RAMP_RASTERIZER::FillRow()
{
    FBUF* target = m_target.get();
    if (!target || !target->HasPixels()) {
        m_state = finished;
        return;
    }
    const INT_RECT valid = target->ValidRect();
    const int row = m_row++;
    const double yc = row + 0.5;
    if (yc >= valid.bottom) {
        m_state = finished;
        return;
    }
    if (yc < valid.top)
        return;

    // The sides that meet the row: the leftmost and the rightmost.
    double x[4];
    int32_t colour[4][4];
    int left = -1, right = -1;
    for (int s = 0; s < 4; ++s) {
        const EDGE& edge = m_edges[s];
        if (!(edge.y_upper <= yc && yc <= edge.y_lower))
            continue;
        const double along = yc - edge.y_upper;
        x[s] = along * edge.dx + edge.x_upper;
        for (int k = 0; k < 4; ++k)
            colour[s][k] = edge.c_upper[k] * 65536 + trunc_int(edge.dc[k] * along);
        if (left < 0) {
            left = right = s;
        } else if (x[s] < x[left]) {
            if (x[left] > x[right])
                right = left;
            left = s;
        } else if (x[s] > x[right]) {
            right = s;
        }
    }
    if (left < 0 || left == right)
        return;   // a vertex or a single side: the row keeps what it held

    const double x_left = x[left], x_right = x[right];
    const double frac = x_left - std::trunc(x_left);
    int32_t step[4], value[4];
    for (int k = 0; k < 4; ++k) {
        step[k] = trunc_int(double(colour[right][k] - colour[left][k]) / (x_right - x_left));
        value[k] = std::min(trunc_int(colour[left][k] - step[k] * frac), full_byte);
    }
    const int64_t span_start = trunc_int(x_left);
    const int64_t span_end = trunc_int(x_right + 0.5);

    // The row's noise is read in one run when the table holds it; a row wider than the
    // rest of the table starts again at the place the overhang gives. The reads below
    // wrap as well, so no width takes the cursor out of the table.
    const uint16_t* const table = GetNoiseTable();
    const uint16_t* const table_end = GetNoiseTableEnd();
    const int64_t n = int64_t(valid.right) - valid.left;
    const int64_t offset = m_noise - table;
    if (offset + n >= noise_table_entries)
        m_noise = table + (offset + n - noise_table_entries) % noise_table_entries;

    uint32_t* out = target->Row(row);
    const int64_t first = std::max<int64_t>(span_start, valid.left);
    const int64_t last = std::min<int64_t>(span_end, int64_t(valid.right) - 1);
    for (int64_t c = valid.left; c < std::min<int64_t>(first, valid.right); ++c)
        out[c] = 0;
    if (first <= last) {
        if (first > span_start)
            for (int k = 0; k < 4; ++k)
                value[k] = trunc_int(value[k] + double(step[k]) * double(first - span_start));
        const uint16_t* noise = m_noise;
        int32_t r = value[0], g = value[1], b = value[2], a = value[3];
        const int32_t sr = step[0], sg = step[1], sb = step[2], sa = step[3];
        if (m_opaque) {
            for (int64_t c = first; c <= last; ++c) {
                if (noise == table_end)
                    noise = table;
                const int32_t d = int32_t(*noise++) << 1;
                out[c] = 0xFF000000u | dithered_byte(r, d) << 16 | dithered_byte(g, d) << 8 | dithered_byte(b, d);
                r += sr;
                g += sg;
                b += sb;
            }
        } else {
            for (int64_t c = first; c <= last; ++c) {
                if (noise == table_end)
                    noise = table;
                const int32_t d = int32_t(*noise++) << 1;
                const uint32_t alpha = dithered_byte(a, d);
                // Colour never above its alpha: the pixel stays a valid premultiplied one.
                out[c] = alpha << 24 | std::min(dithered_byte(r, d), alpha) << 16 |
                         std::min(dithered_byte(g, d), alpha) << 8 | std::min(dithered_byte(b, d), alpha);
                r += sr;
                g += sg;
                b += sb;
                a += sa;
            }
        }
        m_noise = noise;
    }
    for (int64_t c = std::max<int64_t>(last + 1, valid.left); c < valid.right; ++c)
        out[c] = 0;
}

// ---------------------------------------------------------------------------------------
// HILIGHT_BAND

HILIGHT_BAND::HILIGHT_BAND() = default;

HILIGHT_BAND::HILIGHT_BAND(FBUF* target, double factor, const QUAD& quad, double centre_x, double centre_y,
                           double direction, double width, RGBA colour, bool run_now)
{
    Set(target, factor, quad, centre_x, centre_y, direction, width, colour, run_now);
}

HILIGHT_BAND::~HILIGHT_BAND()
{
    Reset();
}

void HILIGHT_BAND::Reset()
{
    m_profile.clear();
    m_profile.shrink_to_fit();
    m_profile_words.clear();
    m_profile_words.shrink_to_fit();
    m_target.Reset();
    m_state = RAMP_RASTERIZER::finished;
    m_row = 0;
}

void HILIGHT_BAND::Set(FBUF* target, double factor, const QUAD& quad, double centre_x, double centre_y,
                       double direction, double width, RGBA colour, bool run_now)
{
    KPTR<FBUF> hold(target);
    Reset();
    m_target = target;
    m_factor = std::isfinite(factor) ? factor : 0.75;
    m_quad = quad;
    m_cx = std::isfinite(centre_x) ? centre_x : 0.0;
    m_cy = std::isfinite(centre_y) ? centre_y : 0.0;
    m_direction = ramp_direction(direction);
    // At least 2, and no larger than a picture can be wide.
    const double whole = std::isfinite(width) ? std::trunc(width + 0.5) : 0.0;
    m_width = int(std::clamp(whole, 2.0, 65536.0));
    m_colour = colour;
    m_profile.assign(size_t(4 * m_width), RGBA());
    m_profile_words.assign(size_t(4 * m_width), 0u);
    m_state = RAMP_RASTERIZER::set_up_next;
    m_row = 0;
    if (run_now)
        Run();
}

void HILIGHT_BAND::Run()
{
    while (Step() != 0) {
    }
}

int HILIGHT_BAND::Step()
{
    switch (m_state) {
    case RAMP_RASTERIZER::set_up_next:
        SetUp();
        m_state = RAMP_RASTERIZER::filling;
        return 1;
    case RAMP_RASTERIZER::filling:
        BandRow();
        return 1;
    default:
        Reset();
        return 0;
    }
}

void HILIGHT_BAND::SetUp()
{
    // The gaussian of the coverage filter at scale 1.3 over four steps a pixel.
    const int count = 4 * m_width;
    for (int i = 0; i < count; ++i) {
        const double t = double(i) / count;
        const double s = 1.3 * t;
        const uint32_t g = uint32_t(std::trunc(std::exp2(-4.0 * s * s) * 256.0));
        m_profile[size_t(i)] = RGBA(uint8_t(m_colour.blue * g >> 8), uint8_t(m_colour.green * g >> 8),
                                    uint8_t(m_colour.red * g >> 8), uint8_t(m_colour.alpha * g >> 8));
        m_profile_words[size_t(i)] = m_profile[size_t(i)].Word();
    }
    // Scaled alike, every entry of a valid premultiplied colour is one.
    m_premultiplied = m_colour.IsValidPremultiplied();
    for (int i = 0; i < 4; ++i) {
        const IPOINT& a = m_quad.p[i];
        const IPOINT& b = m_quad.p[(i + 1) & 3];
        const bool a_first = a.y <= b.y;
        EDGE& edge = m_edges[i];
        edge.x_top = a_first ? a.x : b.x;
        edge.y_top = a_first ? a.y : b.y;
        edge.x_bottom = a_first ? b.x : a.x;
        edge.y_bottom = a_first ? b.y : a.y;
        const int64_t dy = int64_t(edge.y_bottom) - edge.y_top;
        edge.dx = dy != 0 ? double(int64_t(edge.x_bottom) - edge.x_top) / double(dy) : 0.0;
    }
    // The distance from the centre line through (cx, cy) at the direction, horizontal
    // distances weighted by the factor. For the slope m the foot of the perpendicular gives
    // |dy - m dx| * sqrt(1 + m^2 f^2) / (1 + m^2): linear in dx along a row, which finds
    // the columns a row's band can reach.
    if (is_zero_1e16(m_direction)) {
        m_weight_y = 1.0;
        m_weight_x = 0.0;
    } else if (is_zero_1e16(90.0 - m_direction)) {
        m_weight_y = 0.0;
        m_weight_x = std::fabs(m_factor);
    } else {
        const double m = std::tan(m_direction * std::numbers::pi / 180.0);
        m_slope = m;
        const double k = std::sqrt(1.0 + m * m * m_factor * m_factor) / (1.0 + m * m);
        m_weight_y = k;
        m_weight_x = m * k;
    }
}

int64_t HILIGHT_BAND::IndexAt(double column, double row) const
{
    const double dx = column - m_cx;
    const double dy = m_cy - row;
    // Measured as the rule states it (the foot of the perpendicular), not by the linear
    // form: at many angles pixels fall exactly on a step of the profile, and the two forms
    // round them differently.
    double distance = 0.0;
    if (m_weight_x == 0.0) {
        distance = std::fabs(dy);
    } else if (m_weight_y == 0.0) {
        distance = std::fabs(dx) * m_factor;
    } else {
        const double t = (dx / m_slope + dy) / (1.0 / m_slope + m_slope);
        const double across = dy - t * m_slope;
        const double along = (dx - t) * m_factor;
        distance = std::sqrt(across * across + along * along);
    }
    const double index = std::trunc(distance * 4.0 + 0.5);
    return index < 4.0e18 ? int64_t(index) : std::numeric_limits<int64_t>::max();
}

void HILIGHT_BAND::BandRow()
{
    FBUF* target = m_target.get();
    if (!target || !target->HasPixels()) {
        m_state = RAMP_RASTERIZER::finished;
        return;
    }
    const INT_RECT valid = target->ValidRect();
    const int row = m_row++;
    if (row >= valid.bottom) {
        m_state = RAMP_RASTERIZER::finished;
        return;
    }
    if (row < valid.top)
        return;
    bool met = false;
    double x_left = 0.0, x_right = 0.0;
    for (const EDGE& edge : m_edges) {
        if (!(edge.y_top <= row && row <= edge.y_bottom))
            continue;
        const double x = (row - edge.y_top) * edge.dx + edge.x_top;
        if (!met) {
            x_left = x_right = x;
            met = true;
        } else {
            x_left = std::min(x_left, x);
            x_right = std::max(x_right, x);
        }
    }
    if (!met)
        return;
    int64_t first = std::max<int64_t>(int64_t(std::ceil(x_left)), valid.left);
    int64_t last = std::min<int64_t>(int64_t(std::trunc(x_right)), int64_t(valid.right) - 1);
    // Only the columns near the centre line can be reached: the rest of the row is left
    // without measuring it (one column of margin each side; every column is measured).
    const int64_t count = int64_t(m_profile.size());
    const double reach = (count - 0.5) / 4.0;
    const double dy = m_cy - row;
    if (m_weight_x == 0.0) {
        if (std::fabs(dy) >= reach + 1.0)
            return;
    } else {
        const double a = (m_weight_y * dy - reach) / m_weight_x + m_cx;
        const double b = (m_weight_y * dy + reach) / m_weight_x + m_cx;
        const double lo = std::floor(std::min(a, b)) - 1.0;
        const double hi = std::ceil(std::max(a, b)) + 1.0;
        if (!(hi >= double(first)) || !(lo <= double(last)))
            return;
        first = std::max<int64_t>(first, int64_t(lo));
        last = std::min<int64_t>(last, int64_t(hi));
    }
    uint32_t* out = target->Row(row);
    // Locals, not members: the stores into the row would otherwise make the compiler read
    // every member again at each pixel.
    const uint32_t* const profile = m_profile_words.data();
    const bool premultiplied = m_premultiplied;
    const auto blend = [out, profile, premultiplied](int64_t c, int64_t index) {
        const uint32_t e = profile[index];
        const uint32_t ea = e >> 24;
        if (ea == 0)
            return;
        const uint32_t p = out[c];
        const uint32_t pa = p >> 24;
        if (pa == 0) {
            out[c] = e;
            return;
        }
        const uint32_t keep = 255 - ea;
        const uint32_t alpha = pa < 254 ? pa - ((ea * pa + 255) >> 8) + ea : 255;
        uint32_t colour = 0;
        if (premultiplied) {
            // Red and blue in one product, green in another; a valid premultiplied entry
            // never carries a byte into the next.
            const uint32_t red_blue = ((p & 0x00FF00FFu) * keep >> 8) & 0x00FF00FFu;
            const uint32_t green = ((p >> 8) & 0xFFu) * keep >> 8;
            colour = (red_blue | green << 8) + (e & 0x00FFFFFFu);
        } else {
            for (int shift : {0, 8, 16})
                colour |= std::min<uint32_t>((((p >> shift) & 0xFFu) * keep >> 8) + ((e >> shift) & 0xFFu), 255)
                          << shift;
        }
        out[c] = alpha << 24 | colour;
    };
    if (m_weight_x == 0.0) {
        // Horizontal: one step of the profile for the whole row.
        const int64_t index = IndexAt(m_cx, double(row));
        if (index < count)
            for (int64_t c = first; c <= last; ++c)
                blend(c, index);
        return;
    }
    if (m_weight_y == 0.0) {
        for (int64_t c = first; c <= last; ++c) {
            const int64_t index = IndexAt(double(c), double(row));
            if (index < count)
                blend(c, index);
        }
        return;
    }
    // Along a row the distance is |base - wx c| (in quarter pixels here: four profile steps a
    // pixel). It gives each pixel's step of the profile as the rule's own measure does,
    // except within a hair of a step, where the rule's measure decides.
    const double base = (m_weight_y * dy + m_weight_x * m_cx) * 4.0;
    const double step = m_weight_x * 4.0;
    const double limit = double(count);
    for (int64_t c = first; c <= last; ++c) {
        const double q = std::fabs(base - step * double(c)) + 0.5;
        if (!(q < limit))
            continue;
        // q is positive: truncation is its floor (and no library call).
        const int64_t whole = int64_t(q);
        const double fraction = q - double(whole);
        const int64_t index =
            fraction < 1e-7 || fraction > 1.0 - 1e-7 ? IndexAt(double(c), double(row)) : whole;
        if (index < count)
            blend(c, index);
    }
}
