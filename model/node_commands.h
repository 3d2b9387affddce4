// The transform and layer commands of the title model: each applies one edit operation of
// the display nodes to every node a selection code names ("what": the cursor letter, the
// selection, the cursor's word, row, rest of row or tab field, a field, all text, the
// letters of the current font, look or style), and tells the views which layers changed.
// Pinned scaling and sizing keep a corner of the selection in place.
#pragma once

#include <cstdint>

// Amounts in dots and lines of the raster as world units (the raster's world box over its
// size; y keeps its sign).
double raster_dots_to_world(double dots);
double raster_lines_to_world(double lines);

void cmd_origin(double x, double y, int32_t what);
// With pixel, x is in dots and y in lines of the raster.
void cmd_translate(double x, double y, int32_t what, int32_t pixel);
void cmd_move(double x, double y, int32_t what, int32_t pixel);
void cmd_position(double x, double y, int32_t what, int32_t pixel);
// pin: none -1, sw 0, se 1, ne 2, nw 3 (absolute is not used with a pin).
void cmd_scale(double s, double sx, double sy, int32_t pin, int32_t what, int32_t absolute);
void cmd_size(double s, double sx, double sy, int32_t pin, int32_t what);
void cmd_width(double width, int32_t what);
void cmd_height(double height, int32_t what);
// Degrees; absolute sets the z rotation (and clears x and y).
void cmd_rotate(double rz, int32_t what, int32_t absolute);
void cmd_skew(double skew, int32_t pin, int32_t what, int32_t absolute);
// The selected layers are shown or hidden (undoable), locked or unlocked (not recorded).
void cmd_show(int32_t visible);
void cmd_lock(int32_t lock);

// The record stubs.
int32_t call_origin(uint32_t flags, double x, double y, int32_t what);
int32_t call_translate(uint32_t flags, double x, double y, int32_t what, int32_t pixel);
int32_t call_move(uint32_t flags, double x, double y, int32_t what, int32_t pixel);
int32_t call_position(uint32_t flags, double x, double y, int32_t what, int32_t pixel);
int32_t call_scale(uint32_t flags, double s, double sx, double sy, int32_t pin, int32_t what, int32_t absolute);
int32_t call_size(uint32_t flags, double s, double sx, double sy, int32_t pin, int32_t what);
int32_t call_width(uint32_t flags, double width, int32_t what);
int32_t call_height(uint32_t flags, double height, int32_t what);
int32_t call_rotate(uint32_t flags, double rz, int32_t what, int32_t absolute);
int32_t call_skew(uint32_t flags, double skew, int32_t pin, int32_t what, int32_t absolute);
int32_t call_show(uint32_t flags, int32_t visible);
int32_t call_lock(uint32_t flags, int32_t lock);
