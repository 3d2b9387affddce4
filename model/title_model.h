// The title model's place in the running program: its command rows (registered when the
// library loads), and the links it installs at start-up so that the language, the tree
// commands, undo and the layer descriptions reach the current title document.
#pragma once

// Installs the system-variable accessors (@root, @layer, @layer_number, @layer_count,
// @auto_update_result) and the hooks; a second call does nothing.
void install_title_model();
// Puts back what was there before install_title_model and releases the preset looks.
void remove_title_model();

// The picture import's rendering of graphic and text files (kgen_doc_pictures.cpp),
// installed and removed with the title model.
void install_document_pictures();
void remove_document_pictures();
