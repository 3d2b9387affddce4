#include "model/baseline_path.h"

#include "motion/bezier.h"
#include "motion/curve.h"

#include <algorithm>
#include <cmath>

namespace
{
// Enough for any tolerance a field asks for; a degenerate segment stops here.
constexpr int max_split_depth = 16;
// Past this many samples the remaining segments are taken as their chords, so that no
// curve, however long or damaged, samples without bound.
constexpr size_t max_samples = 1 << 20;

DPOINT flat(const DPOINT3& p)
{
    return DPOINT(p.x, p.y);
}

bool finite(const DPOINT3& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// The chord distance of the two controls, as a measure of how far the segment bends.
double bend(const BEZIER_SEGMENT& b)
{
    const double ax = b.p3.x - b.p0.x, ay = b.p3.y - b.p0.y;
    const double length = std::hypot(ax, ay);
    const auto off = [&](const DPOINT3& c) {
        if (length <= 0.0)
            return std::hypot(c.x - b.p0.x, c.y - b.p0.y);
        return std::fabs((c.x - b.p0.x) * ay - (c.y - b.p0.y) * ax) / length;
    };
    return std::max(off(b.p1), off(b.p2));
}
} // namespace

BASELINE_PATH::BASELINE_PATH(const CURVE& curve, double tolerance)
{
    const std::vector<CURVE_POINT>& points = curve.Points();
    const auto emit_bezier = [&](auto&& self, const BEZIER_SEGMENT& segment, int depth) -> void {
        if (depth >= max_split_depth || m_samples.size() >= max_samples || bend(segment) <= tolerance) {
            AddPoint(flat(segment.p3), false);
            return;
        }
        BEZIER_SEGMENT left, right;
        segment.Split(0.5, left, right);
        self(self, left, depth + 1);
        self(self, right, depth + 1);
    };
    bool open = false;
    DPOINT3 last;
    for (size_t i = 0; i < points.size(); ++i) {
        const CURVE_POINT& point = points[i];
        const DPOINT3 p = point.Position();
        if (!finite(p))
            continue;
        if (point.type == curve_moveto || !open) {
            AddPoint(flat(p), true);
            open = true;
        } else if (point.type == curve_control && i + 2 < points.size() && points[i + 1].type == curve_control) {
            const DPOINT3 end = points[i + 2].Position();
            if (finite(end) && finite(points[i + 1].Position()))
                emit_bezier(emit_bezier, bezier_segment(last, p, points[i + 1].Position(), end), 0);
            i += 2;
            last = end;
            continue;
        } else if (point.type != curve_control) {
            AddPoint(flat(p), false);
        }
        last = p;
    }
    // A stroke ends where the next one starts, and at the end.
    for (size_t i = 1; i < m_samples.size(); ++i)
        if (m_samples[i].starts)
            m_row_lengths.push_back(m_samples[i - 1].s);
    if (!m_samples.empty())
        m_row_lengths.push_back(m_samples.back().s);
    if (m_row_lengths.empty() || m_row_lengths.back() <= 0.0)
        m_row_lengths.clear();
}

void BASELINE_PATH::AddPoint(const DPOINT& p, bool starts_stroke)
{
    SAMPLE sample;
    sample.p = p;
    sample.starts = starts_stroke || m_samples.empty();
    sample.s = m_samples.empty() ? 0.0 : m_samples.back().s;
    if (!sample.starts)
        sample.s += p.Distance(m_samples.back().p);
    m_samples.push_back(sample);
}

void BASELINE_PATH::FrameAtLength(double s, DPOINT* point, DPOINT* direction) const
{
    *point = DPOINT();
    *direction = DPOINT(1.0, 0.0);
    if (m_samples.empty())
        return;
    if (!std::isfinite(s))
        s = 0.0;
    // The first sample at or past the distance that ends a segment.
    auto at = std::lower_bound(m_samples.begin(), m_samples.end(), s,
                               [](const SAMPLE& sample, double value) { return sample.s < value; });
    while (at != m_samples.end() && at->starts && at != m_samples.begin() && at->s >= s)
        --at;   // a stroke start carries the distance its predecessor ends at
    if (at == m_samples.end())
        --at;
    if (at->starts) {
        // Before the first segment of a stroke: take that segment's direction.
        auto next = at + 1;
        if (next == m_samples.end() || next->starts) {
            *point = at->p;
            return;
        }
        at = next;
    }
    const SAMPLE& a = *(at - 1);
    const SAMPLE& b = *at;
    const double length = b.s - a.s;
    DPOINT d = b.p - a.p;
    if (length > 0.0) {
        d = DPOINT(d.x / length, d.y / length);
        const double t = s - a.s;
        *point = DPOINT(a.p.x + d.x * t, a.p.y + d.y * t);
        *direction = d;
    } else {
        *point = b.p;
    }
}
