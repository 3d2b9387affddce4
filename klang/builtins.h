// The built-in functions of the command language. Two groups live here:
//  - the bodies of the string, conversion, introspection, control and array functions of
//    the macro and system command table (`length`, `index`, `substr`, `str2num`, `sort`,
//    `strparse`, `table`, `exit_option` ...), with their glue and parameter rows, which
//    that table's rows name (klang/statement_commands.cpp);
//  - the glue of the function table (colours, boxes, trigonometry, beep, diagnostics;
//    klang/function_commands.cpp), whose implementations belong to other subsystems and
//    are reached through BUILTIN_HOOKS where those are not built yet.
//
// Arrays are variables with numbered elements (VAR children); an array argument is
// written as the name of a "$" variable.
#pragma once

#include "klang/command_table.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

struct KVAL;
class ACTION;
class KOBJ;
class KNODE;
class KPARAM;
class VAR;

// ---- string and conversion functions (plain, callable from code) ----
int32_t cmd_length(const QString& string);
// 1-based position of the first (last) occurrence; 0 when absent.
int32_t cmd_index(const QString& string, const QString& substring, bool last);
// From the 1-based position; a position outside the string gives an empty text; length
// unset (0x80000000): the rest; a length past the end is cut there.
QString cmd_substr(const QString& string, int32_t position, int32_t length);
QString cmd_lower(const QString& string);
QString cmd_upper(const QString& string);
// Leading blanks and tabs skipped, then the lexer's number reader (decimal, 0x hex,
// reals, an optional sign). "String is not a valid number" otherwise.
void cmd_str2num(const QString& string, KVAL& result);
// Low byte of each character, first character most significant; at most 4 characters
// ("String longer than 4 bytes").
int32_t cmd_str2ascii(const QString& string);
// The bytes from the most significant non-zero one down, each one character; 0 raises
// "Binary 0 not supported".
QString cmd_ascii2str(int32_t ascii);
// "NOVAL" for an empty value, "INT", "REAL", "STRING", "OBJ", else empty.
QString cmd_vartype(const KVAL& value);

// ---- introspection ----
// The inquiry codes of `objinfo`.
enum OBJINFO_INQUIRY : int {
    OBJINFO_ISNODE = 0,
    OBJINFO_HIERARCHY = 1,
    OBJINFO_PARENT = 2,
    OBJINFO_NEXT = 3,
    OBJINFO_PREV = 4,
    OBJINFO_CHILD = 5,
    OBJINFO_LASTCHILD = 6,
    OBJINFO_ROOT = 7,
    OBJINFO_SIBLINGS = 8,
    OBJINFO_INDEX = 9,
    OBJINFO_LEVEL = 10,
    OBJINFO_NAME = 11,
    OBJINFO_EDITABLE = 12,
};
void cmd_objinfo(KOBJ* object, int inquiry, KVAL& result);
QString cmd_objtype(KOBJ* object, bool capitalize);
// The KCOMMAND of that name, or null.
KOBJ* cmd_cmd(const QString& name);
// The parameter of the command by unique prefix; the errors name the argument.
KPARAM* cmd_param(const QString& command_name, const QString& param_name);
int32_t cmd_enum_index(KPARAM* param, const QString& keyword, bool maximum);
QString cmd_enum_name(KPARAM* param, int32_t index, bool long_form);
int32_t cmd_enum_secret(KPARAM* param, int32_t index);
// The choice list of a choice parameter: its row's table, or the user choice list the
// parameter statement gave it; null for anything else.
const CHOICE_TABLE_ENTRY* param_choices(const KPARAM* param);

// ---- control ----
// Ends the current frame's program unless it is the bottom frame or its exit option is
// "end"; the frame is marked KF_STOP for the unwinding.
void cmd_exit();
// Changes the current frame's exit option unless the one in force is already at least
// the new one (and force is off); KF_LOCAL_OPTION follows local.
void cmd_exit_option(int option, bool local, bool force);

// `execute`: the command (a name or a KCOMMAND; "Command required" otherwise) is called
// with the values as written after its name. Unless use_defaults is set, arguments not
// given take the values last used. The call runs next in a frame of its own; with learn
// it is only learned.
void cmd_execute(const KVAL& command, const KVAL* values, int count, bool use_defaults, bool learn);

// ---- arrays ----
// The value record a "$" name stands for in the running program (its locals, the running
// command's parameters, globals, temporaries); with create, a name found nowhere becomes
// a temporary variable. Null for a text that is no variable name.
VAR* array_variable(const QString& name, bool create);
// Detaches every element of the array.
void empty_array(VAR* array);
// Sorts indices 1..count by up to three key arrays (null keys are not used), each with
// its direction (1 ascending, -1 descending); ties keep index order. The result array is
// emptied and receives the sorted indices as elements 1..count.
void sort_array_indices(int32_t count, VAR* result, VAR* const keys[3], const int directions[3]);
int32_t cmd_strparse(const QString& input, VAR* output, const QString& delimiter);
// The table reader on text already read: the rows and columns into output; the number
// of rows. columns: 1-based start offsets (negative: leading delimiters kept).
int32_t parse_table_text(const QString& text, VAR* output, const QString& begin, int32_t after,
                         const QString& end, const std::vector<int32_t>& columns, const QString& delimiter);
int32_t cmd_array_join(VAR* output, VAR* array1, VAR* array2, int32_t col1, int32_t col2,
                       const std::vector<int32_t>& outlist, bool first);

// ---- glue of the macro and system table's function rows ----
void glue_length(KVAL* cells, int list_count);
void glue_index(KVAL* cells, int list_count);
void glue_substr(KVAL* cells, int list_count);
void glue_lower(KVAL* cells, int list_count);
void glue_upper(KVAL* cells, int list_count);
void glue_integer(KVAL* cells, int list_count);
void glue_str2num(KVAL* cells, int list_count);
void glue_num2str(KVAL* cells, int list_count);
void glue_str2ascii(KVAL* cells, int list_count);
void glue_ascii2str(KVAL* cells, int list_count);
void glue_vartype(KVAL* cells, int list_count);
void glue_objinfo(KVAL* cells, int list_count);
void glue_objtype(KVAL* cells, int list_count);
void glue_exists(KVAL* cells, int list_count);
void glue_equivalent(KVAL* cells, int list_count);
void glue_cmd(KVAL* cells, int list_count);
void glue_param(KVAL* cells, int list_count);
void glue_enum_index(KVAL* cells, int list_count);
void glue_enum_name(KVAL* cells, int list_count);
void glue_enum_secret(KVAL* cells, int list_count);
void glue_exit_option(KVAL* cells, int list_count);
void glue_execute(KVAL* cells, int list_count);
void glue_sort(KVAL* cells, int list_count);
void glue_strparse(KVAL* cells, int list_count);
void glue_table(KVAL* cells, int list_count);
void glue_array_join(KVAL* cells, int list_count);

// The rest of the implementations the rows name (the error path finds the command by them).
int32_t cmd_integer(const KVAL& value);
QString cmd_num2str(const KVAL& value);
int32_t cmd_exists(const KVAL& value);
int32_t cmd_equivalent(const KVAL& a, const KVAL& b);
// `table`: reads the file (completed with the folder, by default the macro folder, and
// ".mcr") and parses it with parse_table_text.
int32_t cmd_table(VAR* output, const QString& file, const QString& begin, int32_t after, const QString& end,
                  const std::vector<int32_t>& columns, const QString& delimiter, const QString& directory);

// ---- their parameter rows ----
extern const PARAMETER_TABLE_ENTRY length_params[];
extern const PARAMETER_TABLE_ENTRY index_params[];
extern const PARAMETER_TABLE_ENTRY substr_params[];
extern const PARAMETER_TABLE_ENTRY case_params[];   // lower and upper
extern const PARAMETER_TABLE_ENTRY integer_params[];
extern const PARAMETER_TABLE_ENTRY str2num_params[];
extern const PARAMETER_TABLE_ENTRY num2str_params[];
extern const PARAMETER_TABLE_ENTRY str2ascii_params[];
extern const PARAMETER_TABLE_ENTRY ascii2str_params[];
extern const PARAMETER_TABLE_ENTRY vartype_params[];
extern const PARAMETER_TABLE_ENTRY objinfo_params[];
extern const PARAMETER_TABLE_ENTRY objtype_params[];
extern const PARAMETER_TABLE_ENTRY exists_params[];
extern const PARAMETER_TABLE_ENTRY equivalent_params[];
extern const PARAMETER_TABLE_ENTRY cmd_params[];
extern const PARAMETER_TABLE_ENTRY param_params[];
extern const PARAMETER_TABLE_ENTRY enum_index_params[];
extern const PARAMETER_TABLE_ENTRY enum_name_params[];
extern const PARAMETER_TABLE_ENTRY enum_secret_params[];
extern const PARAMETER_TABLE_ENTRY exit_option_params[];
extern const PARAMETER_TABLE_ENTRY execute_params[];
extern const PARAMETER_TABLE_ENTRY sort_params[];
extern const PARAMETER_TABLE_ENTRY strparse_params[];
extern const PARAMETER_TABLE_ENTRY table_params[];
extern const PARAMETER_TABLE_ENTRY array_join_params[];
extern const CHOICE_TABLE_ENTRY exit_option_choices[];
extern const CHOICE_TABLE_ENTRY objinfo_choices[];
extern const CHOICE_TABLE_ENTRY sort_direction_choices[];

// ---- the function table (colours, boxes, numbers, diagnostics) ----
// Its rows, ending in a row whose name is null (registered as the functions table).
COMMAND_TABLE_ENTRY* function_command_rows();

// Implementations of the function table that other subsystems own and that are not built
// yet. Unset colour hooks raise "command '<name>' is not available yet"; an unset beep,
// font-list maker or node test does nothing, answers 0 or false.
struct BUILTIN_HOOKS {
    // Colours (the colour shader): a new colour object, or a component of one.
    KOBJ* (*yuv)(double y, double u, double v, double opacity, bool clip) = nullptr;
    KOBJ* (*hsv)(double hue, double saturation, double value, double opacity, int space, bool clip) = nullptr;
    KOBJ* (*rgb)(double red, double green, double blue, double opacity, bool clip) = nullptr;
    double (*component)(KOBJ* color, int component, int space) = nullptr;
    // An audible tone (frequency in Hz, length in milliseconds).
    void (*beep)(int32_t frequency, int32_t length) = nullptr;
    // The batch file of the font conversion.
    void (*fontlist)() = nullptr;
    // `objinfo`: the node belongs to the current title document (made when none is open).
    bool (*node_in_current_document)(KNODE* node) = nullptr;
    // A hidden first sibling is not counted by "siblings" and "index".
    bool (*node_is_hidden)(const KNODE* node) = nullptr;
    // The object's name text, and its protected flag ("editable" is 0 then).
    QString (*object_name)(const KOBJ* object) = nullptr;
    bool (*object_is_protected)(const KOBJ* object) = nullptr;
};
void set_builtin_hooks(const BUILTIN_HOOKS& hooks);
const BUILTIN_HOOKS& builtin_hooks();

// Routes the numeric functions' command errors ("Not a legal power") through the
// language's error path. Done at start-up.
void install_builtin_math_hooks();

// Glue and implementation keys of the function table.
void glue_yuv(KVAL* cells, int list_count);
void glue_hsv(KVAL* cells, int list_count);
void glue_rgb(KVAL* cells, int list_count);
void glue_component(KVAL* cells, int list_count);
void glue_box(KVAL* cells, int list_count);
void glue_beep(KVAL* cells, int list_count);
KOBJ* cmd_yuv(double y, double u, double v, double opacity, bool clip);
KOBJ* cmd_hsv(double hue, double saturation, double value, double opacity, int space, bool clip);
KOBJ* cmd_rgb(double red, double green, double blue, double opacity, bool clip);
double cmd_component(KOBJ* color, int component, int space);
void cmd_beep(int32_t frequency, int32_t length);
int32_t cmd_heapdump();
void cmd_fontlist();

// Record stubs that build, without running, the call that re-creates a colour or box.
ACTION* make_yuv_action(double y, double u, double v, double opacity, bool clip);
ACTION* make_hsv_action(double hue, double saturation, double value, double opacity, int space, bool clip);
ACTION* make_rgb_action(double red, double green, double blue, double opacity, bool clip);
ACTION* make_box_action(int32_t top, int32_t bottom, int32_t left, int32_t right);
