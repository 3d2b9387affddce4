// What the application's floor puts into the program's registries before anything runs: its
// command rows and handlers, its window, view and document classes, its makers and the
// routines it lends the floors below. register_app() calls the parts in a fixed order,
// after register_motionedit() and register_automation() (the floors it stands on); a second call does nothing. The
// program's composition calls it, and so do the test programs of this floor and above.
#pragma once

void register_app();

// The parts, in the order register_app() calls them.
void register_app_exit_steps();   // app/app_exit_steps.cpp
void register_app_gpi();   // app/app_gpi.cpp
void register_preference_pages();   // app/preference_pages.cpp
