// The program's composition: every subsystem above the command language put into it when
// the language starts, and taken out again, in the order they need. Installed into the
// language when this library loads, so that every program made of the whole (the program,
// its whole-program tests and tools) starts the language with all of it.
#include "klang/command_language.h"

#include "automation/automation_commands.h"
#include "editviews/editviews_start.h"
#include "effects/effects_start.h"
#include "model/renderer_link.h"
#include "model/title_model.h"
#include "motion/motion_engine.h"
#include "render/base_subsystems.h"

namespace
{
void install_subsystems()
{
    install_base_subsystems();
    install_automation_variables();
    install_title_model();
    install_motion_engine();
    install_renderer();
    install_effects();
    install_edit_views();
}

void remove_subsystems()
{
    remove_edit_views();
    remove_effects();
    remove_renderer();
    remove_motion_engine();
    remove_title_model();
}

const bool s_installed = (set_language_subsystems({install_subsystems, remove_subsystems}), true);
} // namespace
