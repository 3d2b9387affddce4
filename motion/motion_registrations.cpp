/*
 * Runs the motion engine's registration routines once per process, class records ahead of the
 * commands, transitions and documents that may look them up.
 */
#include "motion/motion_registrations.h"

#include "effects/effects_registrations.h"

void register_motion()
{
    static bool registered = false;
    if (registered)
        return;
    // Set before the calls, so that a routine which itself leads back to register_motion returns
    // at once instead of starting the list again.
    registered = true;
    register_effects();
    register_curve_doc_classes();
    register_easing_curve_classes();
    register_motion_classes();
    register_motion_desc_classes();
    register_motion_doc_classes();
    register_motion_effect_classes();
    register_motion_obj_classes();
    register_motion_param_classes();
    register_motion_sprite_classes();
    register_motion_timing_classes();
    register_motion_transitions_classes();
    register_spline_motion_desc_classes();
    register_trans_motion_classes();
    register_sprite_classes();
    register_curve_commands();
    register_motion_doc_commands();
    register_motion_transitions();
    register_curve_doc();
    register_motion_parts();
    register_motion_effect_link();
    register_motion_doc();
}
