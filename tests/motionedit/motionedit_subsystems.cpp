// The program's composition as far as this test program links it: the subsystems up to the
// effects and the edit views, with the motion engine where the whole program puts it, put
// into the command language when it starts (the motion editor puts nothing into it).
// Installed when the test program loads; its entry point registers the floor and those
// below it first (register_tested_floors below, motionedit/motionedit_registrations.h), as
// the program's composition does.
#include "../effects/effects_floor_subsystems.h"

#include "klang/command_language.h"
#include "motion/motion_engine.h"
#include "motionedit/motionedit_registrations.h"
#include "support/shared_state.h"

namespace
{
EFFECTS_FLOOR_EXTRAS motion_editor_floor()
{
    EFFECTS_FLOOR_EXTRAS extras;
    extras.install_motion = install_motion_engine;
    extras.remove_motion = remove_motion_engine;
    return extras;
}

const bool motion_editor_floor_installed = [] {
    set_language_subsystems({[] { install_effects_floor(motion_editor_floor()); },
                             [] { remove_effects_floor(motion_editor_floor()); }});
    return true;
}();
} // namespace

void register_tested_floors()
{
    register_motionedit();
}
