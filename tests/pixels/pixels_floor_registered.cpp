// The pictures' floor and the language's registered first thing in the test program's entry
// point, as the program's composition registers them (app/install_subsystems.cpp).
#include "pixels/pixels_registrations.h"
#include "support/shared_state.h"

void register_tested_floors()
{
    register_pixels();
}
