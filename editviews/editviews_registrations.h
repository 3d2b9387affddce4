// What the edit views' floor puts into the program's registries before anything runs: its
// command rows and handlers, its window, view and document classes, its makers and the
// routines it lends the floors below. register_editviews() calls the parts in a fixed order,
// after register_model() (the floor it stands on); a second call does nothing. The
// program's composition calls it, and so do the test programs of this floor and above.
#pragma once

void register_editviews();

// The parts, in the order register_editviews() calls them.
void register_browser_view();   // editviews/browsers/browser_view.cpp
void register_layer_browser_view();   // editviews/browsers/layer_browser_view.cpp
void register_face_window();   // editviews/face/face_window.cpp
void register_style_view();   // editviews/style/style_view.cpp
void register_kgen_frame();   // editviews/titleview/kgen_frame.cpp
void register_aston_import_dialog();   // editviews/aston/aston_import_dialog.cpp
void register_ccedit_window();   // editviews/face/ccedit_window.cpp
void register_face_commands();   // editviews/face/face_commands.cpp
void register_shader_commands();   // editviews/shaders/shader_commands.cpp
void register_presets_window();   // editviews/style/presets_window.cpp
void register_international_window();   // editviews/textinput/international_window.cpp
void register_style_commands();   // editviews/style/style_commands.cpp
void register_shader_view();   // editviews/shaders/shader_view.cpp
void register_presets_commands();   // editviews/style/presets_commands.cpp
void register_text_bar();   // editviews/textbar/text_bar.cpp
void register_sample_window();   // editviews/style/sample_window.cpp
void register_tools_window();   // editviews/titleview/tools_window.cpp

// The class records of the floor's files, registered first, before anything that looks a
// class up by its name or code.
void register_browser_doc_classes();   // editviews/browsers/browser_doc.cpp
void register_layer_browser_doc_classes();   // editviews/browsers/layer_browser_doc.cpp
void register_face_doc_classes();   // editviews/face/face_doc.cpp
void register_foreign_import_window_classes();   // editviews/foreign/foreign_import_window.cpp
void register_kedit_doc_classes();   // editviews/kedit/kedit_doc.cpp
void register_shader_doc_classes();   // editviews/shaders/shader_doc.cpp
void register_presets_doc_classes();   // editviews/style/presets_doc.cpp
void register_sample_window_classes();   // editviews/style/sample_window.cpp
void register_style_doc_classes();   // editviews/style/style_doc.cpp
void register_international_window_classes();   // editviews/textinput/international_window.cpp
void register_tools_doc_classes();   // editviews/titleview/tools_doc.cpp
