/*
 * Installs the base floors' hooks and commands by calling one installer after another in a fixed
 * order; it keeps no state and looks at no result.
 */
#include "render/base_subsystems.h"

#include "fileio/file_commands.h"
#include "pixels/color_shader.h"
#include "pixels/video_raster.h"
#include "render/details.h"
#include "render/typeface.h"
#include "shell/file_list.h"
#include "shell/startup_group.h"
#include "video/hardware.h"

void install_base_subsystems()
{
    install_startup_group_hooks();
    install_color_commands();
    install_detail_commands();
    install_typeface_commands();
    install_video_raster_hooks();
    install_video_standard_namer();
    install_hardware_hooks();
    install_file_commands();
}
