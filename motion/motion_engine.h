// What the motion engine connects at start-up: the curve's expansion of mspline runs into
// Bezier segments through the smooth spline fit, and the curve document's part of undo
// and of the curve's edits.
#pragma once

// Called once at start-up; remove_motion_engine puts the hooks back as they were unset.
void install_motion_engine();
void remove_motion_engine();
