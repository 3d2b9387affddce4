/*
 * Runs the floor's registration routines once per process, putting class records ahead of commands
 * and handlers.
 */
#include "shell/shell_registrations.h"

#include "pixels/pixels_registrations.h"

void register_shell()
{
    static bool registered = false;
    if (registered)
        return;
    // Set before the calls, so a nested call from one of them returns at once.
    registered = true;
    register_pixels();
    register_checkpoint_classes();
    register_checkpoint_items_classes();
    register_divud_doc_classes();
    register_window_layout_classes();
    register_message_policy();
    register_window_layout();
    register_clipboard_commands();
    register_command_dialog();
    register_undo_commands();
    register_desktop_manager();
    register_idle_loop();
    register_priorities();
}
