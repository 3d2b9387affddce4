#include "klang/command_language.h"

#include "klang/builtins.h"
#include "klang/command_registry.h"
#include "klang/geometry_commands.h"
#include "klang/sysvar.h"

namespace
{
bool g_started = false;
}

void start_command_language()
{
    if (g_started)
        return;
    create_command_index();
    install_geometry_command_hooks();
    install_builtin_math_hooks();
    g_started = true;
}

void stop_command_language()
{
    if (!g_started)
        return;
    free_sysvar_refs();
    destroy_command_index();
    g_started = false;
}
