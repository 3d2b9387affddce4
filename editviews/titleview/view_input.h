// What the title view reads of its input and of the panels around it: the keys by their
// virtual-key numbers (the numbers its key table is written in) and the way from a key
// event to them, the dedicated keyboard's extra modifier keys, and the tools window's
// current tool, arrow mode and step size.
#pragma once

class QKeyEvent;
class QWidget;

enum VIEW_KEY : int {
    key_back = 8,
    key_tab = 9,
    key_clear = 12,
    key_return = 13,
    key_shift = 16,
    key_control = 17,
    key_menu = 18,
    key_escape = 27,
    key_prior = 33,
    key_next = 34,
    key_end = 35,
    key_home = 36,
    key_left = 37,
    key_up = 38,
    key_right = 39,
    key_down = 40,
    key_insert = 45,
    key_delete = 46,
    key_numpad0 = 96,
    key_numpad9 = 105,
    key_oem_plus = 187,
    key_oem_minus = 189,
};

// The virtual-key number of a key event: Shift+Tab is Tab, both Enter keys are Return,
// the keypad's digits 96 to 105, letters and digits their characters; 0 for a key the
// table has no number for.
int virtual_key_of_event(const QKeyEvent& event);
// One of the dedicated keyboard's extra modifier keys (212, 213, 214) is held.
bool dedicated_modifier_down(int key);
// A command of the title window's menu, posted to the main frame as a menu command.
void post_view_menu_command(QWidget* view, int command);

// The tools window's state: the tool (0 select, 1 text, 2 rectangle, 3 ellipse), the
// arrow mode (0 move, 1 scale, 2 rotate and skew, 3 kern and leading) and the step size
// (0 coarse, 1 fine); the defaults without a tools window.
int view_current_tool();
int view_arrow_mode();
int view_step_size();
// The tools window goes back to the select tool.
void view_select_tool();
