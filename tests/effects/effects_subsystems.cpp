// The program's composition as far as this test program links it: the subsystems up to the
// effects and the edit views put into the command language when it starts. Installed when
// the test program loads, as the top installs the whole.
#include "effects_floor_subsystems.h"

#include "klang/command_language.h"

namespace
{
const bool effects_floor_installed =
    (set_language_subsystems({[] { install_effects_floor(); }, [] { remove_effects_floor(); }}), true);
} // namespace
