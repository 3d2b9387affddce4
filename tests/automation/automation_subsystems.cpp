// The program's composition as far as this test program links it: the subsystems up to the
// effects and the edit views, with the automation's variables where the whole program puts
// them, put into the command language when it starts. Installed when the test program
// loads; its entry point registers the floor and those below it first
// (register_tested_floors below, automation/automation_registrations.h), as the program's
// composition does.
#include "../effects/effects_floor_subsystems.h"

#include "automation/automation_commands.h"
#include "automation/automation_registrations.h"
#include "support/shared_state.h"
#include "klang/command_language.h"

namespace
{
EFFECTS_FLOOR_EXTRAS automation_floor()
{
    EFFECTS_FLOOR_EXTRAS extras;
    extras.install_automation = install_automation_variables;
    return extras;
}

const bool automation_floor_installed = [] {
    set_language_subsystems({[] { install_effects_floor(automation_floor()); },
                             [] { remove_effects_floor(automation_floor()); }});
    return true;
}();
} // namespace

void register_tested_floors()
{
    register_automation();
}
