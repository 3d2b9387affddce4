// The program's composition as far as this test program links it: the subsystems up to the
// document framework put into the command language when it starts, in the order the whole
// program installs them (app/install_subsystems.cpp). Installed when the test program loads,
// as the top installs the whole.
#include "klang/command_language.h"
#include "klang/preference.h"
#include "pixels/color_shader.h"
#include "pixels/video_raster.h"
#include "pixels/video_standards.h"
#include "shell/file_list.h"
#include "shell/startup_group.h"

#include <QString>

namespace
{
int add_shell_floor_startup_entry(const QString& title, const QString& command_line, const QString& directory)
{
    STARTUP_GROUP_CLIENT group;
    return group.AddItem(title, command_line, directory);
}

int remove_shell_floor_startup_entry()
{
    STARTUP_GROUP_CLIENT group;
    return group.DeleteItem();
}

void install_shell_floor()
{
    set_startup_entry_hooks(
        {STARTUP_GROUP_CLIENT::HasItem, add_shell_floor_startup_entry, remove_shell_floor_startup_entry});
    install_color_commands();
    install_video_raster_hooks();
    set_video_standard_namer(
        [](const VIDEO_RASTER& raster, QString& name) { return video_standard_name(raster, name); });
}

const bool shell_floor_installed = (set_language_subsystems({install_shell_floor, nullptr}), true);
} // namespace
