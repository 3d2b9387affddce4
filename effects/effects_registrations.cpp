/*
 * Brings the registries up in one pass: the floor below first, then the class records, then the
 * commands, views and makers built on them. The order of the calls is the contract, so a new part
 * belongs in the group it fits.
 */
#include "effects/effects_registrations.h"

#include "editviews/editviews_registrations.h"

void register_effects()
{
    static bool registered = false;
    if (registered)
        return;
    // The flag goes up before the first call, so a part that calls back into register_effects()
    // returns at once.
    registered = true;
    register_editviews();
    register_command_effect_classes();
    register_crawl_classes();
    register_dissolve_classes();
    register_dve_plugin_classes();
    register_dve_type_ref_classes();
    register_effect_classes();
    register_effect_doc_classes();
    register_effect_rendering_classes();
    register_null_effect_classes();
    register_plugin_effect_classes();
    register_repeat_thru_classes();
    register_reveal_classes();
    register_roll_classes();
    register_seq_doc_classes();
    register_still_window_classes();
    register_trans_effect_classes();
    register_reveal();
    register_seq_doc();
    register_command_effect();
    register_crawl();
    register_dissolve();
    register_effect_commands();
    register_effect_doc_commands();
    register_effect_view_parts();
    register_null_effect();
    register_still_window();
    register_plugin_effect();
    register_roll();
    register_repeat_thru();
    register_trans_effect();
}
