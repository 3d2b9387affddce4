/*
 * Runs the registration routines of this floor in one fixed order, the geometry floor first, then
 * the class records, then the commands and hooks, with a static flag that makes later calls return
 * at once.
 */
#include "klang/klang_registrations.h"

#include "geometry/geometry_registrations.h"

void register_klang()
{
    static bool registered = false;
    if (registered)
        return;
    // Set before the parts run, so a part that calls back here returns at once instead of starting
    // the sequence again.
    registered = true;
    register_geometry();
    register_action_classes();
    register_compiler_classes();
    register_debug_options_classes();
    register_kcommand_classes();
    register_kframe_classes();
    register_kparam_classes();
    register_kquat_classes();
    register_ksym_classes();
    register_list_object_classes();
    register_pgm_classes();
    register_preference_classes();
    register_settings_classes();
    register_spline_classes();
    register_execute();
    register_object_text();
    register_kparam();
    register_system_commands();
    register_function_commands();
    register_call_args();
    register_debug_options();
    register_macro_player();
    register_remote_files();
    register_file_system_commands();
    register_remote_caller();
    register_compiler();
    register_geometry_commands();
    register_spline_commands();
    register_path_commands();
    register_recorder();
    register_evaluate();
    register_preference();
    register_statement_commands();
    register_ksym();
    register_settings();
    register_pgm();
    register_user_commands();
    register_wait_commands();
}
