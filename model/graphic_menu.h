// The graphic window's menus, accelerators and status pane: one table of entries, each
// with its menu place and text, its key, what it runs and its update rule. Almost every
// entry runs one command of the language through its record stub with EXEC_RUN, so a
// menu choice is undone as one step and learned into the macro being recorded exactly as
// the typed command would be. The entries reach the main frame as a command target while
// a graphic window is active (the graphic window's frame joins and leaves).
//
// Also here: the handlers that are more than one command (the Clear Layers double press,
// the justification toggle, the layer list, the Add boxes, the from-file handlers, Insert
// Picture, New Graphic, the automation-number entries, the video tool toggles) and the
// style-state queries the style panels share.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

class COMMAND_TARGET;
class KGEN_DOC;
class MAIN_FRAME;
class QMenu;
class QWidget;
class SHADER;
struct COMMAND_UI;

// What an entry does; the arguments are the row's a, b and value.
enum GRAPHIC_RUN : uint8_t {
    run_none,            // answered by someone else (the tools document), or update only
    run_cut,             // cut what = a
    run_copy,            // copy what = a
    run_text_delete,     // text_delete what = a
    run_clear,           // clear type = a, doc = b
    run_clear_all,       // the status line cleared at the next idle pass, then clear type = a, doc = b
    run_clear_layers,    // the double press, doc = b
    run_select,          // select what = a
    run_select_layers,   // select layers, then notification 9275 with 1
    run_select_more,     // select nomore or more by the extend flag
    run_find,            // the find dialog (find only)
    run_find_next,       // the find dialog's quiet search
    run_replace,         // the find dialog in replace mode
    run_wordwrap,        // wordwrap toggled on the current field
    run_center_row,      // center_row toggled
    run_row_exchange,    // row_exchange direction = a
    run_tab_set,         // tab_set type = a
    run_tab_clear,       // tab_clear all = a
    run_case,            // case func = a, what = select_or_all
    run_text_to_field,   // text_to_field multiple = a
    run_scroll_h,        // scroll horizontal toggled
    run_scroll_v,        // scroll vertical toggled
    run_spell,           // the spelling check
    run_bold,            // bold toggled by the bold state
    run_italic,          // italic toggled by the italic state
    run_justify,         // the justification toggle with (a, b)
    run_speed_insert,    // text_control speed = value
    run_speed_change,    // the speed control under the cursor takes value
    run_layer_properties,
    run_add_field,
    run_add_rectangle,
    run_add_ellipse,
    run_layer_delete,
    run_layer_position,  // layer_position command = a
    run_reorder_layers,  // reorder_layers direction = a
    run_layer_step,      // select next (a = 1) or previous (a = 2) layer
    run_layer_item,      // layer_select layer number = id - 33018
    run_more_layers,     // the "Select a Layer" dialog
    run_edit_baseline,   // view_show curve document
    run_automation_copy, // layer numbers to automation numbers
    run_automation_clear,
    run_names_from_strings,
    run_new_like_this,
    run_save,
    run_save_as,
    run_insert_picture,
    run_replace_background, // keypad a, document b
    run_replace_bgd_key,
    run_replace_layers,     // keypad a, document b
    run_append_layers,
    run_layers_to_bgd,
    run_bgd_to_layer,
    run_colorbars,
    run_keyer_test,
    run_grab,               // grab two_frames = a
    run_motion_suppress,
    run_toggle_setting,     // a: 0 when grabbing, 1 interpolate, 2 field 1
    run_alpha_in,
    run_alpha_shaped,
    run_background_key,
    run_full_screen,
    run_drop_caches,
    run_print,
    run_print_preview,
    run_tab_dialog,
    run_graphic_type,       // the graphic's type = a (OnGraphicType)
};

// How an entry's item is updated; update_none leaves it enabled as built.
enum GRAPHIC_UPDATE : uint8_t {
    update_none,
    update_enabled,
    update_cut_selected,   // not edit-locked and a selection
    update_not_locked,
    update_copy_tabs,      // not edit-locked and the current field has tab stops
    update_delete_text,    // "Clear Selecte&d Text" with a selection, else "&Delete"
    update_field_or_letter,
    update_select_more,
    update_wordwrap,
    update_center_row,
    update_has_selection,
    update_scroll_h,
    update_scroll_v,
    update_spell,
    update_justify,
    update_layer_list,     // the Delete Layer item rebuilds the list
    update_layer_item,
    update_more_layers,
    update_edit_baseline,
    update_automation_copy,
    update_automation_clear,
    update_names_from_strings,
    update_bgd_to_layer,
    update_setting_check,  // a: 0 when grabbing (never enabled), 1 interpolate, 2 field 1; b = 1: opposite
    update_alpha_in,
    update_alpha_shaped,
    update_full_screen,
    update_print,          // the handler does nothing
    update_graphic_type,   // checked when the graphic's type is a; roll, crawl, reveal as the host allows
};

struct GRAPHIC_MENU_ROW {
    int id;
    // Where the item stands: a top-level menu, then "/" and a submenu ("&Text/&Justify");
    // null for an entry without an item (a key, a button or a status text).
    const char16_t* menu;
    const char16_t* text;   // the item's text; the key's label follows a tab
    // The accelerator as a key sequence; empty without one. "view": the title view takes
    // the key itself and runs the entry (the main frame gets no shortcut for it).
    const char16_t* key;
    // A key of the dedicated keyboard (code and modifiers, shown by the main frame's
    // dedicated_key hook); 0 for none.
    int dedicated;
    GRAPHIC_RUN run;
    GRAPHIC_UPDATE update;
    int a;
    int b;
    double value;
};

// The table, in menu order.
const GRAPHIC_MENU_ROW* graphic_menu_rows(int* count);
const GRAPHIC_MENU_ROW* find_graphic_menu_row(int id);

// Ids that are more than a row.
enum GRAPHIC_MENU_ID : int {
    id_delete_layer = 33014,
    id_layer_item_first = 33019,
    id_layer_item_last = 33027,
    id_more_layers = 33028,
    id_clear_layers = 33228,
    id_cursor_pane = 33224,
    id_find = 57636,
    id_find_next = 33110,
    id_replace = 57641,
    id_print = 57607,
    id_print_preview = 57609,
    id_tab_left = 33048,
    id_tab_center = 33049,
    id_tab_right = 33050,
    id_tab_decimal = 33051,
    id_tab_stop_dialog = 1968,
};

// What later parts of the program supply; an unset entry answers "not available yet".
struct GRAPHIC_MENU_LINKS {
    // The spelling check of the document.
    std::function<void(KGEN_DOC*)> spell_check;
    // The modal "Select a Layer" dialog.
    std::function<void(KGEN_DOC*)> select_layer_dialog;
    // The modal background-key sheet, given the colour 75 % green.
    std::function<void(KGEN_DOC*)> background_key_sheet;
    // The style window back on its first page and refreshed (after Layer > Properties).
    std::function<void()> style_view_first_page;
    // The host plug-in holds the edit lock (unset: no lock).
    std::function<bool()> plugin_edit_locked;
    // While the plug-in server serves a host: the 32-bit field at byte 364 of its request
    // block is cleared (New Graphic).
    std::function<void()> plugin_clear_request_field;
    // A file to open with the dialog's title for the document kind (empty: cancelled).
    // Unset: the program's open dialog for that kind's template.
    std::function<QString(const QString& title, int kind)> open_file;
    // A picture file to insert (empty: cancelled). Unset: the program's open dialog.
    std::function<QString(const QString& title, const QString& filter)> open_picture;
    // A message box. Unset: the error layer's box.
    std::function<void(const QString& text)> message_box;
    // The monotonic clock of the double press in milliseconds. Unset: the steady clock.
    std::function<int64_t()> clock_ms;
    // The print path: a PDF file instead of the printer (unset or empty: the printer).
    std::function<QString()> print_to_file;
    // The document's view is in its busy state (the cursor pane then shows nothing).
    std::function<bool(KGEN_DOC*)> view_busy;
    // Whether the host allows graphics of a type (14 reveal, 15 roll, 16 crawl). Unset:
    // every type is allowed.
    std::function<bool(int type)> allows_graphic_type;
    // The text bar shows the type chosen from the menu in its effect list.
    std::function<void(int type)> show_graphic_type;
};
GRAPHIC_MENU_LINKS& graphic_menu_links();
// A message of the graphic window's handlers and dialogs in a box (the links' box when set).
void graphic_menu_message(const QString& text);

// The command target of the graphic window's entries, and its menus and keys in the main
// frame: made once per main frame; shown while a graphic window is active.
COMMAND_TARGET* join_graphic_window(MAIN_FRAME* frame);
void show_graphic_window_menus(MAIN_FRAME* frame, bool active);
// The graphic window's menus and the keys' actions are gone (the frame closes, tests).
void leave_graphic_window(MAIN_FRAME* frame);
// The popup that holds Delete Layer, where the layer list is appended (null before joining).
QMenu* graphic_layer_menu(MAIN_FRAME* frame);

// ---- the handlers ----
// The Clear Layers key: within 500 ms of the last press the whole graphic, else its layers.
void clear_layers_press(int document);
void reset_clear_layers_press();
// With the pair already set on the current field, the pair's codes other than 10 become
// off; justify then runs with the result.
void toggle_justification(KGEN_DOC* document, int horizontal, int vertical);
void add_text_field(KGEN_DOC* document);
void add_shape(KGEN_DOC* document, bool ellipse);
// A rectangle of the shader (null: no look) as a new layer, width and height in world
// units (0: half the safe-title box's).
void insert_picture_layer(KGEN_DOC* document, SHADER* shader, double width, double height);
// Insert Picture: the file chosen, checked and put in as a picture layer.
void insert_picture(KGEN_DOC* document);
void insert_picture_file(KGEN_DOC* document, const QString& path);
void new_like_this(KGEN_DOC* document);
void replace_background_from_file(KGEN_DOC* document, bool keypad, int selector);
void replace_layers_from_file(KGEN_DOC* document, bool keypad, int selector);
void replace_background_key_from_file(KGEN_DOC* document);
void append_layers_from_file(KGEN_DOC* document);
// The text of the cursor pane; empty while the view is busy or without a title document.
QString graphic_cursor_pane_text();

// ---- style state of the text at the cursor ----
// 0 none, 1 all, 2 some of the selected letters (else the current style's font) have it.
int graphic_bold_state(KGEN_DOC* document);
int graphic_italic_state(KGEN_DOC* document);
int graphic_small_cap_state(KGEN_DOC* document);
// 1 when the typeface of the first selected letter's font (with a letter selection; 1
// when the selection holds no letter), else of the current style's font, has a bold
// (italic) face of its own; else 0.
int graphic_can_bold(KGEN_DOC* document);
int graphic_can_italic(KGEN_DOC* document);
// The same for small capitals: 1 when the typeface can draw them (an outline typeface
// with a cap height and an x-height).
int graphic_can_small_cap(KGEN_DOC* document);
// Whether a detail kind (a class code: "face", "edg ", ...) is switched off: with a letter
// selection 1 when every selected node's look has it hidden, 2 when only some do, else 0;
// without one 1 when the current style's look has it hidden, else 0.
int graphic_detail_state(KGEN_DOC* document, uint32_t kind);

// The layer item's text: "%d - %s" with the name (else the first 12 characters of its
// text), "&" doubled, a locked layer with a tab and "LOCKED".
QString layer_item_text(int number, const QString& name, bool locked);

// ---- record stubs of the commands the entries run (those no other part gives) ----
class FBOX;
class KOBJ;
int32_t call_justify(uint32_t flags, int32_t horizontal, int32_t vertical);
int32_t call_layer_select(uint32_t flags, int32_t which, int32_t number);
int32_t call_layer_position(uint32_t flags, int32_t command, int32_t number);
int32_t call_layer_delete(uint32_t flags);
int32_t call_scroll(uint32_t flags, int32_t horizontal, int32_t vertical);
// "field" with the box and automatic size, as Add Text Field makes it: nothing else given
// but an empty text, show, attach and add.
int32_t call_field(uint32_t flags, FBOX* box, int32_t auto_size);
// "rectangle" and "ellipse" with the box and look, shown, attached and added, string usage none.
int32_t call_rectangle(uint32_t flags, FBOX* box, KOBJ* look);
int32_t call_ellipse(uint32_t flags, FBOX* box, KOBJ* look);
int32_t call_replace_background_with(uint32_t flags, const QString& name, int32_t type, int32_t nonnative_aspect,
                                     int32_t unknown_resolution);
int32_t call_replace_layers_with(uint32_t flags, const QString& name, int32_t type, int32_t nonnative_aspect);
