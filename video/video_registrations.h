// What the video side's floor puts into the program's registries before anything runs: its
// command rows and handlers, its window, view and document classes, its makers and the
// routines it lends the floors below. register_video() calls the parts in a fixed order,
// after register_shell() (the floor it stands on); a second call does nothing. The
// program's composition calls it, and so do the test programs of this floor and above.
#pragma once

void register_video();

// The parts, in the order register_video() calls them.
void register_hardware();   // video/hardware.cpp
void register_channel_commands();   // video/channel_commands.cpp
void register_clocks_view();   // video/clocks_view.cpp
void register_channel_controller();   // video/channel_controller.cpp
void register_module_table();   // video/module_table.cpp

// The class records of the floor's files, registered first, before anything that looks a
// class up by its name or code.
void register_clocks_view_classes();   // video/clocks_view.cpp
void register_hardware_classes();   // video/hardware.cpp
