// The commands of curve editing (table 2): the edits of the curve document's curve, and
// `baseline`, which sets the current text field's baseline.
#pragma once

#include <cstdint>

class CURVE;
class TFORM;
struct COMMAND_TABLE_ENTRY;

// The functions of `curve_util`; 3, 4 and 6 do nothing.
enum CURVE_UTIL_FUNCTION : int32_t {
    curve_insert = 1,
    curve_delete = 2,
    curve_move = 5,
    curve_nearest = 7,
    curve_open = 8,
    curve_close = 9,
    curve_add = 10,
    curve_translate = 11,
    curve_rotate = 12,
    curve_scale = 13,
    curve_reverse = 14,
};

// The table's rows (each bound to the routine of its name when the index is built).
COMMAND_TABLE_ENTRY* curve_command_rows();

// On the curve document; nothing without one. x, y and z are the point of insert,
// nearest and add, the displacement of move and translate, the angles of rotate in
// degrees and the factors of scale.
void cmd_curve_util(int32_t function, double x, double y, double z, int32_t point_type);
// A curve without points makes the baseline straight; a vertical field keeps its own,
// with "Can't alter baseline of vertical field" on the status line and in the log.
void cmd_baseline(CURVE* curve);
void cmd_curve_append(CURVE* curve);
void cmd_curve_point_smoothness(int32_t smoothness);
void cmd_curve_point_type(int32_t type);
// The identity without a transform.
void cmd_curve_transform(TFORM* xform);

// The record stubs: each runs its command as the operator's action (EXEC_RUN: one undo
// step, learned while recording) and returns the command's result.
int32_t call_curve_util(uint32_t flags, int32_t function, double x, double y, double z, int32_t point_type);
int32_t call_curve_append(uint32_t flags, CURVE* curve);
int32_t call_curve_point_type(uint32_t flags, int32_t type);
int32_t call_curve_point_smoothness(uint32_t flags, int32_t smoothness);
int32_t call_baseline(uint32_t flags, CURVE* curve);

// The system variables of the selected point (@pt, @ptcount, @ptindex, @pttype,
// @ptsmooth), read from and written to the curve document; remove puts back what was
// there.
void install_curve_variables();
void remove_curve_variables();
