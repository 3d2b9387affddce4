// The whole program composed first thing in the entry point of a test program made of it,
// as the program's own entry point composes it (app/main.cpp).
#include "support/shared_state.h"

#include "app/install_subsystems.h"

void register_tested_floors()
{
    compose_program();
}
