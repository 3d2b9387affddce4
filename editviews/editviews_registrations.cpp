/*
 * Fills the registries in one run-once sequence: the model floor's entries, then this floor's
 * class records, then its views, windows, dialogs and commands. The order of the calls carries the
 * dependencies.
 */
#include "editviews/editviews_registrations.h"

#include "model/model_registrations.h"

void register_editviews()
{
    static bool registered = false;
    if (registered)
        return;
    // Set before the parts run, so that a call made while they are registering returns at once
    // instead of starting again.
    registered = true;
    register_model();
    register_browser_doc_classes();
    register_layer_browser_doc_classes();
    register_face_doc_classes();
    register_foreign_import_window_classes();
    register_kedit_doc_classes();
    register_shader_doc_classes();
    register_presets_doc_classes();
    register_sample_window_classes();
    register_style_doc_classes();
    register_international_window_classes();
    register_tools_doc_classes();
    register_browser_view();
    register_layer_browser_view();
    register_face_window();
    register_style_view();
    register_kgen_frame();
    register_aston_import_dialog();
    register_ccedit_window();
    register_face_commands();
    register_shader_commands();
    register_presets_window();
    register_international_window();
    register_style_commands();
    register_shader_view();
    register_presets_commands();
    register_text_bar();
    register_sample_window();
    register_tools_window();
}
