// The program's composition as far as this test program links it: the subsystems up to the
// file layer put into the command language when it starts, in the order the whole program
// installs them (app/install_subsystems.cpp). Installed when the test program loads; its
// entry point registers the floor and those below it first (register_tested_floors below,
// fileio/fileio_registrations.h), as the program's composition does.
#include "fileio/file_commands.h"
#include "fileio/fileio_registrations.h"
#include "support/shared_state.h"
#include "klang/command_language.h"
#include "pixels/color_shader.h"
#include "pixels/video_raster.h"
#include "shell/file_list.h"
#include "shell/startup_group.h"
#include "video/hardware.h"

namespace
{
void install_fileio_floor()
{
    install_startup_group_hooks();
    install_color_commands();
    install_video_raster_hooks();
    install_video_standard_namer();
    install_hardware_hooks();
    install_file_commands();
}

const bool fileio_floor_installed = (set_language_subsystems({install_fileio_floor, nullptr}), true);
} // namespace

void register_tested_floors()
{
    register_fileio();
}
