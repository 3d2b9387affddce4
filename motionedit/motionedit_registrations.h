// What the motion editor's floor puts into the program's registries before anything runs: its
// command rows and handlers, its window, view and document classes, its makers and the
// routines it lends the floors below. register_motionedit() calls the parts in a fixed order,
// after register_motion() (the floor it stands on); a second call does nothing. The
// program's composition calls it, and so do the test programs of this floor and above.
#pragma once

void register_motionedit();

// The parts, in the order register_motionedit() calls them.
void register_curve_view();   // motionedit/curve/curve_view.cpp
void register_mot_form_view();   // motionedit/forms/mot_form_view.cpp
void register_mot_param_form_view();   // motionedit/forms/mot_param_form_view.cpp
void register_mot_graph_view();   // motionedit/graphs/mot_graph_view.cpp
void register_mot_param_view();   // motionedit/graphs/mot_param_view.cpp
void register_mot_child_frm();   // motionedit/window/mot_child_frm.cpp
void register_mot_select_listview();   // motionedit/window/mot_select_listview.cpp
void register_mot_timing_view();   // motionedit/window/mot_timing_view.cpp
void register_motion_select_dlg();   // motionedit/window/motion_select_dlg.cpp
