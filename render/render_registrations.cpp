#include "render/render_registrations.h"

#include "fileio/fileio_registrations.h"

void register_render()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    register_fileio();
    register_clip_commands();
    register_detail_commands();
    register_glyph();
    register_keyhole();
    register_kgen_renderer();
    register_details();
    register_glyph_commands();
    register_typeface_commands();
    register_ramp();
    register_style_command_table();
    register_texture_commands();
}
