// The test pictures an operator lines a video chain up with: the multiburst line (sine
// bursts of rising frequency, for frequency response), a frame along the buffer's edges
// (for the visible area of a monitor) and the keyer test (an opaque and a keyable ramp over
// colour bars, for a downstream keyer's timing, clip and gain).
#include "pixels/fbuf.h"

#include "pixels/kcolor.h"
#include "pixels/ramp_rasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// Levels are on a scale on which 0.7 is full white; the flat grey between bursts.
constexpr double full_level = 0.7;
constexpr double pedestal = 0.2857;
constexpr double ramp_half = 0.14285;
constexpr double burst_amplitude = 0.214285;

struct BURST {
    int columns;
    double step;   // radians per column: 2 pi f / 13.5 MHz
};
// 0.5, 1, 2, 3.579545 (the colour subcarrier), 4 and 5 MHz at 13.5 MHz sampling.
constexpr BURST bursts[] = {
    {55, 0.23271056692592593}, {55, 0.46542113385185185}, {55, 0.9308422677037037},
    {46, 1.665995892573727},   {55, 1.8616845354074074},  {55, 2.327105669259259},
};
// Columns the start ramp, the bursts and the end ramp take: the least width that holds
// the whole line is this plus six gaps' worth (the flat start counts as one).
constexpr int fixed_columns = 315;

uint8_t level_byte(double level)
{
    if (level < 0.0)
        return 0;
    if (level > full_level)
        return 255;
    return uint8_t(std::min(255.0, std::trunc(level * 364.2857 + 0.2857)));
}

// The multiburst line, column by column from 0. It may run past the width on a narrow
// buffer; the caller keeps what fits.
std::vector<uint32_t> multiburst_line(int width, bool key)
{
    std::vector<uint32_t> line;
    line.reserve(size_t(std::max(width, 0)) + 400);
    const auto put = [&line, key](double level) {
        const uint32_t b = level_byte(level);
        line.push_back((key ? b : 255u) << 24 | b << 16 | b << 8 | b);
    };
    const auto flat = [&put](int64_t count) {
        for (int64_t i = 0; i < count; ++i)
            put(pedestal);
    };
    // Toward zero, as the layout is defined; below the least width the gaps vanish.
    const int64_t g = (int64_t(width) - fixed_columns) / 7;
    for (int n = 0; n < 4; ++n)
        put(ramp_half - ramp_half * std::cos(n * 0.785398163375));
    flat(g - 3);
    for (size_t k = 0; k < std::size(bursts); ++k) {
        for (int i = 0; i < bursts[k].columns; ++i)
            put(pedestal + burst_amplitude * std::sin(i * bursts[k].step));
        if (k + 1 < std::size(bursts))
            flat(g + 1);
    }
    flat(int64_t(width) - 4 - int64_t(line.size()));
    // The end of the line mirrors its start.
    for (int n = 3; n >= 0; --n)
        line.push_back(line[size_t(n)]);
    return line;
}
} // namespace

void FBUF::DrawMultiburst(bool key)
{
    if (!m_block || m_width <= 0 || m_height <= 0)
        return;
    // Only row 0 is computed: the trigonometry does not grow with the height.
    const std::vector<uint32_t> line = multiburst_line(m_width, key);
    const size_t bytes = size_t(m_width) * 4;
    std::memcpy(m_rows[0], line.data(), bytes);
    for (int y = 1; y < m_height; ++y)
        std::memcpy(m_rows[size_t(y)], m_rows[0], bytes);
}

void FBUF::DrawBorderTest(bool key, int border_size, uint32_t colour)
{
    if (!m_block)
        return;
    const int s = std::max(border_size, 0);
    const int w = m_width;
    const int h = m_height;
    Fill(key ? RGBA::Clear.Word() : RGBA::Black.Word());
    // Each strip is limited to the buffer by Fill.
    const INT_RECT strips[] = {
        INT_RECT(0, 0, w, std::min(s, h)),
        INT_RECT(0, std::max(h - s, 0), w, h),
        INT_RECT(0, 0, std::min(s, w), h),
        INT_RECT(std::max(w - s, 0), 0, w, h),
    };
    for (const INT_RECT& strip : strips)
        if (!strip.IsEmpty())
            Fill(colour, &strip);
}

void FBUF::DrawKeyerTest()
{
    if (!m_block)
        return;
    Fill(RGBA::Clear.Word());
    // Rows 0-56 fall from opaque white to opaque black, rows 57-113 from opaque white to
    // clear; corners in the rasteriser's order (bottom-left, bottom-right, top-right,
    // top-left).
    const struct {
        int top, bottom;
        RGBA right;
    } ramps[] = {{0, 57, RGBA::Black}, {57, 114, RGBA::Clear}};
    for (const auto& ramp : ramps) {
        const INT_RECT rect(0, ramp.top, m_width, std::min(ramp.bottom, m_height));
        if (rect.IsEmpty())
            continue;
        QUAD quad;
        quad.SetFromRect(rect);
        RAMP_RASTERIZER(this, quad, RGBA::White, ramp.right, ramp.right, RGBA::White, true);
    }
    const INT_RECT bars(0, m_height / 2, m_width, m_height);
    DrawColorBars(&bars);
}
