/*
 * Carries out the `parameter` and `choice` statements and can turn their results back into
 * actions. A glue routine reads the argument cells and hands them to cmd_parameter(), which builds
 * a KPARAM with its own table row, or to cmd_choice(), which stores a KENUM in a variable. The two
 * meet in find_choice_list(), which gives a parameter its list, and in KENUM::GetTable(), which
 * finds the rows when they are wanted. The param_text routines write settings as command text and
 * leave out those equal to their defaults. Table rows point into strings held elsewhere, so those
 * strings must outlive them.
 */
#include "klang/kparam.h"

#include "core/errors.h"
#include "core/fstring.h"
#include "klang/action.h"
#include "klang/binding.h"
#include "klang/call_args.h"
#include "klang/command_registry.h"
#include "klang/command_text.h"
#include "klang/compiler.h"
#include "klang/evaluate.h"
#include "klang/execute.h"
#include "klang/kcommand.h"
#include "klang/kerror.h"
#include "klang/kframe.h"
#include "klang/klang_registrations.h"
#include "klang/ksym.h"
#include "klang/parser.h"
#include "klang/sysvar.h"
#include "klang/user_commands.h"

#include <cmath>

IMPLEMENT_KCLASS(KENUM, KOBJ, 1, "enum")

namespace
{
KPARAM_HOOKS g_hooks;

// The separator the command-text writer later turns into a blank.
constexpr QChar value_separator(u'\x04');
// A value from a default carries this flag.
constexpr uint8_t from_default = 0x40;
// How far a choice list may stand for another one that stands for another...
constexpr int max_choice_depth = 16;
// The binding table's size: a parameter's index must stay below it.
constexpr int max_user_params = max_bound_params;

// The parameter rows of `parameter` by index, for the errors that blame them.
enum : int {
    // The order is that of the rows in parameter_statement_params, and glue_parameter() uses these
    // numbers as cell indexes too, so a row added in one place must be added in both.
    PP_NAME = 0,
    PP_DEFAULT,
    PP_DESCRIPTION,
    PP_CHOICE,
    PP_TYPE,
    PP_FILETYPE,
    PP_POSITION,
    PP_LIST,
    PP_SECRET,
    PP_PROMPT_BOX,
    PP_DATA_BOX,
    PP_PAGE_NAME,
    PP_COUNT,
};
// Good for blaming a row, but not as cell indexes past CP_STRINGS: the strings may take several
// cells, so glue_choice() works out where the later ones stand.
enum : int { CP_NAME = 0, CP_STRINGS, CP_COUNTER, CP_HELP };

const char16_t* text_ptr(const QString& text)
{
    // Points into the string's own buffer: the pointer is good while that QString lives and is not
    // changed.
    return reinterpret_cast<const char16_t*>(text.utf16());
}

KCOMMAND* as_command(KOBJ* object)
{
    return object && object != KOBJ::no_object && object->IsKindOf(SERIAL_CLASS_OF(KCOMMAND))
               ? static_cast<KCOMMAND*>(object)
               : nullptr;
}

// The command whose body is being compiled: the compile frame's, else the running one's.
KCOMMAND* compiling_command()
{
    if (current_cplframe() != bottom_cplframe())
        if (KCOMMAND* command = as_command(current_cplframe()->command.get()))
            return command;
    return as_command(current_kframe()->Command());
}

bool empty_result(const KVAL& value)
{
    return value.type == KT::UNDEF || value.IsNull() || (value.type == KT::STRING && k_text(value).isEmpty());
}

bool given(const KVAL& cell)
{
    return !(cell.flags & from_default) && cell.type != KT::UNDEF;
}

ACTION* given_action(const KVAL& cell)
{
    if (cell.flags & from_default)
        return nullptr;
    KOBJ* object = cell.type == KT::OBJ ? cell.payload.obj : nullptr;
    return object && object != KOBJ::no_object && object->IsKindOf(SERIAL_CLASS_OF(ACTION))
               ? static_cast<ACTION*>(object)
               : nullptr;
}

KOBJ* cell_object(const KVAL& cell)
{
    if (cell.type != KT::OBJ || cell.payload.obj == KOBJ::no_object)
        return nullptr;
    return cell.payload.obj;
}

[[noreturn]] void parameter_error(int index, const char* message)
{
    k_param_error(&parameter_statement_routine, index, "%s", QString::fromLatin1(message));
}

[[noreturn]] void choice_error(int index, const char* message)
{
    k_param_error(&choice_statement_routine, index, "%s", QString::fromLatin1(message));
}

// A parameter of a static table keeps its texts in the row; a user parameter in its
// record, where the row points.
void attach_in_natural_order(KCOMMAND* command, KPARAM* param)
{
    const QString name = param->Name();
    // The new parameter goes before the first one that natural_compare() puts after it; with an
    // equal name it goes behind.
    for (KPARAM* other = command->FirstParam(); other; other = other->NextParam()) {
        if (natural_compare(name, other->Name()) < 0) {
            other->InsertBefore(param);
            return;
        }
    }
    command->AttachLastChild(param);
}

void check_param_room(const KCOMMAND* command)
{
    // Indexes run from 0 and a new parameter takes the present count, so a command that already
    // holds max_user_params is refused.
    if (command->ParamCount() >= max_user_params)
        k_error("Too many parameters");
}

// The default of a new parameter from its expression (or none), as step 5 of the
// statement says.
void set_declared_default(KPARAM* param, PARAMETER_TABLE_ENTRY& row, USER_PARAM_RECORD& record,
                          ACTION* expression)
{
    // Taken from the row as it stands, so cmd_parameter() must have set the type, the file flags
    // and the choice list before it calls here.
    const bool is_switch = (row.type_flags & PAR_SWITCH) != 0;
    const bool is_choice = row.Type() == PT_CHOICE;
    const bool is_file = (row.type_flags & (PAR_FILE | PAR_LASTFILE | PAR_NEWFILE)) != 0;
    KVAL& kept = param->value;
    k_free(kept);

    // Matches an expression that is a lone system variable. An expression with more values than
    // one is worked out once, below.
    if (expression && expression->Kind() == ACTION::EXPRESSION && expression->count == 1 &&
        expression->values[0].type == KT::SYSVAR) {
        // Read from the system variable at each call.
        SYSVAR_ROW* sysvar = sysvar_from_ref(k_sysvar_code(expression->values[0]));
        if (sysvar) {
            // The row holds a bare pointer, so the text itself is kept in the parameter's record.
            record.default_text = sysvar_text(sysvar);
            row.default_value = PARAM_DEFAULT(text_ptr(record.default_text));
            row.type_flags = (row.type_flags & ~PAR_KEEP) | PAR_TEXT_DEFAULT;
            kept.flags |= from_default;
            kept.param = uint8_t(param->Index());
            k_free(record.declared_default);
            return;
        }
    }

    if (expression) {
        KVAL result;
        k_set_object(expression, result);
        eval_value(result);
        if (is_switch) {
            if (empty_result(result))
                k_set_int(0, result);
            else
                k_set_int(k_int(result), result);
        } else if (is_choice) {
            // -1 stands for no choice. A keyword becomes its row's value, so with choices a, b, c
            // the default b gives 2; a keyword not in the list stays text, and a number stays as
            // it is.
            if (empty_result(result)) {
                k_set_int(-1, result);
            } else if (result.type == KT::STRING) {
                if (const CHOICE_TABLE_ENTRY* choice =
                        find_param_choice(param_choice_table(param), k_text(result), nullptr))
                    k_set_int(choice->value, result);
            }
        } else if (is_file && !empty_result(result)) {
            k_set_string(k_string(result), result);
        }
        k_move(result, kept);
    } else if (is_switch) {
        k_set_int(0, kept);
    } else if (is_choice) {
        k_set_int(-1, kept);
    } else {
        k_set_string(QStringLiteral(""), kept);
    }
    // Marked after the value has arrived, so the move cannot carry other marks over these, and
    // before the copy, so declared_default has the same marks.
    kept.flags |= from_default;
    kept.param = uint8_t(param->Index());
    kept.pos = 0;
    kept.marks = 0;
    k_copy(&kept, record.declared_default);
}

// ---- the table rows ----

// clang-format off
const CHOICE_TABLE_ENTRY parameter_type_choices[] = {
    {u"file", int32_t(PAR_FILE), nullptr, 0},
    {u"lastfile", int32_t(PAR_LASTFILE), nullptr, 0},
    {u"newfile", int32_t(PAR_NEWFILE), nullptr, 0},
    {u"string", 2, nullptr, 0},
    {u"switch", int32_t(PAR_SWITCH), nullptr, 0},
    {u"array", int32_t(PAR_ARRAY), nullptr, 0},
    {u"number", 1, nullptr, 0},
    {u"boolean", int32_t(PAR_SWITCH), nullptr, CHOICE_TABLE_ENTRY::secret_flag | CHOICE_TABLE_ENTRY::end_flag},
};
const CHOICE_TABLE_ENTRY parameter_filetype_choices[] = {
    {u"not_used", 9999, nullptr, CHOICE_TABLE_ENTRY::end_flag},
};
// Each value is a set of position bits that cmd_parameter() adds to the row through PAR_POS_MASK;
// `row` is 0 and adds nothing.
const CHOICE_TABLE_ENTRY parameter_position_choices[] = {
    {u"row", 0, nullptr, 0},
    {u"col", int32_t(PAR_POS_NEW_COLUMN), nullptr, 0},
    {u"page", int32_t(PAR_POS_NEW_PAGE), nullptr, 0},
    {u"skip1", int32_t(PAR_POS_SKIP_ONE), nullptr, 0},
    {u"skip2", int32_t(PAR_POS_SKIP_TWO), nullptr, CHOICE_TABLE_ENTRY::end_flag},
};
// clang-format on

constexpr uint32_t box_tag = kclass_code("box ");
constexpr uint32_t CONST_DEFAULT = PAR_CONST_DEFAULT;
constexpr uint32_t SWITCH_0 = PT_INT | PAR_SWITCH | PAR_CONST_DEFAULT;
} // namespace

// clang-format off
const PARAMETER_TABLE_ENTRY parameter_statement_params[] = {
    {u"name", u"Name of the parameter", PT_NAME, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    {u"default", u"Default value", PT_INT | PAR_AS_GIVEN | CONST_DEFAULT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"description", u"Description of the parameter", PT_TEXT | CONST_DEFAULT | PAR_OPTIONAL, nullptr, nullptr, nullptr, PARAM_DEFAULT(u""), 0, nullptr, nullptr},
    {u"choice", u"Choice list of the parameter", PT_NAME | CONST_DEFAULT | PAR_OPTIONAL, nullptr, nullptr, nullptr, PARAM_DEFAULT(u""), 0, nullptr, nullptr},
    {u"type", u"Type of the parameter", PT_CHOICE | CONST_DEFAULT, nullptr, parameter_type_choices, nullptr, PARAM_DEFAULT(-1), 0, nullptr, nullptr},
    {u"filetype", u"File type of a file parameter", PT_CHOICE | CONST_DEFAULT | PAR_SECRET, nullptr, parameter_filetype_choices, nullptr, PARAM_DEFAULT(-1), 0, nullptr, nullptr},
    {u"position", u"Where the dialog places the parameter", PT_CHOICE | CONST_DEFAULT | PAR_SECRET, nullptr, parameter_position_choices, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"list", u"The parameter takes a list of values", SWITCH_0, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"secret", u"Not shown in the dialog", SWITCH_0, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"prompt_box", u"Box of the prompt", PT_OBJECT | PAR_TEXT_DEFAULT | PAR_OPTIONAL, nullptr, nullptr, nullptr, PARAM_DEFAULT(u"null"), box_tag, nullptr, nullptr},
    {u"data_box", u"Box of the data", PT_OBJECT | PAR_TEXT_DEFAULT | PAR_OPTIONAL, nullptr, nullptr, nullptr, PARAM_DEFAULT(u"null"), box_tag, nullptr, nullptr},
    {u"page_name", u"Dialog page of the parameter", PT_TEXT | PAR_TEXT_DEFAULT | PAR_OPTIONAL | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(u"null"), 0, nullptr, nullptr},
};
// The rows stand in the order of the CP_ numbers. Only `strings` takes a list, so the two switches
// after it have no fixed cell.
const PARAMETER_TABLE_ENTRY choice_statement_params[] = {
    {u"name", u"Name of the choice list variable", PT_NAME, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    {u"strings", u"The choices", PT_TEXT | PAR_LIST | PAR_OPTIONAL, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    {u"counter", u"The choices may be entered from a counter", SWITCH_0, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"help", u"Each choice is followed by its help text", SWITCH_0 | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
};
// clang-format on

// ---------------------------------------------------------------------------------------
// KENUM

KENUM::KENUM() : KOBJ(&kclass_KENUM)
{
}

KENUM::~KENUM() = default;

void KENUM::SetChoices(const QStringList& keywords, const QStringList& helps, bool counter)
{
    rows.clear();
    strings.clear();
    help = helps.isEmpty() ? 0 : 1;
    flags = counter ? counter_flag : 0;
    count = uint16_t(keywords.size());
    // Reserved first: the rows point into these texts, which must not move.
    strings.reserve(size_t(keywords.size()) * (help ? 2 : 1));
    rows.reserve(size_t(keywords.size()));
    for (qsizetype i = 0; i < keywords.size(); ++i) {
        // Keyword and help alternate in strings: keywords a, b with helps x, y give a, x, b, y.
        // make_choice_action() hands them on in this order.
        strings.push_back(keywords[i]);
        CHOICE_TABLE_ENTRY row{};
        row.keyword = text_ptr(strings.back());
        if (help && i < helps.size()) {
            strings.push_back(helps[i]);
            row.help = text_ptr(strings.back());
        }
        row.value = int32_t(i + 1);
        row.flags = counter ? counter_flag : 0;
        rows.push_back(row);
    }
    // The last row carries the end mark, as GetTable() hands out a bare pointer without a length.
    // With no keywords there is no row to mark and GetTable() returns null.
    if (!rows.empty())
        rows.back().flags |= CHOICE_LAST;
}

const CHOICE_TABLE_ENTRY* KENUM::GetTable() const
{
    // A list standing for a parameter whose list stands for ... ends somewhere.
    static thread_local int depth = 0;
    // Each step through another parameter's list adds one, as param_choice_table() can come back
    // here through user_choice_table(). After 16 nested calls the answer is null, so lists that
    // stand for each other in a ring end instead of recursing for ever.
    if (depth >= max_choice_depth)
        return nullptr;
    struct DEPTH {
        DEPTH() { ++depth; }
        ~DEPTH() { --depth; }
    } guard;

    // A list with no source uses its own rows; otherwise the rows are looked up on each call and
    // follow the parameter or system variable it stands for.
    if (source.type == KT::UNDEF)
        return rows.empty() ? nullptr : rows.data();
    if (source.type == KT::OBJ) {
        KOBJ* object = cell_object(source);
        if (object && object->IsKindOf(SERIAL_CLASS_OF(KPARAM)))
            return param_choice_table(static_cast<KPARAM*>(object));
        return nullptr;
    }
    if (source.type == KT::SYSVAR) {
        const SYSVAR_ROW* row = sysvar_from_ref(k_sysvar_code(source));
        return row && row->Type() == SV_ENUM ? row->choices : nullptr;
    }
    return nullptr;
}

KNODE* KENUM::GetAction() const
{
    return make_choice_action(this);
}

bool KENUM::IsSharable(SERIAL_OBJECT*) const
{
    return false;
}

USER_PARAM_RECORD::USER_PARAM_RECORD() = default;
USER_PARAM_RECORD::~USER_PARAM_RECORD() = default;

// ---------------------------------------------------------------------------------------
// Parameters of a command

void renumber_params(KCOMMAND* command)
{
    if (!command)
        return;
    // Indexes follow the order of the siblings, so this must run after each insertion; an index
    // left from before could name another parameter.
    int index = 0;
    for (KPARAM* param = command->FirstParam(); param; param = param->NextParam())
        param->SetIndex(index++);
}

KPARAM* new_user_param(const QString& name, const KVAL* default_value, const QString& description)
{
    auto* param = new KPARAM(name, description);
    if (default_value)
        k_copy(default_value, param->value);
    else
        k_set_string(QStringLiteral(""), param->value);
    // Marked after the copy, which may bring its own flags, and before the next copy so that both
    // cells carry it.
    param->value.flags |= from_default;
    k_copy(&param->value, param->user->declared_default);
    return param;
}

KPARAM* new_positional_param(KCOMMAND* command, int n)
{
    if (!command)
        return nullptr;
    check_param_room(command);
    KPARAM* param = new_user_param(QString::number(n), nullptr, QString());
    attach_in_natural_order(command, param);
    // The insertion may have moved later parameters along, so all of them are numbered anew.
    renumber_params(command);
    return param;
}

const CHOICE_TABLE_ENTRY* user_choice_table(const KPARAM* param)
{
    const KENUM* list = param ? param->UserChoices() : nullptr;
    return list ? list->GetTable() : nullptr;
}

double command_param_default_real(const QString& command_name, const QString& param_name)
{
    KCOMMAND* command = find_command(command_name);
    KPARAM* param = find_param_exact(command, param_name);
    if (!param)
        return 0.0;
    KVAL value;
    set_param_default(param, value);
    // A default of another kind, such as text, gives 0.0, the same answer as a parameter that was
    // not found.
    if (value.type == KT::INT || value.type == KT::DOUBLE)
        return k_real(value);
    return 0.0;
}

// ---------------------------------------------------------------------------------------
// parameter and choice

void parameter_statement_routine()
{
}

// Does nothing when run: its address is the key by which choice_error() and make_choice_action()
// name the command.
void choice_statement_routine()
{
}

KPTR<KENUM> find_choice_list(const QString& text, KCOMMAND* command)
{
    // The first character picks the form: `$` a variable that holds a list, `@` a system variable,
    // otherwise a parameter, written as command/parameter or as a bare name within the given
    // command.
    KPTR<KENUM> list;
    if (text.startsWith(u'$')) {
        KOBJ* variable = find_variable(text);
        if (!variable)
            parameter_error(PP_CHOICE, "choice list not found");
        VAR* record = value_of_reference(variable);
        KOBJ* held = record ? k_object_of_class(record->value, SERIAL_CLASS_OF(KENUM)) : nullptr;
        if (!held)
            parameter_error(PP_CHOICE, "not a choice list");
        // The variable's own KENUM is shared, while the two forms below make a new one that stands
        // for its source and holds no rows.
        return KPTR<KENUM>(static_cast<KENUM*>(held));
    }
    if (text.startsWith(u'@')) {
        SYSVAR_ROW* row = find_sysvar(text, 0);
        if (!row)
            parameter_error(PP_CHOICE, "@variable not found");
        if (row->Type() != SV_ENUM || !row->choices)
            parameter_error(PP_CHOICE, "@variable inappropriate");
        list = new KENUM;
        k_set_sysvar(sysvar_ref(row), list->source);
        return list;
    }
    KPARAM* param = nullptr;
    if (const qsizetype slash = text.indexOf(u'/'); slash >= 0) {
        // The part before the first slash is the command, cut to 99 characters: circle/side asks
        // for parameter side of command circle. An unknown command gets a second chance through
        // the macro file hook.
        const QString command_name = text.left(std::min<qsizetype>(slash, 99));
        KCOMMAND* other = find_command(command_name);
        if (!other && g_hooks.macro_file_command)
            other = g_hooks.macro_file_command(command_name);
        if (!other)
            parameter_error(PP_CHOICE, "choice command not found");
        param = find_param_exact(other, QStringView(text).mid(slash + 1));
    } else {
        param = find_param_exact(command, text);
    }
    if (!param)
        parameter_error(PP_CHOICE, "choice param not found");
    list = new KENUM;
    k_set_object(param, list->source);
    return list;
}

KPARAM* cmd_parameter(const PARAMETER_STATEMENT& statement)
{
    KCOMMAND* command = compiling_command();
    if (!statement.name.startsWith(u'$'))
        parameter_error(PP_NAME, "Parameter name must have $");
    // Stored without the dollar sign, $size as size; make_parameter_action() puts it back.
    const QString name = statement.name.mid(1);
    // Looked for before the compile state, so a duplicate is an error even in a body that is
    // skipped.
    if (find_param_exact(command, name))
        parameter_error(PP_NAME, "Duplicate parameter name");

    // The first declaration moves the state from CPL_DECLARATIONS to CPL_SOUGHT. In a skipped or
    // stopped body nothing is built, and glue_parameter() answers 0.
    switch (compile_state()) {
    case CPL_DECLARATIONS: set_compile_state(CPL_SOUGHT); break;
    case CPL_SKIPPING:
    case CPL_STOPPED: return nullptr;
    default: break;
    }
    if (!command)
        k_error("No command to take the parameter %s", statement.name);
    check_param_room(command);

    // Built whole before it joins the command: a statement that fails leaves the command
    // as it was. (So a parameter cannot take its choices from itself.)
    KPTR<KPARAM> param(new_user_param(name, nullptr, statement.description));
    // The place it will have as the last child; set_declared_default() writes this index into the
    // default cell before the parameter is attached.
    param->SetIndex(command->ParamCount());
    PARAMETER_TABLE_ENTRY& row = *param->UserRow();
    USER_PARAM_RECORD& record = *param->user;

    if (statement.secret)
        row.type_flags |= PAR_SECRET;
    // 1 (`number`) and 2 (`string`) are base types and replace the one in the row. The other types
    // are flag bits added beside the base type, so `file` leaves it as it was; -1 and unset_int
    // mean no type was given.
    if (statement.type == 2 || statement.type == 1) {
        row.type_flags = (row.type_flags & ~PT_MASK) | uint32_t(statement.type);
    } else if (statement.type != -1 && statement.type != unset_int) {
        row.type_flags |= uint32_t(statement.type);
    }
    if (statement.filetype != -1 && statement.filetype != unset_int) {
        row.class_code = uint32_t(statement.filetype);
        // A file type by itself makes this a file parameter; a file flag already set by the type
        // is kept.
        if (!(row.type_flags & (PAR_FILE | PAR_LASTFILE | PAR_NEWFILE)))
            row.type_flags |= PAR_FILE;
    }
    if (statement.list)
        row.type_flags |= PAR_LIST;
    if (statement.position != unset_int)
        row.type_flags |= uint32_t(statement.position) & PAR_POS_MASK;
    // Comes after the type, so a choice list overrides whatever base type was given.
    if (!statement.choice.isEmpty()) {
        KPTR<KENUM> list = find_choice_list(statement.choice, command);
        param->SetUserChoices(list.get());
        record.choice_name = statement.choice;
        row.type_flags = (row.type_flags & ~PT_MASK) | PT_CHOICE;
    }

    set_declared_default(param.get(), row, record, statement.default_expression);

    if (statement.has_layout) {
        record.layout = std::make_unique<PARAM_DIALOG_LAYOUT>();
        record.layout->prompt_box = statement.prompt_box;
        record.layout->data_box = statement.data_box;
        record.layout->page_name = statement.page_name;
        row.dialog_layout = record.layout.get();
    }

    // From here the command holds the parameter, so the pointer returned stays good after the
    // local one goes.
    command->AttachLastChild(param.get());
    renumber_params(command);
    return param.get();
}

int32_t cmd_choice(const QString& name, const QStringList& strings, bool counter, bool help)
{
    if (!name.startsWith(u'$'))
        choice_error(CP_NAME, "Must start with '$'");
    if (strings.isEmpty())
        choice_error(CP_STRINGS, "No choice strings");
    // A body being skipped defines nothing.
    const int state = compile_state();
    if (state == CPL_SKIPPING || state == CPL_STOPPED)
        return 0;

    KVAL name_cell;
    k_set_string(name, name_cell);
    if (!is_variable_name(name_cell) || positional_number(name) > 0)
        choice_error(CP_NAME, "Inappropriate symbol name for choice command");
    if (help && strings.size() % 2 != 0)
        choice_error(CP_STRINGS, "Must be even number of strings when help specified");

    // A local definition looks in the current local list, or in the temporary one if there is
    // none. An existing symbol is used again, so running the statement twice replaces the list
    // rather than failing.
    const bool local = definition_scope() == SCOPE_LOCAL;
    KSYM* symbol = nullptr;
    if (local) {
        KNODE* list = head_symlist(KSCOPE_LOCAL);
        symbol = find_in_list(name, list ? list : temporary_symbol_list());
        if (!symbol)
            symbol = insert_symbol(name, KSCOPE_COMPILE_LOCAL);
    } else {
        symbol = find_in_list(name, global_symbol_list());
        if (!symbol)
            symbol = insert_symbol(name, KSCOPE_GLOBAL);
    }
    VAR* record = symbol_value(symbol);
    if (!record)
        choice_error(CP_NAME, "Inappropriate symbol name for choice command");

    QStringList keywords;
    QStringList helps;
    for (qsizetype i = 0; i < strings.size(); ++i) {
        // With help, even places are keywords and odd ones help texts: a, first, b, second gives
        // keywords a, b and helps first, second. The count returned is then 2, not 4.
        if (help && (i % 2) == 1)
            helps << strings[i];
        else
            keywords << strings[i];
    }
    KPTR<KENUM> list(new KENUM);
    list->SetChoices(keywords, helps, counter);
    // Each run puts a new KENUM here and leaves the old one unchanged, so a parameter that took
    // the old list is not altered.
    k_set_object(list.get(), record->value);
    return int32_t(keywords.size());
}

void glue_parameter(KVAL* cells, int)
{
    PARAMETER_STATEMENT statement;
    statement.name = k_text(cells[PP_NAME]);
    statement.default_expression = given_action(cells[PP_DEFAULT]);
    statement.description = k_text(cells[PP_DESCRIPTION]);
    statement.choice = k_text(cells[PP_CHOICE]);
    // Undefined cells get the neutral value of their field: -1 for type and file type, 0 for
    // position.
    statement.type = cells[PP_TYPE].type == KT::UNDEF ? -1 : k_int_or_unset(cells[PP_TYPE]);
    statement.filetype = cells[PP_FILETYPE].type == KT::UNDEF ? -1 : k_int_or_unset(cells[PP_FILETYPE]);
    statement.position = cells[PP_POSITION].type == KT::UNDEF ? 0 : k_int_or_unset(cells[PP_POSITION]);
    statement.list = cells[PP_LIST].type != KT::UNDEF && k_int(cells[PP_LIST]) != 0;
    statement.secret = cells[PP_SECRET].type != KT::UNDEF && k_int(cells[PP_SECRET]) != 0;
    statement.prompt_box = cell_object(cells[PP_PROMPT_BOX]);
    statement.data_box = cell_object(cells[PP_DATA_BOX]);
    statement.page_name = k_text(cells[PP_PAGE_NAME]);
    // Boxes and page name filled from the table carry from_default, so a statement that gives none
    // of them gets no layout.
    statement.has_layout = given(cells[PP_PROMPT_BOX]) || given(cells[PP_DATA_BOX]) || given(cells[PP_PAGE_NAME]);
    KPARAM* param = cmd_parameter(statement);
    k_set_int(param ? 1 : 0, cells[0]);
}

void glue_choice(KVAL* cells, int list_count)
{
    const QString name = k_text(cells[CP_NAME]);
    QStringList strings;
    KFRAME* frame = current_kframe();
    for (int i = 0; i < frame->list_count && frame->list_first; ++i)
        strings << k_text(frame->list_first[i]);
    // The name is cell 0 and the list takes at least one cell, even when empty. Three strings fill
    // cells 1 to 3, so the counter is cell 4 and help cell 5; no strings give 2 and 3.
    const int after = 1 + std::max(list_count, 1);
    const bool counter = cells[after].type != KT::UNDEF && k_int(cells[after]) != 0;
    const bool help = cells[after + 1].type != KT::UNDEF && k_int(cells[after + 1]) != 0;
    k_set_int(cmd_choice(name, strings, counter, help), cells[0]);
}

ACTION* make_parameter_action(const KPARAM* param)
{
    if (!param || !param->user || !find_command_by_routine(&parameter_statement_routine))
        return nullptr;
    const PARAMETER_TABLE_ENTRY* row = param->row;
    const uint32_t flags = row ? row->type_flags : 0;
    int32_t type = int32_t(flags & 0xC0380400u);
    // With none of the masked bits set, a text parameter gives 2, the value of `string`, and
    // others give -1, no type.
    if (!type)
        type = (row && row->Type() == PT_TEXT) ? 2 : -1;
    // The row may be null, but flags is then 0 and the row is not read.
    const int32_t filetype = (flags & (PAR_FILE | PAR_LASTFILE)) ? int32_t(row->class_code) : -1;
    const PARAM_DIALOG_LAYOUT* layout = row ? row->dialog_layout : nullptr;
    // The arguments must follow the rows of parameter_statement_params one for one.
    K_ARGS args;
    args.emplace_back(QStringLiteral("$") + param->Name());
    // The default is left unset: the rebuilt statement does not state one.
    args.emplace_back(K_ARG::Unset());
    args.emplace_back(param->Description());
    args.emplace_back(param->user->choice_name);
    args.emplace_back(type);
    args.emplace_back(filetype);
    args.emplace_back(int32_t(flags & PAR_POS_MASK));
    args.emplace_back(int32_t((flags & PAR_LIST) ? 1 : 0));
    args.emplace_back(int32_t((flags & PAR_SECRET) ? 1 : 0));
    args.push_back(layout && layout->prompt_box ? K_ARG(layout->prompt_box.get()) : K_ARG::Null());
    args.push_back(layout && layout->data_box ? K_ARG(layout->data_box.get()) : K_ARG::Null());
    args.emplace_back(layout ? layout->page_name : QStringLiteral(""));
    return make_routine_action(&parameter_statement_routine, args);
}

ACTION* make_choice_action(const KENUM* list)
{
    if (!list || !find_command_by_routine(&choice_statement_routine))
        return nullptr;
    std::vector<K_ARG> strings;
    for (const QString& text : list->strings)
        strings.emplace_back(text);
    K_ARGS args;
    args.emplace_back(QStringLiteral("$enum"));
    args.push_back(K_ARG::List(std::move(strings)));
    args.emplace_back(int32_t((list->flags & KENUM::counter_flag) ? 1 : 0));
    args.emplace_back(int32_t(list->help ? 1 : 0));
    return make_routine_action(&choice_statement_routine, args);
}

// ---------------------------------------------------------------------------------------
// Command text of settings

bool param_real_differs(double a, double b)
{
    // An absolute tolerance: 0.5 and 0.5000004 count as equal, 0.5 and 0.50001 do not.
    return std::fabs(a - b) > 1e-6;
}

namespace
{
void append_setting(QString& text, const QString& name, const QString& value)
{
    text += name;
    text += u'=';
    text += value;
    // Ends each setting, the last one included, so settings can be joined without a test.
    text += value_separator;
}

QString quoted_word(const QString& word)
{
    // An empty word needs quotes too, or nothing would follow the equals sign. Inner quotes are
    // doubled, so a"b becomes "a""b".
    if (!word.isEmpty() && !needs_quotes(word))
        return word;
    QString inner = word;
    inner.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + inner + u'"';
}
} // namespace

void param_text_int(QString& text, const QString& name, int32_t value, int32_t default_value)
{
    if (value != default_value)
        append_setting(text, name, QString::number(value));
}

void param_text_real(QString& text, const QString& name, double value, double default_value)
{
    param_text_number(text, name, real_number_text(value), default_value);
}

void param_text_number(QString& text, const QString& name, const QString& number, double default_value)
{
    bool ok = false;
    const double value = number.toDouble(&ok);
    // Text that is not a plain number, such as an expression, cannot be compared and is written as
    // it stands.
    if (!ok || param_real_differs(value, default_value))
        append_setting(text, name, number);
}

void param_text_choice(QString& text, const QString& name, int32_t value, int32_t default_value,
                       const CHOICE_TABLE_ENTRY* table)
{
    if (value == default_value)
        return;
    const CHOICE_TABLE_ENTRY* row = find_choice_by_value(table, value);
    if (row && row->keyword)
        append_setting(text, name, quoted_word(QString::fromUtf16(row->keyword)));
}

void param_text_choice_text(QString& text, const QString& name, const QString& keyword, int32_t default_value,
                            const CHOICE_TABLE_ENTRY* table)
{
    const CHOICE_TABLE_ENTRY* row = table ? find_choice(table, keyword) : nullptr;
    // Compared by value, so keywords that share one count as the same: in parameter_type_choices
    // `switch` and `boolean` do. A keyword not in the table is written as given.
    if (row && row->value == default_value)
        return;
    append_setting(text, name, quoted_word(keyword));
}

void param_text_string(QString& text, const QString& name, const QString& value, const QString& default_value)
{
    if (value != default_value)
        append_setting(text, name, quoted_word(value));
}

void param_text_color(QString& text, const QString& name, const KOBJ* colour, const KOBJ* default_colour)
{
    if (!colour || colour == default_colour || (default_colour && colour->IsEquivalent(default_colour)))
        return;
    double rgb[3] = {0, 0, 0};
    if (!g_hooks.colour_rgb || !g_hooks.colour_rgb(colour, rgb))
        return;
    // Components are scaled by 100: 0.5, 0, 1 are written as 50, 0, 100.
    append_setting(text, name,
                   QStringLiteral("(rgb %1 %2 %3)")
                       .arg(real_number_text(rgb[0] * 100), real_number_text(rgb[1] * 100),
                            real_number_text(rgb[2] * 100)));
}

// ---------------------------------------------------------------------------------------
// Learning

void learn_command_args(const QString& arguments, const QString& command_name, bool always)
{
    if (arguments.isEmpty())
        return;
    learn_text(command_name + u' ' + arguments, always);
}

void learn_text(const QString& text, bool always)
{
    if (text.isEmpty())
        return;
    const COMMAND_REGISTRY_HOOKS& hooks = command_registry_hooks();
    if (!hooks.learn_line)
        return;
    // The always argument passes over the recording test but not the need for a learn_line hook.
    if (always || (hooks.recording && hooks.recording()))
        hooks.learn_line(text);
}

// ---------------------------------------------------------------------------------------
// Hooks

namespace
{
KPARAM* hook_new_positional_param(KOBJ* command, int n)
{
    // An object that is not a KCOMMAND becomes null, and new_positional_param() answers null for
    // it.
    return new_positional_param(as_command(command), n);
}

} // namespace

void set_kparam_hooks(const KPARAM_HOOKS& hooks)
{
    g_hooks = hooks;
}

const KPARAM_HOOKS& kparam_hooks()
{
    return g_hooks;
}

void install_kparam_hooks()
{
    // Each hook set is read, changed in one member and written back, so hooks set earlier by
    // others stay.
    KSYM_HOOKS symbol_hooks = ksym_hooks();
    symbol_hooks.new_positional_param = hook_new_positional_param;
    set_ksym_hooks(symbol_hooks);

    CALL_ARGS_HOOKS call_hooks = call_args_hooks();
    // Lets the call code reach a parameter's own list, which closes the loop that
    // KENUM::GetTable() limits by depth.
    call_hooks.user_choice_table = user_choice_table;
    set_call_args_hooks(call_hooks);
}

void register_kparam()
{
    install_kparam_hooks();
}

void register_kparam_classes()
{
    register_class_KENUM();
}
