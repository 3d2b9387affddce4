/*
 * Registers the motion floor first and then the editor's parts; the static flag is set before
 * those calls, so even a nested call returns at once.
 */
#include "motionedit/motionedit_registrations.h"

#include "motion/motion_registrations.h"

void register_motionedit()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    register_motion();
    register_curve_view();
    register_mot_form_view();
    register_mot_param_form_view();
    register_mot_graph_view();
    register_mot_param_view();
    register_mot_child_frm();
    register_mot_select_listview();
    register_mot_timing_view();
    register_motion_select_dlg();
}
