#include "motion/motion_engine.h"

#include "motion/curve.h"
#include "motion/spline_fit.h"

void install_motion_engine()
{
    CURVE_HOOKS hooks = curve_hooks();
    hooks.convert_msplines = convert_msplines;
    set_curve_hooks(hooks);
}

void remove_motion_engine()
{
    CURVE_HOOKS hooks = curve_hooks();
    hooks.convert_msplines = nullptr;
    set_curve_hooks(hooks);
}
