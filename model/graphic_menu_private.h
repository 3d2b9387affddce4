// What the graphic window's menu files share: the values of the commands' choices, the
// helpers every menu's entries use, and each menu's run and update functions. Private to
// model/graphic_menu*.cpp: graphic_menu.cpp holds the table, the command target and the
// File, Edit and tool entries; graphic_menu_text.cpp the Text menu and the style-state
// queries; graphic_menu_layer.cpp the Layer menu, its list and the Add boxes.
#pragma once

#include "klang/execute.h"
#include "model/graphic_menu.h"

#include <cstdint>

class FIELD;

namespace graphic_menu_detail
{
// Values of the commands' choices.
enum : int32_t {
    what_graphic = 2, what_style = 3, what_font = 4, what_look = 5, what_tabstops = 6,
    what_letter = 21, what_field = 25, what_nomore = 27, what_more = 28, what_selected = 31,
    what_select_or_all = 32, what_style_select = 36, what_letters = 37, what_layers = 43, what_all_at_tab = 44,
    clear_graphic = 1, clear_layers = 2, clear_background = 3,
    doc_current = -1, doc_preview = -5, doc_program = -6,
    tab_left = 11, tab_center = 1, tab_right = 2, tab_decimal = 3,
    code_speed = 12,
    layer_which_layer = 0, layer_which_next = 1, layer_which_previous = 2,
    position_forward = 6, position_backward = 7, position_to_front = 8, position_to_back = 9,
    scroll_unchanged = 2,
    usage_none_code = 6,
    view_style_document = 3, view_curve_document = 7, channel_current = 3,
};
constexpr int32_t unset_int = int32_t(0x80000000);

// A command by its name; one that no part of the program has registered is an error.
int32_t call_named(uint32_t flags, const char16_t* name, const K_ARGS& args);
// Something a later part of the program brings.
[[noreturn]] void not_available(const char* what);
KGEN_DOC* current_document();
// The host plug-in holds the edit lock.
bool edit_locked();
FIELD* current_field(KGEN_DOC* document);
// The top of the visible world rectangle above the top of the raster's world: how far the
// view has scrolled.
double scroll_offset(KGEN_DOC* document);

// Runs the entry of the row (id: the item chosen, for the layer list).
void run_entry(const GRAPHIC_MENU_ROW& row, int id);
// Each menu's entries; false for an entry of another menu.
bool run_text_entry(const GRAPHIC_MENU_ROW& row, KGEN_DOC* document);
bool update_text_entry(const GRAPHIC_MENU_ROW& row, COMMAND_UI& ui, KGEN_DOC* document);
bool run_layer_entry(const GRAPHIC_MENU_ROW& row, int id, KGEN_DOC* document);
bool update_layer_entry(const GRAPHIC_MENU_ROW& row, COMMAND_UI& ui, KGEN_DOC* document);
} // namespace graphic_menu_detail
