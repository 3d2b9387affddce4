// What the motion engine's floor puts into the program's registries before anything runs: its
// command rows and handlers, its window, view and document classes, its makers and the
// routines it lends the floors below. register_motion() calls the parts in a fixed order,
// after register_effects() (the floor it stands on); a second call does nothing. The
// program's composition calls it, and so do the test programs of this floor and above.
#pragma once

void register_motion();

// The parts, in the order register_motion() calls them.
void register_curve_commands();   // motion/curve_commands.cpp
void register_motion_doc_commands();   // motion/motion_doc_commands.cpp
void register_motion_transitions();   // motion/motion_transitions.cpp
void register_curve_doc();   // motion/curve_doc.cpp
void register_motion_parts();   // motion/motion.cpp
void register_motion_effect_link();   // motion/motion_effect_link.cpp
void register_path_commands();   // motion/path_commands.cpp
void register_spline_commands();   // motion/spline_commands.cpp
void register_motion_doc();   // motion/motion_doc.cpp
