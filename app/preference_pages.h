// The six pages of the Preferences sheet, in the order the sheet shows them: Common,
// Prompts, Paths, Cursor, Markers, Advanced. Each is a form built from a table of
// controls whose values map to parameters of PREFERENCE.
#pragma once

#include <vector>

class PREFERENCE_PROPERTY_PAGE;
class PREFERENCE_PROPERTY_SHEET;

// Made for the sheet (which then owns them), each loaded from the sheet's edited copy.
std::vector<PREFERENCE_PROPERTY_PAGE*> make_preference_pages(PREFERENCE_PROPERTY_SHEET* sheet);

// The items the pages' callers and tests reach by number.
enum PREFERENCE_PAGE_ITEM : int {
    pref_startup_layout = 2634,
    pref_window_color = 1107,
    pref_decimal_tab = 356,
    pref_use_bitmap = 2472,
    pref_auto_logon = 330,
    pref_password = 1578,
    pref_restrict = 2288,
    pref_keyboard_lights = 1973,
    pref_prompt_if_clearing = 360,
    pref_graphic_dir = 1902,
    pref_graphic_path = 1844,
    pref_face_path = 1912,
    pref_cursor_box = 343,
    pref_cursor_ibeam = 345,
    pref_cursor_pixels = 347,
    pref_cursor_screen_units = 349,
    pref_safe_title = 338,
    pref_safe_top = 350,
    pref_safe_left = 348,
    pref_safe_bottom = 333,
    pref_safe_right = 335,
    pref_fast_render = 404,
    pref_wordwrap = 405,
    pref_timeout = 359,
    pref_resolution = 336,
    pref_cap_height = 1737,
    pref_row_height = 1738,
    pref_scaling_none = 4794,
    pref_scale_to_fit = 4795,
    pref_shrink_to_fit = 4796,
};
