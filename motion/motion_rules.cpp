/*
 * Judges curves and timings by walking their numbers once and returning a sentence about the first
 * fault met, or an empty string. motion_object_fault is the widest check: it tests the timing,
 * then hands the curves of the channels to channel_curve_fault and adds the channel's name to what
 * comes back. keyframe_time_bounds turns the same rules round, deriving the range one keyframe may
 * move in from its neighbours. No curve or timing is changed here, and no state is kept between
 * calls.
 */
#include "motion/motion_rules.h"

#include "geometry/curve.h"
#include "motion/motion_obj.h"
#include "motion/motion_timing.h"
#include "motion/spline_motion_desc.h"

#include <algorithm>
#include <cmath>

namespace
{
bool is_keyframe(const CURVE_POINT& p)
{
    return p.type != curve_control;
}

// The keyframe next to `index` in the direction (+1 or -1), else -1.
int neighbouring_keyframe(const std::vector<CURVE_POINT>& points, int index, int direction)
{
    for (int i = index + direction; i >= 0 && i < int(points.size()); i += direction)
        if (is_keyframe(points[size_t(i)]))
            return i;
    return -1;
}

QString number_text(double v)
{
    return QString::number(v, 'g', 10);
}
} // namespace

// Both results are set before the checks, so a handle or a bad index leaves with 0 to 1. With
// keyframes at 0, 0.3, 0.5 and 1, the one at 0.3 gets 0 to 0.5. The upper bound is clamped to the
// lower one, so the range stays in order even if the neighbours are not.
void keyframe_time_bounds(const std::vector<CURVE_POINT>& points, int index, double* earliest, double* latest)
{
    *earliest = 0.0;
    *latest = 1.0;
    if (index < 0 || index >= int(points.size()) || !is_keyframe(points[size_t(index)]))
        return;
    const int previous = neighbouring_keyframe(points, index, -1);
    const int next = neighbouring_keyframe(points, index, 1);
    // The curve starts at the object's start and ends at its end.
    if (previous < 0)
        *latest = 0.0;
    else
        *earliest = std::clamp(points[size_t(previous)].x, 0.0, 1.0);
    if (next < 0)
        *earliest = 1.0;
    else if (previous >= 0)
        *latest = std::clamp(points[size_t(next)].x, *earliest, 1.0);
    // A curve of one keyframe has nowhere to go but both ends: it keeps its start.
    if (previous < 0 && next < 0)
        *earliest = *latest = 0.0;
}

QString channel_curve_fault(const CURVE& curve)
{
    const std::vector<CURVE_POINT>& points = curve.Points();
    if (points.size() < 2)
        return QStringLiteral("The curve has no first and last keyframe");
    if (points.front().type != curve_moveto)
        return QStringLiteral("The curve does not start with a keyframe");
    // Handles met since the last keyframe; each keyframe sets the count back to 0.
    int handles = 0;
    double time = 0.0;
    for (size_t i = 0; i < points.size(); ++i) {
        const CURVE_POINT& p = points[i];
        // This comes before the comparisons because they are all false for NaN, which would slip
        // past a test such as p.x < time. It covers handles too.
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            return QStringLiteral("The curve holds a value that is not a number");
        if (p.type == curve_control) {
            if (i == 0 || ++handles > 2)
                return QStringLiteral("The curve has a Bezier segment without its two handles");
            // A handle skips the time checks below, so its x may lie before the keyframe it
            // follows.
            continue;
        }
        if (i > 0 && p.type != curve_moveto && p.type != curve_lineto && p.type != curve_bezier)
            return QStringLiteral("The curve has a point of type %1").arg(p.type);
        if ((p.type == curve_bezier) != (handles == 2))
            return QStringLiteral("The curve has a Bezier segment without its two handles");
        handles = 0;
        if (i == 0 && p.x != 0.0)
            return QStringLiteral("The curve's first keyframe is at time %1, not at 0").arg(number_text(p.x));
        // Only a step back fails: two keyframes may share one time.
        if (p.x < time)
            return QStringLiteral("The curve runs back in time: keyframe %1 at %2 comes after one at %3")
                .arg(i + 1)
                .arg(number_text(p.x), number_text(time));
        time = p.x;
    }
    if (handles != 0)
        return QStringLiteral("The curve ends on a handle");
    // Here time is the last keyframe's. As no keyframe steps back, ending at 1 also proves that
    // none lies beyond 1, so the loop needs no upper limit.
    if (time != 1.0)
        return QStringLiteral("The curve's last keyframe is at time %1, not at 1").arg(number_text(time));
    return {};
}

QString motion_timing_fault(const MOTION_TIMING& timing)
{
    for (double v : {timing.start, timing.end, timing.overlap, timing.fourth, timing.fifth})
        if (!std::isfinite(v))
            return QStringLiteral("The timing holds a value that is not a number");
    // Only the outer sides are compared here; the next test, start before end, then places both
    // times within 0 to 1.
    if (!(timing.start >= 0.0 && timing.end <= 1.0))
        return QStringLiteral("The timing runs from %1 to %2, outside the motion")
            .arg(number_text(timing.start), number_text(timing.end));
    if (!(timing.start < timing.end))
        return QStringLiteral("The timing's out time %1 is not after its in time %2")
            .arg(number_text(timing.end), number_text(timing.start));
    if (!(timing.overlap >= timing_overlap_lowest && timing.overlap <= timing_overlap_highest))
        return QStringLiteral("The timing's overlap %1 is not from %2 to %3")
            .arg(number_text(timing.overlap), number_text(timing_overlap_lowest), number_text(timing_overlap_highest));
    return {};
}

QString motion_object_fault(const MOTION_OBJ& object)
{
    const SPLINE_MOTION_DESC* motion = object.GetMotion();
    if (!motion)
        return {};
    if (QString fault = motion_timing_fault(motion->timing); !fault.isEmpty())
        return fault;
    // Channels are numbered from 1. One without a parameter or a curve has nothing to break and is
    // passed over.
    for (int channel = 1; channel <= channel_count; ++channel) {
        const MOTION_PARAM* param = motion->Channel(channel);
        const CURVE* curve = param ? param->GetCurve() : nullptr;
        if (!curve)
            continue;
        if (QString fault = channel_curve_fault(*curve); !fault.isEmpty())
            return QStringLiteral("%1 (channel %2)").arg(fault, motion_channel_name(channel));
    }
    return {};
}
