/*
 * Each raise variant settles the source position and, where it can, the command or parameter to
 * blame, then ends in k_raise, which builds the record, shows the text and throws. The position,
 * the current parameter and the last record are shared state that outlives a single call, so a
 * raise that sets none of them reports with what was set before. Names, modes and places come
 * through hooks, and an unset hook yields empty text or zero. Once the exception is caught,
 * error_unwind takes the call frames down.
 */
#include "klang/kerror.h"

#include "core/errors.h"
#include "core/kobj.h"
#include "core/knode.h"
#include "klang/action.h"
#include "klang/kframe.h"
#include "klang/kval.h"

namespace
{
uint32_t g_error_position = 0;
// Changed only through SetPtr and UnsetPtr, which keep the reference count in step.
KOBJ* g_current_param = nullptr;   // counted
K_ERROR_RECORD g_record;
KERROR_HOOKS g_hooks;

// Programs that run a system command string are passed over when an error names its
// program: the user knows the program that called them.
constexpr int mode_system_command = 6;

int program_mode(const KOBJ* program)
{
    return program && kframe_hooks().program_mode ? kframe_hooks().program_mode(program) : 0;
}

QString program_name(const KOBJ* program)
{
    return program && kframe_hooks().program_name ? kframe_hooks().program_name(program) : QString();
}

QString program_file(const KOBJ* program)
{
    return program && kframe_hooks().program_file ? kframe_hooks().program_file(program) : QString();
}

// Needs record.position filled in first. Line and column are copied only when the hook succeeds,
// so otherwise the record keeps its 0 for unknown.
void place_in_program(const KOBJ* program, K_ERROR_RECORD& record)
{
    int line = 0, column = 0;
    if (program && record.position != 0 && kframe_hooks().program_place &&
        kframe_hooks().program_place(program, record.position, &line, &column)) {
        record.line = line;
        record.column = column;
    }
}

// Walks outwards past system command frames: with a mode 0 program calling two nested mode 6 ones,
// it returns the mode 0 frame. It stops at a frame without a caller, so the result is never null.
KFRAME* program_frame()
{
    KFRAME* frame = current_kframe();
    while (frame->Caller() && program_mode(frame->Program()) == mode_system_command)
        frame = frame->Caller();
    return frame;
}

QString command_name(const KOBJ* command)
{
    return command && g_hooks.command_name ? g_hooks.command_name(command) : QString();
}

// "[command:parameter]  " for the current parameter; empty without one.
QString param_prefix()
{
    if (!g_current_param)
        return QString();
    QString command;
    if (g_current_param->IsKindOf(SERIAL_CLASS_OF(KNODE))) {
        const KNODE* parent = static_cast<const KNODE*>(g_current_param)->GetParent();
        // The command class is looked up by its code at run time; if it is not registered, or the
        // parent is of another class, the command part stays empty and the prefix reads "[:name]
        // ".
        const SERIAL_CLASS* command_class = kclass_runtime_class(kclass_code("kcmd"));
        if (parent && command_class && parent->IsKindOf(command_class))
            command = command_name(parent);
    }
    const QString name = g_hooks.param_name ? g_hooks.param_name(g_current_param) : QString();
    return u'[' + command + u':' + name + QStringLiteral("]  ");
}

// The command whose implementation is the routine: the running action's command when it
// calls that routine, else the registry's. The flag tells whether it is the running one.
KOBJ* command_of(K_ROUTINE_KEY routine, bool& running)
{
    running = false;
    const ACTION* action = current_kframe()->running_action;
    // The running action is asked first, so when several commands share a routine, the one
    // actually being run is named.
    if (action && action->command && g_hooks.command_routine &&
        g_hooks.command_routine(action->command.get()) == routine) {
        running = true;
        return action->command.get();
    }
    return g_hooks.command_of_routine ? g_hooks.command_of_routine(routine) : nullptr;
}

// An action without a position leaves the old one standing, since set_error_position ignores 0.
void move_to_running_action()
{
    if (const ACTION* action = current_kframe()->running_action)
        set_error_position(action->pos);
}

// The source position of the argument bound to the parameter in the running action.
uint32_t argument_position(const KOBJ* param, int index)
{
    const KFRAME* frame = current_kframe();
    const ACTION* action = frame->running_action;
    if (!action)
        return 0;
    if (g_hooks.param_is_list && g_hooks.param_is_list(param)) {
        // The value the list cursor took last; before the first, the first value.
        if (!frame->list_first || frame->list_count < 1)
            return 0;
        int taken = frame->list_cursor[0];
        // Turns the count of values taken into an index within the list: with three values, a
        // cursor of 0 gives index 0, 2 gives 1 and 5 gives 2.
        taken = taken < 1 ? 0 : taken > frame->list_count ? frame->list_count - 1 : taken - 1;
        return frame->list_first[taken].pos;
    }
    // Arguments are matched by their parameter byte, not by their place in the call; a parameter
    // that was not given yields 0, which leaves the error position unchanged.
    for (int i = 0; i < action->count && action->values; ++i)
        if (action->values[i].param == index)
            return action->values[i].pos;
    return 0;
}
} // namespace

void set_error_position(uint32_t position)
{
    if (position != 0)
        g_error_position = position;
}

uint32_t error_position()
{
    return g_error_position;
}

void clear_error_position()
{
    g_error_position = 0;
}

void set_current_param(KOBJ* param)
{
    // The no_object marker is stored as null, so any non-null current parameter can be
    // dereferenced.
    KOBJ::SetPtr(g_current_param, param == KOBJ::no_object ? nullptr : param);
}

KOBJ* current_param()
{
    return g_current_param;
}

void clear_current_param()
{
    if (g_current_param)
        KOBJ::UnsetPtr(&g_current_param);
}

// The reference is to the one shared record, so a caller that wants to keep an error past the next
// raise has to copy it.
const K_ERROR_RECORD& k_error_record()
{
    return g_record;
}

void k_raise(const QString& message)
{
    KFRAME* current = current_kframe();
    KFRAME* frame = program_frame();
    const KOBJ* program = frame->Program();
    const QString prefix = param_prefix();

    K_ERROR_RECORD record;
    record.show_location = quiet_kframe_active() ? 0 : 1;
    record.frame_state = uint8_t(current->state);
    // The global position belongs to the text of the current frame. When system command frames
    // were passed over, it would point into the wrong text, so the calling frame's running action
    // supplies the place instead.
    if (frame == current)
        record.position = g_error_position;
    else
        record.position = frame->running_action ? frame->running_action->pos : 0;
    record.mode = uint8_t(program_mode(program));
    record.name = program_name(program);
    record.file = program_file(program);
    record.param = g_current_param;
    place_in_program(program, record);

    QString text;
    // A named program says where in its file: the line and column, when its text tells.
    const QString place = record.line > 0 ? QStringLiteral(", line %1, column %2").arg(record.line).arg(record.column)
                                          : QString();
    if (record.name.isEmpty())
        text = prefix + message;
    else if (record.mode != 0 || prefix.isEmpty())
        text = record.name + place + QStringLiteral(": ") + message;
    else
        text = prefix + message + QStringLiteral(". K file '") + record.name + u'\'';

    // The per-thread text keeps at most its limit; the record and the exception carry
    // what was shown.
    set_message_text(text);
    record.message = current_message_text();
    // Stored before the text is shown, so code that runs during the display already reads this
    // error. The local record is moved from here on, which is why the throw uses g_record.
    g_record = std::move(record);
    show_error_text();
    throw DIVUD_EXCEPTION(g_record.message, DIVUD_EXCEPTION::already_reported);
}

void k_error_text(const QString& message)
{
    k_raise(message);
}

void k_error_at_text(uint32_t position, const QString& message)
{
    set_error_position(position);
    k_raise(message);
}

void k_value_error_text(const KVAL& cell, const QString& message)
{
    set_error_position(cell.pos);
    k_raise(message);
}

void k_command_error_text(K_ROUTINE_KEY routine, const QString& message)
{
    move_to_running_action();
    bool running = false;
    const KOBJ* command = command_of(routine, running);
    const QString name = command_name(command);
    // No else is needed, as k_raise does not return.
    if (!command || name.isEmpty())
        k_raise(message);
    k_raise(u'[' + name + QStringLiteral("]  ") + message);
}

void k_param_error_text(K_ROUTINE_KEY routine, int index, const QString& message)
{
    if (index < 0)
        index = 0;
    bool running = false;
    const KOBJ* command = command_of(routine, running);
    KOBJ* param = command && g_hooks.command_param ? g_hooks.command_param(command, index) : nullptr;
    if (!param)
        k_raise(message + QStringLiteral(";invalid param error!!"));
    // Argument positions come from the running action, so they apply only when that action calls
    // the blamed command.
    if (running)
        set_error_position(argument_position(param, index));
    // Has to precede k_raise, which builds the prefix from the current parameter.
    set_current_param(param);
    k_raise(message);
}

// The parameter stays current, and counted, after the throw until another is set or it is cleared.
void k_param_context_error_text(KOBJ* param, const QString& message)
{
    set_current_param(param);
    k_raise(message);
}

void k_unexpected(const KVAL& cell)
{
    k_value_error(cell, "unexpected %s", k_type_name(cell.type));
}

void error_unwind(int level)
{
    if (current_kframe()->ExitOption() > level)
        return;
    if (g_hooks.clear_running_row)
        g_hooks.clear_running_row();
    // An error, unlike a cancel, leaves a frame that is waiting for input on the stack.
    if (level == 0 && current_kframe()->state == KFRAME::input_wait)
        return;
    // Stops at the first frame whose exit option is above the level: with options 0, 1, 0 from the
    // top, level 0 pops one frame, while level 1 pops all three unless it meets the bottom frame.
    while (current_kframe() != bottom_kframe() && current_kframe()->ExitOption() <= level)
        kframe_pop();
    // The bottom frame is never popped, so its running action has to be cleared by hand.
    if (current_kframe() == bottom_kframe())
        bottom_kframe()->running_action = nullptr;
}

// Replaces the whole set, so a hook left null in the argument is switched off even if it was set
// before.
void set_kerror_hooks(const KERROR_HOOKS& hooks)
{
    g_hooks = hooks;
}

const KERROR_HOOKS& kerror_hooks()
{
    return g_hooks;
}
