#include "klang/command_language.h"
#include "klang/recorder.h"

#include "klang/debug_options.h"
#include "klang/preference.h"
#include "klang/settings.h"
#include "fileio/file_commands.h"
#include "klang/builtins.h"
#include "render/color_shader.h"
#include "render/details.h"
#include "render/renderer_link.h"
#include "render/typeface.h"
#include "video/hardware.h"
#include "video/video_raster.h"
#include "klang/call_args.h"
#include "klang/command_registry.h"
#include "klang/compiler.h"
#include "klang/kerror.h"
#include "klang/kframe.h"
#include "klang/learning.h"
#include "klang/geometry_commands.h"
#include "klang/sysvar.h"
#include "klang/wait_commands.h"
#include "model/title_model.h"
#include "motion/motion_engine.h"
#include "editviews/editviews_start.h"
#include "effects/effects_start.h"
#include "devices/comm_input.h"
#include "automation/automation_commands.h"
#include "shell/startup_group.h"

namespace
{
bool g_started = false;

int add_startup_entry(const QString& title, const QString& command_line, const QString& directory)
{
    STARTUP_GROUP_CLIENT group;
    return group.AddItem(title, command_line, directory);
}

int remove_startup_entry()
{
    STARTUP_GROUP_CLIENT group;
    return group.DeleteItem();
}
} // namespace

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
    set_startup_entry_hooks({STARTUP_GROUP_CLIENT::HasItem, add_startup_entry, remove_startup_entry});
    install_debug_options_hooks();
    install_color_commands();
    install_detail_commands();
    install_typeface_commands();
    install_video_raster_hooks();
    install_hardware_hooks();
    install_file_commands();
    install_automation_variables();
    install_title_model();
    install_motion_engine();
    install_renderer();
    install_effects();
    install_edit_views();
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
    remove_edit_views();
    remove_effects();
    remove_renderer();
    remove_motion_engine();
    remove_title_model();
    reset_learn_numbering();
    free_sysvar_refs();
    destroy_command_index();
    g_started = false;
}
