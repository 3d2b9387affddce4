// What the title model's floor puts into the program's registries before anything runs: its
// command rows and handlers, its window, view and document classes, its makers and the
// routines it lends the floors below. register_model() calls the parts in a fixed order,
// after register_render() (the floor it stands on); a second call does nothing. The
// program's composition calls it, and so do the test programs of this floor and above.
#pragma once

void register_model();

// The parts, in the order register_model() calls them.
void register_graphic_menu();   // model/graphic_menu.cpp
void register_title_command_table();   // model/title_command_table.cpp
void register_background_tools();   // model/background_tools.cpp
void register_document_commands();   // model/document_commands.cpp
void register_kgen_doc();   // model/kgen_doc.cpp
void register_edit_command_rows();   // model/edit_command_rows.cpp
void register_graphic_edit_commands();   // model/graphic_edit_commands.cpp
void register_kgen_doc_layers();   // model/kgen_doc_layers.cpp
void register_render_title_access();   // model/render_title_access.cpp
void register_model_commands();   // model/model_commands.cpp
void register_typing_commands();   // model/typing_commands.cpp

// The class records of the floor's files, registered first, before anything that looks a
// class up by its name or code.
void register_dnode_classes();   // model/dnode.cpp
void register_field_classes();   // model/field.cpp
void register_kgen_doc_classes();   // model/kgen_doc.cpp
void register_layer_classes();   // model/layer.cpp
void register_letter_classes();   // model/letter.cpp
void register_look_classes();   // model/look.cpp
void register_ltr_glyph_desc_classes();   // model/ltr_glyph_desc.cpp
void register_ma_handle_classes();   // model/ma_handle.cpp
void register_marker_classes();   // model/marker.cpp
void register_marker_kinds_classes();   // model/marker_kinds.cpp
void register_rollinfo_classes();   // model/rollinfo.cpp
void register_root_classes();   // model/root.cpp
void register_shape_classes();   // model/shape.cpp
void register_shape_glyph_desc_classes();   // model/shape_glyph_desc.cpp
void register_tablist_classes();   // model/tablist.cpp
