// The program's composition: every floor's registrations, lowest floor first, and every
// subsystem above the command language put into it when the language starts, and taken out
// again, in the order they need.
#include "app/install_subsystems.h"

#include "app/app_registrations.h"
#include "automation/automation_registrations.h"
#include "editviews/editviews_registrations.h"
#include "effects/effects_registrations.h"
#include "fileio/fileio_registrations.h"
#include "klang/command_language.h"
#include "klang/klang_registrations.h"
#include "model/model_registrations.h"
#include "motion/motion_registrations.h"
#include "motionedit/motionedit_registrations.h"
#include "pixels/pixels_registrations.h"
#include "render/render_registrations.h"
#include "shell/shell_registrations.h"
#include "video/video_registrations.h"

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
} // namespace

void compose_program()
{
    // Each floor's registration runs those of the floors it stands on first; named here in
    // the order of the floors, so that the order of start-up reads in one place.
    register_klang();
    register_pixels();
    register_shell();
    register_video();
    register_fileio();
    register_render();
    register_model();
    register_editviews();
    register_effects();
    register_motion();
    register_automation();
    register_motionedit();
    register_app();
    set_language_subsystems({install_subsystems, remove_subsystems});
}
