// The program's composition as far as this test program links it: the subsystems up to the
// edit views put into the command language when it starts, in the order the whole program
// installs them (app/install_subsystems.cpp), and taken out again. Installed when the test
// program loads; its entry point registers the floor and those below it first
// (register_tested_floors below, editviews/editviews_registrations.h), as the program's
// composition does.
#include "editviews/editviews_registrations.h"
#include "support/shared_state.h"
#include "klang/command_language.h"
#include "render/base_subsystems.h"

#include "editviews/editviews_start.h"
#include "model/renderer_link.h"
#include "model/title_model.h"

namespace
{
void install_edit_views_floor()
{
    install_base_subsystems();
    install_title_model();
    install_renderer();
    install_edit_views();
}

void remove_edit_views_floor()
{
    remove_edit_views();
    remove_renderer();
    remove_title_model();
}

const bool edit_views_floor_installed = [] {
    set_language_subsystems({install_edit_views_floor, remove_edit_views_floor});
    return true;
}();
} // namespace

void register_tested_floors()
{
    register_editviews();
}
