// Connects the effects to the program when the command language starts: "edit" moves a
// re-created effect's settings into the edited one, the process priorities reach the
// effect worker's thread, and renderings refresh the main frame and learn whether the
// program is closing. A second install does nothing; remove puts back what install
// replaced.
#pragma once

void install_effects();
void remove_effects();
// The main frame (made after the language starts) lets the effect document's held still go
// when it is activated or the still has been held too long.
void join_effect_doc_to_main_frame();
