// Arrow-key nudges of the title view: with Alt (or one of the dedicated keyboard's extra
// modifier keys 212, 213, 214) the arrow keys move, scale, rotate, skew, kern or lead the
// text by one step, in the arrow mode of the tools window. Each nudge is one command, so
// one undo step. This is the choice of that command from the key and the state around
// it; the title view gathers the state, runs the command through its record stub and
// refreshes.
#pragma once

#include <QString>

enum NUDGE_ARROW : int { nudge_left, nudge_right, nudge_up, nudge_down };

// The "what" of the commands (selection units of the title model).
enum NUDGE_SCOPE : int {
    nudge_rowend = 10,
    nudge_row = 24,
    nudge_field = 25,
    nudge_selected = 31,
    nudge_tabend = 33,
};

// Corners the scale and size commands pin.
enum NUDGE_PIN : int { pin_none = -1, pin_sw = 0, pin_nw = 3 };

// The step of a move, kern or leading nudge and whether the commands take it in pixels:
// 1 or 10 pixels (fine, coarse) with the preference cursor_unit at pixels (1), else 0.2 %
// or 2 % of the world height. step_size: 0 coarse, 1 fine.
struct NUDGE_STEP {
    double amount = 0.0;
    int pixel = 0;
};
NUDGE_STEP nudge_move_step(int step_size, int cursor_unit, double world_height);
// The angle step in degrees: 1 (fine) or 10 (coarse).
double unit_step(int step_size);
// The scale factor: 1.01 (fine) or 1.1 (coarse); shrinking divides by it.
double scale_step(int step_size);
// The scope a nudge acts on: key 212 rowend, 213 row, 214 field, else (Alt) selected;
// always selected when the graphic has a selection.
int nudge_scope(bool key212, bool key213, bool key214, bool has_selection);

struct NUDGE_INPUT {
    NUDGE_ARROW arrow = nudge_right;
    bool ctrl = false;                 // Up and Down with Ctrl scale the height only
    int what = nudge_selected;
    bool has_selection = false;
    int arrow_mode = 0;                // 0 move, 1 scale, 2 rotate and skew, 3 kern and leading
    int step_size = 0;                 // 0 coarse, 1 fine
    int cursor_unit = 1;               // 0 screen units, 1 pixels
    double world_height = 1.0;
    bool current_is_field = false;     // the current node is a FIELD
    bool on_baseline_curve = false;    // the current node is a letter of a field on a curve
    bool vertical_field = false;       // the current field runs vertically (orientation 3, 4)
    bool cursor_on_tab = false;        // the letter at the cursor is a tab
    bool tab_follows_in_row = false;   // a tab follows the cursor in its row
};

// One nudge's command. move_tab_stop is no command of its own: the tab stop the cursor's
// tab uses moves by x (the title model's tab operation).
struct NUDGE_COMMAND {
    enum KIND : int { none, position, shift_row, move_tab_stop, scale, size, skew, rotate, kern, leading };
    KIND kind = none;
    double x = 0.0, y = 0.0;      // position; move_tab_stop
    double amount = 0.0;          // shift_row, kern, leading, skew, rotate (rz)
    double s = 1.0, sx = 1.0, sy = 1.0;
    int pin = pin_none;
    int what = nudge_selected;
    int pixel = 0;
    int direction = 0;            // kern: right 4; leading: down 6
    int select = 0;               // leading
    int individual = 1;           // leading
    // After a scale or size the style window forgets its fixed aspect (the title view
    // tells it: style_view_clear_fixed_aspect).
    bool clears_fixed_aspect = false;

    // The command as command text (keyword form), as a macro would learn it; empty for
    // none and move_tab_stop.
    QString CommandText() const;
    bool operator==(const NUDGE_COMMAND&) const = default;
};

NUDGE_COMMAND nudge_command(const NUDGE_INPUT& input);
