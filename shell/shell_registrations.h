// What the document framework's floor puts into the program's registries before anything runs: its
// command rows and handlers, its window, view and document classes, its makers and the
// routines it lends the floors below. register_shell() calls the parts in a fixed order,
// after register_pixels() (the floor it stands on); a second call does nothing. The
// program's composition calls it, and so do the test programs of this floor and above.
#pragma once

void register_shell();

// The parts, in the order register_shell() calls them.
void register_message_policy();   // shell/message_policy.cpp
void register_window_layout();   // shell/window_layout.cpp
void register_clipboard_commands();   // shell/clipboard_commands.cpp
void register_command_dialog();   // shell/command_bar/command_dialog.cpp
void register_undo_commands();   // shell/undo_commands.cpp
void register_desktop_manager();   // shell/desktop_manager.cpp
void register_idle_loop();   // shell/idle_loop.cpp
void register_priorities();   // shell/priorities.cpp

// The class records of the floor's files, registered first, before anything that looks a
// class up by its name or code.
void register_checkpoint_classes();   // shell/checkpoint.cpp
void register_checkpoint_items_classes();   // shell/checkpoint_items.cpp
void register_divud_doc_classes();   // shell/divud_doc.cpp
void register_window_layout_classes();   // shell/window_layout.cpp
