// The rules every channel curve and every object timing of a motion keeps, whoever made it:
// a paste from another program, a file, a command or a drag in the editor. The engine plays
// a curve as a function of the object's own time, so its keyframes (every point but a
// Bezier handle) run from time 0 to time 1 and never back; an object runs for a while
// within the motion, so its in time comes before its out time, both within 0..1, and its
// overlap stays on the timing view's slider, from a gap of five to all at once.
//
// A reader refuses what breaks a rule with the rule's text; an editor keeps a dragged point
// within the times these rules leave it.
#pragma once

#include <QString>
#include <vector>

class CURVE;
class MOTION_OBJ;
class MOTION_TIMING;
struct CURVE_POINT;

// The overlap's range: 1 all units at once, 0 one after another, below 0 a gap between them.
inline constexpr double timing_overlap_lowest = -5.0;
inline constexpr double timing_overlap_highest = 1.0;

// The times the keyframe at `index` may take without breaking the rules: from the keyframe
// before it to the one after it, the first keyframe at 0 and the last at 1. A handle (or an
// index outside the points) may go anywhere from 0 to 1.
void keyframe_time_bounds(const std::vector<CURVE_POINT>& points, int index, double* earliest, double* latest);

// Empty when the points make a channel curve, else what is wrong with them: a first
// keyframe that starts the curve, Bezier ends after their two handles, finite numbers,
// keyframe times from 0 to 1 that never run back.
QString channel_curve_fault(const CURVE& curve);
// Empty when the timing keeps the rules, else what is wrong with it.
QString motion_timing_fault(const MOTION_TIMING& timing);
// Empty when the object's timing and every channel curve keep the rules; else the first
// fault, with the channel it is in.
QString motion_object_fault(const MOTION_OBJ& object);
