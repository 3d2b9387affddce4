// The program's composition: every subsystem above the command language put into it when
// the language starts, and taken out again, in the order they need. Installed into the
// language when this library loads, so that every program made of the whole (the program,
// its whole-program tests and tools) starts the language with all of it.
#include "klang/command_language.h"

#include "automation/automation_commands.h"
#include "editviews/editviews_start.h"
#include "effects/effects_start.h"
#include "fileio/file_commands.h"
#include "model/renderer_link.h"
#include "model/title_model.h"
#include "motion/motion_engine.h"
#include "pixels/color_shader.h"
#include "render/details.h"
#include "render/typeface.h"
#include "shell/file_list.h"
#include "shell/startup_group.h"
#include "video/hardware.h"
#include "pixels/video_raster.h"

namespace
{
void install_subsystems()
{
    install_startup_group_hooks();
    install_color_commands();
    install_detail_commands();
    install_typeface_commands();
    install_video_raster_hooks();
    install_video_standard_namer();
    install_hardware_hooks();
    install_file_commands();
    install_automation_variables();
    install_title_model();
    install_motion_engine();
    install_renderer();
    install_effects();
    install_edit_views();
}

void remove_subsystems()
{
    remove_edit_views();
    remove_effects();
    remove_renderer();
    remove_motion_engine();
    remove_title_model();
}

const bool s_installed = (set_language_subsystems({install_subsystems, remove_subsystems}), true);
} // namespace
