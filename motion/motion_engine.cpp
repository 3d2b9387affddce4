/*
 * Connects the motion engine's parts at start-up and disconnects them again. Removal takes the
 * last four installs in reverse order and then clears the mspline hook.
 */
#include "motion/motion_engine.h"

#include "geometry/curve.h"
#include "motion/curve_commands.h"
#include "motion/curve_doc.h"
#include "motion/motion_doc.h"
#include "motion/motion_sprite.h"
#include "motion/motion_undo_items.h"
#include "klang/spline_fit.h"

void install_motion_engine()
{
    register_motion_undo_items();
    // The hooks are copied, changed and set whole, so the other hooks keep their values.
    CURVE_HOOKS hooks = curve_hooks();
    hooks.convert_msplines = convert_msplines;
    set_curve_hooks(hooks);
    install_curve_document();
    install_curve_variables();
    install_motion_document();
    install_motion_sprites();
}

void remove_motion_engine()
{
    remove_motion_sprites();
    remove_motion_document();
    remove_curve_variables();
    remove_curve_document();
    CURVE_HOOKS hooks = curve_hooks();
    hooks.convert_msplines = nullptr;
    set_curve_hooks(hooks);
}
