// The system-variable table and its generic machinery: lookup by name, reference codes,
// reading and assignment with choice conversion, object slots and their release, and the
// accessors kept here (@random, @returnval, @noval, @null, @epsilon, @ticker, @clock).
// The accessors of rows answered from other parts of the language and the object core
// are in sysvar_rows.cpp; the rest keep stand-ins until their owners install theirs.
#include "klang/sysvar.h"

#include "core/choice.h"
#include "core/errors.h"
#include "core/fstring.h"
#include "core/geometry.h"
#include "core/kobj.h"
#include "core/math_builtins.h"
#include "core/version.h"
#include "klang/kerror.h"
#include "klang/kframe.h"
#include "klang/kval.h"

#include <QHash>
#include <QStringView>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
// ---- storage of the stored rows ----
KOBJ* s_object = nullptr;
// The row of @version has no setter, so an assignment from a script answers 0. The program itself
// can still replace the text through sysvar_store_string.
QString s_version = QString::fromLatin1(vellastro_release);
int32_t s_build = vellastro_build_number;
// Like the other integer rows without a setter (@build, @inputbyte, @fieldspersec, @recording), it
// is read-only for scripts and is changed from C++ through sysvar_store_int.
int32_t s_revision = 0;
int32_t s_inputbyte = 0;
int32_t s_fieldspersec = 60;
int32_t s_recording = 0;
// Holds the value of a choice, not its position in the table: 2 stands for the entry "hsv" of
// colorspace_choices, so @colorspace reads as "hsv" until something is assigned.
int32_t s_colorspace = 2;

// Object slots of the stored rows whose objects are made by their owners' creators.
KOBJ* s_slot_black = nullptr;
KOBJ* s_slot_light_grey = nullptr;
KOBJ* s_slot_grey = nullptr;
KOBJ* s_slot_dark_grey = nullptr;
KOBJ* s_slot_clear = nullptr;
KOBJ* s_slot_white = nullptr;
KOBJ* s_slot_red = nullptr;
KOBJ* s_slot_green = nullptr;
KOBJ* s_slot_blue = nullptr;
KOBJ* s_slot_yellow = nullptr;
KOBJ* s_slot_cyan = nullptr;
KOBJ* s_slot_magenta = nullptr;
KOBJ* s_slot_identity = nullptr;
// Its row carries SV_KEEP, so free_sysvar_refs passes over it and the object outlives a general
// release; @hardware is kept the same way.
KOBJ* s_slot_preference = nullptr;
// Without SV_KEEP in its row, this slot is emptied by free_sysvar_refs and filled again by the
// creator on the next read.
KOBJ* s_slot_debug_options = nullptr;
KOBJ* s_slot_hardware = nullptr;

// The whole state of the @random generator. The fixed start value makes every run give the same
// sequence until a script assigns a seed.
uint32_t s_random_seed = 1;
// The reason for the last refused assignment. sysvar_set clears it on entry, a setter fills it
// through set_sysvar_error_text_s, and sysvar_assign_error puts it into the message, so it belongs
// to one assignment at a time.
QString s_error_text;

// An empty text that is not null: a null text would store the null object in a cell.
QString non_null(const QString& text)
{
    return text.isNull() ? QString("") : text;
}

// clang-format off
const CHOICE_TABLE_ENTRY colorspace_choices[] = {
    {u"hsv", 2, u"Hue/saturation/value", 0},
    {u"hsl", 3, u"Hue/saturation/luminance", 0},
    {u"yuv", 4, u"YUV (D-1)", 0},
    {u"ntsc", 5, u"NTSC", CHOICE_TABLE_ENTRY::end_flag},
};
// The values do not follow the order of the entries: the last one, "none", has value 0. The end
// flag sits on the last entry and no length goes with the table, so an entry added at the end must
// take the flag over.
const CHOICE_TABLE_ENTRY ptsmooth_choices[] = {
    {u"smooth", 1, nullptr, 0},
    {u"symmetric", 2, nullptr, 0},
    {u"none", 0, nullptr, CHOICE_TABLE_ENTRY::end_flag},
};
// clang-format on

// ---- stand-ins until a row's owner installs its accessors ----
[[noreturn]] void not_available(const SYSVAR_ROW* row)
{
    // k_error must not come back: the function is declared noreturn, and standin_set relies on
    // that by having no return statement.
    k_error("system variable '@%s' is not available yet", QString::fromUtf16(row->name));
}
// The address of this function is also a mark: is_standin and sysvar_holds_object compare a row's
// getter with it to learn whether an owner has installed a real one.
void standin_get(KVAL&, SYSVAR_ROW* row)
{
    not_available(row);
}
// Leaves through the error, so an assignment to a row still waiting for its owner raises instead
// of answering 0 like a read-only variable.
int standin_set(const KVAL&, SYSVAR_ROW* row)
{
    not_available(row);
}
// Raises before read_object stores anything in the slot, so the creator installed later by the
// owner still finds the slot empty and runs on the next read.
void standin_create(KVAL&, SYSVAR_ROW* row)
{
    not_available(row);
}

// ---- accessors kept here ----
void noval_get(KVAL& result, SYSVAR_ROW*)
{
    // The cell ends up with no value at all, which is different from @null: there the cell holds
    // an object value that is null.
    k_free(result);
}
void null_get(KVAL& result, SYSVAR_ROW*)
{
    k_set_object(nullptr, result);
}
// The row of @epsilon has neither an address nor SV_GETTER. It still works because sysvar_get, for
// anything but objects, tests the getter pointer and not the flag.
void epsilon_get(KVAL& result, SYSVAR_ROW*)
{
    k_set_real(get_epsilon(), result);
}
int epsilon_set(const KVAL& value, SYSVAR_ROW*)
{
    // The type is tested before the conversion, so a text is refused with 0 even if it spells a
    // number.
    if (value.type != KT::INT && value.type != KT::DOUBLE)
        return 0;
    // The answer of sysvar_epsilon_set is passed on as the setter's own, so a value refused there
    // counts as a refused assignment.
    return sysvar_epsilon_set(k_real(value));
}
// The counters are 64-bit; an INT holds their low 32 bits (a defined wrap).
void ticker_get(KVAL& result, SYSVAR_ROW*)
{
    // A count of 4294967301 (2^32 + 5) reads as 5, and 2147483648 reads as -2147483648, so a
    // script that compares two readings has to expect the jump.
    k_set_int(static_cast<int32_t>(static_cast<uint32_t>(sysvar_ticker())), result);
}
void clock_get(KVAL& result, SYSVAR_ROW*)
{
    k_set_int(static_cast<int32_t>(static_cast<uint32_t>(sysvar_clock())), result);
}

// clang-format off
SYSVAR_ROW s_table[] = {
    {u"object", u"General variable for saving an object", SV_OBJ, &s_object, nullptr, sysvar_set_object, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"version", u"Kavo's current software version", SV_STRING, &s_version, nullptr, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"build", u"Kavo's current build number", SV_INT, &s_build, nullptr, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"revision", u"The revision number of the current software build", SV_INT, &s_revision, nullptr, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"input", u"The result of the most recent input command", SV_STRING | SV_GETTER, nullptr, standin_get, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"inputbyte", u"The result of the most recent inputbyte command", SV_INT, &s_inputbyte, nullptr, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"dots", u"The number of horizontal pixels in a scan line", SV_INT | SV_GETTER, nullptr, dots_get, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"lines", u"The number of vertical pixels (visible scan lines)", SV_INT | SV_GETTER, nullptr, lines_get, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"resolution", u"User-defined value for screen height (see Options/Preferences/Advanced)", SV_DOUBLE | SV_GETTER, nullptr, resolution_get, standin_set, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"res_factor", u"Ratio of @resolution to default resolution", SV_DOUBLE | SV_GETTER, nullptr, standin_get, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"screenbox", u"The BOX representing the output frame buffer resolution, in dots and lines", SV_OBJ | SV_GETTER | SV_CONST | SV_KEEP, nullptr, standin_get, nullptr, nullptr, kclass_code("box "), nullptr, 0, 0, 0, 0},
    {u"colorspace", u"The color space used by hsv", SV_ENUM, &s_colorspace, nullptr, sysvar_set_int, nullptr, 0, colorspace_choices, 0, 0, 0, 0},
    {u"wordwrap", u"If true, word wrap is enabled for typing text", SV_INT | SV_GETTER, nullptr, standin_get, standin_set, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"cursor_x", u"Text cursor horizontal location in screen units", SV_DOUBLE | SV_GETTER, nullptr, standin_get, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"cursor_y", u"Text cursor vertical location in screen units", SV_DOUBLE | SV_GETTER, nullptr, standin_get, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"cursor_dot", u"Text cursor horizontal location in pixels", SV_DOUBLE | SV_GETTER, nullptr, standin_get, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"cursor_line", u"Text cursor vertical location in pixels", SV_DOUBLE | SV_GETTER, nullptr, standin_get, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"current_dir", u"Current directory", SV_STRING | SV_GETTER, nullptr, current_dir_get, standin_set, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"ticker", u"A counter which advances at the start of each field", SV_INT | SV_GETTER, nullptr, ticker_get, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"fieldspersec", u"Video fields per second (50 for PAL, 60 for NTSC)", SV_INT, &s_fieldspersec, nullptr, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"date", u"The current date", SV_STRING | SV_GETTER, nullptr, date_get, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"time", u"The current time", SV_STRING | SV_GETTER, nullptr, time_get, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"ldate", u"The current date in long format", SV_STRING | SV_GETTER, nullptr, ldate_get, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"ltime", u"The current time in long format", SV_STRING | SV_GETTER, nullptr, ltime_get, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"sdate", u"The current date in short format", SV_STRING | SV_GETTER, nullptr, sdate_get, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"stime", u"The current time in short format", SV_STRING | SV_GETTER, nullptr, stime_get, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"cdate", u"The current date in CTime format", SV_STRING | SV_GETTER, nullptr, cdate_get, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"ctime", u"The current time in CTime format", SV_STRING | SV_GETTER, nullptr, ctime_get, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"clock", u"A counter which advances every tenth of a second", SV_INT | SV_GETTER, nullptr, clock_get, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"random", u"A random number between 0.0 and 1.0 (to seed the random number generator, assign a value to @random)", SV_DOUBLE | SV_GETTER, nullptr, random_next, random_seed, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"recording", u"If true, the Macro recorder is currently ON", SV_INT, &s_recording, nullptr, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"listcount", u"The number of items in the -list parameter of the current macro", SV_INT | SV_GETTER, nullptr, listcount_get, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"listnext", u"Return the next item in the list (for -list parameters)", SV_ANY | SV_GETTER, nullptr, listnext_get, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"noval", u"No value (the value of a parameter with no default value)", SV_ANY | SV_GETTER, nullptr, noval_get, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"null", u"The null object", SV_ANY | SV_GETTER, nullptr, null_get, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"epsilon", u"A very small real number, virtually zero", SV_DOUBLE, nullptr, epsilon_get, epsilon_set, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"black", u"The COLOR black", SV_OBJ | SV_CONST, &s_slot_black, nullptr, nullptr, standin_create, kclass_code("colr"), nullptr, 0, 0, 0, 0},
    {u"light_grey", u"The COLOR light grey", SV_OBJ | SV_CONST, &s_slot_light_grey, nullptr, nullptr, standin_create, kclass_code("colr"), nullptr, 0, 0, 0, 0},
    {u"grey", u"The COLOR grey", SV_OBJ | SV_CONST, &s_slot_grey, nullptr, nullptr, standin_create, kclass_code("colr"), nullptr, 0, 0, 0, 0},
    {u"dark_grey", u"The COLOR dark grey", SV_OBJ | SV_CONST, &s_slot_dark_grey, nullptr, nullptr, standin_create, kclass_code("colr"), nullptr, 0, 0, 0, 0},
    {u"clear", u"A clear (transparent) COLOR", SV_OBJ | SV_CONST, &s_slot_clear, nullptr, nullptr, standin_create, kclass_code("colr"), nullptr, 0, 0, 0, 0},
    {u"white", u"The COLOR white", SV_OBJ | SV_CONST, &s_slot_white, nullptr, nullptr, standin_create, kclass_code("colr"), nullptr, 0, 0, 0, 0},
    {u"red", u"The COLOR red", SV_OBJ | SV_CONST, &s_slot_red, nullptr, nullptr, standin_create, kclass_code("colr"), nullptr, 0, 0, 0, 0},
    {u"green", u"The COLOR green", SV_OBJ | SV_CONST, &s_slot_green, nullptr, nullptr, standin_create, kclass_code("colr"), nullptr, 0, 0, 0, 0},
    {u"blue", u"The COLOR blue", SV_OBJ | SV_CONST, &s_slot_blue, nullptr, nullptr, standin_create, kclass_code("colr"), nullptr, 0, 0, 0, 0},
    {u"yellow", u"The COLOR yellow", SV_OBJ | SV_CONST, &s_slot_yellow, nullptr, nullptr, standin_create, kclass_code("colr"), nullptr, 0, 0, 0, 0},
    {u"cyan", u"The COLOR cyan", SV_OBJ | SV_CONST, &s_slot_cyan, nullptr, nullptr, standin_create, kclass_code("colr"), nullptr, 0, 0, 0, 0},
    {u"magenta", u"The COLOR magenta", SV_OBJ | SV_CONST, &s_slot_magenta, nullptr, nullptr, standin_create, kclass_code("colr"), nullptr, 0, 0, 0, 0},
    {u"root", u"The ROOT node of the current graphic", SV_OBJ | SV_GETTER, nullptr, standin_get, standin_set, nullptr, kclass_code("root"), nullptr, 0, 0, 0, 0},
    {u"field", u"The current FIELD of the current graphic", SV_OBJ | SV_GETTER, nullptr, standin_get, nullptr, nullptr, kclass_code("tfld"), nullptr, 0, 0, 0, 0},
    {u"field_number", u"The number of the current FIELD of the current graphic", SV_INT | SV_GETTER, nullptr, standin_get, standin_set, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"identity", u"The identity XFORM", SV_OBJ | SV_CONST, &s_slot_identity, nullptr, nullptr, standin_create, kclass_code("xfrm"), nullptr, 0, 0, 0, 0},
    {u"screenfbox", u"The FBOX representing the output frame buffer, in user-defined screen units", SV_OBJ | SV_GETTER | SV_CONST, nullptr, standin_get, nullptr, nullptr, kclass_code("fbox"), nullptr, 0, 0, 0, 0},
    {u"safefbox", u"The FBOX representing the Safe Title Area, in screen units", SV_OBJ | SV_GETTER | SV_NO_LINK, nullptr, standin_get, nullptr, nullptr, kclass_code("fbox"), nullptr, 0, 0, 0, 0},
    {u"preference", u"User preferences, as specified in Options/Preferences", SV_OBJ | SV_KEEP, &s_slot_preference, nullptr, standin_set, standin_create, kclass_code("pref"), nullptr, 0, 0, 0, 0},
    {u"settings", u"The current system settings (Preset Styles, Shaders, etc.)", SV_OBJ | SV_GETTER | SV_KEEP, nullptr, standin_get, standin_set, standin_create, kclass_code("setg"), nullptr, 0, 0, 0, 0},
    {u"layout_list", u"The list of user-defined layouts", SV_OBJ | SV_GETTER | SV_KEEP, nullptr, standin_get, standin_set, standin_create, kclass_code("layl"), nullptr, 0, 0, 0, 0},
    {u"debug_options", u"Debug options for Kavo", SV_OBJ, &s_slot_debug_options, nullptr, standin_set, standin_create, kclass_code("debg"), nullptr, 0, 0, 0, 0},
    {u"hardware", u"Kavo's current hardware settings", SV_OBJ | SV_KEEP, &s_slot_hardware, nullptr, standin_set, standin_create, kclass_code("hard"), nullptr, 0, 0, 0, 0},
    {u"layer", u"The current LAYER of the current graphic", SV_OBJ | SV_GETTER, nullptr, standin_get, nullptr, nullptr, kclass_code("layr"), nullptr, 0, 0, 0, 0},
    {u"layer_number", u"The number of the current LAYER of the current graphic", SV_INT | SV_GETTER, nullptr, standin_get, standin_set, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"layer_count", u"The number of layers in the current graphic", SV_INT | SV_GETTER, nullptr, standin_get, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"auto_update_result", u"The result from auto-update of current LAYER of the current graphic", SV_STRING | SV_GETTER, nullptr, standin_get, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"row_number", u"The text cursor's row number", SV_INT | SV_GETTER, nullptr, standin_get, standin_set, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"font", u"The Current Style's FONT", SV_OBJ | SV_GETTER, nullptr, standin_get, standin_set, nullptr, kclass_code("font"), nullptr, 0, 0, 0, 0},
    {u"fontlist", u"The current FONT presets, [1] to [8]", SV_OBJ | SV_GETTER | SV_INDEXED, nullptr, standin_get, standin_set, nullptr, kclass_code("font"), nullptr, 0, 1, 8, 0},
    {u"look", u"The Current Style's LOOK", SV_OBJ | SV_GETTER, nullptr, standin_get, standin_set, nullptr, kclass_code("look"), nullptr, 0, 0, 0, 0},
    {u"looklist", u"The current LOOK presets, [1] to [8]", SV_OBJ | SV_GETTER | SV_INDEXED, nullptr, standin_get, standin_set, nullptr, kclass_code("look"), nullptr, 0, 1, 8, 0},
    {u"tablist", u"The current tab settings (a TABLIST object)", SV_OBJ | SV_GETTER, nullptr, standin_get, standin_set, nullptr, kclass_code("tab "), nullptr, 0, 0, 0, 0},
    {u"whiteface", u"A FACE detail with color=@white", SV_OBJ | SV_GETTER, nullptr, standin_get, nullptr, nullptr, kclass_code("face"), nullptr, 0, 0, 0, 0},
    {u"underline_shader", u"Default underline shader", SV_OBJ | SV_GETTER, nullptr, standin_get, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"returnval", u"The return value of the last command performed", SV_ANY | SV_GETTER, nullptr, returnval_get, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"pt", u"The selected PT (if only one PT selected)", SV_OBJ | SV_GETTER | SV_NO_LINK, nullptr, standin_get, nullptr, nullptr, kclass_code("pt "), nullptr, 0, 0, 0, 0},
    {u"ptcount", u"The number of PTs in @curve", SV_INT | SV_GETTER, nullptr, standin_get, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"ptindex", u"The index number of the selected PT (1 to @ptcount)", SV_INT | SV_GETTER, nullptr, standin_get, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"pttype", u"The type of the selected PT (CURVEs only)", SV_STRING | SV_GETTER, nullptr, standin_get, standin_set, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"ptsmooth", u"The smoothness (continuity) through the selected PT (CURVEs only)", SV_ENUM | SV_GETTER, nullptr, standin_get, standin_set, nullptr, 0, ptsmooth_choices, 0, 0, 0, 0},
    {u"working_set", u"Working set size obtained from system", SV_INT | SV_GETTER, nullptr, working_set_get, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"heap_max", u"Maximum size heap is allowed to get", SV_INT | SV_GETTER, nullptr, heap_max_sysvar_get, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"glyph_cache_used", u"Glyph cache used", SV_INT | SV_GETTER, nullptr, standin_get, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"glyph_cache_max", u"Glypy cache maximum", SV_INT | SV_GETTER, nullptr, standin_get, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"working_dir", u"Working directory", SV_STRING | SV_GETTER, nullptr, standin_get, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"selected", u"Selected text", SV_STRING | SV_GETTER, nullptr, standin_get, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"counter", u"the countents of the Kestrelpad Keyboard display", SV_STRING | SV_GETTER, nullptr, counter_get, counter_set, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"sql", u"The result of the most recent sql command", SV_STRING | SV_GETTER, nullptr, standin_get, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"sql_select_from", u"The result of the most recent sql_select_from command", SV_STRING | SV_GETTER, nullptr, standin_get, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"current_event", u"The current event in the sequencer editor", SV_OBJ | SV_GETTER, nullptr, standin_get, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"sql_tables", u"The number of the tables in current database", SV_STRING | SV_GETTER, nullptr, standin_get, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"sql_columns", u"The number of the columns in current table", SV_STRING | SV_GETTER, nullptr, standin_get, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"sql_records", u"The number of the records in current table", SV_STRING | SV_GETTER, nullptr, standin_get, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"preview_filename", u"File name of graphic in Preview", SV_STRING | SV_GETTER, nullptr, standin_get, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"program_filename", u"File name of graphic in Program", SV_STRING | SV_GETTER, nullptr, standin_get, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"programA_filename", u"File name of graphic in Program A", SV_STRING | SV_GETTER, nullptr, standin_get, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"programB_filename", u"File name of graphic in Program B", SV_STRING | SV_GETTER, nullptr, standin_get, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"graphic_filename", u"File name of current graphic", SV_STRING | SV_GETTER, nullptr, standin_get, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"view_filename", u"File name of currently selected view", SV_STRING | SV_GETTER, nullptr, standin_get, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"effect_playing", u"If true, an effect is playing", SV_INT | SV_GETTER, nullptr, standin_get, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"effect_paused", u"If true, an effect is paused, waiting for trigger", SV_INT | SV_GETTER, nullptr, standin_get, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"preview_updating", u"preview graphic allows updating", SV_INT | SV_GETTER, nullptr, standin_get, standin_set, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"program_updating", u"program graphic allows updating", SV_INT | SV_GETTER, nullptr, standin_get, standin_set, nullptr, 0, nullptr, 0, 0, 0, 0},
    {u"graphic_updating", u"current graphic allows updating", SV_INT | SV_GETTER, nullptr, standin_get, standin_set, nullptr, 0, nullptr, 0, 0, 0, 0},
    {nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0},
};
// clang-format on

constexpr int s_count = int(sizeof s_table / sizeof s_table[0]) - 1;
// Bit 0 of a code marks it as naming a variable and bits 16-31 carry the subscript, which leaves
// 15 bits for the index. sysvar_from_ref masks with 0x7FFF, so a larger index would come back as
// another row.
static_assert(s_count < 0x8000, "a row index must fit bits 1-15 of a reference code");

// The original stand-in accessors of every row, so sysvar_is_available can tell them.
bool is_standin(const SYSVAR_ROW* row)
{
    return row->getter == standin_get || row->setter == standin_set || row->creator == standin_create;
}

// The row of the last successful lookup, tried before the hash because the same name is often
// asked for again. init_sysvars points it at the first row.
SYSVAR_ROW* s_cache = nullptr;
std::vector<SYSVAR_ROW*>& sorted_rows()
{
    // Being local to the function, the vector exists from the first call on, whatever the order in
    // which static objects of the program are built.
    static std::vector<SYSVAR_ROW*> rows;
    return rows;
}
// The rows by name, the first row of a name where two share it. Every parameter default
// that names a system variable asks here, several times for each command run: a walk of
// the table measuring each name cost more than the command itself.
QHash<QStringView, SYSVAR_ROW*>& sysvar_rows_by_name()
{
    // The keys are views of the name literals in s_table, not copies. That holds because the
    // literals live as long as the program; a name built at run time must not be used as a key
    // here.
    static QHash<QStringView, SYSVAR_ROW*> rows;
    return rows;
}
// Nothing sets it back, so the name index and the sorted list are built once and pointers into
// them stay valid.
bool s_initialised = false;

// Needed before the name index, the cache or the sorted list is used. Code that goes by position
// in s_table, such as sysvar_from_ref, works without it.
void ensure_init()
{
    if (!s_initialised)
        init_sysvars();
}

// Bytes between two elements of an indexed row.
size_t element_size(const SYSVAR_ROW* row)
{
    // Integers and choices share the default, as both are stored as int32_t. A new stored type of
    // another size needs its own case, or sysvar_element_address would step to the wrong place.
    switch (row->Type()) {
    case SV_DOUBLE:
        return sizeof(double);
    case SV_STRING:
        return sizeof(QString);
    case SV_OBJ:
        return sizeof(KOBJ*);
    default:
        return sizeof(int32_t);
    }
}

// The subscript written in "name[n]": n from 0 to 65535, else false.
bool parse_subscript(QStringView text, uint16_t* subscript)
{
    // The text must begin at the opening bracket, as sysvar_lookup passes it. The result is
    // written only on success, so on false the caller's subscript keeps its value.
    if (!text.endsWith(u']'))
        return false;
    // The first and last characters are cut off and blanks at the ends dropped: "[12]" gives "12"
    // and "[ 3 ]" gives "3", while "[]" leaves nothing and is refused.
    const QStringView digits = text.mid(1, text.size() - 2).trimmed();
    // Five digits are enough for 65535 and keep the sum below at 99999 or less, so it cannot
    // overflow. Leading zeros count as digits: "[00001]" is 1, "[000001]" is refused.
    if (digits.isEmpty() || digits.size() > 5)
        return false;
    uint32_t value = 0;
    // The comparison admits the plain digits 0 to 9 alone. A sign, a blank between digits or a
    // second bracket, as in "[1][2]", makes the whole subscript invalid.
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + uint32_t(c.unicode() - u'0');
    }
    // 65535 passes and 65536 does not; without the test the cast to 16 bits would turn 65536 into
    // 0.
    if (value > 0xFFFF)
        return false;
    *subscript = uint16_t(value);
    return true;
}

// Takes the name with or without "@" and never returns null: an unknown name is a program error
// that carries the calling function's name. Used where C++ code names the variable, whereas
// find_sysvar insists on the "@" and leaves an unknown name to its caller.
SYSVAR_ROW* row_by_name_or_program_error(QStringView name, const char* caller)
{
    const QStringView bare = name.startsWith(u'@') ? name.mid(1) : name;
    // The lookup also sets the row's subscript, to 0 or to the one written in the name, so a
    // caller that wants another must set it afterwards.
    SYSVAR_ROW* row = sysvar_lookup(bare, 0);
    if (!row)
        throw_program_error(FSTRING().Format("%s: undefined system variable '%s'", caller,
                                             name.toString()));
    return row;
}
} // namespace

// ---------------------------------------------------------------------------------------
// Table and lookup

SYSVAR_ROW* sysvar_table()
{
    // The table ends with a row whose name is null. That row is not part of sysvar_count, so a
    // walk may stop at either.
    return s_table;
}

int sysvar_count()
{
    return s_count;
}

// May be called early or not at all: later calls return at once, and sysvar_lookup and
// sysvar_sorted call it through ensure_init when it has not run yet.
void init_sysvars()
{
    if (s_initialised)
        return;
    // Set before the work, so that a lookup made while the rows are being entered does not start
    // the building over again.
    s_initialised = true;
    s_cache = &s_table[0];
    std::vector<SYSVAR_ROW*>& rows = sorted_rows();
    rows.clear();
    QHash<QStringView, SYSVAR_ROW*>& by_name = sysvar_rows_by_name();
    by_name.clear();
    by_name.reserve(s_count);
    for (int i = 0; i < s_count; ++i) {
        rows.push_back(&s_table[i]);
        // insert would replace an earlier entry, so the test is what lets the first of two rows
        // with one name win.
        if (!by_name.contains(QStringView(s_table[i].name)))
            by_name.insert(QStringView(s_table[i].name), &s_table[i]);
        // A row needs storage or a getter to have anything to read. With neither, sysvar_get falls
        // back to zero, an empty text or the null object, which would hide the mistake in the
        // table; hence the report.
        if (!s_table[i].address && !s_table[i].getter)
            report_error(FSTRING().Format(u"system variable @%s :no address",
                                          QString::fromUtf16(s_table[i].name)));
    }
    // Rows whose names compare equal keep their table order because the sort is stable. Lookup by
    // name goes through the hash and does not depend on this order.
    std::stable_sort(rows.begin(), rows.end(), [](const SYSVAR_ROW* a, const SYSVAR_ROW* b) {
        return natural_compare(QStringView(a->name), QStringView(b->name)) < 0;
    });
    // The null entry ends the list for walkers such as free_sysvar_refs. It must be added after
    // the sort, because the comparison reads the name of every entry.
    rows.push_back(nullptr);
}

SYSVAR_ROW* const* sysvar_sorted()
{
    // The returned pointer stays good for the rest of the run, since the vector is filled once and
    // not touched again.
    ensure_init();
    return sorted_rows().data();
}

SYSVAR_ROW* find_sysvar(QStringView text, uint16_t subscript)
{
    // A name without "@" is an error here, while an unknown name only gives null. Callers
    // therefore test the result and word their own message.
    if (!text.startsWith(u'@'))
        k_error("Bad sysvar name '%s'!!", text.toString());
    return sysvar_lookup(text.mid(1), subscript);
}

// The answer is the shared row itself with its current subscript set, not a copy. Another lookup
// of the same variable changes that subscript, so the caller must use the row, or turn it into a
// code with sysvar_ref, before looking the name up again.
SYSVAR_ROW* sysvar_lookup(QStringView name, uint16_t subscript)
{
    ensure_init();
    // "fontlist[3]" is split into the name "fontlist" and the subscript text "[3]"; only the name
    // is used for the search.
    const qsizetype bracket = name.indexOf(u'[');
    const QStringView bare = bracket < 0 ? name : name.left(bracket);
    SYSVAR_ROW* found = nullptr;
    if (s_cache && bare == QStringView(s_cache->name)) {
        found = s_cache;
    } else {
        const QHash<QStringView, SYSVAR_ROW*>& by_name = sysvar_rows_by_name();
        if (const auto at = by_name.constFind(bare); at != by_name.cend())
            found = at.value();
    }
    // An unknown name leaves the cache as it is, so the next request for the cached variable is
    // still quick.
    if (!found)
        return nullptr;
    // On a row that is not indexed the bracket is ignored: "date[3]" finds @date with subscript 0.
    if (bracket >= 0 && (found->flags & SV_INDEXED)) {
        // A subscript written in the text wins over the one passed; text that is no
        // number names no element.
        if (!parse_subscript(name.mid(bracket), &subscript))
            return nullptr;
    }
    // Cache and subscript are written only after everything has been accepted, so a refused
    // "fontlist[x]" leaves the row's earlier subscript in place.
    s_cache = found;
    // The range is not checked here. "fontlist[9]" finds the row with subscript 9, and it is
    // sysvar_get or sysvar_set that refuses it.
    found->current = (found->flags & SV_INDEXED) ? subscript : 0;
    return found;
}

uint32_t sysvar_ref(const SYSVAR_ROW* row)
{
    // The bounds also exclude the closing row with the null name. 0 is the code for no variable,
    // which cannot clash with a real code because those have bit 0 set.
    if (!row || row < s_table || row >= s_table + s_count)
        return 0;
    // The code holds the row's position and current subscript, not its name, so it means the same
    // variable only as long as the order of the table stays the same.
    return uint32_t(KOBJ::PackSysVarBinding(unsigned(row - s_table), row->current));
}

// Undoes sysvar_ref. For @fontlist[3], row 65 with subscript 3, the code is 3 * 65536 + 65 * 2 + 1
// = 196739: bit 0 is set, bits 1-15 give 65 and the upper half gives 3.
SYSVAR_ROW* sysvar_from_ref(uint32_t code)
{
    if (!(code & 1))
        return nullptr;
    const uint32_t index = (code >> 1) & 0x7FFF;
    // The mask lets through indexes up to 32767, far more than there are rows, so the index must
    // be tested before it is used.
    if (index >= uint32_t(s_count))
        return nullptr;
    SYSVAR_ROW* row = &s_table[index];
    // Overwrites the subscript of the shared row without a range check. Code that only wants to
    // look, like sysvar_reference_text, has to save the old one and put it back.
    row->current = uint16_t(code >> 16);
    return row;
}

void* sysvar_element_address(SYSVAR_ROW* row)
{
    // Rows answered by a getter have no storage, so they give null here and callers must be ready
    // for it.
    if (!row || !row->address)
        return nullptr;
    // For a plain row, and for an indexed row with all elements meant, the answer is the start of
    // the storage.
    if (!(row->flags & SV_INDEXED) || row->current == SV_ALL_ELEMENTS)
        return row->address;
    // The element size follows the row's type: object slots are pointer-sized, so a
    // fixed stride of 4 bytes would land between two slots.
    return static_cast<char*>(row->address) + element_size(row) * size_t(sysvar_index_offset(row));
}

// Turns a subscript that starts at min into an offset that starts at 0: with the range 1 to 8 of
// @fontlist, subscript 3 gives 2 and subscript 8 gives 7. Plain rows give 0.
int sysvar_index_offset(const SYSVAR_ROW* row)
{
    if (!row || !(row->flags & SV_INDEXED) || row->current == SV_ALL_ELEMENTS)
        return 0;
    // Below min (only reachable through a bad reference code) counts as the first element,
    // above max as the last, so no access leaves the row's storage.
    const int current = std::clamp(int(row->current), int(row->min), int(row->max));
    return current - row->min;
}

QString sysvar_text(const SYSVAR_ROW* row)
{
    if (!row)
        return QString();
    QString text = u'@' + QString::fromUtf16(row->name);
    // A subscript is written only when it names one element: row @fontlist with 3 gives
    // "@fontlist[3]", with 0 or all elements just "@fontlist".
    if (row->current != 0 && row->current != SV_ALL_ELEMENTS)
        text += u'[' + QString::number(row->current) + u']';
    return text;
}

// ---------------------------------------------------------------------------------------
// Reading and assignment

void set_naming_link(KOBJ* object, const SYSVAR_ROW* row)
{
    // Replaces whatever link the object had. A null row gives code 0 and so clears the link;
    // read_object avoids replacing one by testing Binding first.
    if (object && object != KOBJ::no_object)
        object->SetBinding(sysvar_ref(row));
}

namespace
{
// The address of an element that lies within the row's storage, or null.
void* checked_element_address(SYSVAR_ROW* row)
{
    // Stricter than sysvar_element_address, which moves a bad subscript to the nearest element.
    // The setters use this one, so that a bad subscript changes nothing instead of overwriting the
    // first or last element.
    if ((row->flags & SV_INDEXED) && row->current != SV_ALL_ELEMENTS &&
        (row->current < row->min || row->current > row->max))
        return nullptr;
    return sysvar_element_address(row);
}

void read_object(SYSVAR_ROW* row, KVAL& cell)
{
    // Stays null on the paths that deliver the null object, so that the link at the end is set
    // only when there is an object to name.
    KOBJ* object = nullptr;
    // Here the SV_GETTER flag decides, not the getter pointer. A flagged row has no slot of its
    // own: its object is asked for on each read and the creator is not run.
    if (row->flags & SV_GETTER) {
        if (row->getter)
            row->getter(cell, row);
        else
            k_set_object(nullptr, cell);
        object = k_object_or_null(cell);
    } else {
        auto* slot = static_cast<KOBJ**>(checked_element_address(row));
        if (!slot) {
            // A subscript outside the range reads as the null object and does not start the
            // creator.
            k_set_object(nullptr, cell);
        } else if ((!*slot || *slot == KOBJ::no_object) && row->creator) {
            // First read of an empty slot: the creator puts its object into the cell, and the slot
            // takes it over so that later reads give the same object. When the creator raises an
            // error the slot stays empty and the next read tries again.
            row->creator(cell, row);
            object = k_object(cell);
            KOBJ::SetPtr(*slot, object);
            // The flag marks objects of variables that scripts cannot assign. @black has no setter
            // and its object gets the flag; @debug_options has one and its object does not.
            if (!row->setter)
                object->SetFlags(KOBJ::flag_sysvar_created);
        } else if (!*slot || *slot == KOBJ::no_object) {
            // No object and no creator, as with @object before its first assignment: the reader
            // gets the null object, not an error.
            k_set_object(nullptr, cell);
        } else {
            object = *slot;
            k_set_object(object, cell);
        }
    }
    // Only an object without a link is named, so the first variable that hands it out gives it its
    // name. An object already named through @font keeps that name when it is later read through
    // @object. Rows with SV_NO_LINK, such as @pt, leave their objects unnamed.
    if (object && !(row->flags & SV_NO_LINK) && object->Binding() == 0)
        set_naming_link(object, row);
}
} // namespace

// Objects go to read_object, other rows with a getter are answered by it, and what remains is read
// from storage. The row's current subscript must have been set before, by a lookup or a reference
// code.
void sysvar_get(SYSVAR_ROW* row, KVAL& cell)
{
    if (!row)
        k_error("@variable not found");
    // Past the last element there is nothing to read (a getter would be handed an offset
    // beyond its presets). No subscript (0) reads the first element.
    if ((row->flags & SV_INDEXED) && row->current != SV_ALL_ELEMENTS && row->current > row->max)
        k_error("Subscript for %s out of range", sysvar_text(row));
    const int type = row->Type();
    // Must come before the getter test below, since objects also need their slot filled on demand
    // and their naming link set.
    if (type == SV_OBJ) {
        read_object(row, cell);
        return;
    }
    // Choices are held back although they may have a getter: it delivers a number, which still has
    // to become a keyword further down.
    if (row->getter && type != SV_ENUM) {
        row->getter(cell, row);
        return;
    }
    // Null for a choice row with a getter, and for a row without storage or with a bad subscript.
    // The cases below therefore test it and fall back to 0 or an empty text.
    void* address = checked_element_address(row);
    switch (type) {
    case SV_DOUBLE:
        k_set_real(address ? *static_cast<double*>(address) : 0.0, cell);
        break;
    case SV_ENUM: {
        int32_t value = 0;
        if (row->getter) {
            row->getter(cell, row);
            // The getter's number is taken out of the cell, which is then filled again with the
            // final form.
            value = k_int(cell);
        } else if (address) {
            value = *static_cast<int32_t*>(address);
        }
        // With SV_ENUM_INT the script sees the bare number, otherwise the keyword: a stored 2 in
        // @colorspace reads as "hsv".
        if (row->flags & SV_ENUM_INT)
            k_set_int(value, cell);
        else
            k_set_string(non_null(choice_keyword(row->choices, value)), cell);
        break;
    }
    case SV_INT:
        k_set_int(address ? *static_cast<int32_t*>(address) : 0, cell);
        break;
    case SV_STRING:
        k_set_string(non_null(address ? *static_cast<QString*>(address) : QString()), cell);
        break;
    // Reached by a row of type SV_ANY without a getter; the cell is left with no value.
    default:
        k_free(cell);
        break;
    }
}

// Answers for the row's current subscript and has no effect on slots: unlike sysvar_get it does
// not run a creator, since an object that is yet to be made cannot be the one asked about.
bool sysvar_holds_object(SYSVAR_ROW* row, const KOBJ* object)
{
    if (!row || !object || object == KOBJ::no_object || row->Type() != SV_OBJ)
        return false;
    // The same upper limit as in sysvar_get, but answered with false because this is a question
    // and not an access.
    if ((row->flags & SV_INDEXED) && row->current != SV_ALL_ELEMENTS && row->current > row->max)
        return false;
    if (!(row->flags & SV_GETTER)) {
        auto* slot = static_cast<KOBJ**>(checked_element_address(row));
        return slot && *slot == object;
    }
    // Asking a stand-in would report an error to the user; asking an owner's getter may
    // still refuse, which only means the variable does not name the object now.
    if (!row->getter || row->getter == standin_get)
        return false;
    // Only DIVUD_EXCEPTION counts as a refusal; any other exception passes through to the caller.
    try {
        KVAL cell;
        row->getter(cell, row);
        return k_object_or_null(cell) == object;
    } catch (const DIVUD_EXCEPTION&) {
        return false;
    }
}

// Gives the name under which an object can be written, such as "@fontlist[3]", or an empty text.
// The link alone is not enough: the variable may hold something else by now, so it is asked
// whether it still holds this object.
QString sysvar_reference_text(const KOBJ* object)
{
    if (!object || object == KOBJ::no_object)
        return QString();
    const uintptr_t link = object->Binding();
    // The binding is wider than a reference code on 64-bit systems. Only a value with bit 0 set
    // that fits in 32 bits can be a code.
    if (!(link & 1u) || link > 0xFFFFFFFFu)
        return QString();
    // The index is worked out here, ahead of sysvar_from_ref, because the row's subscript has to
    // be saved before that call overwrites it.
    const uint32_t index = (uint32_t(link) >> 1) & 0x7FFF;
    if (index >= uint32_t(s_count))
        return QString();
    // The row's current subscript is put back afterwards: writing text is no access.
    const uint16_t saved = s_table[index].current;
    SYSVAR_ROW* row = sysvar_from_ref(uint32_t(link));
    const QString text = sysvar_holds_object(row, object) ? sysvar_text(row) : QString();
    // Must follow both calls above, as they use the subscript taken from the link.
    row->current = saved;
    return text;
}

// Answers 0 for a refused assignment and otherwise what the setter returns. It raises no error for
// a refusal itself: the caller turns the 0 into one with sysvar_assign_error.
int sysvar_set(const KVAL& value, SYSVAR_ROW* row)
{
    // Cleared even when the assignment then succeeds, so that a reason left by an earlier failure
    // cannot appear in a later message.
    s_error_text.clear();
    if (!row)
        return 0;
    // A plain row accepts subscript 0 alone, an indexed one its own range. @fontlist takes 1 to 8,
    // so assigning to it without a subscript (0) is refused, although reading it that way is
    // allowed.
    const int low = (row->flags & SV_INDEXED) ? row->min : 0;
    const int high = (row->flags & SV_INDEXED) ? row->max : 0;
    if (row->current < low || row->current > high)
        return set_sysvar_error_text("Subscript for @variable out of range");
    // No setter means read-only, as with @version. No reason text is set, so the message names
    // just the variable.
    if (!row->setter)
        return 0;
    // Setters of choice rows receive the number, whatever the script wrote: "hsl" for @colorspace
    // arrives as 3. That is why the plain integer setter is enough for them.
    if (row->Type() == SV_ENUM) {
        const int choice = sysvar_enum_value(value, row);
        if (choice == -1)
            return 0;
        KVAL number;
        k_set_int(choice, number);
        return row->setter(number, row);
    }
    return row->setter(value, row);
}

void sysvar_assign_error(const SYSVAR_ROW* row, const KVAL& target)
{
    // Has to be called before the next sysvar_set, which clears the reason. Without a reason the
    // message ends after the variable's name.
    if (s_error_text.isEmpty())
        k_value_error(target, "Invalid assignment to %s", sysvar_text(row));
    k_value_error(target, "Invalid assignment to %s:%s", sysvar_text(row), s_error_text);
}

// The number of the choice a value names, or -1 for none, so a choice table cannot use -1 as a
// value. Texts are tried as keywords first and a single character then as a value.
int sysvar_enum_value(const KVAL& value, const SYSVAR_ROW* row)
{
    if (!row || !row->choices)
        return -1;
    int32_t number = 0;
    switch (value.type) {
    case KT::STRING: {
        const QString text = k_text(value);
        const CHOICE_TABLE_ENTRY* choice = find_choice_prefix(row->choices, text);
        // An ambiguous text is refused at once, even when it is a single character that could
        // still be read as a value below.
        if (choice == choice_ambiguous)
            return -1;
        if (choice)
            return choice->value;
        // What is no keyword can only be a value written as one character, so a text of any other
        // length names nothing.
        if (text.size() != 1)
            return -1;
        // The character code is tried before the digit. For @colorspace "2" has code 50, which no
        // choice has, so it becomes 2 and names "hsv"; in a table that has 50 as a value it would
        // name that choice.
        number = text.at(0).unicode();
        // A digit names the choice of its character, else the choice of its value ("1").
        if (!find_choice_by_value(row->choices, number) && text.at(0) >= u'0' && text.at(0) <= u'9')
            number = text.at(0).unicode() - u'0';
        break;
    }
    case KT::INT:
        number = value.payload.i;
        break;
    case KT::DOUBLE: {
        // A real that no integer holds names no choice (rather than a conversion error).
        const double real = std::trunc(value.payload.d);
        if (!(real >= double(std::numeric_limits<int32_t>::min()) &&
              real <= double(std::numeric_limits<int32_t>::max())))
            return -1;
        number = int32_t(real);
        break;
    }
    default:
        return -1;
    }
    if (find_choice_by_value(row->choices, number))
        return number;
    // The reverse of the digit rule for texts: in a table whose values are character codes, the
    // number 1 is tried as 49, the code of "1". Only 0 to 9 have such a character.
    if (number >= 0 && number <= 9 && find_choice_by_value(row->choices, number + 48))
        return number + 48;
    return -1;
}

const QString& sysvar_error_text()
{
    // A reference to the shared text, which the next sysvar_set clears; a caller that needs it
    // longer must copy it.
    return s_error_text;
}

// Returns 0, a setter's answer for a refused value, so that a setter can set the reason and leave
// in one return statement.
int set_sysvar_error_text_s(const QString& text)
{
    s_error_text = text;
    return 0;
}

// ---------------------------------------------------------------------------------------
// By name

KOBJ* get_sysvar_val(QStringView name)
{
    // The name must start with "@" and may carry a subscript, as in "@fontlist[3]"; otherwise
    // subscript 0 is used.
    SYSVAR_ROW* row = find_sysvar(name, 0);
    if (!row)
        k_error("undefined system variable '%s'", name.toString());
    // Null is also the answer for variables that are not of object type. That includes rows of
    // type SV_ANY such as @returnval, even when an object is what they hold at the moment.
    if (row->Type() != SV_OBJ)
        return nullptr;
    KVAL cell;
    sysvar_get(row, cell);
    KOBJ* object = k_object_or_null(cell);
    // A getter may hand out a new object that only the cell holds; the temporary list
    // keeps it alive for the caller until the next idle pass.
    if (object && object->RefCount() == 1)
        object->AddToTempList();
    return object;
}

void get_sysvar_into(QStringView name, KVAL& cell)
{
    // Takes variables of every type, unlike get_sysvar_val, and leaves the value in the caller's
    // cell, so no temporary list is needed to keep an object alive.
    SYSVAR_ROW* row = find_sysvar(name, 0);
    if (!row)
        k_error("undefined system variable '%s'", name.toString());
    sysvar_get(row, cell);
}

int set_sysvar_val(QStringView name, uint16_t subscript, KOBJ* object)
{
    SYSVAR_ROW* row = row_by_name_or_program_error(name, "set_sysvar_val()");
    // The subscript passed in replaces one written in the name, the opposite of sysvar_lookup,
    // where the written one wins.
    if (row->flags & SV_INDEXED)
        row->current = subscript;
    KVAL cell;
    k_set_object(object, cell);
    // Goes through the row's setter, so class checks and read-only rows apply here just as for a
    // script; a refusal comes back as 0 with the reason in sysvar_error_text.
    return sysvar_set(cell, row);
}

int set_sysvar_object(QStringView name, KOBJ* object)
{
    // Suited to variables without a subscript. @fontlist and @looklist start at 1 and so refuse
    // the 0 passed here.
    return set_sysvar_val(name, 0, object);
}

// ---------------------------------------------------------------------------------------
// The owners' contract

SYSVAR_ACCESSORS set_sysvar_accessors(QStringView name, const SYSVAR_ACCESSORS& accessors)
{
    // Changes the shared table, so the new accessors apply to every later use of the variable. An
    // accessor given as null leaves the present one in place, which lets an owner install only its
    // getter, for instance.
    SYSVAR_ROW* row = row_by_name_or_program_error(name, "set_sysvar_accessors()");
    // Taken before anything is replaced and returned, so the caller can hand it to
    // restore_sysvar_accessors.
    const SYSVAR_ACCESSORS previous{row->getter, row->setter, row->creator};
    if (accessors.getter)
        row->getter = accessors.getter;
    if (accessors.setter)
        row->setter = accessors.setter;
    if (accessors.creator)
        row->creator = accessors.creator;
    return previous;
}

void restore_sysvar_accessors(QStringView name, const SYSVAR_ACCESSORS& accessors)
{
    SYSVAR_ROW* row = row_by_name_or_program_error(name, "restore_sysvar_accessors()");
    // All three are written, null ones included, since null may be what the row had before. When
    // installations are nested they must be undone in reverse order, because each saved set holds
    // what it found.
    row->getter = accessors.getter;
    row->setter = accessors.setter;
    row->creator = accessors.creator;
}

bool sysvar_is_available(const SYSVAR_ROW* row)
{
    return row && !is_standin(row);
}

void sysvar_store_int(QStringView name, int32_t value)
{
    // Writes the storage directly, past the row's setter. This is how the program updates
    // variables that scripts can only read, such as @recording.
    SYSVAR_ROW* row = row_by_name_or_program_error(name, "sysvar_store_int()");
    // Rows answered by a getter have no storage and indexed rows would need a subscript, so both
    // are program errors. For a choice row the number is not compared with the table; the caller
    // must pass a value that is in it.
    if ((row->Type() != SV_INT && row->Type() != SV_ENUM) || !row->address || (row->flags & SV_INDEXED))
        throw_program_error(FSTRING().Format("sysvar_store_int(): @%s holds no integer", name.toString()));
    *static_cast<int32_t*>(row->address) = value;
}

void sysvar_store_string(QStringView name, const QString& text)
{
    // The counterpart for texts, of which @version is a stored one. A getter row such as @input
    // raises the program error. A null text may be stored, since sysvar_get turns it into an empty
    // one when reading.
    SYSVAR_ROW* row = row_by_name_or_program_error(name, "sysvar_store_string()");
    if (row->Type() != SV_STRING || !row->address || (row->flags & SV_INDEXED))
        throw_program_error(FSTRING().Format("sysvar_store_string(): @%s holds no text", name.toString()));
    *static_cast<QString*>(row->address) = text;
}

int sysvar_set_int(const KVAL& value, SYSVAR_ROW* row)
{
    // Serves integers and choices alike, because sysvar_set has already turned a keyword into its
    // number.
    auto* address = static_cast<int32_t*>(checked_element_address(row));
    if (!address)
        return 0;
    *address = k_int(value);
    return 1;
}

int sysvar_set_double(const KVAL& value, SYSVAR_ROW* row)
{
    // The address is settled before the value is converted, so a row without storage or with a bad
    // subscript answers 0 and nothing is written.
    auto* address = static_cast<double*>(checked_element_address(row));
    if (!address)
        return 0;
    *address = k_real(value);
    return 1;
}

int sysvar_set_string(const KVAL& value, SYSVAR_ROW* row)
{
    auto* address = static_cast<QString*>(checked_element_address(row));
    if (!address)
        return 0;
    *address = k_string(value);
    return 1;
}

// Stores an object in the row's slot after checking its class. A null object skips the check and
// empties the slot, and a row with class tag 0, such as @object, takes objects of any class.
int sysvar_set_object(const KVAL& value, SYSVAR_ROW* row)
{
    auto* slot = static_cast<KOBJ**>(checked_element_address(row));
    if (!slot)
        return 0;
    KOBJ* object = k_object_or_null(value);
    if (object && row->class_tag) {
        // Objects of derived classes pass too. A tag for which no runtime class is found refuses
        // every object, since there is nothing to compare with.
        const SERIAL_CLASS* wanted = kclass_runtime_class(row->class_tag);
        if (!wanted || !object->IsKindOf(wanted))
            return set_sysvar_error_text("%s required", kclass_name(row->class_tag));
    }
    // Reached only when the object is accepted, so a refused assignment leaves the previous object
    // in the slot.
    KOBJ::SetPtr(*slot, object);
    return 1;
}

// ---------------------------------------------------------------------------------------
// Release

void free_sysvar_refs()
{
    // Walks the sorted list up to its null entry and empties the slots of stored object rows; rows
    // of other types are turned away by free_sysvar_ref.
    for (SYSVAR_ROW* const* row = sysvar_sorted(); *row; ++row) {
        if ((*row)->flags & SV_KEEP)
            continue;
        // Marks the whole row so that free_sysvar_ref releases every element and not just the one
        // used last. The mark stays on the row until the next lookup or reference code sets a
        // subscript.
        if ((*row)->flags & SV_INDEXED)
            (*row)->current = SV_ALL_ELEMENTS;
        free_sysvar_ref(*row);
    }
}

void free_sysvar_ref(SYSVAR_ROW* row)
{
    // Only stored objects are released. What a getter hands out belongs elsewhere, and a kept row
    // is refused here too when this is called directly.
    if (!row || (row->flags & SV_KEEP) || row->Type() != SV_OBJ || (row->flags & SV_GETTER) ||
        !row->address)
        return;
    // The loop below uses the row's own subscript to address each element, so the old one is saved
    // and put back at the end.
    const uint16_t current = row->current;
    if ((row->flags & SV_INDEXED) && current == SV_ALL_ELEMENTS) {
        // Runs over both ends of the range, eight elements for 1 to 8. The counter is an int
        // because a 16-bit one would wrap to 0 after 65535 and not end for a row with that
        // maximum.
        for (int subscript = row->min; subscript <= row->max; ++subscript) {
            row->current = uint16_t(subscript);
            KOBJ::UnsetPtr(static_cast<KOBJ**>(sysvar_element_address(row)));
        }
    } else if (auto* slot = static_cast<KOBJ**>(checked_element_address(row))) {
        // UnsetPtr works on the slot itself, so a later read finds it empty and runs the creator
        // again if the row has one.
        KOBJ::UnsetPtr(slot);
    }
    row->current = current;
}

// ---------------------------------------------------------------------------------------
// @random and @returnval

void random_next(KVAL& result, SYSVAR_ROW*)
{
    // The product wraps at 2^32, which is defined for unsigned numbers and is part of the
    // sequence. From seed 1 the first step gives 1103515245 + 12345 = 1103527590.
    s_random_seed = s_random_seed * 1103515245u + 12345u;
    // The low 15 bits of the state go to the top and the high 16 bits below them, 31 bits in all.
    // State 1103527590 has low bits 32422 and high bits 16838, so r is 32422 * 65536 + 16838 =
    // 2124825030.
    const uint32_t r = ((s_random_seed & 0x7FFFu) << 16) | (s_random_seed >> 16);
    // The largest r is 2147483647, so the scale maps 0 to 0.0 and that value to the top of the
    // range at 1.0. The first number after seed 1 is about 0.98945.
    k_set_real(double(r) * (1.0 / 2147483647.0), result);
}

int random_seed(const KVAL& value, SYSVAR_ROW*)
{
    // The sign is dropped, so 5 and -5 start the same sequence.
    double x = std::fabs(k_real(value));
    // Values below 1 would all become seed 0 when the fraction is cut off. Scaled up they stay
    // distinct: 0.5 gives 1073741823. This lets a number read from @random serve as a seed.
    if (x < 1.0)
        x *= 2147483647.0;
    // Reduce before converting: a real beyond 2^32 (or not finite) has no defined
    // conversion to a 32-bit seed.
    x = std::isfinite(x) ? std::fmod(std::trunc(x), 4294967296.0) : 0.0;
    // The value is now a whole number from 0 to 4294967295, so the conversion is exact: 4294967301
    // has been reduced to 5, and an infinite or undefined value to 0.
    s_random_seed = static_cast<uint32_t>(x);
    return 1;
}

uint32_t random_seed_value()
{
    // The complete state. Passed back to random_seed as a real it continues the sequence from this
    // point, because a double holds every 32-bit number exactly.
    return s_random_seed;
}

void returnval_get(KVAL& result, SYSVAR_ROW*)
{
    // The result is kept in the frame, so the variable answers for the frame that is current when
    // it is read. It is copied, so reading it does not use it up.
    k_copy(&current_kframe()->result, result);
}
