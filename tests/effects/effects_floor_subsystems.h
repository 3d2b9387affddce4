// The program's composition as far as the effects' floor reaches: the subsystems up to the
// effects and the edit views put into the command language, in the order the whole program
// installs them (app/install_subsystems.cpp). A test program on a floor beside or above the
// effects passes the install and the removal of its own floor's part, which go where the
// whole program puts them: the automation's variables after the file commands, the motion
// engine between the title model and the renderer.
#pragma once

#include "editviews/editviews_start.h"
#include "effects/effects_start.h"
#include "model/renderer_link.h"
#include "model/title_model.h"
#include "render/base_subsystems.h"

// What a floor above the effects adds: each may be null.
struct EFFECTS_FLOOR_EXTRAS {
    void (*install_automation)() = nullptr;
    void (*install_motion)() = nullptr;
    void (*remove_motion)() = nullptr;
};

inline void install_effects_floor(const EFFECTS_FLOOR_EXTRAS& extras = {})
{
    install_base_subsystems();
    if (extras.install_automation)
        extras.install_automation();
    install_title_model();
    if (extras.install_motion)
        extras.install_motion();
    install_renderer();
    install_effects();
    install_edit_views();
}

inline void remove_effects_floor(const EFFECTS_FLOOR_EXTRAS& extras = {})
{
    remove_edit_views();
    remove_effects();
    remove_renderer();
    if (extras.remove_motion)
        extras.remove_motion();
    remove_title_model();
}
