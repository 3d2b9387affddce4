// Paths: a CURVE turned into a SPLINE of transforms (XFORMs) that carries a frame along the
// curve. At every point of the curve one or more keys stand, each with the point as origin
// and translation and a rotation that turns the default frame (a forward and an up vector)
// onto the path's direction there; a corner is jumped (two keys), mitred (one averaged
// key) or rounded (the incoming frame and an arc of keys turning to the outgoing one). The
// command `path` makes one from any curve; a text field follows its baseline through
// outline2spl_xform, with the arc-length tables that turn a distance along the path into a
// spline time.
#pragma once

#include "core/geometry.h"
#include "klang/kquat.h"

#include <QString>
#include <cstdint>
#include <vector>

class CURVE;
class LIST;
class SPLINE;
class TFORM;

enum PATH_CORNERS : int32_t { corners_discontinuous = 1, corners_averaged = 2, corners_rounded = 3 };

struct PATH_OPTIONS {
    // (0, 0, 0): every key takes the normal of the plane the path turns in there.
    DPOINT3 normal;
    DPOINT3 forward{0.0, 0.0, -1.0};
    DPOINT3 up{0.0, 1.0, 0.0};
    int32_t corners = corners_discontinuous;
    bool real_beztang = true;   // control keys take the Bezier's own direction
    bool scale_bez = false;     // control keys scale by how far their legs lean
    // Commands test the global cancel flag per key; a text layout must not stop halfway.
    bool cancellable = true;
};

// One key of the result before it becomes a transform: its type, the key of the point
// spline it stands at, the rotation, the point and the scale along the up vector.
struct PATH_FRAME {
    uint8_t type = 0;
    int32_t source = 0;
    QUAT rotation;
    DPOINT3 point;
    double scale = 1.0;
};

// Corner kinds of path_key_tangent: 0 smooth or an end, 1 a Bezier control, 2 a corner
// turning counter-clockwise (or out of the plane), 3 one turning clockwise.
struct PATH_TANGENT {
    DPOINT3 t;      // the averaged direction
    DPOINT3 din;    // towards the key
    DPOINT3 dout;   // away from it
    int kind = 0;
    double m = 1.0;   // the mitre scale 1 / cos of half the turn
};

// Why the curve cannot be made a path (a point that is not a finite number, more keys
// than a spline may hold); empty when it can. The builders below assume a curve that
// passed.
QString path_curve_problem(const CURVE& curve);

// The spline of PT keys along the curve, one key per point at unit time steps (a Bezier
// group sharing one time), as the `spline` command builds it from the curve's list.
SPLINE* curve_to_pt_spline(const CURVE& curve);
// Marks the first key of every section (a moveto and the keys up to the next one) that
// has four keys or more and ends where it began.
void path_mark_closed_sections(SPLINE& path);
// The key before and after i within its section, wrapping round a closed one; -1 at the
// open ends.
int32_t path_prev_key(const SPLINE& path, int32_t i);
int32_t path_next_key(const SPLINE& path, int32_t i);

// The frames of every key of a PT spline, closed sections marked first. A key that no
// neighbour gives a direction turns (1, 0, 0) onto the path.
std::vector<PATH_FRAME> path_frames(SPLINE& path, const PATH_OPTIONS& options);
// The spline of transforms along a PT spline, at its first key. Its key times and TCB
// values are those of the point keys the frames stand at.
SPLINE* path_to_xform(SPLINE& path, const PATH_OPTIONS& options);
// The whole construction from a curve: mspline runs fitted, Bezier segments split until
// they are flat within the flatness (0: left as they are), the point spline, the frames.
// A curve that cannot be a path (path_curve_problem, before or after the splitting) is an
// error; with a problem text to fill, it is told there instead and the answer is null.
SPLINE* make_path_spline(const CURVE& curve, const PATH_OPTIONS& options, double flatness,
                         QString* problem = nullptr);

// The command `path`; path2 is accepted and takes no part. On the thread's temporary list.
SPLINE* cmd_path(const CURVE* path, const CURVE* path2, int32_t corners, bool real_beztang, bool scale_bez,
                 double flatness);
// The path of a text outline: the normal (0, 0, -1) with the flag (else per key), the
// forward vector (1, 0, 0) in mode 1 (else (0, 0, -1)), up (0, 1, 0), corners jumped, real
// Bezier tangents, no Bezier scaling; not dynamic. A null curve is an error. With a problem
// text to fill (a text layout, which must neither stop halfway nor show a message) a curve
// that cannot be a path gives null and the cancel flag is not tested.
SPLINE* outline2spl_xform(const CURVE* curve, double flatness, int flag, int mode, QString* problem = nullptr);
// Working times made distances along the transforms' origins (the geometric option).
void spl_euclid_xform(SPLINE& spline);

// The arc control angle of a rounded corner turning by a degrees (a in 0..90):
// atan(4 (2 cos(a/2) - cos a - 1) / (3 sin a)), in degrees, which is atan(4/3 tan(a/4)).
double corner_control_angle(double a);
// 1 / cos of an angle in degrees.
double secant_deg(double c);

// The parameter y at distance x = d of a table of pairs (x0, y0, x1, y1, ...) in rising x,
// d held to the table; errors for a table of no pair and a distance outside it.
double geo2para(double d, const LIST* table);
// The same over plain numbers (count pairs); NaN where the other raises an error.
double geo2para_pairs(double d, const double* pairs, int32_t count);
// The plain way to a transform at a distance: the spline evaluated by `splineval` at
// geo2para (d, table), the result made an XFORM with that origin and rotation, scale 1.
TFORM* spline_xform_at_distance(SPLINE* spline, double d, const LIST* table);
