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
void register_motion_doc();   // motion/motion_doc.cpp

// The class records of the floor's files, registered first, before anything that looks a
// class up by its name or code.
void register_curve_doc_classes();   // motion/curve_doc.cpp
void register_easing_curve_classes();   // motion/easing_curve.cpp
void register_motion_classes();   // motion/motion.cpp
void register_motion_desc_classes();   // motion/motion_desc.cpp
void register_motion_doc_classes();   // motion/motion_doc.cpp
void register_motion_effect_classes();   // motion/motion_effect.cpp
void register_motion_obj_classes();   // motion/motion_obj.cpp
void register_motion_param_classes();   // motion/motion_param.cpp
void register_motion_sprite_classes();   // motion/motion_sprite.cpp
void register_motion_timing_classes();   // motion/motion_timing.cpp
void register_motion_transitions_classes();   // motion/motion_transitions.cpp
void register_spline_motion_desc_classes();   // motion/spline_motion_desc.cpp
void register_trans_motion_classes();   // motion/trans_motion.cpp
void register_sprite_classes();   // motion/sprite.cpp
