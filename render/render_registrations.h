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

// The class records of the floor's files, registered first, before anything that looks a
// class up by its name or code.
void register_cdib_classes();   // render/cdib.cpp
void register_clip_glyph_desc_classes();   // render/clip_glyph_desc.cpp
void register_clip_shader_classes();   // render/clip_shader.cpp
void register_details_classes();   // render/details.cpp
void register_font_classes();   // render/font.cpp
void register_glyph_classes();   // render/glyph.cpp
void register_keyhole_classes();   // render/keyhole.cpp
void register_ramp_classes();   // render/ramp.cpp
void register_ramp_glyph_desc_classes();   // render/ramp_glyph_desc.cpp
void register_span_shapes_classes();   // render/span_shapes.cpp
void register_texture_classes();   // render/texture.cpp
void register_tfchar_classes();   // render/tfchar.cpp
void register_txtr_glyph_desc_classes();   // render/txtr_glyph_desc.cpp
void register_typeface_classes();   // render/typeface.cpp
