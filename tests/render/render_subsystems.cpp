// The program's composition as far as this test program links it: the subsystems up to the
// renderer put into the command language when it starts, in the order the whole program
// installs them (app/install_subsystems.cpp), and the renderer's part taken out when it
// stops. The renderer's commands and variables are those the title model's link installs
// with it in the whole program (model/renderer_link.cpp), less the pictures' shaders, which
// are the model's. Installed when the test program loads; its entry point registers the
// floor and those below it first (register_tested_floors below,
// render/render_registrations.h), as the program's composition does.
#include "klang/command_language.h"
#include "render/base_subsystems.h"
#include "render/font_styles.h"
#include "render/glyph_manager.h"
#include "render/render_registrations.h"
#include "support/shared_state.h"
#include "render/shader_fills.h"

namespace
{
void install_render_floor()
{
    install_base_subsystems();
    install_glyph_cache_commands();
    install_font_style_variables();
    install_shader_fills();
}

void remove_render_floor()
{
    remove_shader_fills();
    remove_font_style_variables();
    remove_glyph_cache_commands();
}

const bool render_floor_installed = (set_language_subsystems({install_render_floor, remove_render_floor}), true);
} // namespace

void register_tested_floors()
{
    register_render();
}
