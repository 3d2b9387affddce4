// What the renderer's floor puts into the program's registries before anything runs: its
// command rows and handlers, its window, view and document classes, its makers and the
// routines it lends the floors below. register_render() calls the parts in a fixed order,
// after register_fileio() (the floor it stands on); a second call does nothing. The
// program's composition calls it, and so do the test programs of this floor and above.
#pragma once

void register_render();

// The parts, in the order register_render() calls them.
void register_clip_commands();   // render/clip_commands.cpp
void register_detail_commands();   // render/detail_commands.cpp
void register_glyph();   // render/glyph.cpp
void register_keyhole();   // render/keyhole.cpp
void register_kgen_renderer();   // render/kgen_renderer.cpp
void register_details();   // render/details.cpp
void register_glyph_commands();   // render/glyph_commands.cpp
void register_typeface_commands();   // render/typeface_commands.cpp
void register_ramp();   // render/ramp.cpp
void register_style_command_table();   // render/style_command_table.cpp
void register_texture_commands();   // render/texture_commands.cpp
