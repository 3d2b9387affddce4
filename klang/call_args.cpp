/*
 * Binds the values written in a call to the parameters of its command and serves the results to
 * the running programs. Binding walks the parameters in order: a given value is converted and then
 * checked, a gap takes a stored value or the parameter's default. The results live in a side table
 * with one entry per frame, while list values are also published in the frame's own list fields,
 * whose cursors the list readers advance. A called program reads its parameters from the slots of
 * its caller, so the two frames must be linked before the parameters can be found.
 */
#include "klang/call_args.h"

#include "core/choice.h"
#include "core/errors.h"
#include "core/math_builtins.h"
#include "core/rescalable.h"
#include "klang/action.h"
#include "klang/command_registry.h"
#include "klang/command_table.h"
#include "klang/kcommand.h"
#include "klang/kerror.h"
#include "klang/kframe.h"
#include "klang/klang_registrations.h"
#include "klang/ksym.h"
#include "klang/kval.h"
#include "klang/sysvar.h"

#include <memory>
#include <vector>

namespace
{
// Members are tested for null before use: without user_choice_table the row's own choices apply,
// and without evaluate_text an expression default stays empty.
CALL_ARGS_HOOKS g_hooks;
// Set by a failing check and read by check_param_value, which clears it first so that a message
// left from one parameter is not reported for the next.
QString g_param_error;

// ---- the slots of one frame ----
// Frames keep no field for these; a side table holds them, with a reference to the frame
// so that its address cannot be reused while an entry names it. Entries of frames that
// have left the stack are dropped at the next allocation or lookup.
struct FRAME_SLOTS {
    KPTR<KFRAME> frame;
    std::vector<KPTR<VAR>> arguments;      // one per parameter index of the bound command
    std::vector<KPTR<KOBJ>> argument_params;   // the parameter each argument slot belongs to
    // The frame's list_first points at this same array after binding, so that pointer has to be
    // cleared before the array is deleted.
    KVAL* list = nullptr;                  // owned list slots
    int list_count = 0;
    std::vector<KPTR<VAR>> variables;
    // Kept apart from the vector's size because a program with no variables leaves the vector
    // empty, yet a second allocation must still be refused.
    bool variables_allocated = false;
    // A bare pointer that does not keep the caller alive; frame_value_record checks that the frame
    // is still on the stack before following it.
    KFRAME* caller = nullptr;              // whose argument slots the frame's parameters read
    // While set, it takes precedence over the frame's list in next_list_value.
    KVAL* explicit_list = nullptr;         // not owned
    int explicit_cursor = 0;

    ~FRAME_SLOTS() { k_delete_array(list); }
};

// Entries are held by pointer so that a FRAME_SLOTS reference stays valid when the vector grows or
// shifts. bind_call_arguments relies on this: converting a value can run actions, which may add
// slots for other frames in the middle of the binding.
std::vector<std::unique_ptr<FRAME_SLOTS>>& slot_table()
{
    static std::vector<std::unique_ptr<FRAME_SLOTS>> table;
    return table;
}

void prune_slots()
{
    auto& table = slot_table();
    for (size_t i = 0; i < table.size();) {
        if (!kframe_on_stack(table[i]->frame.get())) {
            // Released outside the table: a slot's value may hold objects whose release
            // reaches back here.
            std::unique_ptr<FRAME_SLOTS> gone = std::move(table[i]);
            // Erasing moves the next entry to index i, so the index is not advanced on this path,
            // and the loop reads the size afresh because the release below may change the table.
            table.erase(table.begin() + std::ptrdiff_t(i));
            gone.reset();
            continue;
        }
        ++i;
    }
}

// Returns null when the frame holds no slots. The pointer is borrowed and lasts until the entry is
// released or the frame has left the stack and the table is pruned.
FRAME_SLOTS* find_slots(KFRAME* frame)
{
    if (!frame)
        return nullptr;
    prune_slots();
    for (auto& entry : slot_table())
        if (entry->frame.get() == frame)
            return entry.get();
    return nullptr;
}

// Creates the entry on first use. The frame must already be on the stack, or the next lookup
// prunes the new entry again.
FRAME_SLOTS& slots_of(KFRAME* frame)
{
    if (FRAME_SLOTS* held = find_slots(frame))
        return *held;
    auto entry = std::make_unique<FRAME_SLOTS>();
    entry->frame = frame;
    slot_table().push_back(std::move(entry));
    return *slot_table().back();
}

// Empties the fields first and releases the values afterwards, so that code reached from a
// released object finds no half-freed slots. The variables of the frame are left alone; they do
// not belong to the binding.
void free_argument_slots(KFRAME* frame, FRAME_SLOTS& held)
{
    std::vector<KPTR<VAR>> arguments;
    arguments.swap(held.arguments);
    held.argument_params.clear();
    KVAL* list = held.list;
    held.list = nullptr;
    held.list_count = 0;
    held.explicit_list = nullptr;
    held.explicit_cursor = 0;
    // The frame's list fields are reset just when they still show this list; a list installed by
    // something else keeps its cursors.
    if (frame->list_first == list) {
        frame->list_first = nullptr;
        frame->list_count = 0;
        frame->list_cursor[0] = frame->list_cursor[1] = frame->list_cursor[2] = 0;
    }
    k_delete_array(list);
}

// ---- parameter facts ----
uint32_t flags_of(const KPARAM* param)
{
    return param ? param->TypeFlags() : 0;
}

// A zero or an empty string counts as a value; the type alone decides.
bool is_empty(const KVAL& value)
{
    return value.type == KT::UNDEF;
}

// Makes the parameter current while its value is converted, so that errors name it. The
// previous one is held: the current-parameter slot may have been its last holder (a
// parameter left current by an earlier error, its command since freed).
struct CURRENT_PARAM {
    KPTR<KOBJ> previous;
    explicit CURRENT_PARAM(KPARAM* param) : previous(current_param()) { set_current_param(param); }
    ~CURRENT_PARAM()
    {
        if (previous)
            set_current_param(previous.get());
        else
            clear_current_param();
    }
};

// Turns references, system variables and actions into the values they stand for. A
// reference that leads nowhere leaves the cell empty.
void resolve_value(KVAL& value)
{
    // Each pass replaces one layer, so a system variable holding an action that yields 5 takes
    // three: the variable, the action, then the integer ends the loop. The limit of 16 stops a
    // chain that leads back to itself; what is left then stays in the cell as it is.
    for (int depth = 0; depth < 16; ++depth) {
        // Saved because replacing the value may overwrite them, while later errors still need the
        // place in the source and the parameter index.
        const uint32_t position = value.pos;
        const uint8_t param = value.param;
        if (value.type == KT::SYSVAR) {
            SYSVAR_ROW* row = sysvar_from_ref(k_sysvar_code(value));
            if (!row)
                k_value_error(value, "@variable not found");
            sysvar_get(row, value);
        } else if (value.type == KT::OBJ && !(value.flags & KV_PLAIN_OBJ)) {
            KOBJ* object = value.payload.obj;
            if (!object || object == KOBJ::no_object)
                return;
            if (object->IsKindOf(SERIAL_CLASS_OF(ACTION))) {
                // The cell may be the last holder of the action, and its content is replaced by
                // the result below, so the object is held until the run is over.
                KPTR<KOBJ> hold(object);
                run_actions_now(static_cast<ACTION*>(object));
                // The action leaves its result in the current frame. It is moved into the cell and
                // the loop goes round again, since the result may itself need resolving.
                k_move(current_kframe()->result, value);
            } else if (object->IsKindOf(SERIAL_CLASS_OF(VAR)) || object->IsKindOf(SERIAL_CLASS_OF(KSYM)) ||
                       object->IsKindOf(SERIAL_CLASS_OF(KPARAM))) {
                KPTR<KOBJ> hold(object);
                VAR* record = value_of_reference(object);
                if (record)
                    k_copy(&record->value, value);
                else
                    k_free(value);
                value.pos = position;
                value.param = param;
                return;   // a value record holds a value, not a further reference
            } else {
                return;
            }
        } else {
            return;
        }
        value.pos = position;
        value.param = param;
    }
}

// The choice conversion: the keyword (exact, else a unique prefix) becomes its value.
void convert_choice(KPARAM* param, KVAL& value)
{
    // Resolved first, so that a variable holding a keyword works like the keyword written out.
    resolve_value(value);
    const CHOICE_TABLE_ENTRY* table = param_choice_table(param);
    if (!table || is_empty(value))
        return;
    // A value that already is one of the choices (an action built from code) stands.
    if (value.type == KT::INT && find_choice_by_value(table, value.payload.i))
        return;
    // An integer that is none of the choice values arrives here too and is looked up by its text,
    // so it passes just when that text matches a keyword.
    const QString text = k_text(value);
    bool ambiguous = false;
    const CHOICE_TABLE_ENTRY* row = find_param_choice(table, text, &ambiguous);
    if (!row)
        k_value_error(value, ambiguous ? "Ambiguous parameter value" : "Invalid parameter value");
    k_set_int(row->value, value);
    // The cell now holds a number, so the mark that its text was quoted no longer applies.
    value.marks &= uint8_t(~KM_QUOTED);
}

// A constant default of the parameter's value type from the row.
void constant_default(const PARAMETER_TABLE_ENTRY* row, KVAL& value)
{
    const PARAM_DEFAULT& given = row->default_value;
    switch (row->Type()) {
    case PT_REAL: k_set_real(given.text ? QString::fromUtf16(given.text).toDouble() : double(given.value), value); break;
    case PT_TEXT:
    case PT_NAME:
        k_set_string(given.text ? QString::fromUtf16(given.text) : QString::number(given.value), value);
        break;
    case PT_OBJECT:
        // Zero stands for the null object; another number is stored as a plain integer.
        if (given.value == 0)
            k_set_object(nullptr, value);
        else
            k_set_int(given.value, value);
        break;
    default: k_set_int(given.value, value); break;   // integer, choice and any value
    }
}

// A default text: an expression (with ':' or '['), else the name of a system variable.
void text_default(KPARAM* param, const PARAMETER_TABLE_ENTRY* row, KVAL& value)
{
    QString text = row->default_value.text ? QString::fromUtf16(row->default_value.text) : QString();
    // The '@' is optional in the row: it is dropped for the lookup by name and put back in front
    // of an expression for the evaluator. An unknown name, or an expression with no evaluator
    // installed, leaves the value empty.
    if (text.startsWith(u'@'))
        text.remove(0, 1);
    if (text.isEmpty())
        return;
    if (text.contains(u':') || text.contains(u'[')) {
        if (g_hooks.evaluate_text)
            g_hooks.evaluate_text(u'@' + text, value);
    } else if (SYSVAR_ROW* sysvar = sysvar_lookup(text, 0)) {
        sysvar_get(sysvar, value);
    }
    if (is_empty(value))
        return;
    // Conversion is limited to choice, integer and real parameters; for the other types the value
    // keeps the kind that the expression or variable gave it.
    const uint32_t type = row->Type();
    if (type == PT_CHOICE && value.type == KT::STRING) {
        convert_choice(param, value);
    } else if (type == PT_INT || type == PT_REAL) {
        k_convert(value, param_value_type(type));
    }
}

void set_real_default(KVAL& value, double number)
{
    k_set_real(number, value);
}
} // namespace

// ---------------------------------------------------------------------------------------
// Hooks and the parameter-error text

void set_call_args_hooks(const CALL_ARGS_HOOKS& hooks)
{
    // Replaces the whole set, so changing one hook means starting from a copy of
    // call_args_hooks().
    g_hooks = hooks;
}

const CALL_ARGS_HOOKS& call_args_hooks()
{
    return g_hooks;
}

const QString& param_error_text()
{
    return g_param_error;
}

void clear_param_error()
{
    g_param_error.clear();
}

// Returns 0, the failure result of validate_param_value, so that a check can set the message and
// report failure in one return statement.
int set_param_error_s(const QString& text)
{
    g_param_error = text;
    return 0;
}

// ---------------------------------------------------------------------------------------
// Choice lists

const CHOICE_TABLE_ENTRY* param_choice_table(const KPARAM* param)
{
    if (!param || !param->row || param->row->Type() != PT_CHOICE)
        return nullptr;
    // A list supplied by the hook comes before the row's choices; a null answer falls back to the
    // row.
    if (g_hooks.user_choice_table)
        if (const CHOICE_TABLE_ENTRY* table = g_hooks.user_choice_table(param))
            return table;
    return param->row->choices;
}

const CHOICE_TABLE_ENTRY* find_param_choice(const CHOICE_TABLE_ENTRY* table, const QString& text, bool* ambiguous)
{
    if (ambiguous)
        *ambiguous = false;
    if (!table)
        return nullptr;
    // The exact match goes first so that a keyword which begins another one stays reachable: with
    // "in" and "inside" in the table, "in" finds its own row instead of being ambiguous.
    if (const CHOICE_TABLE_ENTRY* row = find_choice(table, text))
        return row;
    // An empty text is a prefix of every keyword, so it may match exactly but takes no part in the
    // prefix search.
    if (text.isEmpty())
        return nullptr;
    const CHOICE_TABLE_ENTRY* row = find_choice_prefix(table, text);
    // choice_ambiguous is a marker and not a row of the table; it must be turned into null before
    // a caller reads a value from it.
    if (row == choice_ambiguous) {
        if (ambiguous)
            *ambiguous = true;
        return nullptr;
    }
    return row;
}

// ---------------------------------------------------------------------------------------
// Defaults

double text_line_height()
{
    // With a world height of 9, for example, one line is 1.5 units high.
    return world_height() / 6.0;
}

// Tries the sources in a fixed order and stops at the first that applies: the kept value, a text,
// a constant, the default routine. With no parameter or no source the value ends up empty, which
// the later check reports if the parameter is required.
void set_param_default(KPARAM* param, KVAL& value)
{
    k_free(value);
    if (!param)
        return;
    const PARAMETER_TABLE_ENTRY* row = param->row;
    const uint32_t flags = flags_of(param);
    // Returns before the conversion from text lines, so a kept value is not scaled a second time.
    if ((flags & PAR_KEEP) && !is_empty(param->value)) {
        k_copy(&param->value, value);
        // The mark comes from the kept value, so one that was once given explicitly is not turned
        // into a default by being reused.
        value.flags |= uint8_t(param->value.flags & KV_FROM_DEFAULT);
        value.param = uint8_t(param->Index());
        return;
    }
    // Only a constant or a text is in text lines; a default routine gives world units.
    bool in_lines = false;
    if (row && (flags & PAR_TEXT_DEFAULT)) {
        text_default(param, row, value);
        in_lines = true;
    } else if (row && (flags & PAR_CONST_DEFAULT)) {
        constant_default(row, value);
        in_lines = true;
    } else if (row && row->default_routine) {
        row->default_routine(value, param);
    }
    // Set even when no source gave a value, so the cell still names its parameter.
    value.flags |= KV_FROM_DEFAULT;
    value.param = uint8_t(param->Index());
    // At a line height of 1.5 a constant default of 2 lines becomes 3.0 units. The flags are saved
    // first because storing the real may reset them.
    if (in_lines && (flags & PAR_LINES) && !is_empty(value)) {
        const uint8_t kept = value.flags;
        const double lines = k_real(value);
        k_set_real(lines * text_line_height(), value);
        value.flags |= uint8_t(kept & KV_FROM_DEFAULT);
    }
}

// Takes the parameter's stored value whether or not PAR_KEEP is set, and falls back to
// set_param_default when there is none.
void bind_routine_param_default(KPARAM* param, KVAL& value)
{
    if (param && !is_empty(param->value)) {
        k_copy(&param->value, value);
        value.flags |= uint8_t(param->value.flags & KV_FROM_DEFAULT);
        value.param = uint8_t(param->Index());
        return;
    }
    set_param_default(param, value);
}

// The unset marker is an ordinary integer to the checks: the cell is not empty, so a required
// parameter with this default does not count as missing.
void param_default_unset_int(KVAL& value, KPARAM*)
{
    k_set_int(unset_int, value);
}

void param_default_unset_real(KVAL& value, KPARAM*)
{
    k_set_real(unset_real, value);
}

// These match the signature of a row's default_routine. A value from such a routine is not scaled
// by PAR_LINES: a routine giving 2.0 stays at 2.0, where a constant 2 would be multiplied by the
// line height.
void param_default_real_0(KVAL& value, KPARAM*) { set_real_default(value, 0.0); }
void param_default_real_0_01(KVAL& value, KPARAM*) { set_real_default(value, 0.01); }
void param_default_real_0_25(KVAL& value, KPARAM*) { set_real_default(value, 0.25); }
void param_default_real_1(KVAL& value, KPARAM*) { set_real_default(value, 1.0); }
void param_default_real_2(KVAL& value, KPARAM*) { set_real_default(value, 2.0); }
void param_default_real_4(KVAL& value, KPARAM*) { set_real_default(value, 4.0); }
void param_default_real_6(KVAL& value, KPARAM*) { set_real_default(value, 6.0); }
void param_default_real_10(KVAL& value, KPARAM*) { set_real_default(value, 10.0); }
void param_default_real_20(KVAL& value, KPARAM*) { set_real_default(value, 20.0); }
void param_default_real_30(KVAL& value, KPARAM*) { set_real_default(value, 30.0); }
void param_default_real_40(KVAL& value, KPARAM*) { set_real_default(value, 40.0); }
void param_default_real_45(KVAL& value, KPARAM*) { set_real_default(value, 45.0); }
void param_default_real_50(KVAL& value, KPARAM*) { set_real_default(value, 50.0); }
void param_default_real_100(KVAL& value, KPARAM*) { set_real_default(value, 100.0); }
void param_default_real_135(KVAL& value, KPARAM*) { set_real_default(value, 135.0); }
void param_default_real_140(KVAL& value, KPARAM*) { set_real_default(value, 140.0); }

// ---------------------------------------------------------------------------------------
// Conversion and checks

void convert_argument(KPARAM* param, const KVAL& supplied, KVAL& value)
{
    if (!param)
        throw_program_error(QStringLiteral("convert_argument: no parameter"));
    CURRENT_PARAM current(param);
    const uint32_t flags = flags_of(param);
    const uint32_t type = flags & PT_MASK;
    // The work is done on a copy, so the values stored in the action keep their references and are
    // resolved anew when it runs again.
    k_copy(&supplied, value);
    if (is_empty(value) && (flags & PAR_OPTIONAL))
        return;
    if (type == PT_CHOICE) {
        convert_choice(param, value);
    } else if (!(flags & PAR_AS_GIVEN)) {
        // With PAR_AS_GIVEN a reference stays a reference. An array parameter receives the
        // variable record itself rather than its value, so that the command can reach and change
        // the elements. Other types get the resolved value.
        if (flags & PAR_ARRAY) {
            KOBJ* object = value.type == KT::OBJ && !(value.flags & KV_PLAIN_OBJ) ? value.payload.obj : nullptr;
            VAR* array = object && object != KOBJ::no_object ? value_of_reference(object) : nullptr;
            if (!array)
                k_value_error(value, "Not an array");
            const uint32_t position = value.pos;
            const uint8_t index = value.param;
            k_set_object(array, value);
            value.pos = position;
            value.param = index;
        } else {
            resolve_value(value);
            // Tested a second time because a reference that was not empty as written may have
            // resolved to nothing.
            if (is_empty(value) && (flags & PAR_OPTIONAL))
                return;
            if (!is_empty(value) && flags != PT_OBJECT && value.type != KT::OBJ)
                k_convert(value, param_value_type(type));
        }
    }
    if (type == PT_ANY)
        value.flags |= KV_CELL;
}

// Returns 1 when the value is acceptable and 0 with the error text set. The order matters: the
// later tests assume a value is present, so emptiness is settled first.
int validate_param_value(KPARAM* param, KVAL& value)
{
    const uint32_t flags = flags_of(param);
    const uint32_t type = flags & PT_MASK;
    if (is_empty(value))
        return (flags & PAR_OPTIONAL) ? 1 : set_param_error("Missing required parameter");
    // Choices were matched by the conversion, and values taken as given or as arrays are not of
    // the declared type, so these skip the type tests and also the row's validator.
    if (type == PT_CHOICE || (flags & (PAR_AS_GIVEN | PAR_ARRAY)))
        return 1;
    if ((flags & PAR_SWITCH) && value.type == KT::INT && value.payload.i != 0 && value.payload.i != 1)
        return set_param_error("0 or 1 required");
    if (type != PT_OBJECT && type != PT_ANY && value.type == KT::OBJ)
        return set_param_error("Object not expected");
    // A null value passes without a class test. A class code of 0, or one without a runtime class,
    // accepts any real object.
    if (type == PT_OBJECT && !value.IsNull()) {
        const uint32_t code = param->row ? param->row->class_code : 0;
        const SERIAL_CLASS* wanted = code ? kclass_runtime_class(code) : nullptr;
        KOBJ* object = value.type == KT::OBJ ? value.payload.obj : nullptr;
        const bool fits = object && object != KOBJ::no_object && (!wanted || object->IsKindOf(wanted));
        if (!fits)
            return set_param_error("%s required", code ? kclass_name(code) : QStringLiteral("Object"));
    }
    // Runs last, on a value whose type has been accepted, and may change it in place, as
    // param_in_range does.
    if (param && param->row && param->row->validator)
        return param->row->validator(value, param) ? 1 : 0;
    return 1;
}

// Values that are not numbers pass untouched, since a range has no meaning for them.
int param_in_range(VALIDATOR id, KVAL& value)
{
    if (value.type != KT::INT && value.type != KT::DOUBLE)
        return 1;
    double number = k_real(value);
    if (!validate_real(id, &number))
        return 0;
    // Written back just when the validator changed the number, so an integer 5 that is accepted
    // unchanged stays an integer instead of becoming the real 5.0.
    if (number != k_real(value))
        k_set_real(number, value);
    return 1;
}

void check_param_value(KPARAM* param, KVAL& value)
{
    clear_param_error();
    if (validate_param_value(param, value))
        return;
    // A validator may fail without leaving a message, hence the general text. The message goes
    // through "%s" so that a percent sign in it is not read as a format.
    const QString text = param_error_text().isEmpty() ? QStringLiteral("Parameter has invalid value") : param_error_text();
    k_param_context_error(param, "%s", text);
}

// ---------------------------------------------------------------------------------------
// Binding a call into the frame's slots

void release_departed_frame_slots()
{
    prune_slots();
}

// Fills the current frame's slots from the action, so the frame that makes the call must be
// current. Slots of an earlier binding are released first, even when the action then turns out to
// have no command.
void bind_call_arguments(ACTION* action)
{
    KFRAME* frame = current_kframe();
    frame->running_action = action;
    FRAME_SLOTS& held = slots_of(frame);
    free_argument_slots(frame, held);
    KCOMMAND* command = action && action->command ? static_cast<KCOMMAND*>(action->command.get()) : nullptr;
    if (!command || !command->IsKindOf(SERIAL_CLASS_OF(KCOMMAND)))
        k_error("No command in action");

    // Sized by the highest index plus one, not by the number of parameters, because slots are
    // addressed by index: indices 0 and 3 need four slots. The first parameter with PAR_LIST
    // becomes the list; a later one would be bound like a single value.
    int n = 0;
    KPARAM* list_param = nullptr;
    for (KPARAM* param = command->FirstParam(); param; param = param->NextParam()) {
        n = std::max(n, param->Index() + 1);
        if (!list_param && (param->TypeFlags() & PAR_LIST))
            list_param = param;
    }
    if (!held.arguments.empty())
        k_error("Frame variables already allocated!!");
    held.arguments.resize(size_t(n));
    held.argument_params.resize(size_t(n));
    // Indices that no parameter uses get a record too, so the slots can be used without a null
    // test.
    for (int i = 0; i < n; ++i)
        held.arguments[size_t(i)] = new VAR;
    for (KPARAM* param = command->FirstParam(); param; param = param->NextParam())
        held.argument_params[size_t(param->Index())] = param;

    const KVAL* values = action->values;
    const int count = values ? action->count : 0;
    // One cursor moves through the values while the loop moves through the parameters, so values
    // must come in parameter order. With parameters 0, 1 and 2 and values tagged 0 and 2,
    // parameter 1 sees the tag 2, takes its default and leaves the cursor alone; parameter 2 then
    // takes the value.
    int cursor = 0;
    // An end marker stops the values before the count is reached.
    auto at_value = [&](int i) { return i < count && values[i].type != KT::EOS && values[i].type != KT::EOT; };

    for (KPARAM* param = command->FirstParam(); param; param = param->NextParam()) {
        // Errors about an argument that was not written point at the call; a written value sets
        // its own position before it is converted.
        set_error_position(action->pos);
        KVAL& slot = held.arguments[size_t(param->Index())]->value;
        if (param == list_param) {
            // The run of values carrying the list's index; an empty-list marker counts
            // as no value.
            int k = 0;
            while (at_value(cursor + k) && values[cursor + k].param == param->Index())
                ++k;
            if (k == 0 && at_value(cursor) && values[cursor].param == empty_list_param &&
                is_empty(values[cursor]))
                ++cursor;
            if (k > 0) {
                // Stored in the slots before it is filled, so the array has an owner if converting
                // one of its values raises an error.
                held.list = k_new_array(k);
                held.list_count = k;
                for (int i = 0; i < k; ++i) {
                    const KVAL& given = values[cursor + i];
                    set_error_position(given.pos);
                    if (given.param != param->Index())
                        k_error("Program error: List parameter does not match frame value!!");
                    convert_argument(param, given, held.list[i]);
                    check_param_value(param, held.list[i]);
                }
            } else {
                // With no values given, the default becomes a list of one. If the default is empty
                // too the array is dropped, so the count is 0 rather than 1 with an empty element.
                held.list = k_new_array(1);
                held.list_count = 1;
                set_param_default(param, held.list[0]);
                if (is_empty(held.list[0])) {
                    k_delete_array(held.list);
                    held.list = nullptr;
                    held.list_count = 0;
                }
            }
            cursor += k;
            // The list parameter's own slot holds the number of values: three given values leave 3
            // here and move the cursor on by three.
            k_set_int(held.list_count, slot);
            slot.param = uint8_t(param->Index());
            frame->list_first = held.list;
            frame->list_count = held.list_count;
            frame->list_param = param->Index();
            frame->list_cursor[0] = frame->list_cursor[1] = frame->list_cursor[2] = 0;
        } else if (at_value(cursor) && values[cursor].param == param->Index()) {
            set_error_position(values[cursor].pos);
            convert_argument(param, values[cursor], slot);
            ++cursor;
            check_param_value(param, slot);
        } else {
            // With this bit set, an argument not given takes the parameter's stored value if there
            // is one. Both sources are checked afterwards, which is where a required parameter
            // without a default raises its error.
            if ((action->kind & 0x20) && !is_empty(param->value)) {
                k_copy(&param->value, slot);
                slot.param = uint8_t(param->Index());
            } else {
                set_param_default(param, slot);
            }
            check_param_value(param, slot);
        }
        // A program sees a user choice as its keyword.
        if (g_hooks.user_choice_table && slot.type == KT::INT)
            if (const CHOICE_TABLE_ENTRY* table = g_hooks.user_choice_table(param))
                if (const CHOICE_TABLE_ENTRY* row = find_choice_by_value(table, slot.payload.i)) {
                    // Saved across the change from number to keyword, so the program can still
                    // tell a default from a given value.
                    const uint8_t flags = slot.flags & KV_FROM_DEFAULT;
                    k_set_string(QString::fromUtf16(row->keyword), slot);
                    slot.flags |= flags;
                }
    }
    // The cursor stops at a value whose index matches no remaining parameter, so a value out of
    // order or with an unknown index ends up here as well as a surplus one.
    if (at_value(cursor))
        k_value_error(values[cursor], "too many parameters!!");
}

// ---------------------------------------------------------------------------------------
// Frame slots

int frame_argument_count(KFRAME* frame)
{
    FRAME_SLOTS* held = find_slots(frame);
    return held ? int(held->arguments.size()) : 0;
}

// The index is the parameter's index, not its place among the written values. The record is
// borrowed and goes away with the next binding in this frame; null means no slots or an index out
// of range.
VAR* frame_argument(KFRAME* frame, int index)
{
    FRAME_SLOTS* held = find_slots(frame);
    if (!held || index < 0 || size_t(index) >= held->arguments.size())
        return nullptr;
    return held->arguments[size_t(index)].get();
}

int frame_list_count(KFRAME* frame)
{
    FRAME_SLOTS* held = find_slots(frame);
    return held ? held->list_count : 0;
}

KVAL* frame_list_value(KFRAME* frame, int index)
{
    FRAME_SLOTS* held = find_slots(frame);
    if (!held || index < 0 || index >= held->list_count)
        return nullptr;
    return &held->list[index];
}

// Allowed once per entry, even for a count of zero; a negative count is taken as zero.
void allocate_frame_variables(KFRAME* frame, int count)
{
    if (!frame)
        return;
    FRAME_SLOTS& held = slots_of(frame);
    if (held.variables_allocated)
        k_error("Frame variables already allocated!!");
    held.variables_allocated = true;
    held.variables.resize(size_t(std::max(count, 0)));
    for (auto& slot : held.variables)
        slot = new VAR;
}

VAR* frame_variable(KFRAME* frame, int index)
{
    FRAME_SLOTS* held = find_slots(frame);
    if (!held || index < 0 || size_t(index) >= held->variables.size())
        return nullptr;
    return held->variables[size_t(index)].get();
}

void release_frame_slots(KFRAME* frame)
{
    // Searches the table directly because find_slots would first prune the entry of a frame that
    // has already left the stack, and its list fields would then not be reset.
    auto& table = slot_table();
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i]->frame.get() != frame)
            continue;
        std::unique_ptr<FRAME_SLOTS> gone = std::move(table[i]);
        table.erase(table.begin() + std::ptrdiff_t(i));
        // The entry is out of the table by now, so code reached from a released value cannot find
        // it, and its reference keeps the frame alive while the list fields are cleared.
        free_argument_slots(frame, *gone);
        gone.reset();
        return;
    }
}

// Creates the called frame's entry if needed, so that frame must be on the stack already. Without
// the link its parameters cannot be looked up.
void link_caller_arguments(KFRAME* called, KFRAME* caller)
{
    if (called)
        slots_of(called).caller = caller;
}

// Variables come from the frame's own slots, parameters from the argument slots of the linked
// caller, where the call was bound. Null means that nothing is held under that index.
VAR* frame_value_record(KFRAME* frame, bool parameter, int index)
{
    FRAME_SLOTS* held = find_slots(frame);
    if (!held)
        return nullptr;
    if (!parameter)
        return frame_variable(frame, index);
    // Only a frame pushed for a call reads its caller's slots; a synchronous frame that
    // shares its caller's command has none of its own.
    if (!held->caller || !kframe_on_stack(held->caller))
        return nullptr;
    return frame_argument(held->caller, index);
}

void install_call_args_hooks()
{
    // Starts from the hooks in force so that the others stay installed.
    KSYM_HOOKS hooks = ksym_hooks();
    hooks.frame_record = frame_value_record;
    set_ksym_hooks(hooks);
}

// ---------------------------------------------------------------------------------------
// List access

KVAL* next_list_value()
{
    KFRAME* frame = current_kframe();
    FRAME_SLOTS* held = find_slots(frame);
    if (held && held->explicit_list) {
        // An explicit value is copied into the frame's result, so the next read overwrites it; use
        // or copy it before reading on. From the frame's list the pointer leads to the element
        // itself.
        k_copy(&held->explicit_list[held->explicit_cursor++], frame->result);
        return &frame->result;
    }
    if (!frame->list_first || frame->list_cursor[0] >= frame->list_count)
        k_error("No more items in list");
    return &frame->list_first[frame->list_cursor[0]++];
}

int32_t next_list_int()
{
    return k_int(*next_list_value());
}

QString next_list_string()
{
    return k_string(*next_list_value());
}

// Resets both cursors, so it works whichever source next_list_value is reading from.
void rewind_list()
{
    KFRAME* frame = current_kframe();
    frame->list_cursor[0] = 0;
    if (FRAME_SLOTS* held = find_slots(frame))
        held->explicit_cursor = 0;
}

// The array must outlive its use here, as it is neither copied nor freed. Passing null returns to
// the frame's own list, and so does the next binding.
void set_explicit_list(KVAL* values)
{
    FRAME_SLOTS& held = slots_of(current_kframe());
    held.explicit_list = values;
    held.explicit_cursor = 0;
}

namespace
{
// The nearest frame outward from the caller of the current frame that holds list values.
KFRAME* list_frame()
{
    // The search starts at the caller because the current frame belongs to the code asking for the
    // value; frames without list values are passed over.
    for (KFRAME* frame = current_kframe()->Caller(); frame; frame = frame->Caller())
        if (frame->list_first && frame->list_count > 0)
            return frame;
    return nullptr;
}
} // namespace

// Advances the cursor of the frame that owns the list, so successive calls from different inner
// frames continue through the same values.
KVAL* take_list_value()
{
    KFRAME* frame = list_frame();
    if (!frame)
        k_error("No list parameters");
    if (frame->list_cursor[0] >= frame->list_count)
        k_error("No more items in list");
    return &frame->list_first[frame->list_cursor[0]++];
}

// The full number of values, not what is left after the cursor; 0 when no outer frame has a list.
int list_value_count()
{
    KFRAME* frame = list_frame();
    return frame ? frame->list_count : 0;
}

void rewind_list_frame()
{
    if (KFRAME* frame = list_frame())
        frame->list_cursor[0] = 0;
}

void register_call_args()
{
    // The frames' value records are needed by every program that calls a user command with
    // parameters, in the program as in the tests.
    install_call_args_hooks();
}
