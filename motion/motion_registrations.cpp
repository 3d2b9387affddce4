#include "motion/motion_registrations.h"

#include "effects/effects_registrations.h"

void register_motion()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    register_effects();
    register_curve_commands();
    register_motion_doc_commands();
    register_motion_transitions();
    register_curve_doc();
    register_motion_parts();
    register_motion_effect_link();
    register_path_commands();
    register_spline_commands();
    register_motion_doc();
}
