/*
 * Runs the registration steps of the model and of the render floor below it in one fixed sequence,
 * at most once per process.
 */
#include "model/model_registrations.h"

#include "render/render_registrations.h"

void register_model()
{
    static bool registered = false;
    if (registered)
        return;
    // The flag is set before the first step, so a call that comes back here from within a step
    // returns at once and registers nothing twice.
    registered = true;
    register_render();
    register_dnode_classes();
    register_field_classes();
    register_kgen_doc_classes();
    register_layer_classes();
    register_letter_classes();
    register_look_classes();
    register_ltr_glyph_desc_classes();
    register_ma_handle_classes();
    register_marker_classes();
    register_marker_kinds_classes();
    register_rollinfo_classes();
    register_root_classes();
    register_shape_classes();
    register_shape_glyph_desc_classes();
    register_tablist_classes();
    register_graphic_menu();
    register_title_command_table();
    register_background_tools();
    register_document_commands();
    register_kgen_doc();
    register_edit_command_rows();
    register_graphic_edit_commands();
    register_kgen_doc_layers();
    register_render_title_access();
    register_model_commands();
    register_typing_commands();
}
