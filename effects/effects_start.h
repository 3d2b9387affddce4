// Connects the effects to the program when the command language starts: "edit" moves a
// re-created effect's settings into the edited one, the process priorities reach the
// effect worker's thread, and renderings refresh the main frame and learn whether the
// program is closing. A second install does nothing; remove puts back what install
// replaced.
#pragma once

void install_effects();
void remove_effects();
