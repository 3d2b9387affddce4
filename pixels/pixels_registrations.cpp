/*
 * Fills the registries once per process, class records ahead of the commands and shader.
 */
#include "pixels/pixels_registrations.h"

#include "klang/klang_registrations.h"

void register_pixels()
{
    static bool registered = false;
    if (registered)
        return;
    // Set before the parts run, so a nested call returns instead of recursing.
    registered = true;
    register_klang();
    register_abuf_classes();
    register_color_shader_classes();
    register_dib_classes();
    register_fbuf_classes();
    register_pixarr_classes();
    register_color_commands();
    register_shader();
}
