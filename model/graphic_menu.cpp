/*
 * Defines the graphic window's commands as one table of rows and turns that table into menu
 * entries and shortcuts on a main frame. join_graphic_window makes one target per frame; the
 * target looks up the row of an incoming id and passes it to run_entry or update_entry, which
 * offer it to one group of handlers after another until one claims it. Handlers largely work by
 * issuing commands through the call_ stubs. The shared state is the map of targets, the time of
 * the last Clear Layers press and a set of optional callbacks. Whether entries answer depends on
 * the last show_graphic_window_menus call.
 */
#include "model/graphic_menu.h"
#include "model/graphic_menu_private.h"

#include "core/errors.h"
#include "core/fstring.h"
#include "klang/preference.h"
#include "core/rescalable.h"
#include "klang/settings.h"
#include "core/world_coords.h"
#include "model/model_registrations.h"
#include "platform/wait_cursor.h"
#include "shell/read_into_window.h"
#include "model/root.h"
#include "shell/file_preferences.h"
#include "fileio/file_queries.h"
#include "fileio/picture_import.h"
#include "shell/recorded_calls.h"
#include "klang/command_registry.h"
#include "klang/execute.h"
#include "klang/kerror.h"
#include "model/background_tools.h"
#include "model/field.h"
#include "model/find_replace_dialog.h"
#include "model/graphic_edit.h"
#include "model/graphic_print.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/look.h"
#include "model/model_hints.h"
#include "model/tablist.h"
#include "model/text_commands.h"
#include "render/texture.h"
#include "shell/child_frame.h"
#include "shell/desktop_manager.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/file_dialog.h"
#include "shell/frame_commands.h"
#include "shell/main_frame.h"
#include "shell/message_policy.h"
#include "shell/status_line.h"
#include "shell/window_layout.h"
#include "video/hardware.h"
#include "pixels/video_raster.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <chrono>
#include <map>
#include <memory>
#include <vector>

using namespace graphic_menu_detail;

namespace
{
// The gap must be strictly shorter than this: after a press at 10000 ms, one at 10499 counts as
// the second of a pair, while one at 10500 starts afresh.
constexpr int64_t double_press_ms = 500;

// clang-format off
#define E u"&Edit"
// A slash separates menu levels and MenuAt splits the path there, so a menu title in these paths
// cannot itself contain a slash. The short names are undefined again right after the table.
#define EC u"&Edit/&Copy"
#define T u"&Text"
#define TT u"&Text/Tab &Set"
#define TJ u"&Text/&Justify"
// Three levels: the entries stand in Horizontal, inside Justify, inside Text. MenuAt makes
// whichever of these levels is missing.
#define TH u"&Text/&Justify/&Horizontal"
#define TV u"&Text/&Justify/&Vertical"
#define TG u"&Text/&Graphic Type"
#define L u"&Layer"
#define LR u"&Layer/Re-order Layers"
#define F u"&File"
#define OT u"&Options/&Transform"
// A row holds the id, menu path, entry text, key, dedicated key number, run action, update action
// and arguments for the action. A null path means no menu entry, but the id is still answered as a
// command and may still have a key. Build follows the table from top to bottom, so row order is
// menu order. Lookup stops at the first row with a matching id, so ids must be unique. The key
// "view" means that no shortcut is made here, and a nonzero dedicated number is offered to the
// frame's dedicated_key hook when the key is empty.
const GRAPHIC_MENU_ROW rows[] = {
    // File.
    {32925, F, u"&New Graphic", u"", 0, run_new_like_this, update_none, 0, 0, 0},
    {33103, F, u"&Save Graphic\tCtrl+S", u"Ctrl+S", 0, run_save, update_none, 0, 0, 0},
    {33105, F, u"Save Graphic &As...", u"", 0, run_save_as, update_none, 0, 0, 0},
    {33134, F, u"&Insert Picture...", u"", 0, run_insert_picture, update_none, 0, 0, 0},
    {33229, F, u"Replace &Background\tCtrl+F9", u"Ctrl+F9", 0, run_replace_background, update_none, 0, doc_current, 0},
    {33478, nullptr, nullptr, u"", 0, run_replace_background, update_none, 1, doc_current, 0},
    {33555, nullptr, nullptr, u"", 0x30000 | 215, run_replace_background, update_none, 1, doc_preview, 0},
    {33556, nullptr, nullptr, u"", 0x30000 | 216, run_replace_background, update_none, 1, doc_program, 0},
    {33232, F, u"Replace Background &Key", u"", 0, run_replace_bgd_key, update_none, 0, 0, 0},
    {33230, F, u"Replace La&yers\tAlt+F10", u"Alt+F10", 0, run_replace_layers, update_none, 0, doc_current, 0},
    {33479, nullptr, nullptr, u"", 0, run_replace_layers, update_none, 1, doc_current, 0},
    {33553, nullptr, nullptr, u"", 0x10000 | 215, run_replace_layers, update_none, 1, doc_preview, 0},
    {33554, nullptr, nullptr, u"", 0x10000 | 216, run_replace_layers, update_none, 1, doc_program, 0},
    {33231, F, u"Append &Layers\tAlt+F9", u"Alt+F9", 0, run_append_layers, update_none, 0, 0, 0},
    {57607, F, u"&Print...", u"", 0, run_print, update_print, 0, 0, 0},
    {57609, F, u"Print Pre&view", u"", 0, run_print_preview, update_none, 0, 0, 0},

    // Edit: the clipboard.
    {32818, nullptr, nullptr, u"", 0, run_cut, update_cut_selected, what_graphic, 0, 0},
    // Cut and Paste of the document worked in (the clipboard's Edit commands answer them
    // and name what they cut or paste; the keys are the desk's). The desk's Copy key copies
    // the selection here, as Edit > Copy > Selected does.
    {57635, E, u"Cu&t\tCtrl+X", u"", 0, run_none, update_none, 0, 0, 0},
    {57634, nullptr, nullptr, u"", 0, run_copy, update_cut_selected, what_graphic, 0, 0},
    {32823, EC, u"&Selected\tCtrl+C", u"", 0, run_copy, update_cut_selected, what_graphic, 0, 0},
    {32824, EC, u"St&yle", u"", 0, run_copy, update_not_locked, what_style, 0, 0},
    {32825, EC, u"&Font", u"", 0, run_copy, update_not_locked, what_font, 0, 0},
    {32826, EC, u"&Look", u"", 0, run_copy, update_not_locked, what_look, 0, 0},
    {32827, EC, u"&Tabs", u"", 0, run_copy, update_copy_tabs, what_tabstops, 0, 0},
    {57637, E, u"&Paste\tCtrl+V", u"", 0, run_none, update_none, 0, 0, 0},
    {32819, nullptr, nullptr, u"", 0, run_cut, update_not_locked, what_style, 0, 0},
    {32820, nullptr, nullptr, u"", 0, run_cut, update_not_locked, what_font, 0, 0},
    {32821, nullptr, nullptr, u"", 0, run_cut, update_not_locked, what_look, 0, 0},
    {32822, nullptr, nullptr, u"", 0, run_cut, update_copy_tabs, what_tabstops, 0, 0},
    // Edit: delete, clear and select.
    {33107, E, u"&Delete\tDelete", u"view", 0, run_text_delete, update_delete_text, what_selected, 0, 0},
    {57633, E, u"Clear &All\tAlt+F8", u"Alt+F8", 0, run_clear_all, update_enabled, clear_graphic, doc_current, 0},
    {33557, nullptr, nullptr, u"", 0, run_clear_all, update_none, clear_graphic, doc_program, 0},
    {33558, nullptr, nullptr, u"", 0, run_clear_all, update_none, clear_graphic, doc_preview, 0},
    {33200, E, u"Clear &Background\tCtrl+F8", u"Ctrl+F8", 0, run_clear, update_enabled, clear_background, doc_current, 0},
    {33549, nullptr, nullptr, u"", 0x30000 | 65535, run_clear, update_none, clear_background, doc_program, 0},
    {33550, nullptr, nullptr, u"", 0x30000 | 169, run_clear, update_none, clear_background, doc_preview, 0},
    {33228, E, u"Clear &Layers\tF8", u"F8", 0, run_clear_layers, update_enabled, 0, doc_current, 0},
    {33547, nullptr, nullptr, u"", 0x10000 | 65535, run_clear_layers, update_none, 0, doc_program, 0},
    {33548, nullptr, nullptr, u"", 0x10000 | 169, run_clear_layers, update_none, 0, doc_preview, 0},
    {57642, E, u"&Select All\tCtrl+A", u"Ctrl+A", 0, run_select, update_enabled, what_letters, 0, 0},
    {33204, E, u"Select F&ield\tShift+Ctrl+A", u"Shift+Ctrl+A", 0, run_select, update_field_or_letter, what_field, 0, 0},
    {33205, E, u"S&elect Layers\tShift+Ctrl+L", u"Shift+Ctrl+L", 0, run_select_layers, update_enabled, what_layers, 0, 0},
    {33201, E, u"Select St&yle\tShift+Ctrl+S", u"Shift+Ctrl+S", 0, run_select, update_none, what_style_select, 0, 0},
    {33761, E, u"Select at Tab\tShift+Alt+T", u"Shift+Alt+T", 0, run_select, update_none, what_all_at_tab, 0, 0},
    {33202, E, u"Select &More", u"", 0, run_select_more, update_select_more, 0, 0, 0},
    {57636, E, u"&Find...\tCtrl+F", u"Ctrl+F", 0, run_find, update_enabled, 0, 0, 0},
    {33110, E, u"Find &Next\tCtrl+G", u"Ctrl+G", 0, run_find_next, update_enabled, 0, 0, 0},
    {57641, E, u"&Replace...\tCtrl+H", u"Ctrl+H", 0, run_replace, update_enabled, 0, 0, 0},
    {32863, E, u"&Color Bars", u"", 0, run_colorbars, update_none, 0, 0, 0},
    {33477, E, u"Background &Key...", u"", 0, run_background_key, update_none, 0, 0, 0},

    // Text.
    {33303, T, u"&Word Wrap", u"", 0, run_wordwrap, update_wordwrap, 0, 0, 0},
    {33065, T, u"Center &Row", u"F15", 0, run_center_row, update_center_row, 0, 0, 0},
    {33066, T, u"Exchange &Up\tShift+Alt+Up", u"view", 0, run_row_exchange, update_none, 5, 0, 0},
    {33067, T, u"Exchange &Down\tShift+Alt+Down", u"view", 0, run_row_exchange, update_none, 6, 0, 0},
    {33048, TT, u"&Left", u"", 0, run_tab_set, update_none, tab_left, 0, 0},
    {33049, TT, u"&Center", u"", 0, run_tab_set, update_none, tab_center, 0, 0},
    {33050, TT, u"&Right", u"", 0, run_tab_set, update_none, tab_right, 0, 0},
    {33051, TT, u"&Decimal", u"", 0, run_tab_set, update_none, tab_decimal, 0, 0},
    {1968, T, u"Set Tab &Stop...", u"", 0, run_tab_dialog, update_none, 0, 0, 0},
    {33080, T, u"Tab &Clear", u"", 0, run_tab_clear, update_none, 0, 0, 0},
    {33081, T, u"Tab Clear &All", u"", 0, run_tab_clear, update_none, 1, 0, 0},
    {33052, T, u"Upp&er Case", u"", 0, run_case, update_none, 2, 0, 0},
    {33053, T, u"L&ower Case", u"", 0, run_case, update_none, 1, 0, 0},
    {33042, T, u"Capitali&ze", u"", 0, run_case, update_none, 0, 0, 0},
    {33039, T, u"Text to &Field", u"", 0, run_text_to_field, update_has_selection, 0, 0, 0},
    {33040, T, u"Text to &Multiple Fields", u"", 0, run_text_to_field, update_has_selection, 1, 0, 0},
    {33427, T, u"&Horizontal Scrolling", u"", 0, run_scroll_h, update_scroll_h, 0, 0, 0},
    {33278, T, u"&Vertical Scrolling", u"", 0, run_scroll_v, update_scroll_v, 0, 0, 0},
    {33072, T, u"Spe&ll Check", u"", 0, run_spell, update_spell, 0, 0, 0},
    // The effect the graphic goes to air with, as the text bar's effect list sets it.
    {33505, TG, u"Sti&ll", u"", 0, run_graphic_type, update_graphic_type, graphic_cut, 0, 0},
    {33506, TG, u"&Roll", u"", 0, run_graphic_type, update_graphic_type, graphic_roll, 0, 0},
    {33507, TG, u"&Crawl", u"", 0, run_graphic_type, update_graphic_type, graphic_crawl, 0, 0},
    {33513, TG, u"R&eveal", u"", 0, run_graphic_type, update_graphic_type, graphic_reveal, 0, 0},
    {33068, nullptr, nullptr, u"Ctrl+B", 0, run_bold, update_none, 0, 0, 0},
    {33069, nullptr, nullptr, u"Ctrl+I", 0, run_italic, update_none, 0, 0, 0},
    {33030, TJ, u"&Off\tCtrl+0", u"Ctrl+0", 0, run_justify, update_justify, 1, 1, 1},
    {33255, TJ, u"Bottom &left\tCtrl+1", u"Ctrl+1", 0, run_justify, update_justify, 2, 8, 0},
    {33256, TJ, u"Bottom &center\tCtrl+2", u"Ctrl+2", 0, run_justify, update_justify, 4, 8, 0},
    {33257, TJ, u"Bottom &right\tCtrl+3", u"Ctrl+3", 0, run_justify, update_justify, 3, 8, 0},
    {33258, TJ, u"Mi&ddle left\tCtrl+4", u"Ctrl+4", 0, run_justify, update_justify, 2, 4, 0},
    {33259, TJ, u"&Middle center\tCtrl+5", u"Ctrl+5", 0, run_justify, update_justify, 4, 4, 0},
    {33260, TJ, u"Middl&e right\tCtrl+6", u"Ctrl+6", 0, run_justify, update_justify, 3, 4, 0},
    {33261, TJ, u"&Top left\tCtrl+7", u"Ctrl+7", 0, run_justify, update_justify, 2, 7, 0},
    {33262, TJ, u"Top ce&nter\tCtrl+8", u"Ctrl+8", 0, run_justify, update_justify, 4, 7, 0},
    {33263, TJ, u"Top r&ight\tCtrl+9", u"Ctrl+9", 0, run_justify, update_justify, 3, 7, 0},
    {33300, TH, u"&Left", u"", 0, run_justify, update_justify, 2, 10, 1},
    {33291, TH, u"&Center", u"", 0, run_justify, update_justify, 4, 10, 1},
    {33292, TH, u"&Right", u"", 0, run_justify, update_justify, 3, 10, 1},
    {33293, TH, u"&Full", u"", 0, run_justify, update_justify, 5, 10, 1},
    {33294, TH, u"&Spread", u"", 0, run_justify, update_justify, 6, 10, 1},
    {33290, TH, u"&Off", u"", 0, run_justify, update_justify, 1, 10, 1},
    {33295, TV, u"&Top", u"", 0, run_justify, update_justify, 10, 7, 1},
    {33296, TV, u"&Middle", u"", 0, run_justify, update_justify, 10, 4, 1},
    {33297, TV, u"&Bottom", u"", 0, run_justify, update_justify, 10, 8, 1},
    {33298, TV, u"&Full", u"", 0, run_justify, update_justify, 10, 5, 1},
    {33299, TV, u"&Off", u"", 0, run_justify, update_justify, 10, 1, 1},
    // Speed controls: inserted at the cursor, or the one under the cursor changed.
    {33709, nullptr, nullptr, u"", 0, run_speed_insert, update_none, 0, 0, 0},
    {33787, nullptr, nullptr, u"", 0, run_speed_insert, update_none, 0, 0, -1},
    {33710, nullptr, nullptr, u"", 0, run_speed_insert, update_none, 0, 0, 0.1},
    {33711, nullptr, nullptr, u"", 0, run_speed_insert, update_none, 0, 0, 0.2},
    {33712, nullptr, nullptr, u"", 0, run_speed_insert, update_none, 0, 0, 0.3},
    {33713, nullptr, nullptr, u"", 0, run_speed_insert, update_none, 0, 0, 0.4},
    {33714, nullptr, nullptr, u"", 0, run_speed_insert, update_none, 0, 0, 0.5},
    {33715, nullptr, nullptr, u"", 0, run_speed_insert, update_none, 0, 0, 0.6},
    {33716, nullptr, nullptr, u"", 0, run_speed_insert, update_none, 0, 0, 0.7},
    {33717, nullptr, nullptr, u"", 0, run_speed_insert, update_none, 0, 0, 0.8},
    {33718, nullptr, nullptr, u"", 0, run_speed_insert, update_none, 0, 0, 0.9},
    {33719, nullptr, nullptr, u"", 0, run_speed_insert, update_none, 0, 0, 1.0},
    {33720, nullptr, nullptr, u"", 0, run_speed_change, update_none, 0, 0, 0},
    {33788, nullptr, nullptr, u"", 0, run_speed_change, update_none, 0, 0, -1},
    {33721, nullptr, nullptr, u"", 0, run_speed_change, update_none, 0, 0, 0.1},
    {33722, nullptr, nullptr, u"", 0, run_speed_change, update_none, 0, 0, 0.2},
    {33723, nullptr, nullptr, u"", 0, run_speed_change, update_none, 0, 0, 0.3},
    {33724, nullptr, nullptr, u"", 0, run_speed_change, update_none, 0, 0, 0.4},
    {33725, nullptr, nullptr, u"", 0, run_speed_change, update_none, 0, 0, 0.5},
    {33726, nullptr, nullptr, u"", 0, run_speed_change, update_none, 0, 0, 0.6},
    {33727, nullptr, nullptr, u"", 0, run_speed_change, update_none, 0, 0, 0.7},
    {33728, nullptr, nullptr, u"", 0, run_speed_change, update_none, 0, 0, 0.8},
    {33729, nullptr, nullptr, u"", 0, run_speed_change, update_none, 0, 0, 0.9},
    {33730, nullptr, nullptr, u"", 0, run_speed_change, update_none, 0, 0, 1.0},

    // Layer.
    {33031, L, u"&Properties...", u"", 0, run_layer_properties, update_none, 0, 0, 0},
    {33029, L, u"Add &Text Field", u"", 0, run_add_field, update_none, 0, 0, 0},
    {33217, L, u"Add &Rectangle", u"", 0, run_add_rectangle, update_none, 0, 0, 0},
    {33218, L, u"Add &Ellipse", u"", 0, run_add_ellipse, update_none, 0, 0, 0},
    {33015, L, u"&Clear Text\tShift+Ctrl+T", u"Shift+Ctrl+T", 0, run_text_delete, update_none, what_field, 0, 0},
    {33032, L, u"Bring to &Front\tAlt +", u"view", 0, run_layer_position, update_none, position_to_front, 0, 0},
    {33033, L, u"Send to Bac&k\tAlt -", u"view", 0, run_layer_position, update_none, position_to_back, 0, 0},
    {33018, L, u"Bring Forward &One Layer\tCtrl +", u"view", 0, run_layer_position, update_none, position_forward, 0, 0},
    {33034, L, u"Send Back O&ne Layer\tCtrl -", u"view", 0, run_layer_position, update_none, position_backward, 0, 0},
    {33779, LR, u"Horizontally", u"", 0, run_reorder_layers, update_none, 1, 0, 0},
    {33780, LR, u"Vertically", u"", 0, run_reorder_layers, update_none, 0, 0, 0},
    {33035, L, u"Select Ne&xt Layer\tAlt Page Down", u"view", 0, run_layer_step, update_none, layer_which_next, 0, 0},
    {33036, L, u"Select Pre&vious Layer\tAlt Page Up", u"view", 0, run_layer_step, update_none, layer_which_previous, 0, 0},
    {33177, L, u"Edit &Baseline", u"", 0, run_edit_baseline, update_edit_baseline, 0, 0, 0},
    {33037, L, u"&Layers to Background", u"", 0, run_layers_to_bgd, update_none, 0, 0, 0},
    {33098, L, u"Back&ground to Layer", u"", 0, run_bgd_to_layer, update_bgd_to_layer, 0, 0, 0},
    {33078, L, u"Make Full Screen", u"", 0, run_full_screen, update_full_screen, 0, 0, 0},
    {33014, L, u"&Delete Layer", u"", 0, run_layer_delete, update_layer_list, 0, 0, 0},
    // The layer list: items 33019 to 33027 and 33028 are made by the update of 33014.
    {33019, nullptr, nullptr, u"", 0, run_layer_item, update_layer_item, 0, 0, 0},
    {33020, nullptr, nullptr, u"", 0, run_layer_item, update_layer_item, 0, 0, 0},
    {33021, nullptr, nullptr, u"", 0, run_layer_item, update_layer_item, 0, 0, 0},
    {33022, nullptr, nullptr, u"", 0, run_layer_item, update_layer_item, 0, 0, 0},
    {33023, nullptr, nullptr, u"", 0, run_layer_item, update_layer_item, 0, 0, 0},
    {33024, nullptr, nullptr, u"", 0, run_layer_item, update_layer_item, 0, 0, 0},
    {33025, nullptr, nullptr, u"", 0, run_layer_item, update_layer_item, 0, 0, 0},
    {33026, nullptr, nullptr, u"", 0, run_layer_item, update_layer_item, 0, 0, 0},
    {33027, nullptr, nullptr, u"", 0, run_layer_item, update_layer_item, 0, 0, 0},
    {33028, nullptr, nullptr, u"", 0, run_more_layers, update_more_layers, 0, 0, 0},
    // The layer browser's automation entries (status texts only).
    {33075, nullptr, nullptr, u"", 0, run_automation_copy, update_automation_copy, 0, 0, 0},
    {33076, nullptr, nullptr, u"", 0, run_automation_clear, update_automation_clear, 0, 0, 0},
    {33077, nullptr, nullptr, u"", 0, run_names_from_strings, update_names_from_strings, 0, 0, 0},

    // Video tools without menu texts (buttons of the tools and video windows).
    {33375, nullptr, nullptr, u"", 0, run_keyer_test, update_none, 0, 0, 0},
    {32864, nullptr, nullptr, u"", 0, run_grab, update_none, 0, 0, 0},
    {32865, nullptr, nullptr, u"", 0, run_grab, update_none, 1, 0, 0},
    {32892, nullptr, nullptr, u"", 0, run_motion_suppress, update_none, 0, 0, 0},
    {32893, nullptr, nullptr, u"", 0, run_toggle_setting, update_setting_check, 0, 0, 0},
    {32894, nullptr, nullptr, u"", 0, run_toggle_setting, update_setting_check, 1, 0, 0},
    {32895, nullptr, nullptr, u"", 0, run_toggle_setting, update_setting_check, 1, 1, 0},
    {32896, nullptr, nullptr, u"", 0, run_toggle_setting, update_setting_check, 2, 0, 0},
    {32897, nullptr, nullptr, u"", 0, run_toggle_setting, update_setting_check, 2, 1, 0},
    {33592, nullptr, nullptr, u"", 0, run_alpha_in, update_alpha_in, 0, 0, 0},
    {33593, nullptr, nullptr, u"", 0, run_alpha_shaped, update_alpha_shaped, 0, 0, 0},
    {33390, nullptr, nullptr, u"", 0, run_drop_caches, update_none, 0, 0, 0},
    {33391, nullptr, nullptr, u"", 0, run_drop_caches, update_none, 0, 0, 0},

    // Options > Transform: the tools document answers these.
    {32923, OT, u"&Move\tCtrl+M", u"Ctrl+M", 0, run_none, update_none, 0, 0, 0},
    {32913, OT, u"Scale && &Width     \tCtrl+W", u"Ctrl+W", 0, run_none, update_none, 0, 0, 0},
    {32906, OT, u"&Rotate && Skew\tCtrl+R", u"Ctrl+R", 0, run_none, update_none, 0, 0, 0},
    {32909, OT, u"&Kerning && Leading\tCtrl+K", u"Ctrl+K", 0, run_none, update_none, 0, 0, 0},
    {32808, OT, u"&Coarse\tCtrl+spacebar", u"", 0, run_none, update_none, 0, 0, 0},
    {32809, OT, u"&Fine\tCtrl+spacebar", u"", 0, run_none, update_none, 0, 0, 0},
};
#undef E
#undef EC
#undef T
#undef TT
#undef TJ
#undef TH
#undef TV
#undef TG
#undef L
#undef LR
#undef F
#undef OT
// clang-format on
} // namespace

namespace graphic_menu_detail
{
// ---- the record stubs of the commands the entries run --------------------------------

int32_t call_named(uint32_t flags, const char16_t* name, const K_ARGS& args)
{
    // The command is looked up by name on each call, so it need only be registered by the time an
    // entry is run, not when the menus are built.
    KCOMMAND* command = find_command(QString::fromUtf16(name));
    // k_error does not come back to the caller (not_available relies on the same), so the command
    // is non-null when it is executed below.
    if (!command)
        k_error("command '%s' is not available yet", QString::fromUtf16(name));
    return exec_command(flags, nullptr, command, args);
}

// Something a later part of the program brings.
[[noreturn]] void not_available(const char* what)
{
    // The function is declared noreturn, so k_error must leave by raising the error. Callers
    // depend on this and use the absent item directly after the check without an else.
    k_error("%s is not available yet", QString::fromLatin1(what));
}

// The result can be null, and the handlers that use the document directly test it first. Menu
// updates do not come through here: update_entry asks get_kgen_doc_if_open instead.
KGEN_DOC* current_document()
{
    return get_kgen_doc();
}

// Without a plugin_edit_locked callback nothing is locked, so Cut and Copy then depend on their
// other conditions alone.
bool edit_locked()
{
    const GRAPHIC_MENU_LINKS& links = graphic_menu_links();
    return links.plugin_edit_locked && links.plugin_edit_locked();
}

// A null document gives a null field, so update handlers can pass on whatever document they have.
FIELD* current_field(KGEN_DOC* document)
{
    return document ? document->GetCurrentField(KGEN_DOC::field_look) : nullptr;
}

// The top of the visible world rectangle above the top of the raster's world: how far the
// view has scrolled.
double scroll_offset(KGEN_DOC* document)
{
    // With a raster world top of 240 and a view top of 140 the result is -100; adding it to a
    // world y moves that point into the visible part. The document must not be null here, so
    // insert_picture_layer checks it before calling.
    return document->GetViewWorldRect().top - current_world_box().top;
}
} // namespace graphic_menu_detail

namespace
{
// The clock callback takes precedence when one is set. Otherwise the steady clock is used, which
// changes to the system time do not move. The value has no fixed origin, so only the difference
// between two calls means something.
int64_t now_ms()
{
    if (const auto& clock = graphic_menu_links().clock_ms)
        return clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// When Clear Layers was last pressed (0: not since the last clear), for the double press
// that clears the rest.
int64_t& last_clear_press()
{
    static int64_t pressed = 0;
    return pressed;
}

// Asks for a file in one of two ways: through the open_file callback if it is set, or else through
// the desk's own dialog with the template of the document kind. An empty string means that no file
// was chosen, and callers then stop without running a command.
QString chosen_file(const QString& title, int kind)
{
    if (const auto& open = graphic_menu_links().open_file)
        return open(title, kind);
    // Widgets can be shown only under a QApplication. With a plain core or GUI application the
    // answer is the same as for a cancelled dialog.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return QString();
    DOC_MANAGER* manager = get_doc_manager();
    const DOC_TEMPLATE* doc_template = manager ? manager->GetTemplate(kind) : nullptr;
    FILE_DIALOG dialog(true);
    dialog.setWindowTitle(title);
    QString path;
    return dialog.OpenForTemplate(doc_template, path) ? path : QString();
}

// The keypad line's entry resolved against the file list of the kind, when it has one.
QString keypad_entry(int kind)
{
    // An empty result is not an error: file_for then falls back to the dialog.
    KEYPAD_LINE* line = get_keypad_line();
    return line ? line->GetEntry(kind, true) : QString();
}

// The File menu's entries. Each returns false for an entry of another menu.
bool run_file_entry(const GRAPHIC_MENU_ROW& row, KGEN_DOC* document)
{
    switch (row.run) {
    case run_new_like_this: new_like_this(document); return true;
    case run_save:
        // DoFileSave and DoSave are called on the document itself, so both save cases need this
        // check. The entry still counts as handled when there is no document.
        if (document)
            document->DoFileSave();
        return true;
    case run_save_as:
        if (document)
            document->DoSave(QString(), false);
        return true;
    case run_insert_picture: insert_picture(document); return true;
    // The first argument tells whether the keypad line is asked before the dialog, the second
    // which document is changed. Row 33229 (0, doc_current) goes straight to the dialog, while row
    // 33555 (1, doc_preview) tries the keypad entry first and aims at the preview.
    case run_replace_background: replace_background_from_file(document, row.a != 0, row.b); return true;
    case run_replace_bgd_key: replace_background_key_from_file(document); return true;
    case run_replace_layers: replace_layers_from_file(document, row.a != 0, row.b); return true;
    case run_append_layers: append_layers_from_file(document); return true;
    case run_print: print_graphic(document, false); return true;
    case run_print_preview: print_graphic(document, true); return true;
    default: return false;
    }
}

// Clear All (and New) from the desk would throw away a title someone may have worked on for an hour.
// The command itself asks only under prompt_if_clearing (macros that clear and refill a
// title rely on that), so where a person can answer a modified title is asked about here.
// False: the person cancelled, or saving failed, and the title stays as it is.
bool clear_all_may_empty(int selector)
{
    // This test comes first so that a person is not asked twice, once here and once by the
    // command.
    if (file_preference("prompt_if_clearing"))
        return true;   // the command asks itself
    DOC_MANAGER* manager = get_doc_manager();
    // doc_current is a selector, not a document kind, so it is translated to kind_graphic; other
    // selectors are used as the kind directly. create_never keeps the question from creating a
    // document merely to find out whether it is modified.
    DIVUD_DOC* target = manager ? manager->GetDocument(selector == doc_current ? kind_graphic : selector, create_never)
                                : nullptr;
    // Nothing is asked when there is no such document, when it has no changes, or when
    // open_asked_at_the_desk says no. The clearing then goes ahead.
    if (!target || !target->IsModified() || !open_asked_at_the_desk())
        return true;
    return target->SaveModified();
}

// The Edit menu's entries: the clipboard, delete, clear, select, find. Each returns false for an entry of another menu.
bool run_edit_entry(const GRAPHIC_MENU_ROW& row, KGEN_DOC* document)
{
    // The return value says only that the entry belongs to this group, not that it succeeded.
    // Cancelled and refused commands therefore also return true, which stops run_entry from
    // offering them further.
    switch (row.run) {
    case run_cut: call_cut(EXEC_RUN, row.a); return true;
    case run_copy: call_copy(EXEC_RUN, row.a); return true;
    case run_text_delete: call_text_delete(EXEC_RUN, row.a); return true;
    case run_clear: call_clear(EXEC_RUN, row.a, row.b); return true;
    case run_clear_all:
        status_message_clear_on_idle();
        // The question must come before the command, since call_clear empties the title. A refusal
        // leaves the title untouched, yet the entry is still reported as handled.
        if (!clear_all_may_empty(row.b))
            return true;
        call_clear(EXEC_RUN, row.a, row.b);
        return true;
    case run_clear_layers: clear_layers_press(row.b); return true;
    case run_select: call_select(EXEC_RUN, row.a); return true;
    case run_select_layers:
        call_select(EXEC_RUN, what_layers);
        // The hint follows the selection command, so whoever receives it finds the new selection
        // already in place.
        post_graphic_hint(HINT_SELECTION_CHANGED, 1);
        return true;
    case run_select_more:
        // Works as a toggle: a document that is already extending its selection gets what_nomore,
        // anything else, including no document, gets what_more. update_select_more draws its check
        // mark from the same state.
        call_select(EXEC_RUN, document && document->IsExtendingSelection() ? what_nomore : what_more);
        return true;
    case run_find:
    case run_find_next:
    case run_replace: {
        // Only while the graphic is the document last worked in.
        DOC_MANAGER* manager = get_doc_manager();
        // Beeps and does nothing if there is no graphic, no manager, or if another kind of
        // document was last active. Otherwise a search could run in a title the person is not
        // working in.
        if (!document || !manager || manager->GetLastActiveKind(0) != kind_graphic) {
            error_beep();
            return true;
        }
        // Find Next repeats the search through the dialog's own routine. The other two open the
        // dialog, and the flag is true for Find and false for Replace.
        if (row.run == run_find_next)
            find_replace_dialog_run_find(true);
        else
            open_find_replace_dialog(row.run == run_find);
        return true;
    }
    case run_colorbars: call_named(EXEC_RUN, u"colorbars", {}); return true;
    case run_background_key:
        // not_available does not return, so the callback is known to be set when it is called
        // below.
        if (!graphic_menu_links().background_key_sheet)
            not_available("The background-key sheet");
        graphic_menu_links().background_key_sheet(document);
        return true;
    default: return false;
    }
}

// The video tools' buttons, which have no menu texts. Each returns false for an entry of another menu.
bool run_tool_entry(const GRAPHIC_MENU_ROW& row)
{
    // These entries need no current document, so none is passed in. Run_entry asks this group
    // last.
    switch (row.run) {
    case run_keyer_test: call_named(EXEC_RUN, u"keyer_test", {}); return true;
    case run_grab: call_grab(EXEC_RUN, row.a); return true;
    case run_motion_suppress: {
        const SETTINGS* settings = GetSettings();
        // Without settings both arguments fall back to 1.
        call_named(EXEC_RUN, u"motion_suppress",
                   {K_ARG(settings ? settings->motion_suppress_field1 : 1),
                    K_ARG(settings ? settings->motion_suppress_interpolate : 1)});
        return true;
    }
    case run_toggle_setting: {
        SETTINGS* settings = GetSettings();
        if (!settings)
            return true;
        // The reference points into the settings, so the assignment below changes them in place.
        // Argument 0 picks the grabbing switch, 1 the interpolation and 2 the field choice. The
        // second argument of the row plays no part here: 32894 and 32895 both flip the
        // interpolation and differ only in how update_option_entry checks them.
        int32_t& value = row.a == 0   ? settings->motion_suppress_when_grabbing
                         : row.a == 1 ? settings->motion_suppress_interpolate
                                      : settings->motion_suppress_field1;
        // Any nonzero value becomes 0, so after a press the setting is exactly 0 or 1.
        value = value == 0 ? 1 : 0;
        return true;
    }
    case run_alpha_in: {
        const HARDWARE* hardware = get_hardware();
        // The command takes both alpha options at once. The one that was pressed is inverted and
        // the other is passed as it stands, or pressing one button would also change the other
        // option.
        call_grab_alpha_options(EXEC_RUN, hardware->in_alpha ? 0 : 1, hardware->in_shaped);
        return true;
    }
    case run_alpha_shaped: {
        const HARDWARE* hardware = get_hardware();
        // The mirror of the case above: in_alpha keeps its value and only in_shaped is inverted.
        call_grab_alpha_options(EXEC_RUN, hardware->in_alpha, hardware->in_shaped ? 0 : 1);
        return true;
    }
    case run_drop_caches: {
        // Goes through every graphic the iterator yields, not only the current one. Rows 33390 and
        // 33391 both end here.
        DOC_ITERATOR graphics(kind_graphic, 0, channel_any, false);
        while (DIVUD_DOC* each = graphics.Next())
            if (auto* title = dynamic_cast<KGEN_DOC*>(each)) {
                // The level is only ever raised: a title at 1 goes to 3, while one already at 4
                // keeps its 4, so a stronger pending change is not weakened.
                if (title->GetChangeLevel() < 3)
                    title->SetChangeLevel(3);
                // A title without a root skips the loop, because GetRootIfAny is asked rather than
                // a call that might make one. The cast is unchecked and relies on each node of a
                // graphic's tree being a DNODE.
                for (KNODE* node = title->GetRootIfAny(); node; node = node->GetNode('n', false))
                    static_cast<DNODE*>(node)->DropMarkers();
            }
        return true;
    }
    default: return false;
    }
}
} // namespace

namespace graphic_menu_detail
{
// Offers the row to one group after another. The || chain stops at the first group that returns
// true, so a handler must return false for actions that are not its own, or later groups never see
// them. The id travels along for the layer items 33019 to 33027, whose rows are otherwise
// identical.
void run_entry(const GRAPHIC_MENU_ROW& row, int id)
{
    KGEN_DOC* document = current_document();
    if (row.run == run_none)
        return;
    if (run_file_entry(row, document) || run_edit_entry(row, document) || run_text_entry(row, document) ||
        run_layer_entry(row, id, document))
        return;
    run_tool_entry(row);
}
} // namespace graphic_menu_detail

namespace
{
// The Edit menu's entries: the clipboard, delete, select. Each returns false for an entry of another menu.
bool update_edit_entry(const GRAPHIC_MENU_ROW& row, COMMAND_UI& ui, KGEN_DOC* document)
{
    // Sets the state of an entry without running anything. As with the run functions, true means
    // only that the update action belongs to this group. Document may be null, which is treated as
    // having no selection, no field and no current node.
    switch (row.update) {
    case update_enabled: ui.Enable(true); return true;
    case update_cut_selected: ui.Enable(!edit_locked() && document && document->HasSelection()); return true;
    case update_not_locked: ui.Enable(!edit_locked()); return true;
    case update_copy_tabs: {
        const FIELD* field = current_field(document);
        const TABLIST* tabs = field ? field->GetTabList() : nullptr;
        // Cutting or copying tabs needs an unlocked graphic whose current field has at least one
        // tab stop. A missing document, field or list each leave the entry disabled.
        ui.Enable(!edit_locked() && tabs && tabs->Count() > 0);
        return true;
    }
    case update_delete_text:
        // The label follows the selection, while the entry stays enabled in both cases. The part
        // after the tab is the key shown at the right of the entry.
        ui.SetText(document && document->HasSelection() ? QStringLiteral("Clear Selecte&d Text\tDelete")
                                                        : QStringLiteral("&Delete\tDelete"));
        ui.Enable(true);
        return true;
    case update_field_or_letter: {
        DNODE* node = document ? document->GetCurrentNode() : nullptr;
        // A dynamic_cast of a null node gives null, so without a current node the entry is
        // disabled.
        ui.Enable(dynamic_cast<FIELD*>(node) || dynamic_cast<LETTER*>(node));
        return true;
    }
    case update_select_more: ui.SetCheck(document && document->IsExtendingSelection()); return true;
    default: return false;
    }
}

// The entries of the settings and the video input that stand in no menu of their own.
bool update_option_entry(const GRAPHIC_MENU_ROW& row, COMMAND_UI& ui)
{
    switch (row.update) {
    case update_setting_check: {
        const SETTINGS* settings = GetSettings();
        // Chooses the setting by the same numbers as run_toggle_setting, so the two must be
        // changed together. Missing settings count as 0.
        const int32_t value = !settings      ? 0
                              : row.a == 0   ? settings->motion_suppress_when_grabbing
                              : row.a == 1   ? settings->motion_suppress_interpolate
                                             : settings->motion_suppress_field1;
        // A nonzero second argument inverts the check, which lets two buttons show the two states
        // of one setting. With interpolation at 1, row 32894 (argument 0) is checked and row 32895
        // (argument 1) is not; at 0 it is the other way round.
        ui.SetCheck(row.b ? value == 0 : value != 0);
        if (row.a == 0)
            ui.Enable(false);
        return true;
    }
    case update_alpha_in: ui.SetCheck(get_hardware()->in_alpha != 0); return true;
    case update_alpha_shaped:
        // Shaping can be chosen only while alpha input is on. The check mark still shows the
        // stored value when the button is disabled.
        ui.Enable(get_hardware()->in_alpha != 0);
        ui.SetCheck(get_hardware()->in_shaped != 0);
        return true;
    default: return false;
    }
}

// Follows the same pattern as run_entry: the first group that recognises the update action ends
// the search. Rows with update_none return before the document is even looked up, yet the target
// still reports them as answered.
void update_entry(const GRAPHIC_MENU_ROW& row, COMMAND_UI& ui)
{
    // The File menu's entries (New, Save, Print...) keep the states the frame gives them.
    if (row.update == update_none || row.update == update_print)
        return;
    KGEN_DOC* document = get_kgen_doc_if_open();
    if (update_edit_entry(row, ui, document) || update_text_entry(row, ui, document) ||
        update_layer_entry(row, ui, document))
        return;
    update_option_entry(row, ui);
}

// ---- the target and its menus --------------------------------------------------------

class GRAPHIC_WINDOW_TARGET : public COMMAND_TARGET {
public:
    // Building in the constructor means a joined frame has its full set of menus at once. Build
    // finishes with Show(false), so they start inactive. The frame is not owned and must outlive
    // the target unless FrameGone is called.
    explicit GRAPHIC_WINDOW_TARGET(MAIN_FRAME* frame) : m_frame(frame) { Build(); }
    ~GRAPHIC_WINDOW_TARGET() override
    {
        // Tear deletes the actions and menus that were added to the frame. Once the frame itself
        // has been destroyed that work is already its own, so nothing may be touched here.
        if (!m_frame_gone)
            Tear();
    }
    // The main frame is going: its menus and actions go with it.
    void FrameGone() { m_frame_gone = true; }

    // False means that the graphic does not answer this id now, either because the table has no
    // such row or because the window is inactive. True means that the row was run, even if its
    // handler chose to do nothing.
    bool OnCommand(int id) override
    {
        const GRAPHIC_MENU_ROW* row = Answered(id);
        if (!row)
            return false;
        run_entry(*row, id);
        return true;
    }
    // Uses the same test as OnCommand, so an entry's state is set here exactly when its command
    // would also be answered here.
    bool OnUpdateCommand(COMMAND_UI& ui) override
    {
        const GRAPHIC_MENU_ROW* row = Answered(ui.id);
        if (!row)
            return false;
        update_entry(*row, ui);
        // The window active now decides where Ctrl+S goes (the menu opens after any switch).
        if (stays_with_the_title(ui.id) && row->text)
            ui.SetText(SaveRowText(*row, m_active));
        return true;
    }

    void Show(bool active)
    {
        // Answered reads this flag, so from here on commands are accepted or refused to match what
        // is being shown.
        m_active = active;
        const bool title = title_open();
        // Separators and submenu actions carry no id, so their data reads as 0. No row has that
        // id, and they simply follow the active flag.
        for (const QPointer<QAction>& action : m_items)
            if (action) {
                const int id = action->data().toInt();
                action->setVisible(active || (title && stays_with_the_title(id)));
                // The label is refreshed together with the visibility, because the window the save
                // key belongs to may have changed since the last call.
                if (stays_with_the_title(id))
                    if (const GRAPHIC_MENU_ROW* row = find_graphic_menu_row(id); row && row->text)
                        action->setText(SaveRowText(*row, active));
            }
        // Shortcuts are actions of their own, so hiding a menu entry does not silence its key.
        // Each one is switched off here under the same condition that hides the entry.
        for (const QPointer<QAction>& key : m_keys)
            if (key)
                key->setEnabled(active || (title && stays_with_the_title(key->data().toInt())));
    }
    bool Active() const { return m_active; }
    QMenu* LayerMenu() const { return m_layer_menu; }

private:
    // The row of an entry the graphic answers now: all of them while its window is active,
    // the ones that stay with the title while a panel is.
    const GRAPHIC_MENU_ROW* Answered(int id) const
    {
        const GRAPHIC_MENU_ROW* row = find_graphic_menu_row(id);
        // Rows marked run_none are listed only to give them a place in the menu. Refusing them
        // leaves Cut, Paste and the Transform tools to whoever else answers those ids.
        if (!row || row->run == run_none)
            return nullptr;
        return m_active || (stays_with_the_title(id) && title_open()) ? row : nullptr;
    }
    // Save Graphic and Save Graphic As stay in the File menu while a title is open, whatever
    // window is active: a panel's work is saved with the title.
    static bool stays_with_the_title(int id)
    {
        const GRAPHIC_MENU_ROW* row = find_graphic_menu_row(id);
        return row && (row->run == run_save || row->run == run_save_as);
    }
    // Ctrl+S saves the window worked in: its label stands beside Save Graphic while that is
    // the graphic's, or a window whose own Save is another key's (the style's, the E-MEM
    // list's), where the key saves the title.
    static QString SaveRowText(const GRAPHIC_MENU_ROW& row, bool graphic_active)
    {
        const QString text = QString::fromUtf16(row.text);
        const CHILD_FRAME* frame = active_child_frame();
        const DIVUD_DOC* document = frame ? frame->Document() : nullptr;
        const bool key_saves_title = graphic_active || (document && save_key_saves_the_title_in(document->GetKind()));
        // Cuts the text at the tab: "&Save Graphic\tCtrl+S" becomes "&Save Graphic" when the key
        // saves something else. Save Graphic As has no tab and comes through unchanged.
        return key_saves_title ? text : text.section(QLatin1Char('\t'), 0, 0);
    }
    // A document whose display kind is display_render does not count as an open title, so it does
    // not keep the save entries visible.
    static bool title_open()
    {
        const KGEN_DOC* document = current_document();
        return document && document->GetDisplayKind() != DIVUD_DOC::display_render;
    }

    // The menu at the path, made (and hidden with the others) when missing.
    QMenu* MenuAt(const QString& path)
    {
        // Each path is resolved once and then remembered, so rows that share a path land in the
        // same menu.
        if (auto found = m_menus.find(path); found != m_menus.end())
            return found->second;
        // Splitting at the last slash leaves the parent path for the recursive call.
        // "&Text/&Justify/&Vertical" asks for "&Text/&Justify", which asks for "&Text", and the
        // recursion ends there because no slash is left.
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        QMenu* menu = nullptr;
        if (slash < 0) {
            // A top menu the frame already has is shared: it is not watched, not listed among the
            // items and not deleted by Tear. So it stays visible when the graphic becomes
            // inactive.
            menu = m_frame->TopMenu(path);
            if (!menu) {
                // A menu of the graphic window's own stands before the Channel menu.
                menu = new QMenu(path, m_frame->menuBar());
                QMenu* channel = m_frame->TopMenu(QStringLiteral("&Channel"));
                // With no Channel menu the position is null and Qt adds the new menu at the end of
                // the bar.
                m_frame->menuBar()->insertMenu(channel ? channel->menuAction() : nullptr, menu);
                Watch(menu);
                m_items << menu->menuAction();
                m_own_menus << menu;
            }
        } else {
            // The parent is made first if needed. The submenu becomes its child and its action
            // goes into the list, so that Show hides the submenu along with the single entries.
            QMenu* parent = MenuAt(path.left(slash));
            menu = parent->addMenu(path.mid(slash + 1));
            Watch(menu);
            m_items << menu->menuAction();
        }
        m_menus[path] = menu;
        return menu;
    }
    // A menu of the graphic window's own runs its items' update handlers on opening and
    // its commands when chosen.
    void Watch(QMenu* menu)
    {
        // Using the frame as the context object ends the connection when the frame is destroyed,
        // so the captured pointer is not used after that.
        QObject::connect(menu, &QMenu::aboutToShow, m_frame, [frame = m_frame, menu]() { frame->UpdateMenu(menu); });
        QObject::connect(menu, &QMenu::triggered, m_frame, [frame = m_frame, menu](QAction* action) {
            // Qt emits triggered on the parent menus too when an entry of a submenu is chosen.
            // Build gives each entry its own menu as parent, so this test lets just that menu run
            // the command. Without it Justify > Horizontal > Left would run once more for each
            // watched menu above it.
            if (action->parent() != menu)
                return;
            // An action without data reads as 0 and is not a command.
            if (const int command = action->data().toInt())
                frame->RunCommand(command);
        });
    }

    void Build()
    {
        int count = 0;
        const GRAPHIC_MENU_ROW* table = graphic_menu_rows(&count);
        // Remembers which shared menus already have their separator, so each gets at most one,
        // before the first graphic entry added to it.
        std::map<QMenu*, bool> separated;
        // In the File menu the graphic's entries stand under Revert, above the desk's
        // own file entries and Exit.
        QMenu* file = m_frame->TopMenu(QStringLiteral("&File"));
        QAction* under_revert = nullptr;
        if (file) {
            const QList<QAction*> entries = file->actions();
            // Takes the entry after Revert as the insertion point. The loop stops one short of the
            // end, so if Revert is last, or absent, the pointer stays null and entries are
            // appended instead.
            for (qsizetype i = 0; i + 1 < entries.size(); ++i)
                if (entries[i]->data().toInt() == id_file_revert)
                    under_revert = entries[i + 1];
        }
        for (int i = 0; i < count; ++i) {
            const GRAPHIC_MENU_ROW& row = table[i];
            if (row.menu) {
                QMenu* menu = MenuAt(QString::fromUtf16(row.menu));
                // Inserting each entry before the same fixed action keeps the entries in table
                // order, because each new one lands just behind the previous.
                QAction* before = menu == file ? under_revert : nullptr;
                // The graphic's entries in another shared menu stand after a separator of
                // their own.
                if (!before && !separated[menu] && !menu->isEmpty() && !m_own_menus.contains(menu) &&
                    m_frame->TopMenu(menu->title()) == menu) {
                    m_items << menu->addSeparator();
                    separated[menu] = true;
                }
                // The menu must be the parent: Watch compares the parent to decide which menu runs
                // the command.
                auto* action = new QAction(QString::fromUtf16(row.text), menu);
                menu->insertAction(before, action);
                action->setData(row.id);
                m_items << action;
                // The layer menu is recognised by its Delete Layer entry rather than by title.
                // graphic_layer_menu hands this menu out.
                if (row.id == id_delete_layer)
                    m_layer_menu = menu;
            }
            QString key = QString::fromUtf16(row.key);
            // A label can still show a key for such a row, as Delete does, but no shortcut action
            // is made for it.
            if (key == QStringLiteral("view"))
                continue;
            // The hook is asked only for rows without a key of their own. Since Build runs once,
            // the frame's dedicated_key hook has to be set before the graphic window joins, or
            // these rows get no shortcut.
            if (key.isEmpty() && row.dedicated && m_frame->Hooks().dedicated_key)
                key = m_frame->Hooks().dedicated_key(row.id);
            // A key the main frame's own table holds stays the main frame's.
            if (key.isEmpty() || FrameHasKey(key))
                continue;
            // The shortcut is a separate action on the frame, not part of the menu entry. Rows
            // without a menu, such as Ctrl+B, can have one this way, and Save Graphic's key does
            // not depend on its label.
            auto* shortcut = new QAction(m_frame);
            shortcut->setShortcut(QKeySequence(key));
            shortcut->setShortcutContext(Qt::WindowShortcut);
            // Show reads the id back from here to decide whether the key stays enabled while a
            // panel is active.
            shortcut->setData(row.id);
            const int id = row.id;
            QObject::connect(shortcut, &QAction::triggered, m_frame, [frame = m_frame, id]() { frame->RunCommand(id); });
            m_frame->addAction(shortcut);
            m_keys << shortcut;
        }
        // Comes last because Show walks the lists filled above. A save entry may already be
        // visible at this point if a title is open.
        Show(false);
    }
    // Actions made by this target are left out, so only the frame's other shortcuts count as
    // taken. The check therefore does not catch two rows with the same key; Qt would treat such a
    // pair as ambiguous and trigger neither, so keys in the table must differ.
    bool FrameHasKey(const QString& key) const
    {
        const QKeySequence sequence(key);
        for (QAction* action : m_frame->actions())
            if (!m_keys.contains(action) && action->shortcut() == sequence)
                return true;
        return false;
    }
    void Tear()
    {
        // The lists hold QPointers, which turn null when Qt deletes the object first, and deleting
        // null does nothing. That is why the order in which owners go away does not matter here.
        for (const QPointer<QAction>& key : m_keys)
            delete key.data();
        for (const QPointer<QAction>& item : m_items)
            if (item && !item->menu())
                delete item.data();
        for (const QPointer<QMenu>& menu : m_own_menus)
            delete menu.data();
        m_own_menus.clear();
        m_keys.clear();
        m_items.clear();
    }

    MAIN_FRAME* m_frame;
    bool m_frame_gone = false;
    // Holds the argument of the last Show call; Answered uses it to decide whether the whole table
    // answers or just the save rows.
    bool m_active = false;
    // Full path to menu, for shared menus of the frame as well as for those made here.
    std::map<QString, QPointer<QMenu>> m_menus;
    // Everything Show has to hide or reveal: entries, separators and the actions that open menus
    // made here.
    QList<QPointer<QAction>> m_items;
    QList<QPointer<QAction>> m_keys;
    // Top-level menus created by MenuAt. They take no extra separator in Build, and Tear deletes
    // them.
    QList<QPointer<QMenu>> m_own_menus;
    QPointer<QMenu> m_layer_menu;
};

// Owns one target per frame, keyed by the frame's address. An entry has to leave the map when its
// frame dies, because a new frame could be given the same address; the destroyed handler in
// join_graphic_window sees to that.
std::map<MAIN_FRAME*, std::unique_ptr<GRAPHIC_WINDOW_TARGET>>& targets()
{
    static std::map<MAIN_FRAME*, std::unique_ptr<GRAPHIC_WINDOW_TARGET>> all;
    return all;
}

} // namespace

// ---- the record stubs ------------------------------------------------------------------

int32_t call_justify(uint32_t flags, int32_t horizontal, int32_t vertical)
{
    // Passes the routine itself instead of looking up a name, unlike the stubs that go through
    // call_named.
    return call_routine_as_command(flags, cmd_justify, {K_ARG(horizontal), K_ARG(vertical)});
}

int32_t call_scroll(uint32_t flags, int32_t horizontal, int32_t vertical)
{
    return call_named(flags, u"scroll", {K_ARG(horizontal), K_ARG(vertical)});
}

// The type argument carries the callers' document selector, such as doc_current or doc_preview.
// Arguments are positional, so their order here has to match the one the command expects.
int32_t call_replace_background_with(uint32_t flags, const QString& name, int32_t type, int32_t nonnative_aspect,
                                     int32_t unknown_resolution)
{
    return call_named(flags, u"replace_background",
                      {K_ARG(name), K_ARG(type), K_ARG(nonnative_aspect), K_ARG(unknown_resolution)});
}

int32_t call_replace_layers_with(uint32_t flags, const QString& name, int32_t type, int32_t nonnative_aspect)
{
    return call_named(flags, u"replace_layers", {K_ARG(name), K_ARG(type), K_ARG(nonnative_aspect)});
}

// ---- the table -------------------------------------------------------------------------

const GRAPHIC_MENU_ROW* graphic_menu_rows(int* count)
{
    // A caller that wants only the table may pass null for the count.
    if (count)
        *count = int(std::size(rows));
    return rows;
}

const GRAPHIC_MENU_ROW* find_graphic_menu_row(int id)
{
    // A linear search from the top. The returned pointer refers to the static table and stays
    // valid for the whole run of the program.
    for (const GRAPHIC_MENU_ROW& row : rows)
        if (row.id == id)
            return &row;
    return nullptr;
}

// One set for the whole program, created on first use. Callbacks are read at the moment they are
// needed, so setting or clearing one takes effect from the next command. Each is optional and is
// tested before it is called.
GRAPHIC_MENU_LINKS& graphic_menu_links()
{
    static GRAPHIC_MENU_LINKS links;
    return links;
}

void graphic_menu_message(const QString& text)
{
    // A message_box callback replaces the usual error report entirely; the text does not go to
    // both.
    if (const auto& box = graphic_menu_links().message_box) {
        box(text);
        return;
    }
    report_error(text);
}

COMMAND_TARGET* join_graphic_window(MAIN_FRAME* frame)
{
    if (!frame)
        return nullptr;
    auto& all = targets();
    auto found = all.find(frame);
    // Joining twice is harmless: the second call returns the existing target and adds no further
    // menus, hooks or connections.
    if (found != all.end())
        return found->second.get();
    auto target = std::make_unique<GRAPHIC_WINDOW_TARGET>(frame);
    // The active graphic's entries come before the frame's own, as the active document's
    // handlers do.
    frame->AddCommandTarget(target.get(), true);
    MAIN_FRAME_HOOKS& hooks = frame->Hooks();
    // The earlier hook is captured by value and wrapped. The graphic's text wins while there is
    // some, and an empty text lets the previous owner of the pane speak.
    hooks.cursor_position = [before = hooks.cursor_position]() -> QString {
        const QString text = graphic_cursor_pane_text();
        if (!text.isEmpty())
            return text;
        return before ? before() : QString();
    };
    QObject::connect(frame, &QObject::destroyed, [frame]() {
        auto gone = targets().find(frame);
        // Nothing is left to do if leave_graphic_window has already dropped this frame.
        if (gone == targets().end())
            return;
        // Must come before the erase. The destructor would otherwise call Tear, and destroyed is
        // emitted from the QObject destructor, when the frame's own part no longer exists.
        gone->second->FrameGone();
        targets().erase(gone);
    });
    // The raw pointer is taken before the move, since the unique_ptr is empty afterwards. The
    // caller gets a borrowed pointer and the map keeps ownership.
    COMMAND_TARGET* result = target.get();
    all.emplace(frame, std::move(target));
    return result;
}

void show_graphic_window_menus(MAIN_FRAME* frame, bool active)
{
    if (!frame)
        return;
    // Guarantees an entry in the map, so the subscript below finds a target and does not insert an
    // empty one.
    join_graphic_window(frame);
    targets()[frame]->Show(active);
}

void leave_graphic_window(MAIN_FRAME* frame)
{
    auto found = targets().find(frame);
    if (found == targets().end())
        return;
    // The frame holds a plain pointer to the target, so it has to let go before the erase destroys
    // it. The destructor then removes the menus and shortcuts. A frame that never joined, or null,
    // is simply not found.
    frame->RemoveCommandTarget(found->second.get());
    targets().erase(found);
}

QMenu* graphic_layer_menu(MAIN_FRAME* frame)
{
    auto found = targets().find(frame);
    // Null if the frame has not joined, and also if the menu has been deleted in the meantime.
    return found == targets().end() ? nullptr : found->second->LayerMenu();
}

// ---- the handlers ------------------------------------------------------------------------

void clear_layers_press(int document)
{
    // Read before any question is asked, so the gap is measured at the press itself. With presses
    // at 10000 and 10300 the difference of 300 is under the limit and the second one clears the
    // whole graphic.
    const int64_t now = now_ms();
    int64_t& last = last_clear_press();
    if (last != 0 && now - last < double_press_ms) {
        // Forgetting the press means that a third quick one counts as a first press again and
        // clears just the layers.
        last = 0;
        call_clear(EXEC_RUN, clear_graphic, document);
        return;
    }
    // The first press empties the layers of a modified title only after its owner was
    // asked, as Clear All does; a second press in time then empties the rest unasked.
    if (!clear_all_may_empty(document)) {
        // After a refusal the next press starts over and asks again, rather than passing as the
        // second of a pair and clearing everything unasked.
        last = 0;
        return;
    }
    // The time is taken anew because the question may have stayed open for seconds. Using the
    // earlier value would let the limit run out before the person could press again.
    last = now_ms();
    call_clear(EXEC_RUN, clear_layers, document);
}

void reset_clear_layers_press()
{
    // Zero is the mark for no earlier press, so the next one clears just the layers however soon
    // it comes.
    last_clear_press() = 0;
}

void insert_picture_layer(KGEN_DOC* document, SHADER* shader, double width, double height)
{
    // Stays null without a shader, and the rectangle command is then given no look.
    KPTR<LOOK> look;
    if (shader) {
        look = new LOOK();
        look->SetDetailShader(kclass_code("face"), shader);
    }
    const FBOX* safe = get_safe_title_box();
    // A size of 0 means half of the safe title area. A safe width from -320 to 320 gives 640 *
    // 0.25 = 160 on each side of the centre, so the picture is 320 wide. A given width is merely
    // halved.
    const double half_width = width == 0 ? (safe->rect.right - safe->rect.left) * 0.25 : width * 0.5;
    // World y grows upwards, so the height is top minus bottom; the other way round it would be
    // negative.
    const double half_height = height == 0 ? (safe->rect.top - safe->rect.bottom) * 0.25 : height * 0.5;
    const double offset = document ? scroll_offset(document) : 0.0;
    // The box is centred on x = 0 and shifted vertically by the scroll, so it appears in the
    // visible part of a scrolled graphic. With a half height of 120 and an offset of -100 it
    // reaches from 20 down to -220.
    KPTR<FBOX> box(new FBOX(-half_width, half_height + offset, half_width, -half_height + offset));
    call_rectangle(EXEC_RUN, box.get(), look.get());
}

void insert_picture_file(KGEN_DOC* document, const QString& path)
{
    // Checked before the type, so a missing file gets its own message. Both refusals leave the
    // document unchanged.
    if (!file_exists(path)) {
        graphic_menu_message(QStringLiteral("Cannot open file \"%1\"").arg(path));
        return;
    }
    const int type = picture_type_of_file(path);
    if (type == 1 || type == 16) {
        graphic_menu_message(QStringLiteral("File %1 is invalid type for import").arg(path));
        return;
    }
    TEXTURE_VALUES values;   // opacity 100, letter group, centre and middle, scale 100
    KPTR<TEXTURE> texture(new TEXTURE(path, values));
    // Two zeros ask for the default size; the picture's own dimensions are not consulted here.
    insert_picture_layer(document, texture.get(), 0, 0);
}

void insert_picture(KGEN_DOC* document)
{
    const QString filter = QStringLiteral("Pictures (*.bmp *.tga *.png *.jpg *.jpeg *.tif *.tiff *.pct *.pict *.pic)");
    QString path;
    // The callback replaces the dialog. With neither a callback nor a QApplication the path stays
    // empty, which ends the command just as a cancelled dialog does. The filter only limits what
    // is offered, and insert_picture_file judges the chosen file again.
    if (const auto& open = graphic_menu_links().open_picture)
        path = open(QStringLiteral("Insert Picture"), filter);
    else if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        path = QFileDialog::getOpenFileName(QApplication::activeWindow(), QStringLiteral("Insert Picture"), QString(),
                                            filter, nullptr, QFileDialog::ReadOnly);
    if (path.isEmpty())
        return;
    insert_picture_file(document, path);
}

// The document argument is ignored, because the work is always done on the preview. That is why
// register_graphic_menu can pass null.
void new_like_this(KGEN_DOC*)
{
    status_message_clear_on_idle();
    // The preview's owner is asked about a modified title first; then it starts again
    // untitled (undoable as Clear All is), shown and active.
    if (!clear_all_may_empty(doc_preview))
        return;
    call_clear(EXEC_RUN, clear_graphic, doc_preview);
    // Runs after the clearing, and so is not reached when the person cancelled above.
    if (const auto& clear_field = graphic_menu_links().plugin_clear_request_field)
        clear_field();
    // Shown and active, as a new title is; the showing is the desk's, neither learned nor
    // a step of its own to undo.
    if (!is_kind_shown(select_preview, layout_channel_current))
        call_view_show(EXEC_RUN | EXEC_NO_LEARN, select_preview, 0, layout_channel_current, false, true);
    else if (DOC_MANAGER* manager = get_doc_manager())
        manager->ActivateDocument(select_preview, create_never);
}

namespace
{

// The file from the keypad line or the open dialog; empty when the dialog was cancelled.
QString file_for(bool keypad, int selector, const QString& title)
{
    // The keypad is tried first if the command asks for it. With an empty entry line the dialog
    // still opens, so a keypad command can also end in a dialog.
    QString name;
    if (keypad)
        name = keypad_entry(kind_graphic);
    (void)selector;
    if (name.isEmpty())
        name = chosen_file(title, kind_graphic);
    return name;
}
} // namespace

void replace_background_from_file(KGEN_DOC*, bool keypad, int selector)
{
    const QString name = file_for(keypad, selector, QStringLiteral("Replace Background"));
    if (name.isEmpty())
        return;
    const SETTINGS* settings = GetSettings();
    // Created only after the file has been chosen, so it does not cover the dialog, and it lives
    // until the command has finished.
    WAIT_CURSOR wait;
    call_replace_background_with(EXEC_RUN, name, selector, settings ? settings->nonnative_aspect : 0,
                                 settings ? settings->unknown_resolution : 0);
}

void replace_layers_from_file(KGEN_DOC*, bool keypad, int selector)
{
    const QString name = file_for(keypad, selector, QStringLiteral("Replace Layers"));
    if (name.isEmpty())
        return;
    // Read after the dialog has closed, so the aspect setting is the one in force when the command
    // runs. Without settings it is passed as 0.
    const SETTINGS* settings = GetSettings();
    WAIT_CURSOR wait;
    call_replace_layers_with(EXEC_RUN, name, selector, settings ? settings->nonnative_aspect : 0);
}

void replace_background_key_from_file(KGEN_DOC*)
{
    const QString name = chosen_file(QStringLiteral("Replace Background Key"), kind_graphic);
    if (name.isEmpty())
        return;
    WAIT_CURSOR wait;
    // Always aimed at the current document; this entry has neither a keypad form nor a form for
    // the preview or program.
    call_replace_bgd_key(EXEC_RUN, name, doc_current);
}

void append_layers_from_file(KGEN_DOC*)
{
    const QString name = chosen_file(QStringLiteral("Append Layers"), kind_graphic);
    if (name.isEmpty())
        return;
    // An empty name was turned away above, so the command always receives a file. Like the key
    // replacement, it works on doc_current only.
    call_file_append(EXEC_RUN, name, doc_current);
}

// An empty answer means the graphic has nothing to say about the cursor, and the hook set in
// join_graphic_window then falls back to the frame's earlier text. That happens for a hidden
// window, for a document that is not a graphic and while the view is busy.
QString graphic_cursor_pane_text()
{
    const CHILD_FRAME* active = active_child_frame();
    // A title whose window was closed (the preview is emptied and hidden) has no cursor.
    KGEN_DOC* document = active && active->isVisible() ? dynamic_cast<KGEN_DOC*>(active->Document()) : nullptr;
    if (!document)
        return QString();
    if (const auto& busy = graphic_menu_links().view_busy; busy && busy(document))
        return QString();
    const PREFERENCE* preference = GetPreferences();
    // Screen units show the world position as X and Y. Any other unit, or missing preferences,
    // leads to the line and dot form below.
    if (preference && preference->cursor_unit == PREFERENCE::cursor_screen_units) {
        const DPOINT point = document->GetCursorWorldPoint();
        return QStringLiteral("X: %1 Y: %2")
            .arg(double_to_cstring(round_to_line_grid(point.x, 1000)),
                 double_to_cstring(round_to_line_grid(point.y, 1000)));
    }
    // Here y is the line and x the dot. Adding 0.5 before the cut to int rounds positive values to
    // the nearest whole number: 12.6 becomes 13 and 12.4 stays 12.
    const DPOINT dot = document->GetCursorDotPoint();
    // Asked after every key: built into one string, not formatted through arg() twice.
    return QStringLiteral("Ln ") + QString::number(int(dot.y + 0.5)) + QStringLiteral(", Dot ") +
           QString::number(int(dot.x + 0.5));
}

// Installs a callback and nothing else; the menus themselves are made when a frame joins.
void register_graphic_menu()
{
    // The frame's File > New for the title window, below the model, comes here.
    frame_file_tools().new_title_like_preview = [] { new_like_this(nullptr); };
}
