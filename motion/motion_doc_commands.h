// The motion document's commands (rows of the effects table): motion_list (insert or
// delete an object), motion_cursor (the current object), motion_obj_edit (named values of
// the current object: outgoing, first_layer, last_layer, detail_range, motion_kind, start,
// end, overlap, hold, linked, active and ignored with a channel number) and
// replace_motion_obj. Without a motion document motion_list says "No Motion!" and the
// others do nothing.
#pragma once

#include <cstdint>

struct KVAL;
class KOBJ;

enum MOTION_LIST_FUNCTION : int32_t { motion_list_insert = 0, motion_list_delete = 1 };
enum MOTION_CURSOR_DIRECTION : int32_t {
    motion_cursor_home = 0,
    motion_cursor_end = 1,
    motion_cursor_up = 2,
    motion_cursor_down = 3,
    motion_cursor_goto_event = 4,
    motion_cursor_top = 5,
    motion_cursor_bottom = 6,
};

void cmd_motion_list(int32_t function, double time, int32_t smooth);
void cmd_motion_cursor(int32_t direction, int32_t index, int32_t select);
void cmd_motion_obj_edit(const KVAL* values, int count);
void cmd_replace_motion_obj(KOBJ* object);

// motion_list run from code as if typed (learned, logged, one undo step).
int32_t call_motion_list(uint32_t flags, int32_t function);
