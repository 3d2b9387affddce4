/*
 * Holds the program's one set of preferences, builds it from the `preference` command's defaults
 * and the stored settings, and carries a changed set out to the rest of the program. The parameter
 * table, the PARAM indices and cmd_preference form one pipeline: call cells in table order become
 * the fields of a new PREFERENCE, and GetAction turns such an object back into a call. A change
 * goes through ApplyPreferenceChanges, which makes the new object current while apply_steps
 * compares it with the old one and calls the hooks for what differs. InstallPreferences then makes
 * it current for good. s_singleton and the slot behind "@preference" must name the same object, so
 * both are written through set_singleton.
 */
#include "klang/preference.h"

#include "core/errors.h"
#include "core/fstring.h"
#include "core/geometry.h"
#include "core/notification.h"
#include "klang/klang_registrations.h"
#include "klang/remote_files.h"
#include "core/rescalable.h"
#include "klang/settings_registry.h"
#include "core/world_coords.h"
#include "klang/call_args.h"
#include "klang/command_registry.h"
#include "klang/command_table.h"
#include "klang/execute.h"
#include "klang/kcommand.h"
#include "klang/kval.h"
#include "klang/object_text.h"
#include "klang/sysvar.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>

#include <array>
#include <cmath>
#include <limits>

IMPLEMENT_KCLASS(PREFERENCE, KOBJ, 2, "pref")

namespace
{
// Null until GetPreferences or InstallPreferences has run, and null again after reset_preferences.
// Counted, so the object lives at least as long as it is current.
KPTR<PREFERENCE> s_singleton;
// Each member may be unset, so callers test a hook before calling it and skip the step, or fall
// back to another source, when it is missing.
PREFERENCE_HOOKS s_hooks;
STARTUP_ENTRY_HOOKS s_startup_entry;

// The name under which the settings are both loaded and saved; changing it would cut the program
// off from settings already stored.
const QString preference_name = QStringLiteral("@preference");

// ---- parameter indices: the order of the parameter table below ----
enum PARAM : int {
    // These indices address the call's cells, so their order must be that of preference_params. A
    // new preference needs an entry here, a table row, and its line in cmd_preference, GetAction,
    // operator= and IsEquivalent; the compiler notices only a wrong count.
    P_STARTUP_LAYOUT, P_RESOLUTION, P_AUTO_SELECT, P_CURSOR_UNIT, P_IBEAM, P_TIMEOUT, P_CAP_SIZE, P_FAST_RENDER,
    P_WORDWRAP, P_DECIMAL_TAB, P_PRE_RENDER, P_CHARACTER_LIST, P_FIELD_BOX, P_TEXT_CURSOR, P_SAFE_TITLE,
    P_TAB_STOPS, P_HARD_RETURN, P_HALO_STYLE, P_PROMPT_IF_CLEARING, P_PROMPT_IF_CLOSING, P_PROMPT_IF_EXITING,
    P_PROMPT_IF_CONVERTING, P_PROMPT_IF_FILE_COMPONENTS_NOT_FOUND, P_AUTO_LOGON, P_SHAPED_VIDEO, P_WINDOW_COLOR,
    P_SAFE_TOP, P_SAFE_BOTTOM, P_SAFE_LEFT, P_SAFE_RIGHT, P_PROMPT_IF_EXTENSION_DIFFERS, P_USE_NONNATIVE_BITMAP,
    P_GRAPHIC_DIR, P_STYLE_DIR, P_MACRO_DIR, P_MOTION_DIR, P_FACE_DIR, P_GRAPHIC_PATH, P_STYLE_PATH, P_MACRO_PATH,
    P_MOTION_PATH, P_FACE_PATH, P_KESTRELPAD_FUNCTION_KEYS, P_ENHANCED_KEYPAD, P_RESTRICT, P_AUTOPLAY_MACROS,
    P_AUTOPLAY_EFFECTS, P_PROMPT_IF_DATABASE_ERROR, P_CLIP_DATABASE_PATH, P_SHOW_ACTUAL_FONT_SIZE,
    P_KESTRELPAD_KEYBOARD_LIGHTS, P_DEFAULT_SCALING, P_USE_BITMAP, P_REMEMBER_CURSOR_POSN, P_MUTE,
    P_COUNT
};
static_assert(P_COUNT == 55, "the preference command has 55 parameters");

// ---- defaults that are not constants ----

bool sysvar_ready(const char16_t* name)
{
    // Both tests are needed before get_sysvar_into: the name may have no row yet, or have a row
    // whose variable is not available at this point.
    SYSVAR_ROW* row = sysvar_lookup(QStringView(name), 0);
    return row && sysvar_is_available(row);
}

// Swaps a null string for a non-null one and passes other text through, so the text fields and
// call arguments built with it are never null strings.
QString non_null(const QString& text)
{
    return text.isNull() ? QString("") : text;
}

// The character follows the user's locale: a comma where 3,5 is written, a point where 3.5 is.
// Only the first character is kept because the preference holds one character.
void default_decimal_tab(KVAL& value, KPARAM*)
{
    const QString separator = QLocale().decimalPoint();
    k_set_string(separator.isEmpty() ? QStringLiteral(".") : separator.left(1), value);
}

// A routine and not a constant, since the default is an object that has to be looked up while the
// program runs.
void default_window_color(KVAL& value, KPARAM*)
{
    // The colour objects come with the title model; until then there is no colour.
    if (sysvar_ready(u"dark_grey"))
        get_sysvar_into(u"@dark_grey", value);
    else
        k_set_object(nullptr, value);
}

// Tries the hook, then the system variable, then a fixed text. A hook that is set decides alone,
// even when it returns nothing.
QString working_folder()
{
    if (s_hooks.working_dir)
        return non_null(s_hooks.working_dir());
    if (sysvar_ready(u"working_dir")) {
        KVAL cell;
        get_sysvar_into(u"@working_dir", cell);
        return non_null(k_text(cell));
    }
    return QString("");
}

// Shared by the graphic, style, macro and motion directories, so all four start out in the same
// folder.
void default_working_dir(KVAL& value, KPARAM*)
{
    k_set_string(working_folder(), value);
}

// A document folder of "/data/docs" gives "/data/docs/typeface".
void default_face_dir(KVAL& value, KPARAM*)
{
    const QString base = s_hooks.document_manager_dir ? s_hooks.document_manager_dir() : QString();
    // Without a base the suffix is left off; appending it anyway would name a folder "/typeface"
    // at the root of the file system.
    k_set_string(base.isEmpty() ? QString("") : base + QStringLiteral("/typeface"), value);
}

// ---- directory checks ----

// The field of the program's preferences that a directory parameter sets.
const QString* current_text_field(const KPARAM* param)
{
    // Null before the program has preferences, in which case no value counts as already held. The
    // pointer returned refers into the current object, so use it at once and do not keep it.
    PREFERENCE* current = s_singleton.get();
    if (!current || !param)
        return nullptr;
    // Covers the parameters that directory_valid and path_list_valid check. A new directory or
    // path parameter needs a case here, or its unchanged value will be checked on disk again at
    // every edit.
    switch (param->Index()) {
    case P_GRAPHIC_DIR: return &current->graphic_dir;
    case P_STYLE_DIR: return &current->style_dir;
    case P_MACRO_DIR: return &current->macro_dir;
    case P_MOTION_DIR: return &current->motion_dir;
    case P_FACE_DIR: return &current->face_dir;
    case P_GRAPHIC_PATH: return &current->graphic_path;
    case P_STYLE_PATH: return &current->style_path;
    case P_MACRO_PATH: return &current->macro_path;
    case P_MOTION_PATH: return &current->motion_path;
    case P_FACE_PATH: return &current->face_path;
    case P_CLIP_DATABASE_PATH: return &current->clip_database_path;
    default: return nullptr;
    }
}

// Blanks around the name are ignored. A name that ToPosixPath cannot convert counts as no folder,
// and a link to a folder counts as one.
bool is_folder(const QString& text)
{
    FSTRING path(text.trimmed());
    if (!path.ToPosixPath())
        return false;
    return QFileInfo(path).isDir();
}

// A value the program's preferences already hold passes, so a folder removed since it
// was chosen does not block every later edit or save of the preferences.
// So does the parameter's own default (a fresh profile may not have made the folder yet).
bool unchanged_value(const KVAL& value, KPARAM* param)
{
    // The value was filled in for an omitted argument, so nobody typed it and there is nothing to
    // refuse.
    if (value.flags & KV_FROM_DEFAULT)
        return true;
    const QString text = k_text(value);
    // The flag is missing when the default was written out in the call, as when saved settings are
    // replayed. The default is therefore worked out again and compared as text.
    if (param && param->row && param->row->default_routine) {
        KVAL default_value;
        param->row->default_routine(default_value, param);
        if (default_value.type == KT::STRING && k_text(default_value) == text)
            return true;
    }
    // Compares the whole text, so one folder added to a search path makes the list a new value,
    // and each of its parts is checked again.
    const QString* current = current_text_field(param);
    return current && text == *current;
}

// Returns 1 to accept and the result of set_param_error to refuse. The value itself is never
// altered: blanks that is_folder ignores stay in the stored text.
int directory_valid(KVAL& value, KPARAM* param)
{
    if (value.type != KT::STRING)
        return set_param_error("Directory name required");
    const QString text = k_text(value);
    // The disk is asked last, so an empty, default or unchanged name passes without touching the
    // file system.
    if (text.isEmpty() || unchanged_value(value, param) || is_folder(text))
        return 1;
    return set_param_error("'%s' is not a directory", text);
}

// Search paths: folders separated by ';'; empty parts are ignored.
int path_list_valid(KVAL& value, KPARAM* param)
{
    // Follows the same order as directory_valid: type first, then the cases that need no disk,
    // then the folders one by one.
    if (value.type != KT::STRING)
        return set_param_error("Directory names required");
    const QString text = k_text(value);
    if (text.isEmpty() || unchanged_value(value, param))
        return 1;
    // For "/a; ;/b" the split gives "/a", " " and "/b". The blank middle part is skipped by the
    // trim test, and the other two must be folders.
    for (const QString& part : text.split(u';', Qt::SkipEmptyParts)) {
        if (part.trimmed().isEmpty())
            continue;
        // Stops at the first bad part, so the message names one folder even when several are
        // missing.
        if (!is_folder(part))
            return set_param_error("'%s' is not a directory", part);
    }
    return 1;
}

// ---- rows ----

constexpr uint32_t FLAG = PT_INT | PAR_SWITCH | PAR_CONST_DEFAULT;
// The types ending in PAR_CONST_DEFAULT take the default written in the row.
constexpr uint32_t NUMBER = PT_INT | PAR_CONST_DEFAULT;
constexpr uint32_t REAL = PT_REAL | PAR_CONST_DEFAULT;
constexpr uint32_t TEXT = PT_TEXT | PAR_CONST_DEFAULT;
// Lacks PAR_CONST_DEFAULT because its rows name a routine that works the default out; the constant
// in those rows is only a filler.
constexpr uint32_t TEXT_ROUTINE = PT_TEXT;
constexpr uint32_t CHOICE = PT_CHOICE | PAR_CONST_DEFAULT;

// clang-format off
const CHOICE_TABLE_ENTRY cursor_unit_choices[] = {
    {u"screen_units", 0, u"In world space units, user-defined", 0},
    {u"pixels", 1, u"In frame buffer pixels (dots and lines)", CHOICE_LAST},
};
// The numbers do not follow the order of the rows: "verbose" is 0, "off" is 1 and "quiet" is 2.
// The parameter's default of 1 therefore means no pre-rendering, and code must not treat 0 as off.
const CHOICE_TABLE_ENTRY pre_render_choices[] = {
    {u"off", 1, u"Do not pre-render glyphs", 0},
    {u"quiet", 2, u"Pre-render glyphs, do not show progress", 0},
    {u"verbose", 0, u"Pre-render glyphs, show progress", CHOICE_LAST},
};
// The values 0, 1 and 2 are what restrict_mode stores; the parameter's default of 0 is "native".
// CHOICE_LAST marks the end, so a choice added after the last row must take the mark over.
const CHOICE_TABLE_ENTRY restrict_choices[] = {
    {u"native", 0, nullptr, 0},
    {u"quiltmere", 1, nullptr, 0},
    {u"unlimited_layers_quiltmere", 2, nullptr, CHOICE_LAST},
};

// Keeps the arguments in the field order of PARAMETER_TABLE_ENTRY. ALT is a second name for the
// parameter, used below for two prompts whose names have a shorter form.
#define PREF_ROW(NAME, HELP, TYPE, VALIDATOR, CHOICES, ROUTINE, DEFAULT, CLASS, ALT) \
    {NAME, HELP, TYPE, VALIDATOR, CHOICES, ROUTINE, PARAM_DEFAULT(DEFAULT), CLASS, ALT, nullptr}
// A switch with a constant default and no checks. Rows that need a second name or an extra flag
// are spelled out with PREF_ROW.
#define PREF_FLAG(NAME, HELP, DEFAULT) PREF_ROW(NAME, HELP, FLAG, nullptr, nullptr, nullptr, DEFAULT, 0, nullptr)

// The position of a row is its PARAM index. Two rows swapped here still compile, but their values
// then land in each other's fields. PAR_LAST sits on the final row and must move if a row is added
// after it. The timeout's default is text, "0.25", and becomes 250 in timeout_ms once applied.
const PARAMETER_TABLE_ENTRY preference_params[] = {
    PREF_ROW(u"startup_layout", u"Name of layout to enter at startup", TEXT, nullptr, nullptr, nullptr, u"Style Edit", 0, nullptr),
    PREF_ROW(u"resolution", u"Resolution (# of units in screen height)", PT_REAL | PAR_TEXT_DEFAULT, nullptr, nullptr, nullptr, u"lines", 0, nullptr),
    PREF_FLAG(u"auto_select", u"Cursor movement automatically sets font and look", 1),
    PREF_ROW(u"cursor_unit", u"Cursor movement is in these units", CHOICE, nullptr, cursor_unit_choices, nullptr, 1, 0, nullptr),
    PREF_FLAG(u"ibeam", u"Use I-beam cursor", 1),
    PREF_ROW(u"timeout", u"Seconds before changing to low-res rendering", REAL, nullptr, nullptr, nullptr, u"0.25", 0, nullptr),
    PREF_FLAG(u"cap_size", u"Font size means cap height, not em square height", 0),
    PREF_FLAG(u"fast_render", u"Use rendering shortcuts when running without TV board", 0),
    PREF_FLAG(u"wordwrap", u"Enable word wrap as the default for new text fields", 1),
    PREF_ROW(u"decimal_tab", u"Decimal tab alignment character", TEXT_ROUTINE, nullptr, nullptr, default_decimal_tab, 0, 0, nullptr),
    PREF_ROW(u"pre_render", u"Pre-render glyphs", CHOICE, nullptr, pre_render_choices, nullptr, 1, 0, nullptr),
    PREF_ROW(u"character_list", u"Default list of characters to include in a pre-rendered font", TEXT, nullptr, nullptr, nullptr, u"", 0, nullptr),
    PREF_FLAG(u"field_box", u"Display text field boxes", 1),
    PREF_FLAG(u"text_cursor", u"Display text cursor", 1),
    PREF_FLAG(u"safe_title", u"Display safe title lines", 1),
    PREF_FLAG(u"tab_stops", u"Display tab stop markers", 1),
    PREF_FLAG(u"hard_return", u"Display hard return (newline) character", 1),
    PREF_FLAG(u"halo_style", u"Use CG-style keystrokes (not Windows-style)", 0),
    PREF_FLAG(u"prompt_if_clearing", u"Prompt to save before erasing or opening a graphic or macro", 0),
    // On by default: a modified title is not lost without a question (where a person can
    // answer one: see ask_to_save_on_close).
    PREF_FLAG(u"prompt_if_closing", u"Prompt to save before closing a file that has been modified", 1),
    PREF_FLAG(u"prompt_if_exiting", u"Prompt before exiting Kavo", 0),
    PREF_FLAG(u"prompt_if_converting", u"Prompt if a graphic must be converted from a different resolution or video standard", 0),
    PREF_ROW(u"prompt_if_file_components_not_found", u"Prompt if fonts, styles, textures..., are not found", FLAG, nullptr, nullptr, nullptr, 1, 0, u"prompt_if_file_not_found"),
    PREF_FLAG(u"auto_logon", u"When Windows NT starts, automatically log on", 0),
    PREF_FLAG(u"shaped_video", u"Produce shaped video output", 1),
    PREF_ROW(u"window_color", u"Color used in place of fill video where graphic is transparent", PT_OBJECT, nullptr, nullptr, default_window_color, 0, kclass_code("colr"), nullptr),
    PREF_ROW(u"safe_top", u"Top of safe title area (percent from top of screen)", REAL, nullptr, nullptr, nullptr, 10, 0, nullptr),
    PREF_ROW(u"safe_bottom", u"Bottom of safe title area (percent from bottom of screen)", REAL, nullptr, nullptr, nullptr, 10, 0, nullptr),
    PREF_ROW(u"safe_left", u"Left of safe title area (percent from left of screen)", REAL, nullptr, nullptr, nullptr, 10, 0, nullptr),
    PREF_ROW(u"safe_right", u"Right of safe title area (percent from right of screen)", REAL, nullptr, nullptr, nullptr, 10, 0, nullptr),
    PREF_ROW(u"prompt_if_extension_differs", u"Prompt on file open if name matches but extension is different", FLAG, nullptr, nullptr, nullptr, 0, 0, u"prompt_if_ext_diff"),
    PREF_FLAG(u"use_nonnative_bitmap", u"Use scaled bitmap, if available, rather than rerendering", 1),
    PREF_ROW(u"graphic_dir", u"Default directory for graphics, textures, and sequences", TEXT_ROUTINE, directory_valid, nullptr, default_working_dir, 0, 0, nullptr),
    PREF_ROW(u"style_dir", u"Default directory for styles, presets, and shaders", TEXT_ROUTINE, directory_valid, nullptr, default_working_dir, 0, 0, nullptr),
    PREF_ROW(u"macro_dir", u"Default directory for macros", TEXT_ROUTINE, directory_valid, nullptr, default_working_dir, 0, 0, nullptr),
    PREF_ROW(u"motion_dir", u"Default directory for motions", TEXT_ROUTINE, directory_valid, nullptr, default_working_dir, 0, 0, nullptr),
    PREF_ROW(u"face_dir", u"Default directory for custom typefaces", TEXT_ROUTINE, directory_valid, nullptr, default_face_dir, 0, 0, nullptr),
    PREF_ROW(u"graphic_path", u"Search path for graphics, textures, and sequences", TEXT, path_list_valid, nullptr, nullptr, u"", 0, nullptr),
    PREF_ROW(u"style_path", u"Search path for styles", TEXT, path_list_valid, nullptr, nullptr, u"", 0, nullptr),
    PREF_ROW(u"macro_path", u"Search path for macros", TEXT, path_list_valid, nullptr, nullptr, u"", 0, nullptr),
    PREF_ROW(u"motion_path", u"Search path for motions", TEXT, path_list_valid, nullptr, nullptr, u"", 0, nullptr),
    PREF_ROW(u"face_path", u"Search path for custom typefaces", TEXT, path_list_valid, nullptr, nullptr, u"", 0, nullptr),
    PREF_FLAG(u"kestrelpad_function_keys", u"Kestrelpad keyboard uses standard function keys", 0),
    PREF_FLAG(u"enhanced_keypad", u"Keypad has enhanced functionality", 0),
    PREF_ROW(u"restrict", u"Restrict recorded material according to...", CHOICE, nullptr, restrict_choices, nullptr, 0, 0, nullptr),
    PREF_FLAG(u"autoplay_macros", u"Play macros automatically when opened", 0),
    PREF_FLAG(u"autoplay_effects", u"Play associated effects automatically", 0),
    PREF_FLAG(u"prompt_if_database_error", u"Prompt if encounter a database error", 1),
    PREF_ROW(u"clip_database_path", u"Path of clip database", TEXT, directory_valid, nullptr, nullptr, u"", 0, nullptr),
    PREF_FLAG(u"show_actual_font_size", u"Use actual font sizes in presets box", 1),
    PREF_FLAG(u"kestrelpad_keyboard_lights", u"Enable Kestrelpad Keyboard lights", 1),
    PREF_ROW(u"default_scaling", u"Default scaling for text fields", NUMBER, nullptr, nullptr, nullptr, 0, 0, nullptr),
    PREF_FLAG(u"use_bitmap", u"Use bitmap, if available, rather than rerendering", 1),
    PREF_FLAG(u"remember_cursor_posn", u"Remember cursor position on activation of graphic window", 1),
    PREF_ROW(u"mute", u"Mute all audio", FLAG | PAR_LAST, nullptr, nullptr, nullptr, 0, 0, nullptr),
};
// Compares the number of rows with the number of indices, not their order, which has to be checked
// by eye.
static_assert(std::size(preference_params) == P_COUNT, "one row per parameter");

#undef PREF_FLAG
#undef PREF_ROW

// Declared early because the row below needs its address, while its body comes after the tables.
void glue_preference(KVAL* cells, int);

// The empty entry at the end closes the table, so new rows go before it.
COMMAND_TABLE_ENTRY preference_rows[] = {
    {u"preference", u"Preferences", glue_preference, k_implementation(cmd_preference), preference_params,
     uint16_t(CMD_VALUE | PT_OBJECT), 0, 0, 0, 0, nullptr},
    {},
};
// clang-format on

void glue_preference(KVAL* cells, int)
{
    // The counted reference keeps the new object alive until the cell holds it. Cell 0 is also the
    // first argument, startup_layout, so it may be overwritten only after cmd_preference has read
    // the cells.
    KPTR<PREFERENCE> made(cmd_preference(cells));
    k_set_object(made.get(), cells[0]);
}

// ---- the program's object and the system variables ----

// "@preference" reads its slot: the slot always holds the program's object, also while
// changes are applied (a command run then reads the new values).
void set_singleton(PREFERENCE* preferences)
{
    // The one place that changes the current object. Passing null clears both the pointer and the
    // slot.
    s_singleton = preferences;
    SYSVAR_ROW* row = sysvar_lookup(u"preference", 0);
    // Without a row for the variable only s_singleton changes, and the preferences still work for
    // C++ callers.
    if (!row)
        return;
    if (auto* slot = static_cast<KOBJ**>(sysvar_element_address(row)))
        KOBJ::SetPtr(*slot, preferences);
}

// Reading the variable before the preferences exist builds them, with the stored settings loaded
// and applied.
void preference_create(KVAL& result, SYSVAR_ROW*)
{
    k_set_object(GetPreferences(), result);
}

// Assigning to "@preference" applies the object and makes it current. Returns 1 on success.
int preference_assign(const KVAL& value, SYSVAR_ROW*)
{
    auto* preferences = dynamic_cast<PREFERENCE*>(k_object_or_null(value));
    // The cast gives null both for a missing object and for one of another class, so the two cases
    // share this message.
    if (!preferences)
        return set_sysvar_error_text("%s required", QStringLiteral("PREFERENCE"));
    InstallPreferences(preferences);
    return 1;
}

// Goes through get_safe_title_box, so the preferences and the box are made on demand when they do
// not exist yet.
void safefbox_get(KVAL& result, SYSVAR_ROW*)
{
    k_set_object(get_safe_title_box(), result);
}

// Two missing colours are equal, and a missing one differs from a present one. Contents are
// compared because copying a PREFERENCE clones its colour: comparing pointers alone would report a
// change for an untouched copy.
bool colours_equivalent(const KOBJ* a, const KOBJ* b)
{
    if (!a || !b)
        return a == b;
    return a == b || a->IsEquivalent(b);
}

// Truncated toward zero and held to the 32-bit range (a NaN gives 0).
int32_t milliseconds_of(double seconds)
{
    // 0.25 seconds gives 250, and 1.0019 seconds gives 1001.
    const double ms = seconds * 1000.0;
    // A NaN is the only value that does not equal itself.
    if (!(ms == ms))
        return 0;
    // The limits come before the cast because converting a double outside the range of int32_t is
    // undefined in C++. 3,000,000 seconds would be 3,000,000,000 ms and is held to 2,147,483,647.
    if (ms >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (ms <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return int32_t(ms);
}

// The steps of applying, with the new object as the program's preferences meanwhile.
void apply_steps(PREFERENCE* old_p, PREFERENCE* p)
{
    // The steps run in a fixed order, and later ones rely on earlier ones. When old_p and p are
    // the same object, as at first load, no field differs, so the steps that wait for a difference
    // are skipped.
    const PREFERENCE_HOOKS& h = s_hooks;

    // Comes before the safe title area, whose box is computed from the world's size.
    if (h.set_world_resolution)
        h.set_world_resolution(p->resolution);
    // Runs before the margins are compared below, so the comparison sees corrected values: a
    // margin of 120 becomes 0 and is no change if the old one was 0.
    p->ClampSafeTitleArea();

    // Acts only when the switch goes on, not when it goes off, and not when the old value was
    // never set.
    if (p->auto_select && old_p->auto_select != unset_int && old_p->auto_select != p->auto_select &&
        h.has_style_document && h.has_style_document() && h.reset_style_selection)
        h.reset_style_selection();

    // Worked out once because it decides two things: whether the title views are redrawn and
    // whether the colour notice is sent.
    const bool colour_changed = !colours_equivalent(p->window_color.get(), old_p->window_color.get());
    if (p->ibeam != old_p->ibeam || p->field_box != old_p->field_box || p->text_cursor != old_p->text_cursor ||
        p->safe_title != old_p->safe_title || p->tab_stops != old_p->tab_stops ||
        p->hard_return != old_p->hard_return || colour_changed) {
        // One redraw serves any number of display switches changed together.
        if (h.redraw_title_views)
            h.redraw_title_views();
        // Sent even when no redraw hook is set, since the notice does not depend on it.
        if (colour_changed)
            graphic_notifier().Notify(nullptr, notify_window_color_changed, 0, 0, NOTIFY_CHANNEL::mode_send, nullptr);
    }

    // The mode comes from the new object's RenderMode and not from the switch itself.
    if (p->fast_render != old_p->fast_render && h.set_title_render_mode)
        h.set_title_render_mode(p->RenderMode());

    if ((p->safe_left != old_p->safe_left || p->safe_top != old_p->safe_top || p->safe_right != old_p->safe_right ||
         p->safe_bottom != old_p->safe_bottom) &&
        h.invalidate_safe_area)
        h.invalidate_safe_area();

    // Passes the new value on, because the switch changes what a font size measures: cap height or
    // em square height.
    if (p->cap_size != old_p->cap_size)
        notify_rescalables_cap_size(p->cap_size);

    if (p->character_list != old_p->character_list && h.has_style_document && h.has_style_document()) {
        // The font's own command reports what it refuses; the other preferences still apply.
        try {
            // The command text reads "@preference:character_list", which gives the new list only
            // because the new object is current during these steps. Other kinds of exception are
            // not caught here and end the whole apply.
            execute_command_undoable(QStringLiteral("font_edit charlist=@preference:character_list"));
        } catch (const DIVUD_EXCEPTION&) {
        }
    }

    if (p->decimal_tab != old_p->decimal_tab && h.set_default_decimal_tab)
        h.set_default_decimal_tab(p->decimal_tab);

    // Recomputed on each apply, changed or not: timeout_ms is not a parameter of the command, so
    // an object fresh from cmd_preference has only the seconds.
    p->timeout_ms = milliseconds_of(p->timeout);

    // Tells start-up from a running program, for the logon step and the template folders below.
    const bool main_window = h.has_main_window && h.has_main_window();
    // A typed password brings the step about even when the switch stays on; with the switch off
    // and unchanged, a password alone does nothing.
    if (p->auto_logon != old_p->auto_logon || (p->auto_logon && !p->password.isEmpty())) {
        if (!main_window) {
            // Start-up: the preference follows what the system does.
            p->auto_logon = ReadAutoLogonState() ? 1 : 0;
        } else if (!SetAutoLogon(p->auto_logon != 0, p->password)) {
            // A refused change puts the old value back, so the preference does not claim something
            // that was not set up.
            p->auto_logon = old_p->auto_logon;
        }
    }
    // Cleared whether or not the step above used it, so the object that goes on to be installed
    // holds no typed password.
    p->password.clear();

    if (main_window && h.set_template_folder) {
        // Folder names on this system differ by case, so a change of case is a change.
        const std::array<std::pair<int, const QString PREFERENCE::*>, 5> folders = {{
            {PREFERENCE::kind_graphic, &PREFERENCE::graphic_dir},
            {PREFERENCE::kind_style, &PREFERENCE::style_dir},
            {PREFERENCE::kind_macro, &PREFERENCE::macro_dir},
            {PREFERENCE::kind_typeface, &PREFERENCE::face_dir},
            {PREFERENCE::kind_motion, &PREFERENCE::motion_dir},
        }};
        // Only folders that changed are handed on. Search paths and the clip database folder are
        // not part of this step.
        for (const auto& [kind, field] : folders)
            if (p->*field != old_p->*field)
                h.set_template_folder(kind, p->*field);
    }

    // As with the other hooks, a missing one only skips the step; the preference keeps its new
    // value.
    if (p->enhanced_keypad != old_p->enhanced_keypad && h.set_enhanced_keypad)
        h.set_enhanced_keypad(p->enhanced_keypad != 0);
    // The hook asks whether the lights are off, the reverse of the preference, hence the
    // comparison with 0.
    if (p->kestrelpad_keyboard_lights != old_p->kestrelpad_keyboard_lights && h.set_keyboard_lights_off)
        h.set_keyboard_lights_off(p->kestrelpad_keyboard_lights == 0);
}

QString text_arg(const QString& text)
{
    return non_null(text);
}
} // namespace

// ---------------------------------------------------------------------------------------
// PREFERENCE

PREFERENCE::PREFERENCE() : KOBJ(&kclass_PREFERENCE) {}

// Makes an independent copy for editing. The assignment does the bulk, and the lines after it
// replace what must not be shared or carried over.
PREFERENCE::PREFERENCE(const PREFERENCE& other) : KOBJ(other)
{
    *this = other;
    // The assignment shared the colour object; the clone lets the copy's colour be edited without
    // altering the original's.
    window_color = KOBJ::CloneOrNull(other.window_color.get());
    // The box and the milliseconds are derived values, rebuilt when the copy is applied. Until
    // then SafeTitleBox returns null on it.
    safe_box.Reset();
    timeout_ms = 0;
    password.clear();
}

PREFERENCE::~PREFERENCE() = default;

// Unlike the copy constructor, assignment shares the colour and the box and carries the password
// and timeout_ms across. A field left out here would also be missing from copies, since the
// constructor relies on this list.
PREFERENCE& PREFERENCE::operator=(const PREFERENCE& o)
{
    if (this == &o)
        return *this;
    KOBJ::operator=(o);
    startup_layout = o.startup_layout;
    auto_select = o.auto_select;
    resolution = o.resolution;
    cap_size = o.cap_size;
    default_scaling = o.default_scaling;
    fast_render = o.fast_render;
    timeout = o.timeout;
    timeout_ms = o.timeout_ms;
    cursor_unit = o.cursor_unit;
    ibeam = o.ibeam;
    remember_cursor_posn = o.remember_cursor_posn;
    decimal_tab = o.decimal_tab;
    wordwrap = o.wordwrap;
    pre_render = o.pre_render;
    character_list = o.character_list;
    field_box = o.field_box;
    text_cursor = o.text_cursor;
    safe_title = o.safe_title;
    tab_stops = o.tab_stops;
    hard_return = o.hard_return;
    halo_style = o.halo_style;
    prompt_if_clearing = o.prompt_if_clearing;
    prompt_if_closing = o.prompt_if_closing;
    prompt_if_exiting = o.prompt_if_exiting;
    prompt_if_file_components_not_found = o.prompt_if_file_components_not_found;
    prompt_if_converting = o.prompt_if_converting;
    prompt_if_extension_differs = o.prompt_if_extension_differs;
    use_nonnative_bitmap = o.use_nonnative_bitmap;
    auto_logon = o.auto_logon;
    shaped_video = o.shaped_video;
    // Shares the object; both sides point at one colour afterwards.
    window_color = o.window_color;
    safe_left = o.safe_left;
    safe_top = o.safe_top;
    safe_right = o.safe_right;
    safe_bottom = o.safe_bottom;
    safe_box = o.safe_box;
    password = o.password;
    graphic_dir = o.graphic_dir;
    style_dir = o.style_dir;
    macro_dir = o.macro_dir;
    motion_dir = o.motion_dir;
    face_dir = o.face_dir;
    graphic_path = o.graphic_path;
    style_path = o.style_path;
    macro_path = o.macro_path;
    motion_path = o.motion_path;
    face_path = o.face_path;
    kestrelpad_keyboard_lights = o.kestrelpad_keyboard_lights;
    kestrelpad_function_keys = o.kestrelpad_function_keys;
    enhanced_keypad = o.enhanced_keypad;
    restrict_mode = o.restrict_mode;
    autoplay_macros = o.autoplay_macros;
    autoplay_effects = o.autoplay_effects;
    prompt_if_database_error = o.prompt_if_database_error;
    clip_database_path = o.clip_database_path;
    show_actual_font_size = o.show_actual_font_size;
    use_bitmap = o.use_bitmap;
    mute = o.mute;
    return *this;
}

// The reverse of cmd_preference: a `preference` call that would build an equal object. The
// password has no parameter and so does not appear in it.
ACTION* PREFERENCE::GetAction() const
{
    // Returns null when the commands are not indexed or none has this routine; callers must allow
    // for that.
    if (!command_index() || !find_command_by_routine(cmd_preference))
        return nullptr;
    K_ARGS a(P_COUNT);
    a[P_STARTUP_LAYOUT] = text_arg(startup_layout);
    a[P_RESOLUTION] = resolution;
    a[P_AUTO_SELECT] = auto_select;
    a[P_CURSOR_UNIT] = cursor_unit;
    a[P_IBEAM] = ibeam;
    a[P_TIMEOUT] = timeout;
    a[P_CAP_SIZE] = cap_size;
    a[P_FAST_RENDER] = fast_render;
    a[P_WORDWRAP] = wordwrap;
    // A decimal tab of 0 means none. It is written as a string and not as a character of value 0,
    // and cmd_preference turns empty text back into 0.
    a[P_DECIMAL_TAB] = decimal_tab ? QString(QChar(decimal_tab)) : QString("");
    a[P_PRE_RENDER] = pre_render;
    a[P_CHARACTER_LIST] = text_arg(character_list);
    a[P_FIELD_BOX] = field_box;
    a[P_TEXT_CURSOR] = text_cursor;
    a[P_SAFE_TITLE] = safe_title;
    a[P_TAB_STOPS] = tab_stops;
    a[P_HARD_RETURN] = hard_return;
    a[P_HALO_STYLE] = halo_style;
    a[P_PROMPT_IF_CLEARING] = prompt_if_clearing;
    a[P_PROMPT_IF_CLOSING] = prompt_if_closing;
    a[P_PROMPT_IF_EXITING] = prompt_if_exiting;
    a[P_PROMPT_IF_CONVERTING] = prompt_if_converting;
    a[P_PROMPT_IF_FILE_COMPONENTS_NOT_FOUND] = prompt_if_file_components_not_found;
    a[P_AUTO_LOGON] = auto_logon;
    a[P_SHAPED_VIDEO] = shaped_video;
    // A missing colour is passed as an explicit null; left out, the argument would take the
    // default colour instead.
    a[P_WINDOW_COLOR] = window_color ? K_ARG(window_color.get()) : K_ARG::Null();
    a[P_SAFE_TOP] = safe_top;
    a[P_SAFE_BOTTOM] = safe_bottom;
    a[P_SAFE_LEFT] = safe_left;
    a[P_SAFE_RIGHT] = safe_right;
    a[P_PROMPT_IF_EXTENSION_DIFFERS] = prompt_if_extension_differs;
    a[P_USE_NONNATIVE_BITMAP] = use_nonnative_bitmap;
    a[P_GRAPHIC_DIR] = text_arg(graphic_dir);
    a[P_STYLE_DIR] = text_arg(style_dir);
    a[P_MACRO_DIR] = text_arg(macro_dir);
    a[P_MOTION_DIR] = text_arg(motion_dir);
    a[P_FACE_DIR] = text_arg(face_dir);
    a[P_GRAPHIC_PATH] = text_arg(graphic_path);
    a[P_STYLE_PATH] = text_arg(style_path);
    a[P_MACRO_PATH] = text_arg(macro_path);
    a[P_MOTION_PATH] = text_arg(motion_path);
    a[P_FACE_PATH] = text_arg(face_path);
    a[P_KESTRELPAD_FUNCTION_KEYS] = kestrelpad_function_keys;
    a[P_ENHANCED_KEYPAD] = enhanced_keypad;
    a[P_RESTRICT] = restrict_mode;
    a[P_AUTOPLAY_MACROS] = autoplay_macros;
    a[P_AUTOPLAY_EFFECTS] = autoplay_effects;
    a[P_PROMPT_IF_DATABASE_ERROR] = prompt_if_database_error;
    a[P_CLIP_DATABASE_PATH] = text_arg(clip_database_path);
    a[P_SHOW_ACTUAL_FONT_SIZE] = show_actual_font_size;
    a[P_KESTRELPAD_KEYBOARD_LIGHTS] = kestrelpad_keyboard_lights;
    a[P_DEFAULT_SCALING] = default_scaling;
    a[P_USE_BITMAP] = use_bitmap;
    a[P_REMEMBER_CURSOR_POSN] = remember_cursor_posn;
    a[P_MUTE] = mute;
    return make_routine_action(cmd_preference, a);
}

// Reacts only when this is the program's current object, so edits to other PREFERENCE objects have
// no effect on the program.
void PREFERENCE::EditDone(KOBJ* edited)
{
    auto* preferences = dynamic_cast<PREFERENCE*>(edited);
    if (!preferences || s_singleton.get() != this)
        return;
    // Comes first, before a single setting has been applied.
    check_remote_settings_change();
    // Applies the edited values but leaves this object as the current one when it returns.
    ApplyPreferenceChanges(preferences);
}

// Compares the 55 parameters only. The password and the derived timeout_ms and safe_box are left
// out, since they do not describe the user's choices.
bool PREFERENCE::IsEquivalent(const KOBJ* other) const
{
    const auto* o = dynamic_cast<const PREFERENCE*>(other);
    // Requires exactly the same class: an object of a derived class is not equivalent.
    if (!o || o->GetSerialClass() != GetSerialClass())
        return false;
    return startup_layout == o->startup_layout && auto_select == o->auto_select && resolution == o->resolution &&
           cap_size == o->cap_size && default_scaling == o->default_scaling && fast_render == o->fast_render &&
           timeout == o->timeout && cursor_unit == o->cursor_unit && ibeam == o->ibeam &&
           remember_cursor_posn == o->remember_cursor_posn && decimal_tab == o->decimal_tab &&
           wordwrap == o->wordwrap && pre_render == o->pre_render && character_list == o->character_list &&
           field_box == o->field_box && text_cursor == o->text_cursor && safe_title == o->safe_title &&
           tab_stops == o->tab_stops && hard_return == o->hard_return && halo_style == o->halo_style &&
           prompt_if_clearing == o->prompt_if_clearing && prompt_if_closing == o->prompt_if_closing &&
           prompt_if_exiting == o->prompt_if_exiting &&
           prompt_if_file_components_not_found == o->prompt_if_file_components_not_found &&
           prompt_if_converting == o->prompt_if_converting &&
           prompt_if_extension_differs == o->prompt_if_extension_differs &&
           use_nonnative_bitmap == o->use_nonnative_bitmap && auto_logon == o->auto_logon &&
           shaped_video == o->shaped_video && colours_equivalent(window_color.get(), o->window_color.get()) &&
           safe_left == o->safe_left && safe_top == o->safe_top && safe_right == o->safe_right &&
           safe_bottom == o->safe_bottom && graphic_dir == o->graphic_dir && style_dir == o->style_dir &&
           macro_dir == o->macro_dir && motion_dir == o->motion_dir && face_dir == o->face_dir &&
           graphic_path == o->graphic_path && style_path == o->style_path && macro_path == o->macro_path &&
           motion_path == o->motion_path && face_path == o->face_path &&
           kestrelpad_keyboard_lights == o->kestrelpad_keyboard_lights &&
           kestrelpad_function_keys == o->kestrelpad_function_keys && enhanced_keypad == o->enhanced_keypad &&
           restrict_mode == o->restrict_mode && autoplay_macros == o->autoplay_macros &&
           autoplay_effects == o->autoplay_effects && prompt_if_database_error == o->prompt_if_database_error &&
           clip_database_path == o->clip_database_path && show_actual_font_size == o->show_actual_font_size &&
           use_bitmap == o->use_bitmap && mute == o->mute;
}

// Never returns null. Presets, shaders and samples share the style folder, and a kind without a
// case gets the graphic folder. Resolve kind_current first, or it falls into that default too.
QString* PREFERENCE::DirField(int kind)
{
    switch (kind) {
    case kind_macro: return &macro_dir;
    case kind_style:
    case kind_presets:
    case kind_shader:
    case kind_sample: return &style_dir;
    case kind_typeface: return &face_dir;
    case kind_motion: return &motion_dir;
    case kind_clip_edit: return &clip_database_path;
    default: return &graphic_dir;
    }
}

// Grouped as in DirField, except that the clip editor has no search path of its own and falls
// through to the graphic path.
const QString* PREFERENCE::PathField(int kind) const
{
    switch (kind) {
    case kind_macro: return &macro_path;
    case kind_style:
    case kind_presets:
    case kind_shader:
    case kind_sample: return &style_path;
    case kind_typeface: return &face_path;
    case kind_motion: return &motion_path;
    default: return &graphic_path;
    }
}

// Reuses the const version so that the mapping is written once. Casting const away is allowed
// because this object is not const here.
QString* PREFERENCE::PathField(int kind)
{
    return const_cast<QString*>(static_cast<const PREFERENCE*>(this)->PathField(kind));
}

// Turns kind_current into the kind of the active document. Without a hook to ask, it counts as a
// graphic.
static int resolved_kind(int kind)
{
    if (kind != PREFERENCE::kind_current)
        return kind;
    return s_hooks.current_document_kind ? s_hooks.current_document_kind() : PREFERENCE::kind_graphic;
}

QString PREFERENCE::GetDefaultDir(int kind)
{
    // Works on the field itself, so the correction below is stored as well as returned.
    QString* field = DirField(resolved_kind(kind));
    // On Windows "C:" means the current folder of that drive, while "C:\" is its root. The result
    // has three characters, so a second call adds nothing.
    if (field->size() == 2 && field->at(1) == u':')
        field->append(u'\\');
    return *field;
}

// Writes the field and nothing more: the folder is not checked and no hook is told.
void PREFERENCE::SetDefaultDir(int kind, const QString& dir)
{
    *DirField(resolved_kind(kind)) = dir;
}

// Covers the same five kinds that apply_steps hands to the template folder hook. Unlike DirField
// it has no fallback: any other kind, kind_current included, gives a null string.
QString preference_folder_of_kind(const PREFERENCE& preferences, int kind)
{
    switch (kind) {
    case PREFERENCE::kind_graphic: return preferences.graphic_dir;
    case PREFERENCE::kind_style: return preferences.style_dir;
    case PREFERENCE::kind_macro: return preferences.macro_dir;
    case PREFERENCE::kind_typeface: return preferences.face_dir;
    case PREFERENCE::kind_motion: return preferences.motion_dir;
    default: return QString();
    }
}

// Returns the text as stored, with the folders separated by ';'.
QString PREFERENCE::GetSearchPath(int kind) const
{
    return *PathField(resolved_kind(kind));
}

// Stores the list unchecked; path_list_valid runs only for arguments of the command.
void PREFERENCE::SetSearchPath(int kind, const QString& path)
{
    *PathField(resolved_kind(kind)) = path;
}

// Corrects the four margins, which are percentages, and rebuilds the box from them. Must run again
// after the margins or the world's size change, as the box does not follow by itself.
void PREFERENCE::ClampSafeTitleArea()
{
    // Outside 0..100 (a NaN included) counts as no margin.
    for (double* side : {&safe_left, &safe_right, &safe_top, &safe_bottom})
        if (!(*side >= 0.0 && *side <= 100.0))
            *side = 0.0;
    // Left and top win when opposite margins overlap: left 70 with right 50 leaves right at 30.
    // The box then has no width, but its sides never cross.
    if (safe_right > 100.0 - safe_left)
        safe_right = 100.0 - safe_left;
    if (safe_bottom > 100.0 - safe_top)
        safe_bottom = 100.0 - safe_top;
    // In a world from 0 to 200 across, margins of 10 put the sides at 20 and 180. Heights run
    // upward, so the top margin is subtracted from the top and the bottom one added to the bottom.
    const DRECT world = current_world_box();
    const double width = world.right - world.left;
    const double height = world.top - world.bottom;
    safe_box = new FBOX(world.left + width * safe_left * 0.01, world.top - height * safe_top * 0.01,
                        world.right - width * safe_right * 0.01, world.bottom + height * safe_bottom * 0.01);
}

// ---------------------------------------------------------------------------------------
// The command

PREFERENCE* cmd_preference(const KVAL* c)
{
    // Only builds an object; the program's preferences stay as they are. The array must hold
    // P_COUNT cells in PARAM order. The caller takes the first counted reference, as
    // glue_preference does.
    auto* p = new PREFERENCE;
    p->startup_layout = non_null(k_text(c[P_STARTUP_LAYOUT]));
    p->resolution = k_real(c[P_RESOLUTION]);
    p->auto_select = k_int(c[P_AUTO_SELECT]);
    p->cursor_unit = k_int(c[P_CURSOR_UNIT]);
    p->ibeam = k_int(c[P_IBEAM]);
    p->timeout = k_real(c[P_TIMEOUT]);
    p->cap_size = k_int(c[P_CAP_SIZE]);
    p->fast_render = k_int(c[P_FAST_RENDER]);
    p->wordwrap = k_int(c[P_WORDWRAP]);
    const QString decimal = k_text(c[P_DECIMAL_TAB]);
    // Takes the first UTF-16 unit and ignores the rest. Empty text gives 0, for which at(0) would
    // have nothing to read.
    p->decimal_tab = decimal.isEmpty() ? char16_t(0) : decimal.at(0).unicode();
    p->pre_render = k_int(c[P_PRE_RENDER]);
    p->character_list = non_null(k_text(c[P_CHARACTER_LIST]));
    p->field_box = k_int(c[P_FIELD_BOX]);
    p->text_cursor = k_int(c[P_TEXT_CURSOR]);
    p->safe_title = k_int(c[P_SAFE_TITLE]);
    p->tab_stops = k_int(c[P_TAB_STOPS]);
    p->hard_return = k_int(c[P_HARD_RETURN]);
    p->halo_style = k_int(c[P_HALO_STYLE]);
    p->prompt_if_clearing = k_int(c[P_PROMPT_IF_CLEARING]);
    p->prompt_if_closing = k_int(c[P_PROMPT_IF_CLOSING]);
    p->prompt_if_exiting = k_int(c[P_PROMPT_IF_EXITING]);
    p->prompt_if_converting = k_int(c[P_PROMPT_IF_CONVERTING]);
    p->prompt_if_file_components_not_found = k_int(c[P_PROMPT_IF_FILE_COMPONENTS_NOT_FOUND]);
    p->auto_logon = k_int(c[P_AUTO_LOGON]);
    p->shaped_video = k_int(c[P_SHAPED_VIDEO]);
    // The colour is shared with the cell and not cloned; a null value leaves the preference
    // without a colour.
    p->window_color = k_object_or_null(c[P_WINDOW_COLOR]);
    p->safe_top = k_real(c[P_SAFE_TOP]);
    p->safe_bottom = k_real(c[P_SAFE_BOTTOM]);
    p->safe_left = k_real(c[P_SAFE_LEFT]);
    p->safe_right = k_real(c[P_SAFE_RIGHT]);
    p->prompt_if_extension_differs = k_int(c[P_PROMPT_IF_EXTENSION_DIFFERS]);
    p->use_nonnative_bitmap = k_int(c[P_USE_NONNATIVE_BITMAP]);
    p->graphic_dir = non_null(k_text(c[P_GRAPHIC_DIR]));
    p->style_dir = non_null(k_text(c[P_STYLE_DIR]));
    p->macro_dir = non_null(k_text(c[P_MACRO_DIR]));
    p->motion_dir = non_null(k_text(c[P_MOTION_DIR]));
    p->face_dir = non_null(k_text(c[P_FACE_DIR]));
    p->graphic_path = non_null(k_text(c[P_GRAPHIC_PATH]));
    p->style_path = non_null(k_text(c[P_STYLE_PATH]));
    p->macro_path = non_null(k_text(c[P_MACRO_PATH]));
    p->motion_path = non_null(k_text(c[P_MOTION_PATH]));
    p->face_path = non_null(k_text(c[P_FACE_PATH]));
    p->kestrelpad_function_keys = k_int(c[P_KESTRELPAD_FUNCTION_KEYS]);
    p->enhanced_keypad = k_int(c[P_ENHANCED_KEYPAD]);
    p->restrict_mode = k_int(c[P_RESTRICT]);
    p->autoplay_macros = k_int(c[P_AUTOPLAY_MACROS]);
    p->autoplay_effects = k_int(c[P_AUTOPLAY_EFFECTS]);
    p->prompt_if_database_error = k_int(c[P_PROMPT_IF_DATABASE_ERROR]);
    p->clip_database_path = non_null(k_text(c[P_CLIP_DATABASE_PATH]));
    p->show_actual_font_size = k_int(c[P_SHOW_ACTUAL_FONT_SIZE]);
    p->kestrelpad_keyboard_lights = k_int(c[P_KESTRELPAD_KEYBOARD_LIGHTS]);
    p->default_scaling = k_int(c[P_DEFAULT_SCALING]);
    p->use_bitmap = k_int(c[P_USE_BITMAP]);
    p->remember_cursor_posn = k_int(c[P_REMEMBER_CURSOR_POSN]);
    p->mute = k_int(c[P_MUTE]);
    return p;
}

// Gives other code the same table the parameter uses, so names and numbers cannot drift apart. The
// table is static and must not be freed.
const CHOICE_TABLE_ENTRY* preference_cursor_unit_choices()
{
    return cursor_unit_choices;
}

const CHOICE_TABLE_ENTRY* preference_restrict_choices()
{
    return restrict_choices;
}

// ---------------------------------------------------------------------------------------
// The program's preferences

PREFERENCE* current_preferences()
{
    // For code that must not trigger loading: returns null when there are no preferences yet,
    // where GetPreferences would build them.
    return s_singleton.get();
}

// Builds the preferences on first use and returns the same object until another is installed. The
// pointer is borrowed, so hold a reference if a replacement may happen meanwhile.
PREFERENCE* GetPreferences()
{
    if (s_singleton)
        return s_singleton.get();
    // The accessors have to be in place before the command and the stored settings run, as these
    // may refer to "@preference".
    install_preference_hooks();
    // Called without arguments, the command fills each parameter with its default. The stored
    // settings are then laid over that object.
    KVAL* result = execute_command_text(QStringLiteral("preference"));
    KPTR<PREFERENCE> made(result ? dynamic_cast<PREFERENCE*>(k_object_or_null(*result)) : nullptr);
    if (!made)
        throw_program_error(QStringLiteral("preference: the command made no PREFERENCE"));
    // Made current before loading, so that code asking for the preferences meanwhile gets this
    // object and does not start building a second one.
    set_singleton(made.get());
    try {
        // The resolution first: the world's height decides how the other values read.
        LoadFromRegistryMatching(made.get(), preference_name, QStringLiteral("Resolution"), user_root);
        LoadPreferences(made.get());
        // What the system really does at log-in overrides the stored switch, since the autostart
        // entry can be changed outside the program.
        made->auto_logon = ReadAutoLogonState() ? 1 : 0;
        // The object is already current, so old and new are the same here. What runs is mainly the
        // resolution, the safe title area and the timeout.
        InstallPreferences(made.get());
    } catch (...) {
        // Drops the partly loaded object, so the next call starts again from the defaults.
        set_singleton(nullptr);
        throw;
    }
    return s_singleton.get();
}

void ApplyPreferenceChanges(PREFERENCE* preferences)
{
    if (!preferences)
        return;
    // The calls to set_singleton below may let go of the last other reference.
    KPTR<PREFERENCE> hold(preferences);
    // Skipped when there is nothing to compare with, or when the current object is applied to
    // itself.
    if (s_singleton && s_singleton.get() != preferences) {
        // The folders decide where documents and the command text they carry are trusted
        // from: a remote caller leaves them as they are.
        static constexpr std::pair<const char*, QString PREFERENCE::*> folders[] = {
            {"graphic_dir", &PREFERENCE::graphic_dir},   {"style_dir", &PREFERENCE::style_dir},
            {"macro_dir", &PREFERENCE::macro_dir},       {"motion_dir", &PREFERENCE::motion_dir},
            {"face_dir", &PREFERENCE::face_dir},         {"graphic_path", &PREFERENCE::graphic_path},
            {"style_path", &PREFERENCE::style_path},     {"macro_path", &PREFERENCE::macro_path},
            {"motion_path", &PREFERENCE::motion_path},   {"face_path", &PREFERENCE::face_path},
            {"clip_database_path", &PREFERENCE::clip_database_path},
        };
        // All folders are checked before the first step runs, so a refusal that throws leaves the
        // current preferences untouched.
        for (const auto& [name, field] : folders)
            if (preferences->*field != s_singleton.get()->*field)
                check_remote_folder_change(QString::fromLatin1(name));
    }
    // With no current object the new one stands in as its own predecessor, which makes the
    // comparisons find no difference. The reference also keeps the old object alive while it is
    // not current.
    KPTR<PREFERENCE> old_p(s_singleton ? s_singleton.get() : preferences);
    set_singleton(preferences);
    try {
        apply_steps(old_p.get(), preferences);
    } catch (...) {
        // Puts the old object back as current. Hooks that have already run are not undone.
        set_singleton(old_p.get());
        throw;
    }
    // The old object returns on success too: applying does not install. InstallPreferences makes
    // the replacement lasting.
    set_singleton(old_p.get());
}

void InstallPreferences(PREFERENCE* preferences)
{
    if (!preferences)
        return;
    KPTR<PREFERENCE> hold(preferences);
    // If this throws, the line after it is not reached and the former object stays current.
    ApplyPreferenceChanges(preferences);
    set_singleton(preferences);
}

// Fills the object from the stored settings only; nothing takes effect until it is applied or
// installed.
int LoadPreferences(PREFERENCE* preferences)
{
    return LoadFromRegistry(preferences, preference_name, user_root);
}

int SavePreferences()
{
    // Saving goes by the name "@preference" and not by pointer, so the object must exist and fill
    // its slot first.
    GetPreferences();
    return SaveObjectToRegistry(preference_name, user_root);
}

// The next GetPreferences builds a new object from defaults and stored settings. Hooks stay set,
// and what was already applied is not undone.
void reset_preferences()
{
    set_singleton(nullptr);
}

FBOX* get_safe_title_box()
{
    PREFERENCE* preferences = GetPreferences();
    // The box is missing on an object that has not been through ClampSafeTitleArea. The pointer
    // returned belongs to the preferences, and the next clamp replaces the box.
    if (!preferences->SafeTitleBox())
        preferences->ClampSafeTitleArea();
    return preferences->SafeTitleBox();
}

// ---------------------------------------------------------------------------------------
// Automatic logon

QString auto_logon_unsupported_text()
{
    return QStringLiteral("Automatic Logon: automatic logon is not supported on this system.");
}

// Without a hook the answer is false, so the preference reads as off on a system that offers no
// autostart entry.
bool ReadAutoLogonState()
{
    // What the desktop does at log-in: the program starts when its autostart entry is there.
    return s_startup_entry.present && s_startup_entry.present();
}

// Returns nonzero on success; apply_steps takes 0 as a refusal and restores the old switch.
int SetAutoLogon(bool on, const QString& password)
{
    // The system's own log-on is never changed and no password is kept: a typed one is
    // answered with the notice, and the program is still added to the Startup group.
    if (!s_startup_entry.add || !s_startup_entry.withdraw) {
        report_error(auto_logon_unsupported_text());
        return 0;
    }
    // Only a notice: the function goes on and adds the entry. When switching off, a password is
    // ignored without a word.
    if (on && !password.isEmpty())
        report_error(auto_logon_unsupported_text());
    // Comes before the title and folder are worked out, which only adding needs.
    if (!on)
        return s_startup_entry.withdraw();
    QString title = QCoreApplication::applicationName();
    // The entry needs a title even when the application has set no name.
    if (title.isEmpty())
        title = QStringLiteral("Vellastro Pro");
    const QString folder = s_hooks.document_manager_dir ? s_hooks.document_manager_dir() : QString();
    return s_startup_entry.add(title, QCoreApplication::applicationFilePath(), folder);
}

// Until this is called, ReadAutoLogonState reports false and SetAutoLogon refuses with the notice.
void set_startup_entry_hooks(const STARTUP_ENTRY_HOOKS& hooks)
{
    s_startup_entry = hooks;
}

// ---------------------------------------------------------------------------------------
// Hooks

void set_preference_hooks(const PREFERENCE_HOOKS& hooks)
{
    // Replaces the whole set. To change one hook, start from a copy of preference_hooks().
    s_hooks = hooks;
}

const PREFERENCE_HOOKS& preference_hooks()
{
    return s_hooks;
}

void install_preference_hooks()
{
    // "@preference" has no read routine because its slot holds the object; the other two handle
    // assignment and the first read. "@safefbox" is the opposite: computed on each read, and with
    // no routine for assignment.
    set_sysvar_accessors(u"preference", {nullptr, preference_assign, preference_create});
    set_sysvar_accessors(u"safefbox", {safefbox_get, nullptr, nullptr});
    register_assignable_class<PREFERENCE>();
}

// Null until ClampSafeTitleArea has run on this object; get_safe_title_box is the call that makes
// sure of a box.
FBOX* PREFERENCE::SafeTitleBox() const
{
    return safe_box.get();
}

void register_preference()
{
    // Adds the command's row to its table. GetPreferences runs the command by name, so this must
    // have happened before the preferences are first asked for.
    register_command_rows(CT_PREFERENCE, preference_rows);
}

void register_preference_classes()
{
    register_class_PREFERENCE();
}
