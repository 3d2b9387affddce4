// What the pictures' floor puts into the program's registries before anything runs: its
// command rows and handlers, its window, view and document classes, its makers and the
// routines it lends the floors below. register_pixels() calls the parts in a fixed order,
// after register_klang() (the floor it stands on); a second call does nothing. The
// program's composition calls it, and so do the test programs of this floor and above.
#pragma once

void register_pixels();

// The parts, in the order register_pixels() calls them.
void register_color_commands();   // pixels/color_commands.cpp
void register_shader();   // pixels/shader.cpp

// The class records of the floor's files, registered first, before anything that looks a
// class up by its name or code.
void register_abuf_classes();   // pixels/abuf.cpp
void register_color_shader_classes();   // pixels/color_shader.cpp
void register_dib_classes();   // pixels/dib.cpp
void register_fbuf_classes();   // pixels/fbuf.cpp
void register_pixarr_classes();   // pixels/pixarr.cpp
