/*
 * Runs the renderer's registrations as one flat sequence, guarded by a function-local flag. Lower
 * floor first, then class records, then commands and handlers, so a later step can rely on what an
 * earlier one registered.
 */
#include "render/render_registrations.h"

#include "fileio/fileio_registrations.h"

void register_render()
{
    static bool registered = false;
    if (registered)
        return;
    // Set before the calls below, so a nested call to register_render() returns at once instead of
    // recursing.
    registered = true;
    register_fileio();
    register_cdib_classes();
    register_clip_glyph_desc_classes();
    register_clip_shader_classes();
    register_details_classes();
    register_font_classes();
    register_glyph_classes();
    register_keyhole_classes();
    register_ramp_classes();
    register_ramp_glyph_desc_classes();
    register_span_shapes_classes();
    register_texture_classes();
    register_tfchar_classes();
    register_txtr_glyph_desc_classes();
    register_typeface_classes();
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
