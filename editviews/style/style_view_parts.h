// What the style form's page files share: the panels a row of the form belongs to, the
// command language's choice tables of a parameter, and running a command as the
// operator's (one undo step, learned, its error reported).
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

struct CHOICE_TABLE_ENTRY;
class KGEN_DOC;
class QWidget;
class STYLE_VIEW;
class FCOMBO;
class NUM_EDIT;

namespace style_form
{
// A row shows while one of its panels shows.
enum PANEL : uint32_t {
    panel_font = 1u << 0,
    panel_look = 1u << 1,         // the Look page, either panel
    panel_look_basic = 1u << 2,   // the basic panel, every kind
    panel_edge = 1u << 3,         // the basic panel of a kind
    panel_shadow = 1u << 4,
    panel_underline = 1u << 5,
    panel_frame = 1u << 6,
    panel_look_more = 1u << 7,    // the more panel, every kind
    panel_import = 1u << 8,       // the more panel of an edge or a shadow
    panel_no_import = 1u << 9,    // the more panel of the other kinds
    panel_layer = 1u << 10,       // the Layer page, either panel
    panel_layer_text = 1u << 11,  // the main panel of a text layer
    panel_usage_clock = 1u << 12, // the main panel of a layer of that usage
    panel_usage_macro = 1u << 13,
    panel_usage_query = 1u << 14,
    panel_usage_replace = 1u << 15,
    panel_usage_sql = 1u << 16,
    panel_usage_result = 1u << 17, // the main panel of any updating usage
    panel_layer_more = 1u << 18,
    panel_every_page = 1u << 19,
};

// Two reals differ when they are 1e-6 or more apart.
bool differs(double a, double b);
// The choice table of a command's parameter (null when there is none).
const CHOICE_TABLE_ENTRY* choices_of(const QString& command, const QString& param);
// The default of a command's parameter as a real; `fallback` when it has none.
double default_of(const QString& command, const QString& param, double fallback);
// Runs the command text as one undo step, learned while recording; a language error is
// reported as every operator action's is. False when it failed.
bool run_text(const QString& text);
// The same for an action that runs commands through their record stubs.
bool run_action(const std::function<void()>& action);

// What the graphic window's menu part answers (style_view_menu.cpp): the current layer
// selected as the operator's command; bold and italic possible for the text at the cursor;
// Layer > Properties leading to the form (installed once).
void select_layer_of_cursor(KGEN_DOC* graphic);
bool can_bold(KGEN_DOC* graphic);
bool can_italic(KGEN_DOC* graphic);
void install_first_page_link();

// A numeric field shows a value; it counts as edited once its text is no longer the one
// shown (whatever rounding the display made).
void show_value(NUM_EDIT* field, double value);
bool edited(const NUM_EDIT* field);
// A combo of a choice table's listed keywords, one selected by its value.
void fill_choice_combo(FCOMBO* combo, const CHOICE_TABLE_ENTRY* table);
void select_choice_value(FCOMBO* combo, const CHOICE_TABLE_ENTRY* table, int value);
// "name=keyword" and the separator when the combo's keyword is not the value's.
void add_choice_text(QString& text, const QString& name, FCOMBO* combo, int value, const CHOICE_TABLE_ENTRY* table);
} // namespace style_form

// The Add button's menu of detail kinds, under the button.
void style_view_add_menu(STYLE_VIEW* view, QWidget* button);
