/*
 * Runs the class registrations once, in a fixed order; the flag is set first, so a nested call
 * returns at once.
 */
#include "core/core_registrations.h"

void register_core()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    register_int_string_classes();
    register_knode_classes();
    register_kobj_classes();
    register_uint_array_classes();
    register_world_coords_classes();
}
