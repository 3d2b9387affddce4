// The command table of geometry objects: value commands that make transforms (`xform`),
// floating-point boxes (`fbox`, `box2fbox`, `fbox2box`), baseline curves (`curve`) and
// points (`point`), and the conversions between world coordinates and the raster's dots
// and scan lines. Besides the rows: their glue, the parameter validators and defaults, and
// the builders of the command calls through which these objects describe themselves as
// command text (their GetAction slots reach them through the objects' hooks).
#pragma once

#include <cstdint>
#include <vector>

struct KVAL;
struct COMMAND_TABLE_ENTRY;
struct CURVE_LIST_VALUE;
class ACTION;
class KPARAM;

// The table's rows as data, ending in a row whose name is null (registered as table 8);
// glue and implementation are bound by name when the index is built.
COMMAND_TABLE_ENTRY* geometry_command_rows();

// Glue: unpack the bound cells in parameter order, call the implementation and leave the
// result in cells[0]. `curve` reads its list_count values from cells[0] onwards.
void glue_xform(KVAL* cells, int list_count);
void glue_box2fbox(KVAL* cells, int list_count);
void glue_fbox2box(KVAL* cells, int list_count);
void glue_fbox(KVAL* cells, int list_count);
void glue_curve(KVAL* cells, int list_count);
void glue_world2line(KVAL* cells, int list_count);
void glue_world2dot(KVAL* cells, int list_count);
void glue_line2world(KVAL* cells, int list_count);
void glue_dot2world(KVAL* cells, int list_count);
void glue_point(KVAL* cells, int list_count);

// One value of the `curve` list as the command hands it to the curve: a PT object gives
// its point, a text its keyword, anything else a value the curve refuses.
CURVE_LIST_VALUE curve_list_value(const KVAL& cell);

// Validators (1 valid, 0 invalid): a world y within half the world height of 0, a world x
// within half the world width, a scan line from 1 to @lines, a dot from 1 to @dots.
int world_line_valid(KVAL& value, KPARAM* param);
int world_dot_valid(KVAL& value, KPARAM* param);
int scan_line_valid(KVAL& value, KPARAM* param);
int dot_number_valid(KVAL& value, KPARAM* param);

// The defaults of `fbox`, already in world units: the sides of the world rectangle
// (top wh * 0.5, bottom wh * -0.5, left ww * -0.5, right ww * 0.5).
void param_default_fbox_top(KVAL& value, KPARAM* param);
void param_default_fbox_bottom(KVAL& value, KPARAM* param);
void param_default_fbox_left(KVAL& value, KPARAM* param);
void param_default_fbox_right(KVAL& value, KPARAM* param);

// Action builders: the command call that re-creates an object, built and not run. Null
// when the command table is not loaded.
ACTION* make_xform_action(const double values[19], int32_t local);
ACTION* make_fbox_action(double top, double bottom, double left, double right);
ACTION* make_curve_action(const std::vector<CURVE_LIST_VALUE>& list);
ACTION* make_point_action(double x, double y, double z);

// Connects the objects to the language: the GetAction and parameter-error hooks of TFORM,
// FBOX, KBOX, PT and CURVE, and the accessors of the system variables "screenbox",
// "screenfbox" and "identity". Called once at start-up, after the command index is built.
void install_geometry_command_hooks();
