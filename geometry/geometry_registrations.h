// What the geometry's floor puts into the program's registries before anything runs: the
// class records of its files. register_geometry() registers them, after register_core() (the floor it stands
// on); a second call does nothing.
// The program's composition calls it, through the floors above, and so do the test programs
// of this floor and above.
#pragma once

void register_geometry();

// The class records of the floor's files, registered first, before anything that looks a
// class up by its name or code.
void register_curve_classes();   // geometry/curve.cpp
void register_polydata_classes();   // geometry/polydata.cpp
void register_tform_classes();   // geometry/tform.cpp
