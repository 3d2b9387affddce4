#include "klang/klang_registrations.h"

void register_klang()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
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
