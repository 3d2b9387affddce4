#include "model/model_registrations.h"

#include "render/render_registrations.h"

void register_model()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    register_render();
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
