#include "pixels/pixels_registrations.h"

#include "klang/klang_registrations.h"

void register_pixels()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    register_klang();
    register_color_commands();
    register_shader();
}
