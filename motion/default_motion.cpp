// The two builders of a motion object's description: the neutral default motion, and the
// thirteen channels made from the fixed form of a MOTION_DESC. Both replace the object's
// description as a whole; every curve's direction follows the object's `outgoing` flag.
#include "motion/easing_curve.h"
#include "motion/motion_desc.h"
#include "motion/motion_obj.h"

namespace
{
// A new description with every channel at its default (references of the kind's range,
// the kind's easing curve for this direction), each ignored.
KPTR<SPLINE_MOTION_DESC> default_description(const MOTION_OBJ& owner, const MOTION_TIMING& timing,
                                              uint32_t motion_kind, const DVE_PLUGIN* plugin)
{
    KPTR<SPLINE_MOTION_DESC> motion(new SPLINE_MOTION_DESC(timing, motion_kind, plugin, {}));
    for (int c = 1; c <= channel_count; ++c) {
        MOTION_PARAM* param = motion->Channel(c);
        param->ResetDefault(&owner);
        param->SetIgnored(true);
    }
    return motion;
}

// Timing of a built motion: the start and end given, every unit moving at once.
MOTION_TIMING built_timing(double start, double end)
{
    return MOTION_TIMING(start, end, 1.0, 0.0, 0.0, 0, 0);
}

// A live channel with the easing code's curve from y0 to y1.
void set_curve(MOTION_PARAM* param, uint32_t easing, double y0, double y1)
{
    param->SetIgnored(false);
    KPTR<CURVE> curve(make_easing_curve(int(easing), y0, y1));
    param->SetCurve(curve.get());
}
} // namespace

void MOTION_OBJ::MakeDefaultMotion()
{
    KPTR<SPLINE_MOTION_DESC> motion = default_description(*this, built_timing(0.0, 1.0), 0, nullptr);
    m_motion = motion;
}

void MOTION_OBJ::BuildFromDesc(const MOTION_DESC& d)
{
    constexpr uint32_t push_kind = 4;
    const bool out = outgoing != 0;
    KPTR<SPLINE_MOTION_DESC> motion = default_description(
        *this, built_timing(d.start_time, d.end_time), d.motion_kind == push_kind ? 0 : d.motion_kind, d.GetPlugin());

    // Positions: an incoming object comes from its entry code, an outgoing one goes to its
    // exit code. Codes beyond 0..3 count as in place.
    for (const bool vertical : {false, true}) {
        POSN_MOTION_PARAM* position = motion->Position(vertical);
        uint32_t code = vertical ? (out ? d.y_exit : d.y_entry) : (out ? d.x_exit : d.x_entry);
        if (code > 3)
            code = 0;
        const uint32_t easing = vertical ? d.y_position_easing : d.x_position_easing;
        if (d.motion_kind == push_kind) {
            // A screen-sized move: 0.5 is home, one extent either way.
            position->SetPreset(9, !vertical, 0.0);
            const double away = code == 3 ? 0.0 : 1.0;
            set_curve(position, easing, out ? 0.5 : away, out ? away : 0.5);
        } else {
            static constexpr int presets[2][4] = {{0, 0, 6, 1}, {3, 3, 6, 4}};
            position->SetPreset(presets[vertical ? 1 : 0][code], !vertical, 0.0);
            set_curve(position, easing, out ? 0.0 : 1.0, out ? 1.0 : 0.0);
        }
        position->SetIgnored(code == 0);
    }

    // The other channels move only when their entry or exit differs from rest.
    const auto animate = [&](int channel, double entry, double exit, double rest, uint32_t easing) {
        if (entry == rest && exit == rest)
            return;
        set_curve(motion->Channel(channel), easing, out ? rest : entry, out ? exit : rest);
    };
    animate(channel_x_scale, d.entry_x_scale, d.exit_x_scale, 1.0, d.x_scale_easing);
    animate(channel_y_scale, d.entry_y_scale, d.exit_y_scale, 1.0, d.y_scale_easing);
    for (int axis = 0; axis < 3; ++axis)
        animate(channel_x_rotation + axis, d.entry_rotation[axis], d.exit_rotation[axis], 0.0, d.rotation_easing);
    animate(channel_skew, d.entry_skew, d.exit_skew, 0.0, d.skew_easing);
    animate(channel_kern, d.entry_kern, d.exit_kern, 0.0, d.kern_easing);
    animate(channel_opacity, d.entry_opacity, d.exit_opacity, 1.0, d.opacity_easing);
    m_motion = motion;
}
