/*
 * Carries out commands asked for by C routine, by command object, by parsed action or as text. The
 * first three end in run_exec_command, which makes a completed COMMAND action with cells tagged by
 * parameter index and in parameter order, renders it as text when needed, and opens an undo step
 * around perform_argaction, where the row's glue or implementation is called. Text is instead
 * compiled in a frame of its own and started as a function call, whose commands come back through
 * the installed executors. The stages share the current call frame: its running action, list
 * window, built action and result. Results stay in a frame, so a caller must read or copy them
 * before the next command there.
 */
#include "klang/execute.h"

#include "core/choice.h"
#include "core/errors.h"
#include "core/fstring.h"
#include "core/kobj.h"
#include "klang/action.h"
#include "klang/binding.h"
#include "klang/call_args.h"
#include "klang/command_registry.h"
#include "klang/command_text.h"
#include "klang/compiler.h"
#include "klang/kcommand.h"
#include "klang/kerror.h"
#include "klang/kframe.h"
#include "klang/klang_registrations.h"
#include "klang/ksym.h"
#include "klang/lexer.h"
#include "klang/pgm.h"
#include "klang/remote_caller.h"
#include "klang/sysvar.h"
#include "klang/undo_link.h"

#include <algorithm>

namespace
{
// Internal to text generation: the text is about to be learned, so object values whose
// default names a system variable are written even when they equal it.
constexpr uint32_t EXEC_TEXT_FOR_LEARNING = 0x40000000;

// Clears a frame's running action when the call that set it ends, however it ends: the
// action may be a temporary that dies with the call.
class RUNNING_ACTION_SCOPE {
public:
    // The frame is held by a counted pointer because the call may pop it off the stack before the
    // scope ends. The action is a plain pointer that is compared and never dereferenced here, so
    // it need not outlive the scope.
    RUNNING_ACTION_SCOPE(KFRAME* frame, ACTION* action) : m_frame(frame), m_action(action)
    {
        frame->running_action = action;
    }
    ~RUNNING_ACTION_SCOPE()
    {
        // Another call on the same frame may have put its own action here, and that one must stay.
        // Nested scopes over one action, as run_exec_command and perform_argaction make, also
        // work: the inner one clears the field and the outer one finds nothing to do.
        if (m_frame->running_action == m_action)
            m_frame->running_action = nullptr;
    }
    RUNNING_ACTION_SCOPE(const RUNNING_ACTION_SCOPE&) = delete;
    RUNNING_ACTION_SCOPE& operator=(const RUNNING_ACTION_SCOPE&) = delete;

private:
    KPTR<KFRAME> m_frame;
    ACTION* m_action;
};

// Null when there is no action, no command, or a command object that is not a KCOMMAND, so callers
// need a single test before they raise their own error.
KCOMMAND* command_of_action(const ACTION* action)
{
    KOBJ* command = action ? action->command.get() : nullptr;
    return command && command->IsKindOf(SERIAL_CLASS_OF(KCOMMAND)) ? static_cast<KCOMMAND*>(command) : nullptr;
}

// A row without a title, or with a title resource that loads empty, falls back to the command's
// name, so an undo step has a title either way.
QString display_name(const KCOMMAND* command)
{
    if (command->row && command->row->display_name) {
        const QString title = FSTRING::LoadResourceString(command->row->display_name);
        if (!title.isEmpty())
            return title;
    }
    return command->Name();
}

QString expand_markers(const QString& text)
{
    FSTRING expanded(text);
    expanded.ExpandMarkers();
    return expanded;
}

// An unset hook counts as not recording.
bool recording()
{
    const COMMAND_REGISTRY_HOOKS& hooks = command_registry_hooks();
    return hooks.recording && hooks.recording();
}

void learn_line(const QString& line)
{
    const COMMAND_REGISTRY_HOOKS& hooks = command_registry_hooks();
    if (hooks.learn_line)
        hooks.learn_line(line);
}

bool is_list_param(const KPARAM* param)
{
    return (param->TypeFlags() & PAR_LIST) != 0;
}

// Length of the run of cells, starting at `at`, that carry the parameter's index. With tags 0, 1,
// 1, 1, 2 the parameter 1 at position 1 gives 3; if the cell at `at` belongs to another parameter,
// or `at` has reached count, the answer is 0.
int value_cells_for(const KPARAM* param, const KVAL* values, int count, int at)
{
    int n = 0;
    while (at + n < count && values[at + n].param == param->Index())
        ++n;
    return n;
}

// The value equals what the parameter would get without it.
bool equals_default(KPARAM* param, KVAL& value)
{
    KVAL fallback;
    try {
        set_param_default(param, fallback);
    } catch (const DIVUD_EXCEPTION&) {
        // A default that cannot be worked out counts as different, so the value gets written and
        // the text does not depend on it.
        return false;
    }
    if (fallback.type == KT::UNDEF)
        return value.type == KT::UNDEF;
    // A call built without running it holds its choices as keywords. A default read from a
    // setting stays written: played later, the setting may differ.
    const uint32_t flags = param->TypeFlags();
    // Keyword and number are compared through the choice table. For the `learn` parameter of
    // `system`, a held "no" finds the value 0, which equals the default 0, so the text leaves it
    // out. With a default read from text the pair goes to k_equal as it stands.
    if (value.type == KT::STRING && fallback.type == KT::INT && param_value_type(flags) == KT::ENUM &&
        !(flags & PAR_TEXT_DEFAULT)) {
        const CHOICE_TABLE_ENTRY* choice = find_choice(param_choice_table(param), k_text(value));
        return choice && choice->value == k_int(fallback);
    }
    return k_equal(fallback, value) != 0;
}

// A learned object value whose default reads a system variable is written even when it
// is that variable's object: replaying the macro must not depend on what it holds then.
bool written_while_learning(const KPARAM* param, const KVAL& value)
{
    return value.type == KT::OBJ && param->row && (param->row->type_flags & PAR_TEXT_DEFAULT) &&
           param->row->default_value.text && param->row->default_value.text[0] == u'@';
}

// The same for an object that `learn` expresses, whose default names a system variable
// that changes (with or without its '@': the current font and look, the safe title box):
// played in another run, the variable holds another object. Constants (@white,
// @identity) give the same everywhere.
bool expressed_while_learning(const KPARAM* param, const KVAL& value)
{
    if (value.type != KT::OBJ || !k_object_or_null(value) || !param->row ||
        !(param->row->type_flags & PAR_TEXT_DEFAULT) || !param->row->default_value.text)
        return false;
    QStringView name(param->row->default_value.text);
    if (name.startsWith(u'@'))
        name = name.mid(1);
    // A colon or a bracket makes the default an expression and not a bare variable name, so no
    // lookup is tried and the normal comparison with the default decides.
    if (name.isEmpty() || name.contains(u':') || name.contains(u'['))
        return false;
    const SYSVAR_ROW* row = sysvar_lookup(name, 0);
    // A name that is not a system variable gives false as well.
    return row && !(row->flags & SV_CONST);
}

// The implementation of a row without glue, called by its result type.
void call_plain_implementation(const COMMAND_TABLE_ENTRY* row, bool own_result, KVAL& result)
{
    // The row stores the routine under one general pointer type. The casts below must give back
    // its real signature, no parameters and the return type the row declares, so a row's result
    // type and its routine have to change together.
    const K_IMPLEMENTATION routine = row->implementation;
    // Such a routine leaves its result in the frame itself, so it is called for its effect and
    // `result` stays undefined.
    if (own_result) {
        reinterpret_cast<void (*)()>(routine)();
        return;
    }
    switch (row->ResultType()) {
    case PT_INT:
    case PT_CHOICE: k_set_int(reinterpret_cast<int32_t (*)()>(routine)(), result); break;
    case PT_REAL: k_set_real(reinterpret_cast<double (*)()>(routine)(), result); break;
    case PT_TEXT:
    case PT_NAME: k_set_string(reinterpret_cast<QString (*)()>(routine)(), result); break;
    case PT_OBJECT: k_set_object(reinterpret_cast<KOBJ* (*)()>(routine)(), result); break;
    default: reinterpret_cast<void (*)()>(routine)(); break;
    }
}

// Keeps the values of a call as the parameters' values last used (EXEC_CURRENT and the
// command dialog read them). Objects and arguments taken as written are not kept: a
// parameter must not hold a model object or a program's action alive.
void keep_used_values(KCOMMAND* command, const KVAL* cells, int count)
{
    // `at` moves in step with the parameters, which relies on the action being complete: one cell
    // for a plain parameter, and for a list its values or one empty cell.
    int at = 0;
    for (KPARAM* param = command->FirstParam(); param && at < count; param = param->NextParam()) {
        if (is_list_param(param)) {
            at += value_cells_for(param, cells, count, at);
            if (at < count && cells[at].param == empty_list_param)
                ++at;
            continue;
        }
        const KVAL& cell = cells[at++];
        if (param->TypeFlags() & PAR_AS_GIVEN)
            continue;
        if (cell.type == KT::INT || cell.type == KT::DOUBLE || cell.type == KT::STRING) {
            // The index is read before the copy and put back after it, and marks and position are
            // cleared, so the kept value carries the parameter's own number and nothing of this
            // particular call.
            const int index = param->Index();
            k_copy(&cell, param->value);
            param->value.param = uint8_t(index);
            param->value.marks = 0;
            param->value.pos = 0;
        }
    }
}

// Names what to run. The exec_command overloads fill one field each; run_exec_command reads
// `action` under EXEC_BY_ACTION and otherwise prefers `command` to looking up `routine`.
struct EXEC_TARGET {
    K_IMPLEMENTATION routine = nullptr;
    KCOMMAND* command = nullptr;
    ACTION* action = nullptr;
};

// The common path behind the exec_command overloads. Returns the command's integer result, or 0
// when the flags ask for no run or the result is not an integer; other results are read from the
// frame.
int32_t run_exec_command(uint32_t flags, QString* text_out, const EXEC_TARGET& target, const K_ARGS* args)
{
    // A build-only call ends with the action parked on the frame, so it cannot be combined with
    // flags that ask for text, learning or a run, nor with an action that is already built.
    if ((flags & EXEC_BUILD_ONLY) && (flags & (EXEC_BY_ACTION | EXEC_OUT_TEXT | EXEC_LEARN_ALWAYS | EXEC_RUN)))
        throw_program_error(QStringLiteral("command: illegal combination of options"));

    KFRAME* frame = current_kframe();
    KPTR<KFRAME> frame_hold(frame);
    KPTR<ACTION> action;
    if (flags & EXEC_BY_ACTION) {
        // Completing makes a new action, so the one passed in keeps its cells as written and can
        // be run again, as a program's actions are in a loop.
        action = complete_action(flags, target.action);
    } else {
        KCOMMAND* command = target.command ? target.command : find_command_by_routine(target.routine);
        if (!command)
            k_error("command: C routine not a command!!!");
        static const K_ARGS no_args;
        action = build_routine_action(flags, command, args ? *args : no_args);
    }
    KCOMMAND* command = command_of_action(action.get());
    RUNNING_ACTION_SCOPE running(frame, action.get());

    // `command` needs no null test: complete_action raises an error for an action without one, and
    // the other branch has checked it before building.
    const uint16_t row_flags = command->RowFlags();
    if ((row_flags & CMD_UNDOABLE) && (flags & EXEC_RUN) && !(flags & EXEC_BUILD_ONLY))
        flags |= EXEC_UNDOABLE;
    // This also drops the flag when the caller passed it, so neither the step nor the text made
    // for it is attempted while undo is unavailable.
    if (!undo_available())
        flags &= ~EXEC_UNDOABLE;

    QString text;
    bool have_text = false;
    const bool learnable = (flags & EXEC_RUN) && !(flags & EXEC_BY_ACTION) && !(flags & EXEC_NO_LEARN) && recording();
    // The text has to be made before the run, because the glue leaves its result in the first cell
    // and the action then no longer shows what was asked for. learn_action also does the
    // recording, so a learnable call comes here even when nobody wants the text back.
    if ((flags & (EXEC_UNDOABLE | EXEC_OUT_TEXT | EXEC_LEARN_ALWAYS)) || learnable) {
        text = learn_action(flags, action.get());
        have_text = true;
        if (text_out && (flags & EXEC_OUT_TEXT))
            *text_out = text;
    }

    if (flags & EXEC_BUILD_ONLY) {
        // The frame's counted pointer keeps the action alive once the local one goes;
        // make_routine_action picks it up from there.
        frame->built_action = action.get();
        return 0;
    }
    if (!(flags & EXEC_RUN))
        return 0;

    // The undo step. A command-bar or macro-editor frame opens one step for everything it
    // runs; its later commands continue it. Commands the compiler runs while it compiles
    // (control statements, declarations) record nothing.
    UNDO_LINK* link = undo_link();
    const PGM* program = frame_program(frame);
    const int mode = program ? program->mode : 0;
    bool opened = false;
    bool opened_frame_step = false;
    if (link && frame->state != KFRAME::compiling) {
        const bool macro = (row_flags & CMD_UNDO_MACRO) != 0;
        // The first command that gets a step in such a frame sets KF_UNDO_STEP, and later ones
        // fail this test. In a macro of two undoable commands, the first calls BeginStep(false,
        // ...) here and the second calls BeginStep(true, ...) below, which continues the step.
        // BeginStep may refuse, and then the flag stays clear.
        if ((mode == PGM_COMMAND_BAR || mode == PGM_MACRO_EDITOR) && !(frame->flags & KF_UNDO_STEP) &&
            link->BeginStep(false, macro)) {
            opened = opened_frame_step = true;
            frame->flags |= KF_UNDO_STEP;
        }
        if ((flags & EXEC_UNDOABLE) && !opened && link->BeginStep((frame->flags & KF_UNDO_STEP) != 0, macro))
            opened = true;
    }
    if (opened) {
        // A step of its own for one command of a played macro file takes that command's
        // text: redo runs it again, where "play" would run nothing.
        if (program && mode != PGM_INTERNAL && (opened_frame_step || (frame->flags & KF_UNDO_STEP))) {
            // A command-bar step carries the typed line. Other programs get the fixed word "play",
            // since one step stands for the whole run.
            const bool bar = mode == PGM_COMMAND_BAR;
            link->SetStepTitle(bar ? QStringLiteral("command") : QStringLiteral("macro"));
            link->SetStepText(bar ? program->text : QStringLiteral("play"));
        } else {
            // While redoing, the running program's own text becomes the step's text again, and is
            // not rendered anew from this action.
            if (link->IsRedoing() && program) {
                link->SetStepText(program->text);
            } else {
                // Both flags that could make learn_action record are taken out, so this call
                // produces the text without adding a line to the recorder.
                if (!have_text)
                    text = learn_action(flags & ~(EXEC_LEARN_ALWAYS | EXEC_RUN), action.get());
                link->SetStepText(expand_markers(text));
            }
            link->SetStepTitle(display_name(command));
        }
    }

    int32_t result = 0;
    try {
        result = perform_argaction(flags, action.get());
    } catch (...) {
        // The command's own step goes; a step its frame opened earlier stays.
        if (opened) {
            // KF_UNDO_STEP is cleared only if this call set it; left set, it would make later
            // commands of the frame try to continue a step that no longer exists.
            link->AbortStep();
            if (opened_frame_step)
                frame->flags &= ~KF_UNDO_STEP;
        }
        throw;
    }
    // The frame's flag stays set after a successful run, which is how its next command knows to
    // continue the step.
    if (opened)
        link->CommitStep();
    return result;
}

// Skips blanks at the start and takes the name characters after them: "  zoom in" gives "zoom".
// The result is empty when the text is blank or its first other character cannot be part of a
// name.
QString leading_command_word(const QString& text)
{
    qsizetype start = 0;
    while (start < text.size() && text[start].isSpace())
        ++start;
    qsizetype end = start;
    while (end < text.size() && is_name_char(text[end].unicode()))
        ++end;
    return text.mid(start, end - start);
}

// Completes a copy first, so defaults are filled in and values converted before the comparison
// that leaves defaults out of the text. `options` carries the EXEC_ flags in an int; two of them
// matter here, alternative keywords and raw separators.
QString action_command_text(ACTION* action, int options)
{
    KPTR<ACTION> completed(complete_action(0, action));
    QString text;
    if (!action_to_text(uint32_t(options) & EXEC_ALT_KEYWORDS, completed.get(), text))
        return QString();
    if (!(uint32_t(options) & EXEC_RAW_SEPARATORS))
        text = expand_markers(text);
    return text;
}

QString object_variable_name(const KOBJ* object)
{
    return object_reference_text(object);
}
} // namespace

// ---------------------------------------------------------------------------------------
// Arguments from code

K_ARG K_ARG::Null()
{
    // An explicit null differs from an object argument holding a null pointer: bind_routine_arg
    // stores this one as a null object value, while the other counts as not given and takes the
    // default.
    K_ARG arg;
    arg.kind = null_object;
    return arg;
}

K_ARG K_ARG::Cell(const KVAL& value)
{
    // A cell of type UNDEF counts as not given when it is bound.
    K_ARG arg;
    arg.kind = cell;
    arg.v = value;
    return arg;
}

K_ARG K_ARG::List(std::vector<K_ARG> values)
{
    // Meant for list parameters: build_routine_action unpacks the items into cells of their own,
    // and a list that reaches a plain parameter raises an error.
    K_ARG arg;
    arg.kind = list;
    arg.items = std::move(values);
    return arg;
}

// Turns one argument from code into a parameter's cell. It first settles whether the argument was
// given at all, then either takes a kept or default value or converts the given one to the
// parameter's type, and tags the cell at the end. Whatever the cell held before is released.
void bind_routine_arg(uint32_t flags, const K_ARG& arg, KPARAM* param, KVAL& cell)
{
    const uint32_t type_flags = param->TypeFlags();
    const int value_type = param_value_type(type_flags);
    const int index = param->Index();
    k_free(cell);
    cell.marks = 0;
    cell.pos = 0;

    bool given = true;
    switch (arg.kind) {
    case K_ARG::unset: given = false; break;
    case K_ARG::null_object: k_set_object(nullptr, cell); break;
    case K_ARG::integer:
        // unset_int stands for no argument, and for a choice so does -1, so a table value of -1
        // cannot be passed as a number.
        if (arg.i == unset_int || (value_type == KT::ENUM && arg.i == -1))
            given = false;
        else
            k_set_int(arg.i, cell);
        break;
    case K_ARG::real:
        if (arg.d == unset_real)
            given = false;
        else
            k_set_real(arg.d, cell);
        break;
    case K_ARG::text:
        // Only a null string means not given; an empty string that is not null is a real value and
        // is stored.
        if (arg.s.isNull())
            given = false;
        else
            k_set_string(arg.s, cell);
        break;
    case K_ARG::object:
        // A null pointer and the no_object marker both ask for the default. Code that wants to
        // pass null itself uses K_ARG::Null().
        if (!arg.o || arg.o == KOBJ::no_object)
            given = false;
        else
            k_set_object(arg.o, cell);
        break;
    case K_ARG::cell:
        if (arg.v.type == KT::UNDEF) {
            given = false;
        } else {
            k_copy(&arg.v, cell);
            cell.pos = 0;
        }
        break;
    case K_ARG::list:
        throw_program_error(QStringLiteral("exec command: a list given for '%1'").arg(param->Name()));
    }

    if (!given) {
        // Under EXEC_CURRENT the value last used comes first, then the default, and it is an error
        // if both are undefined. Without that flag an undefined default is left in the cell for
        // the command to deal with.
        if ((flags & EXEC_CURRENT) && param->value.type != KT::UNDEF) {
            k_copy(&param->value, cell);
        } else {
            set_param_default(param, cell);
            if ((flags & EXEC_CURRENT) && cell.type == KT::UNDEF)
                k_error("exec command: unsupplied param '%s'", param->Name());
        }
    } else if (!(type_flags & PAR_AS_GIVEN)) {
        // Given values alone are converted; kept values and defaults skip this step. PAR_AS_GIVEN
        // parameters take the argument untouched.
        switch (value_type) {
        case KT::INT:
        case KT::DOUBLE:
        case KT::STRING: k_convert(cell, value_type); break;
        case KT::ENUM:
            if (cell.type == KT::STRING) {
                bool ambiguous = false;
                // A keyword that fits no entry and one that fits several both return no choice;
                // `ambiguous` tells which message to raise.
                const CHOICE_TABLE_ENTRY* choice = find_param_choice(param_choice_table(param), k_text(cell), &ambiguous);
                if (!choice)
                    k_param_context_error(param, ambiguous ? "Ambiguous parameter value" : "Invalid parameter value");
                k_set_int(choice->value, cell);
            } else {
                k_convert(cell, KT::INT);
            }
            break;
        case KT::OBJ:
            // A null value is left as it is, since it already serves as an object parameter's
            // value.
            if (cell.type != KT::OBJ && !cell.IsNull())
                k_convert(cell, KT::OBJ);
            break;
        default: break;
        }
    }
    if (value_type == KT::KVAL)
        cell.marks |= KM_ANYVAL;
    // A built call shows its choices by keyword: 1 for `learn` of `system` becomes "yes". A number
    // without a keyword stays a number. equals_default knows both forms.
    if ((flags & EXEC_BUILD_ONLY) && value_type == KT::ENUM && cell.type == KT::INT) {
        const QString keyword = choice_keyword(param_choice_table(param), cell.payload.i);
        if (!keyword.isEmpty())
            k_set_string(keyword, cell);
    }
    // Tagged last, so that no copy above can leave another parameter's index behind. The tag is
    // one byte, so an index must fit in it and must not equal empty_list_param, or value_cells_for
    // and perform_argaction would misread the action.
    cell.param = uint8_t(index);
}

// Builds the action for a call from code, in two passes that must agree: the first counts cells
// for the allocation, the second fills them. With parameters a, list, b and a list of three values
// that is 1 + 3 + 1 = 5 cells; with an empty list it is 3. The new action is the caller's to hold.
ACTION* build_routine_action(uint32_t flags, KCOMMAND* command, const K_ARGS& args)
{
    int total = 0;
    size_t n = 0;
    for (KPARAM* param = command->FirstParam(); param; param = param->NextParam(), ++n) {
        if (is_list_param(param) && n < args.size() && args[n].kind == K_ARG::list)
            total += std::max(int(args[n].items.size()), 1);
        else
            ++total;
    }
    auto* action = new ACTION(ACTION::COMMAND, std::max(total, 1));
    action->command = command;
    int out = 0;
    n = 0;
    static const K_ARG not_given;
    for (KPARAM* param = command->FirstParam(); param; param = param->NextParam(), ++n) {
        // Arguments missing at the end are bound as not given, so C code may pass fewer than the
        // command has parameters.
        const K_ARG& arg = n < args.size() ? args[n] : not_given;
        if (!is_list_param(param)) {
            bind_routine_arg(flags, arg, param, action->values[out++]);
        } else if (arg.kind == K_ARG::list && !arg.items.empty()) {
            for (const K_ARG& item : arg.items)
                bind_routine_arg(flags, item, param, action->values[out++]);
        } else if (arg.kind != K_ARG::unset && arg.kind != K_ARG::list) {
            // A single value given for a list parameter becomes a list of one.
            bind_routine_arg(flags, arg, param, action->values[out++]);
        } else {
            action->values[out++].param = empty_list_param;
        }
    }
    if (out == 0) {
        // The glue leaves its result in the first cell, so there always is one.
        action->values[0].param = empty_list_param;
        out = 1;
    }
    action->count = out;
    return action;
}

// Makes a new action in which parameters have converted, checked cells, and leaves the given one
// as it was. The input may have gaps, but its cells must be tagged and follow the parameter order.
// The result is new and the caller must hold it.
ACTION* complete_action(uint32_t flags, ACTION* action)
{
    KCOMMAND* command = command_of_action(action);
    if (!command)
        k_error("Action has no KCOMMAND??");
    const KVAL* values = action->values;
    int count = action->values ? action->count : 0;
    // The end of statement a call as written carries is no value.
    while (count > 0 && values[count - 1].type == KT::EOS)
        --count;
    // A built call of a command without parameters holds one empty cell (as the call below
    // makes it): it stands for no value, and the call completes again as it stands.
    if (!command->FirstParam() && count == 1 && values[0].param == empty_list_param)
        count = 0;

    // A counting pass that must walk the cells exactly as the filling pass below does, because its
    // total is the size allocated.
    int total = 0;
    int at = 0;
    for (KPARAM* param = command->FirstParam(); param; param = param->NextParam()) {
        if (!is_list_param(param)) {
            ++total;
            // A tag that does not match means this parameter was left out. With parameters 0, 1, 2
            // and cells tagged 0, 2, parameter 1 sees tag 2 and takes nothing; the cell waits for
            // parameter 2, and the total is 3.
            if (at < count && values[at].param == param->Index())
                ++at;
            continue;
        }
        const int n = value_cells_for(param, values, count, at);
        total += std::max(n, 1);
        at += n;
        // A built action stands for an empty list with one empty cell.
        if (n == 0 && at < count && values[at].param == empty_list_param)
            ++at;
    }

    auto* result = new ACTION(ACTION::COMMAND, std::max(total, 1));
    result->kind = uint8_t(ACTION::COMMAND | (action->kind & ACTION_EFFECT));
    result->command = command;
    result->pos = action->pos;
    result->result_type = action->result_type;
    result->param_entry = action->param_entry;
    // The action can ask for kept values itself through its 0x20 bit, without EXEC_CURRENT from
    // the caller.
    const bool use_kept = (flags & EXEC_CURRENT) || (action->kind & 0x20);

    at = 0;
    int out = 0;
    for (KPARAM* param = command->FirstParam(); param; param = param->NextParam()) {
        const int index = param->Index();
        if (is_list_param(param)) {
            const int n = value_cells_for(param, values, count, at);
            for (int i = 0; i < n; ++i, ++at) {
                KVAL& cell = result->values[out++];
                // Set before converting, so that an error from the conversion or the check below
                // points at this argument in the source text.
                set_error_position(values[at].pos);
                convert_argument(param, values[at], cell);
                check_param_value(param, cell);
                cell.param = uint8_t(index);
            }
            if (n == 0 && at < count && values[at].param == empty_list_param)
                ++at;
            if (n == 0) {
                // A list given no values takes its default as its one value, if it has one.
                KVAL& cell = result->values[out++];
                set_param_default(param, cell);
                if (cell.type == KT::UNDEF) {
                    cell.param = empty_list_param;
                } else {
                    check_param_value(param, cell);
                    cell.param = uint8_t(index);
                }
            }
            continue;
        }
        KVAL& cell = result->values[out++];
        if (at < count && values[at].param == index) {
            set_error_position(values[at].pos);
            convert_argument(param, values[at], cell);
            ++at;
        } else if (use_kept && param->value.type != KT::UNDEF) {
            // A written argument comes first, then the kept value when asked for, then the
            // default.
            k_copy(&param->value, cell);
        } else {
            set_param_default(param, cell);
        }
        // Kept and default values are checked too, not just written ones.
        check_param_value(param, cell);
        cell.param = uint8_t(index);
    }
    // A cell no parameter took is left over, either because it is one too many or because it is
    // out of order. With tags 1, 0, parameter 0 passes over tag 1 and parameter 1 takes it, so tag
    // 0 remains and raises this error.
    if (at < count)
        k_value_error(values[at], "too many parameters!!");
    if (out == 0) {
        result->values[0].param = empty_list_param;
        out = 1;
    }
    result->count = out;
    return result;
}

// ---------------------------------------------------------------------------------------
// Performing

KCOMMAND* performing_command()
{
    // Reads the top frame alone: inside a frame pushed by the command the answer depends on that
    // frame's running action. Null when there is no frame or nothing is running on it.
    const KFRAME* frame = current_kframe();
    return frame ? command_of_action(frame->running_action) : nullptr;
}

// Calls the command of a completed action. It fills in and converts nothing, so the action must
// come from complete_action or build_routine_action. Returns the integer result if there is one,
// else 0.
int32_t perform_argaction(uint32_t, ACTION* action)
{
    KFRAME* frame = current_kframe();
    KPTR<KFRAME> frame_hold(frame);
    RUNNING_ACTION_SCOPE running(frame, action);
    KCOMMAND* command = command_of_action(action);
    if (!command)
        k_error("Action has no KCOMMAND??");
    const COMMAND_TABLE_ENTRY* row = command->row;
    if (!row)
        k_error("Action has no KCOMMAND??");

    KVAL* cells = action->values;
    const int count = cells ? action->count : 0;
    int at = 0;
    KVAL* list_first = nullptr;
    int list_count = 0;
    int list_param = 0;
    // Checks the whole action before the frame is touched, so a malformed one raises an error
    // while the frame's scratch, list and result are still as they were.
    for (KPARAM* param = command->FirstParam(); param; param = param->NextParam()) {
        const int index = param->Index();
        if (is_list_param(param)) {
            list_param = index;
            // For an empty list the first-cell pointer stays null and the count 0, while
            // list_param still names the parameter.
            if (at < count && cells[at].param == empty_list_param) {
                ++at;
                continue;
            }
            list_count = value_cells_for(param, cells, count, at);
            list_first = list_count ? cells + at : nullptr;
            at += list_count;
            continue;
        }
        if (at >= count)
            k_error("perform_argaction: too few parameters");
        // The glue takes its arguments by position, as glue_system does with cells[0] and
        // cells[1], so a gap would shift the later ones. The tags prove there is none.
        if (cells[at].param != index)
            k_error("perform_argaction: parameter missing!!");
        ++at;
    }

    // From here on the frame belongs to this command. The list window points straight into the
    // action's cells, so it is valid only as long as the action lives, and the three cursors start
    // again from the first value.
    frame->ReleaseScratch();
    frame->list_first = list_first;
    frame->list_count = list_count;
    frame->list_param = list_param;
    frame->list_cursor[0] = frame->list_cursor[1] = frame->list_cursor[2] = 0;

    const bool own_result = (row->flags & CMD_OWN_RESULT) != 0;
    // A command with CMD_OWN_RESULT manages the frame's result itself and may find the previous
    // one still there.
    if (!own_result)
        k_free(frame->result);
    // Must come before the call: the glue writes its result over the first cell, which would then
    // be kept as if it had been the argument. The values are therefore kept even when the command
    // fails.
    keep_used_values(command, cells, count);

    int32_t result = 0;
    if (!row->glue) {
        // Without glue there is nothing to unpack cells into C arguments, so such a row can be
        // called only if it has no parameters.
        if (command->FirstParam()) {
            FSTRING message;
            message.Format("Missing wrapper function for %s", command->Name());
            throw_program_error(message);
        }
        KVAL value;
        call_plain_implementation(row, own_result, value);
        if (!own_result) {
            if (value.type == KT::INT)
                result = value.payload.i;
            k_move(value, frame->result);
        }
    } else {
        // The glue writes its result into the first cell, so an action without cells lends it this
        // one.
        KVAL spare;
        row->glue(count ? cells : &spare, list_count);
        KVAL& first = count ? cells[0] : spare;
        if (!own_result) {
            // The first cell still has the tag and marks of an argument. They are cleared in the
            // result, which belongs to no parameter.
            k_copy(&first, frame->result);
            frame->result.param = 0;
            frame->result.marks = 0;
        }
        // Stands outside the own_result test on purpose: a command that keeps the frame's result
        // can still return an integer to C code through its first cell.
        if (row->ResultType() == PT_INT && first.type == KT::INT)
            result = first.payload.i;
    }
    return result;
}

// ---------------------------------------------------------------------------------------
// The executor

int32_t exec_command(uint32_t flags, QString* text_out, K_IMPLEMENTATION routine, const K_ARGS& args)
{
    EXEC_TARGET target;
    target.routine = routine;
    // The overload decides how the target is named, so selector bits the caller may have passed
    // are removed; otherwise a null action could be read.
    return run_exec_command(flags & ~(EXEC_BY_ACTION | EXEC_BY_COMMAND), text_out, target, &args);
}

int32_t exec_command(uint32_t flags, QString* text_out, KCOMMAND* command, const K_ARGS& args)
{
    if (!command)
        k_error("command: C routine not a command!!!");
    EXEC_TARGET target;
    target.command = command;
    return run_exec_command((flags & ~EXEC_BY_ACTION) | EXEC_BY_COMMAND, text_out, target, &args);
}

int32_t exec_command(uint32_t flags, QString* text_out, ACTION* action)
{
    if (!action)
        k_error("Action has no KCOMMAND??");
    EXEC_TARGET target;
    target.action = action;
    return run_exec_command((flags & ~EXEC_BY_COMMAND) | EXEC_BY_ACTION, text_out, target, nullptr);
}

// Runs a routine and copies its text into a fixed buffer, cut to fit and always ended by a zero.
// Ten units of text in a buffer of eight become seven and the zero.
int32_t call_routine_as_command(uint32_t flags, K_IMPLEMENTATION routine, const K_ARGS& args,
                                std::span<char16_t> text_buffer)
{
    QString text;
    const int32_t result = exec_command(flags, (flags & EXEC_OUT_TEXT) ? &text : nullptr, routine, args);
    // The test for an empty buffer must come first: size() - 1 is unsigned and would wrap round to
    // a huge length.
    if ((flags & EXEC_OUT_TEXT) && !text_buffer.empty()) {
        const size_t n = std::min(size_t(text.size()), text_buffer.size() - 1);
        std::copy_n(reinterpret_cast<const char16_t*>(text.utf16()), n, text_buffer.begin());
        text_buffer[n] = 0;
    }
    return result;
}

ACTION* make_routine_action(K_IMPLEMENTATION routine, const K_ARGS& args)
{
    // Checked ahead of the build, so an unknown routine raises its error before the frame's built
    // action is touched.
    if (!find_command_by_routine(routine))
        k_error("command: C routine not a command!!!");
    exec_command(EXEC_BUILD_ONLY, nullptr, routine, args);
    // The pointer returned is borrowed. The frame's built_action holds the reference and the next
    // build on that frame replaces it, so a caller that needs the action longer must hold it
    // itself.
    KOBJ* built = current_kframe()->built_action.get();
    return built && built->IsKindOf(SERIAL_CLASS_OF(ACTION)) ? static_cast<ACTION*>(built) : nullptr;
}

// The completed call of the action that describes the object, or null when there is no object or
// no action for it. The result is a new action for the caller to hold.
ACTION* object_command_action(KOBJ* object)
{
    if (!object || object == KOBJ::no_object)
        return nullptr;
    KPTR<ACTION> made(action_of(object));
    if (!made)
        return nullptr;
    return complete_action(0, made.get());
}

// ---------------------------------------------------------------------------------------
// Command text

bool action_to_text(uint32_t flags, ACTION* action, QString& text)
{
    // On false the caller's text is left unchanged; otherwise it is replaced by the command's name
    // and its written values.
    KCOMMAND* command = command_of_action(action);
    if (!command)
        return false;
    // A marker is used between words so that these separators stay distinct from blanks inside
    // values until learn_action or the caller turns them into ordinary ones.
    const QChar separator(marker_blank);
    const int name_flags = (flags & EXEC_ALT_KEYWORDS) ? PVT_ALT_NAME : 0;
    text = command->Name();
    const KVAL* cells = action->values;
    const int count = cells ? action->count : 0;
    int at = 0;
    bool by_keyword = false;   // a value was left out: later ones need their names
    // Objects expressed by `learn` are written as the recorder writes its lines.
    const bool learning = (current_kframe()->flags & KF_LEARNING) != 0;
    KPARAM* list_param = nullptr;
    int list_at = 0;
    int list_count = 0;
    for (KPARAM* param = command->FirstParam(); param; param = param->NextParam()) {
        const int index = param->Index();
        if (is_list_param(param)) {
            // The list is written last: values after it must be named, or the list would
            // take them.
            list_param = param;
            list_at = at;
            list_count = value_cells_for(param, cells, count, at);
            at += list_count;
            if (at < count && cells[at].param == empty_list_param)
                ++at;
            by_keyword = true;
            continue;
        }
        if (at >= count || cells[at].param != index) {
            by_keyword = true;
            continue;
        }
        KVAL& value = action->values[at++];
        // Any of these three reasons writes the value even if it equals the default, and
        // equals_default is then not called at all.
        const bool always = (param->TypeFlags() & PAR_ALWAYS_WRITTEN) ||
                            ((flags & EXEC_TEXT_FOR_LEARNING) && written_while_learning(param, value)) ||
                            (learning && expressed_while_learning(param, value));
        if (!always && equals_default(param, value)) {
            // Once a value is left out, position no longer identifies the later ones. With the
            // second of three at its default, the first is written bare and the third with its
            // name.
            by_keyword = true;
            continue;
        }
        text += separator;
        text += param_value_text(param, value, name_flags | (by_keyword ? PVT_WITH_NAME : 0));
    }
    // List values go at the end and without a name, even when earlier values were left out.
    for (int i = 0; i < list_count; ++i) {
        text += separator;
        text += param_value_text(list_param, cells[list_at + i], name_flags);
    }
    return true;
}

// Renders the action as text and, when learning applies, also hands the line to the recorder.
// EXEC_LEARN_ALWAYS does so even if recording() says no. The result is a null string when the
// action has no command.
QString learn_action(uint32_t flags, ACTION* action)
{
    // Commands of a running program are learned with their program's line, not one by one.
    const bool learn = (flags & EXEC_LEARN_ALWAYS) ||
                       ((flags & EXEC_RUN) && !(flags & EXEC_NO_LEARN) && !(flags & EXEC_BY_ACTION) && recording());
    QString text;
    if (!action_to_text(flags | (learn ? EXEC_TEXT_FOR_LEARNING : 0), action, text))
        return QString();
    if (learn)
        learn_line(text);
    // Done after learn_line, so the recorder gets the line with its markers while the caller gets
    // plain blanks.
    if (!(flags & EXEC_RAW_SEPARATORS))
        text.replace(QChar(marker_blank), QChar(u' '));
    return text;
}

// ---------------------------------------------------------------------------------------
// Command text run as a program

namespace
{
// The frames a failed text pushed hold its program and actions; nothing can run them any
// more once the error has left them, so they go back to the caller's whatever catches.
void pop_frames_after_failure(KFRAME* caller)
{
    // The caller itself may be gone by now, and it is the frame to stop at, so popping is done
    // only while it is still on the stack.
    if (kframe_on_stack(caller))
        kframe_pop_to(caller);
}
} // namespace

// Compiles the text in a new frame and sets up its call, but does not run the body: the frame
// returned is ready at its first action and is run by whoever drives the frames. If compiling or
// starting fails, the pushed frames are removed and the error goes on.
KFRAME* compile_command(const QString& text, int mode, int32_t job_id)
{
    KPTR<KCOMMAND> command(new_program_command(text, mode));
    if (mode == PGM_JOB)
        command_pgm(command.get())->job_id = job_id;
    KFRAME* caller = current_kframe();
    KPTR<KFRAME> hold(caller);
    KFRAME* frame = kframe_push();
    try {
        frame->command = command.get();
        // Has to be set before compiling: run_exec_command looks at this state and opens no undo
        // step for commands the compiler runs.
        frame->state = KFRAME::compiling;
        compile_program(false);
        frame->state = KFRAME::running;

        // The program starts like any function call, with an action that carries no argument
        // cells.
        KPTR<ACTION> start(new ACTION(ACTION::KFUNC, 0));
        start->command = command.get();
        call_kfunc_action(start.get());
        // The frame recorded the starting call; it ends here.
        if (frame->running_action == start.get())
            frame->running_action = nullptr;
    } catch (...) {
        pop_frames_after_failure(caller);
        throw;
    }
    return current_kframe();
}

// Runs the text to its end and returns the result in place. The pointer leads into the current
// frame, so the next command that sets a result there overwrites the value; copy it to keep it.
KVAL* execute_command_text(const QString& text)
{
    KFRAME* caller = current_kframe();
    KPTR<KFRAME> hold(caller);
    // Outside the try block because compile_command removes its own frames when it fails.
    compile_command(text, PGM_INTERNAL);
    try {
        run_until_frame(caller);
    } catch (...) {
        pop_frames_after_failure(caller);
        throw;
    }
    return &current_kframe()->result;
}

KVAL* execute_command_undoable(const QString& text)
{
    // The line is learned as it was given, before its markers are expanded, and before the run, so
    // a line that fails has been recorded as well.
    if (recording())
        learn_line(text);
    const QString line = expand_markers(text);
    UNDO_LINK* link = undo_link();
    // Without an undo link, or when BeginStep refuses, the text still runs, just without a step of
    // its own.
    const bool opened = link && link->BeginStep(false, false);
    if (opened) {
        link->SetStepText(line);
        link->SetStepTitle(command_display_name(leading_command_word(line)));
    }
    KVAL* result = nullptr;
    try {
        result = execute_command_text(line);
    } catch (...) {
        if (opened)
            link->AbortStep();
        throw;
    }
    if (opened)
        link->CommitStep();
    return result;
}

// Runs text without letting a language error out: a DIVUD_EXCEPTION comes back in error_text,
// which is empty after success. Any other exception passes on once the frames are popped.
KVAL* execute_command_guarded(const QString& text, QString& error_text)
{
    error_text.clear();
    KFRAME* caller = current_kframe();
    KPTR<KFRAME> hold(caller);
    try {
        // Pushed first so that the text's frames lie above it; KF_QUIET and the guarded name then
        // sit between them and the caller.
        KFRAME* remote = kframe_push();
        remote->flags |= KF_QUIET;
        name_guarded_frame(remote);
        execute_command_text(text);
    } catch (const DIVUD_EXCEPTION& e) {
        kframe_pop_to(caller);
        error_text = e.Text();
        return &current_kframe()->result;
    } catch (...) {
        kframe_pop_to(caller);
        throw;
    }
    // Frames with work pending (a program started for the macro player) stay.
    while (current_kframe() != caller && kframe_on_stack(caller) && !current_kframe()->next_action)
        kframe_pop();
    // If a frame with work pending was left on top, this is that frame's result and not the
    // caller's.
    return &current_kframe()->result;
}

// ---------------------------------------------------------------------------------------
// The executors

void call_command_action(ACTION* action)
{
    // With EXEC_BY_ACTION the program's action is completed into a fresh copy on each run, so the
    // glue's result never lands in the program's own cells.
    exec_command(EXEC_BY_ACTION | EXEC_RUN | EXEC_FROM_PROGRAM, nullptr, action);
}

// Prepares a call to a command written in the language: arguments bound, a frame pushed, variables
// allocated. The body has not run on return; next_action merely points at its first action.
void call_kfunc_action(ACTION* action)
{
    KCOMMAND* command = command_of_action(action);
    if (!command)
        k_error("No command in action");
    PGM* program = command_pgm(command);
    if (!program)
        k_error("Command '%s' has no program", command->Name());
    KPTR<PGM> program_hold(program);
    KFRAME* caller = current_kframe();
    // Must happen before the push, while the caller's frame is still current.
    // link_caller_arguments and the count below then take the arguments from that frame.
    bind_call_arguments(action);
    KFRAME* frame = kframe_push();
    frame->command = command;
    allocate_frame_variables(frame, program->variable_count);
    link_caller_arguments(frame, caller);

    // The argument count: how many leading numbered parameters the caller supplied.
    if (KSYM* counter = program->argument_count_variable.get()) {
        // Counting stops at the first parameter whose name does not start with a digit, or whose
        // argument is missing, undefined or a default. For parameters 1, 2, 3 with only 1 and 3
        // supplied, the count is 1.
        int supplied = 0;
        int index = 0;
        for (KPARAM* param = command->FirstParam(); param; param = param->NextParam(), ++index) {
            const QString name = param->Name();
            if (name.isEmpty() || !name[0].isDigit())
                break;
            VAR* slot = frame_argument(caller, index);
            if (!slot || slot->value.type == KT::UNDEF || (slot->value.flags & KV_FROM_DEFAULT))
                break;
            ++supplied;
        }
        k_set_int(supplied, symbol_value(counter)->value);
    }
    frame->next_action = program->FirstAction();
}

// Calls a command by the name in the first cell. The name is looked up when the call runs, so the
// command need not exist until then.
void call_kfile_action(ACTION* action)
{
    if (!action->values || action->count < 1)
        k_error("No command in action");
    const KVAL& name_cell = action->values[0];
    const QString name = k_text(name_cell);
    KCOMMAND* command = find_command(name);
    if (!command)
        k_value_error(name_cell, "Command '%s' not found", name);
    // Bound as a copy: a call that fails to bind leaves the program as it was.
    KPTR<ACTION> bound(copy_action(action));
    bind_command_action(command, bound.get(), 0);
    KFRAME* caller = current_kframe();
    // Binding decides what kind of call the copy has become, a program's or a built-in command's.
    if (bound->Kind() == ACTION::KFUNC)
        call_kfunc_action(bound.get());
    else
        call_command_action(bound.get());
    // The copy dies on return, so the caller's frame must not go on pointing at it.
    if (caller->running_action == bound.get())
        caller->running_action = nullptr;
}

void install_execute_executors()
{
    set_action_executor(ACTION::COMMAND, call_command_action);
    set_action_executor(ACTION::KFUNC, call_kfunc_action);
    // The macro player brings its own, which also loads macro files by name.
    if (!action_executor(ACTION::KFILE))
        set_action_executor(ACTION::KFILE, call_kfile_action);

    // Starts from the hooks already in place and sets just two, so those installed by others
    // survive. The call-argument hooks below are treated the same way.
    KOBJ_LANGUAGE_HOOKS hooks = kobj_language_hooks();
    // The objects' actions are the language's own.
    hooks.action_to_command_text = [](KNODE* action, int options) {
        return action_command_text(static_cast<ACTION*>(action), options);
    };
    hooks.variable_name = object_variable_name;
    set_kobj_language_hooks(hooks);

    // Defaults written as expressions ("@screenbox:width") run as internal command text.
    CALL_ARGS_HOOKS call_hooks = call_args_hooks();
    call_hooks.evaluate_text = [](const QString& text, KVAL& result) {
        // Copied at once, because the returned pointer leads into a frame whose result the next
        // command may replace.
        k_copy(execute_command_text(text), result);
    };
    set_call_args_hooks(call_hooks);
}

void register_execute()
{
    install_execute_executors();
}

// ---------------------------------------------------------------------------------------
// The `system` command

const CHOICE_TABLE_ENTRY system_learn_choices[] = {
    {u"no", 0, u"Run as a system command string", 0},
    {u"yes", 1, u"Run as one undo step, learned while recording", 0},
    {u"mode", 2, u"Run as one undo step, learned while recording", CHOICE_TABLE_ENTRY::end_flag},
};

// The row order fixes the cell order that glue_system reads, string in cells[0] and learn in
// cells[1], so the table and the glue must change together. When `learn` is left out its constant
// default 0 applies, which is the "no" route.
const PARAMETER_TABLE_ENTRY system_command_params[] = {
    {u"string", u"Command string to execute", PT_TEXT, nullptr, nullptr, nullptr, PARAM_DEFAULT(), 0, nullptr,
     nullptr},
    {u"learn", u"Learn the command string", PT_CHOICE | PAR_CONST_DEFAULT | PAR_LAST, nullptr, system_learn_choices,
     nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
};

// With learn 0 the text has only been compiled and set up when this returns; with the other two
// choices, which are treated alike here, it has been run. Returns 1 both ways, and failures leave
// as exceptions.
int32_t cmd_system(const QString& string, int learn)
{
    if (learn == 0) {
        // Runs after this command, in the frame pushed for it, seeing its caller's locals.
        compile_command(string, PGM_SYSTEM);
        return 1;
    }
    execute_command_undoable(string);
    return 1;
}

void glue_system(KVAL* cells, int)
{
    // cells[0] holds the command string until the command has returned, so the result may be
    // stored there only afterwards.
    const int32_t result = cmd_system(k_string(cells[0]), k_int(cells[1]));
    // The row keeps the frame's result: the string's value stands there.
    k_set_int(result, cells[0]);
}
