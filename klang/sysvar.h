// System variables: the fixed table of "@" names through which command text reads (and,
// where a row allows it, changes) the state of the running system. A row either names
// storage inside the program or accessor routines supplied by the subsystem that keeps
// the value; a 32-bit odd reference code stands for a row and its subscript in SYSVAR
// cells and in objects' naming links.
//
// Owners of a value install their accessors with set_sysvar_accessors at start-up. Until
// they do, a row's accessors report "system variable '@name' is not available yet".
#pragma once

#include "core/fstring.h"

#include <QString>
#include <QStringView>
#include <cstdint>

struct KVAL;
class KOBJ;
struct CHOICE_TABLE_ENTRY;
struct SYSVAR_ROW;

// A getter always fills the cell. A setter returns non-zero when it took the value and 0
// to refuse, optionally explaining through set_sysvar_error_text. A creator fills the
// cell with one new object of the row's class (an OBJ row whose slot is empty).
using SYSVAR_GETTER = void (*)(KVAL& result, SYSVAR_ROW* row);
using SYSVAR_SETTER = int (*)(const KVAL& value, SYSVAR_ROW* row);
using SYSVAR_CREATOR = void (*)(KVAL& result, SYSVAR_ROW* row);

// Row flags: the type in bits 0-2, then the behaviour bits.
enum : uint16_t {
    SV_INT = 0,
    SV_DOUBLE = 1,
    SV_STRING = 2,
    SV_ENUM = 3,
    SV_OBJ = 4,
    SV_ANY = 5,   // the getter fills the whole cell
    SV_TYPE_MASK = 0x7,

    SV_GETTER = 0x100,     // the value comes from the getter, not from the address
    SV_NO_LINK = 0x400,    // an object read from the row is not given the row as naming link
    SV_KEEP = 0x800,       // releasing system-variable references leaves this row's object
    SV_ENUM_INT = 0x1000,  // an ENUM row reads as its integer, not as its keyword
    SV_CONST = 0x2000,     // the row's object is a constant (keeps its link on the row)
    SV_INDEXED = 0x4000,   // the row has subscripts min..max
};

// The current subscript of a row meaning "every element".
inline constexpr uint16_t SV_ALL_ELEMENTS = 0xFFFF;

// One row. The address, when set, points at: INT and ENUM an int32_t, DOUBLE a double,
// STRING a QString, OBJ a counted KOBJ* slot; for an indexed row an array of those, one
// element per subscript from min to max.
struct SYSVAR_ROW {
    const char16_t* name;   // without the "@"; null ends the table
    const char16_t* help;
    uint16_t flags;
    void* address;
    SYSVAR_GETTER getter;
    SYSVAR_SETTER setter;
    SYSVAR_CREATOR creator;
    uint32_t class_tag;                    // K class code of the row's objects; 0 any class
    const CHOICE_TABLE_ENTRY* choices;     // ENUM rows
    uint32_t category;
    uint16_t min;
    uint16_t max;
    uint16_t current;                      // subscript being accessed; SV_ALL_ELEMENTS none

    int Type() const { return flags & SV_TYPE_MASK; }
};

// The table and its size (the ending row not counted).
SYSVAR_ROW* sysvar_table();
int sysvar_count();

// ---- lookup and reference codes ----
// The text must begin with "@" (else the language error "Bad sysvar name '%s'!!"); the
// rest goes to sysvar_lookup. The parser passes subscript 0; learning and free pass
// SV_ALL_ELEMENTS.
SYSVAR_ROW* find_sysvar(QStringView text, uint16_t subscript);
// The row with the name (exact, case-sensitive; anything from "[" on is a subscript for
// an indexed row), or null. Sets the row's current subscript: the given one (or the one
// written in brackets) for an indexed row, 0 for others.
SYSVAR_ROW* sysvar_lookup(QStringView name, uint16_t subscript);
// Bit 0 set, the row's index in bits 1-15, its current subscript in bits 16-31; 0 for a
// pointer outside the table.
uint32_t sysvar_ref(const SYSVAR_ROW* row);
// The row of a code (null for an even code or an index past the table); sets the row's
// current subscript from the code.
SYSVAR_ROW* sysvar_from_ref(uint32_t code);
// Where the current element lives (null for a row without address).
void* sysvar_element_address(SYSVAR_ROW* row);
// current - min for an indexed row with a current element, else 0.
int sysvar_index_offset(const SYSVAR_ROW* row);
// "@name", with "[n]" when the current subscript is neither 0 nor SV_ALL_ELEMENTS.
QString sysvar_text(const SYSVAR_ROW* row);

// ---- reading and assignment ----
// Reads the value into the cell; no row raises "@variable not found".
void sysvar_get(SYSVAR_ROW* row, KVAL& cell);
// Assigns; non-zero when the row accepted the value. The assignment error text is emptied
// first and may explain a refusal afterwards.
int sysvar_set(const KVAL& value, SYSVAR_ROW* row);
// Raises "Invalid assignment to %s" (or "...%s:%s" with the assignment error text) at the
// target cell's position.
[[noreturn]] void sysvar_assign_error(const SYSVAR_ROW* row, const KVAL& target);
// The choice value a cell stands for on an ENUM row, or -1.
int sysvar_enum_value(const KVAL& value, const SYSVAR_ROW* row);
// Gives the object the row's reference code as naming link; nothing for no object.
void set_naming_link(KOBJ* object, const SYSVAR_ROW* row);

// The assignment error text, for setters that refuse with a reason.
const QString& sysvar_error_text();
int set_sysvar_error_text_s(const QString& text);   // always 0
template <class... ARGS>
int set_sysvar_error_text(const char* format, const ARGS&... args)
{
    FSTRING text;
    text.Format(format, args...);
    return set_sysvar_error_text_s(text);
}

// ---- by name, for code outside the language ----
// The object of an OBJ row (null for an empty value); "undefined system variable '%s'"
// when no row has the name (given with its "@"). A row that is not OBJ gives null.
KOBJ* get_sysvar_val(QStringView name);
// Fills the cell with the value of any row; the same error for an unknown name.
void get_sysvar_into(QStringView name, KVAL& cell);
// Assigns an object through sysvar_set; an unknown name is a program error. Returns the
// setter's answer.
int set_sysvar_val(QStringView name, uint16_t subscript, KOBJ* object);
int set_sysvar_object(QStringView name, KOBJ* object);

// ---- the owners' contract ----
// Installs the accessors of the row with the name (without "@"); null members leave the
// row's current accessor in place. Returns the accessors that were there, so a caller
// can put them back. An unknown name is a program error.
struct SYSVAR_ACCESSORS {
    SYSVAR_GETTER getter = nullptr;
    SYSVAR_SETTER setter = nullptr;
    SYSVAR_CREATOR creator = nullptr;
};
SYSVAR_ACCESSORS set_sysvar_accessors(QStringView name, const SYSVAR_ACCESSORS& accessors);
// Puts the accessors back exactly as given (nulls included); for tests and shutdown.
void restore_sysvar_accessors(QStringView name, const SYSVAR_ACCESSORS& accessors);
// False while a row still has a stand-in accessor (its owner has not installed it).
bool sysvar_is_available(const SYSVAR_ROW* row);

// Stored values written by their owners (start-up, the input commands, the recorder).
void sysvar_store_int(QStringView name, int32_t value);
void sysvar_store_string(QStringView name, const QString& text);

// Generic setters for stored rows: they store the value at the current element address.
// The object setter refuses an object of another class than the row's class tag.
int sysvar_set_int(const KVAL& value, SYSVAR_ROW* row);
int sysvar_set_double(const KVAL& value, SYSVAR_ROW* row);
int sysvar_set_string(const KVAL& value, SYSVAR_ROW* row);
int sysvar_set_object(const KVAL& value, SYSVAR_ROW* row);

// ---- start-up and release ----
// Builds the sorted index and empties the object slots. Runs once, before the first
// lookup; calling it again does nothing.
void init_sysvars();
// The rows sorted by name (case-sensitive natural order), ended by null.
SYSVAR_ROW* const* sysvar_sorted();
// Releases every row's object that is not SV_KEEP (the free command with sysvars).
void free_sysvar_refs();
// Releases one row's objects: all elements when its current subscript is
// SV_ALL_ELEMENTS, else the current one.
void free_sysvar_ref(SYSVAR_ROW* row);

// ---- this subsystem's accessors ----
void random_next(KVAL& result, SYSVAR_ROW* row);
int random_seed(const KVAL& value, SYSVAR_ROW* row);
uint32_t random_seed_value();
// A copy of the current call frame's result (what the last command there left).
void returnval_get(KVAL& result, SYSVAR_ROW* row);

// ---- rows served from what the language and the object core hold (sysvar_rows.cpp) ----
// The list argument of the current macro: its count (0 when none) and its next value
// ("No list parameters", "No more items in list").
void listcount_get(KVAL& result, SYSVAR_ROW* row);
void listnext_get(KVAL& result, SYSVAR_ROW* row);
// The raster of the installed world source: width in dots, height in lines, and the
// world height in screen units.
void dots_get(KVAL& result, SYSVAR_ROW* row);
void lines_get(KVAL& result, SYSVAR_ROW* row);
void resolution_get(KVAL& result, SYSVAR_ROW* row);
// The memory figures of the object core, held to the 32-bit range of an INT.
void working_set_get(KVAL& result, SYSVAR_ROW* row);
void heap_max_sysvar_get(KVAL& result, SYSVAR_ROW* row);
// The folder relative names start from (the process's, which the program never changes).
void current_dir_get(KVAL& result, SYSVAR_ROW* row);
// The keypad entry line's text. These are the answers without a keypad line (an empty
// text; an assignment is taken and dropped); the keypad line installs its own.
void counter_get(KVAL& result, SYSVAR_ROW* row);
int counter_set(const KVAL& value, SYSVAR_ROW* row);

// Date and time as text, from the local time of the machine in the user's locale. The
// long and short forms follow the locale's formats (the short time without its AM/PM
// marker); the C-library forms are strftime's "%x" and "%X".
enum SYSVAR_TIME_FORM : int { time_form_long = 0, time_form_short = 1, time_form_ctime = 2 };
QString sysvar_date_text(SYSVAR_TIME_FORM form, int64_t seconds_since_epoch);
QString sysvar_time_text(SYSVAR_TIME_FORM form, int64_t seconds_since_epoch);
// The forms @date and @time use: the settings object's values "date_format" and
// "time_format" ("short", "ctime", anything else long), read on first use and kept for
// the run. The reset makes the next use read them again (tests, a changed store).
SYSVAR_TIME_FORM sysvar_date_form();
SYSVAR_TIME_FORM sysvar_time_form();
void reset_sysvar_time_forms();
void date_get(KVAL& result, SYSVAR_ROW* row);
void time_get(KVAL& result, SYSVAR_ROW* row);
void ldate_get(KVAL& result, SYSVAR_ROW* row);
void ltime_get(KVAL& result, SYSVAR_ROW* row);
void sdate_get(KVAL& result, SYSVAR_ROW* row);
void stime_get(KVAL& result, SYSVAR_ROW* row);
void cdate_get(KVAL& result, SYSVAR_ROW* row);
void ctime_get(KVAL& result, SYSVAR_ROW* row);

// ---- objects named by system variables ----
// True when the OBJ row's current value (its current element) is the object. A stored row
// is asked through its slot (an empty slot holds nothing; no creator runs); a getter row
// through its getter, only when its owner has installed it, and a getter that raises
// counts as not holding it.
bool sysvar_holds_object(SYSVAR_ROW* row, const KOBJ* object);
// "@name" or "@name[n]" when the object's naming link is a system-variable reference and
// that variable's current value is the object; empty otherwise.
QString sysvar_reference_text(const KOBJ* object);
