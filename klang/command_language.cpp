#include "klang/command_language.h"
#include "klang/recorder.h"

#include "klang/debug_options.h"
#include "klang/preference.h"
#include "klang/settings.h"
#include "klang/builtins.h"
#include "klang/call_args.h"
#include "klang/command_registry.h"
#include "klang/compiler.h"
#include "klang/kerror.h"
#include "klang/kframe.h"
#include "klang/learning.h"
#include "klang/geometry_commands.h"
#include "klang/sysvar.h"
#include "klang/wait_commands.h"
#include "devices/comm_input.h"

namespace
{
bool g_started = false;
LANGUAGE_SUBSYSTEMS g_subsystems;
} // namespace

void set_language_subsystems(const LANGUAGE_SUBSYSTEMS& subsystems)
{
    g_subsystems = subsystems;
}

void start_command_language()
{
    if (g_started)
        return;
    create_command_index();
    install_geometry_command_hooks();
    install_builtin_math_hooks();
    install_wait_commands();
    install_recorder();
    install_settings_sysvar();
    install_preference_hooks();
    install_debug_options_hooks();
    if (g_subsystems.install)
        g_subsystems.install();
    g_started = true;
}

void stop_command_language()
{
    if (!g_started)
        return;
    // Programs still on the stacks hold commands, actions and variables of the index.
    kframe_pop_to(bottom_kframe());
    // The last result kept at the bottom, the parameter the last error named and the slots
    // of frames gone from the stack may hold objects (a program, a command) of the index
    // that goes below.
    k_free(bottom_kframe()->result);
    clear_current_param();
    release_departed_frame_slots();
    pop_compile_frames();
    get_comm_port_list().CloseAll();
    if (g_subsystems.uninstall)
        g_subsystems.uninstall();
    reset_learn_numbering();
    free_sysvar_refs();
    destroy_command_index();
    g_started = false;
}
