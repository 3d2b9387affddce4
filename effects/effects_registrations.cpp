#include "effects/effects_registrations.h"

#include "editviews/editviews_registrations.h"

void register_effects()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    register_editviews();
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
