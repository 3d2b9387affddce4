// The program's composition as far as this test program links it: the subsystems up to the
// file layer put into the command language when it starts, in the order the whole program
// installs them (app/install_subsystems.cpp). Installed when the test program loads, as the
// top installs the whole.
#include "fileio/file_commands.h"
#include "klang/command_language.h"
#include "klang/preference.h"
#include "pixels/color_shader.h"
#include "pixels/video_raster.h"
#include "pixels/video_standards.h"
#include "shell/file_list.h"
#include "shell/startup_group.h"
#include "video/hardware.h"

#include <QString>

namespace
{
int add_fileio_floor_startup_entry(const QString& title, const QString& command_line, const QString& directory)
{
    STARTUP_GROUP_CLIENT group;
    return group.AddItem(title, command_line, directory);
}

int remove_fileio_floor_startup_entry()
{
    STARTUP_GROUP_CLIENT group;
    return group.DeleteItem();
}

void install_fileio_floor()
{
    set_startup_entry_hooks(
        {STARTUP_GROUP_CLIENT::HasItem, add_fileio_floor_startup_entry, remove_fileio_floor_startup_entry});
    install_color_commands();
    install_video_raster_hooks();
    set_video_standard_namer(
        [](const VIDEO_RASTER& raster, QString& name) { return video_standard_name(raster, name); });
    install_hardware_hooks();
    install_file_commands();
}

const bool fileio_floor_installed = (set_language_subsystems({install_fileio_floor, nullptr}), true);
} // namespace
