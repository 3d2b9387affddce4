// The program's composition: every floor's parts registered, lowest floor first, and the
// subsystems above the command language put into it for when it starts.
#pragma once

// Registers what each floor puts into the program's registries (command rows and handlers,
// window, view and document classes, makers, the routines a floor lends those below it),
// in the order of the floors, and hands the language the subsystems it installs when it
// starts and removes when it stops. Called once, before anything else runs: by the
// program's entry point and by every tool and test program made of the whole program. A
// second call does nothing.
void compose_program();
