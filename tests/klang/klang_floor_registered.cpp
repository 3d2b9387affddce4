// The language's floor registered first thing in the test program's entry point, as the
// program's composition registers it (app/install_subsystems.cpp).
#include "klang/klang_registrations.h"
#include "support/shared_state.h"

void register_tested_floors()
{
    register_klang();
}
