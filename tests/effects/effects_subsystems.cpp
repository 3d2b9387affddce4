// The program's composition as far as this test program links it: the subsystems up to the
// effects and the edit views put into the command language when it starts. Installed when
// the test program loads; its entry point registers the floor and those below it first
// (register_tested_floors below, effects/effects_registrations.h), as the program's
// composition does.
#include "effects_floor_subsystems.h"

#include "effects/effects_registrations.h"
#include "support/shared_state.h"
#include "klang/command_language.h"

namespace
{
const bool effects_floor_installed = [] {
    set_language_subsystems({[] { install_effects_floor(); }, [] { remove_effects_floor(); }});
    return true;
}();
} // namespace

void register_tested_floors()
{
    register_effects();
}
