// The commands that turn pictures into the current graphic's background: the test
// pictures (colour bars, multiburst, border and keyer tests) and the tools that render the
// graphic and process the result. The operations are KGEN_DOC's (background_tools.cpp).
#pragma once

#include <cstdint>

class KOBJ;

void cmd_colorbars();
void cmd_multiburst(int32_t key);
// A colour that is not a KCOLOR (or none) draws white.
void cmd_bordertest(int32_t key, int32_t border_size, KOBJ* border_color);
void cmd_keyer_test();
void cmd_layers_to_bgd();
void cmd_bgd_to_layer();
void cmd_unshape(int32_t widen, int32_t threshold);
void cmd_duplicate_line(int32_t line);
void cmd_motion_suppress(int32_t field_number, int32_t interpolate);
// The level is the colour's Y component in its own model, truncated toward zero.
void cmd_mask_key_luma(KOBJ* clear_threshold, int32_t tolerance, int32_t mask_sense);
void cmd_mask_key_color(KOBJ* color, int32_t tolerance);
