/*
 * Runs the video registrations once per process, guarded by a static flag.
 */
#include "video/video_registrations.h"

#include "shell/shell_registrations.h"

void register_video()
{
    static bool registered = false;
    if (registered)
        return;
    // Set first, so a call made from within a part returns at once.
    registered = true;
    register_shell();
    register_clocks_view_classes();
    register_hardware_classes();
    register_hardware();
    register_channel_commands();
    register_clocks_view();
    register_channel_controller();
    register_module_table();
}
