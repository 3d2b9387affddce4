// What the object core's floor puts into the program's registries before anything runs: the
// class records of its files. register_core() registers them; a second call does nothing.
// The program's composition calls it, through the floors above, and so do the test programs
// of this floor and above.
#pragma once

void register_core();

// The class records of the floor's files, registered first, before anything that looks a
// class up by its name or code.
void register_int_string_classes();   // core/int_string.cpp
void register_knode_classes();   // core/knode.cpp
void register_kobj_classes();   // core/kobj.cpp
void register_uint_array_classes();   // core/uint_array.cpp
void register_world_coords_classes();   // core/world_coords.cpp
