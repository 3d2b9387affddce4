/*
 * Keeps the call stack of running programs and drives their actions. Frames are sibling nodes: a
 * push attaches a frame after its caller, and a pop resets it, moves its result into the caller
 * and detaches it, while the current pointer and the depth count change together. The synchronous
 * executor works on whichever frame is current, so a command that pushes a frame is served by the
 * same loop until control is back in the frame it started from. Facts about programs come through
 * hooks that may be unset.
 */
#include "klang/kframe.h"

#include "core/errors.h"
#include "klang/action.h"
#include "klang/kcommand.h"
#include "klang/kerror.h"
#include "klang/remote_caller.h"
#include "klang/klang_registrations.h"

IMPLEMENT_KCLASS(KFRAME, KNODE, 1, "fram")

namespace
{
KFRAME_HOOKS g_hooks;
// Null until current_kframe() first runs, which sets it to the bottom frame; after that it points
// at a frame on the stack.
KFRAME* g_current = nullptr;
int g_depth = 0;   // frames above the bottom frame

// Modes of the programs the frame walks look at.
constexpr int mode_command_bar = 1;
constexpr int mode_macro_editor = 2;
constexpr int mode_kfile = 3;
constexpr int mode_command_dialog = 4;
constexpr int mode_internal = 5;
constexpr int mode_system = 6;
constexpr int mode_job_7 = 7;
constexpr int mode_command_effect = 8;
constexpr int mode_job = 9;

KFRAME* make_bottom()
{
    // Held for the whole run: never popped, never freed.
    auto* frame = new KFRAME;
    frame->IncrementCount();
    return frame;
}

int mode_of(const KOBJ* program)
{
    return program && g_hooks.program_mode ? g_hooks.program_mode(program) : 0;
}

QString name_of(const KOBJ* program)
{
    return program && g_hooks.program_name ? g_hooks.program_name(program) : QString();
}

bool is_hidden_name(const QString& name)
{
    return name.startsWith(QStringLiteral("__"));
}

// The bottom frame is current again: forget every trace of the last program.
void reached_bottom()
{
    if (g_hooks.pop_compile_frames)
        g_hooks.pop_compile_frames();
    if (g_hooks.clear_temporary_symbols)
        g_hooks.clear_temporary_symbols();
    if (g_hooks.reset_working_grant)
        g_hooks.reset_working_grant();
    clear_current_param();
    clear_error_position();
}

void pop_to_bottom()
{
    while (g_current != bottom_kframe())
        kframe_pop();
}

// Unwinding for `exit`: pops until a frame whose exit option is "end"; a remote frame is
// popped and stops the unwinding. The frame then current is no longer stopped.
void unwind_for_exit()
{
    while (g_current != bottom_kframe()) {
        KFRAME* frame = g_current;
        if (frame->ExitOption() == KF_EXIT_END)
            break;
        // Read before the pop, which may free the frame.
        const bool remote = (frame->flags & KF_QUIET) != 0;
        kframe_pop();
        if (remote)
            break;
    }
    // Without this the next run loop would stop again at its KF_STOP test before running anything.
    g_current->flags &= ~KF_STOP;
}

int frame_exit_level()
{
    return current_kframe()->ExitOption();
}

bool running_internal_text()
{
    return mode_of(current_kframe()->Program()) == mode_internal;
}

struct ERROR_HOOKS_INSTALLER {
    ERROR_HOOKS_INSTALLER() { install_kframe_error_hooks(); }
} g_error_hooks_installer;
} // namespace

// ---------------------------------------------------------------------------------------
// The frame

KFRAME::KFRAME() : KNODE(&kclass_KFRAME)
{
}

KFRAME::~KFRAME()
{
    forget_remote_caller(this);
    ReleaseScratch();
    k_delete_array(value_stack);
}

KFRAME* KFRAME::Caller() const
{
    KNODE* previous = GetPrev();
    return previous && previous->IsKindOf(SERIAL_CLASS_OF(KFRAME)) ? static_cast<KFRAME*>(previous) : nullptr;
}

KOBJ* KFRAME::Program() const
{
    return command && g_hooks.command_program ? g_hooks.command_program(command.get()) : nullptr;
}

void KFRAME::ReleaseScratch()
{
    for (KFRAME_SCRATCH& item : scratch) {
        KOBJ* object = item.object;
        const bool owned = item.owned;
        // Emptied before the release: if the object's destruction comes back to this frame, it
        // finds an empty slot and the object is not released twice.
        item = KFRAME_SCRATCH{};
        if (owned)
            KOBJ::Release(object);
    }
}

// ---------------------------------------------------------------------------------------
// The stack

KFRAME* bottom_kframe()
{
    static KFRAME* const bottom = make_bottom();
    return bottom;
}

KFRAME* current_kframe()
{
    if (!g_current)
        g_current = bottom_kframe();
    return g_current;
}

int kframe_depth()
{
    return g_depth;
}

KFRAME* kframe_push()
{
    KFRAME* caller = current_kframe();
    if (g_depth >= kframe_max_depth) {
        // A runaway recursion: the program cannot go on at this depth, whatever its exit
        // option says. The message names the program; then the stack goes.
        try {
            k_error("K stack overflow");
        } catch (...) {
            pop_to_bottom();
            throw;
        }
    }
    // An old value must not pass for the callee's: kframe_pop() moves the callee's result into
    // this cell.
    k_free(caller->result);
    caller->result.param = caller->result.marks = 0;
    caller->result.pos = 0;

    auto* frame = new KFRAME;
    caller->Attach(frame, 'r');
    ++g_depth;
    g_current = frame;
    frame->state = KFRAME::running;
    // The new frame's flags are 0, so this copies the two option bits and nothing else: a caller
    // with 0x802 gives 0x2. KF_QUIET stays behind, which is why find_quiet_kframe() has to look
    // along the callers.
    if (!(caller->flags & KF_LOCAL_OPTION))
        frame->flags |= caller->flags & KF_EXIT_OPTION;
    // With the command shared, both frames report the same program until another command is set on
    // the new one; kframe_program_caller() skips such frames.
    frame->command = caller->command.get();
    return frame;
}

KFRAME* kframe_pop()
{
    KFRAME* frame = current_kframe();
    KFRAME* caller = frame->Caller();
    if (!caller) {
        kframe_reset(frame);
        reached_bottom();
        return frame;
    }
    // Held until the frame is off the stack, so that its reset and its result move happen
    // on a live frame even when its links were its only holders.
    KPTR<KFRAME> hold(frame);
    // The reset runs while the frame is still current, so its hooks see the stack unchanged. It
    // leaves the result alone, which is moved just below.
    kframe_reset(frame);
    g_current = caller;
    --g_depth;
    k_move(frame->result, caller->result);
    frame->Detach();
    if (caller == bottom_kframe())
        reached_bottom();
    return caller;
}

void kframe_reset(KFRAME* frame)
{
    if (!frame)
        return;
    // Not counted, so it is dropped before the command and the built action that may hold the
    // action are released.
    frame->running_action = nullptr;
    frame->command.Reset();
    frame->built_action.Reset();
    frame->ReleaseScratch();
    k_delete_array(frame->value_stack);
    frame->value_stack = nullptr;
    frame->stack_top = nullptr;
    frame->stack_capacity = 0;
    frame->list_first = nullptr;
    frame->list_count = 0;
    frame->list_param = 0;
    frame->list_cursor[0] = frame->list_cursor[1] = frame->list_cursor[2] = 0;
    // State input_wait is enough by itself; input_wait_3 counts only together with
    // KF_KEDIT_FOCUS_3, so that state with neither focus flag calls no hook.
    const bool gave_input = (frame->flags & KF_KEDIT_FOCUS) || frame->state == KFRAME::input_wait ||
                            (frame->state == KFRAME::input_wait_3 && (frame->flags & KF_KEDIT_FOCUS_3));
    if (gave_input) {
        frame->flags &= ~(KF_KEDIT_FOCUS | KF_KEDIT_FOCUS_3);
        if (g_hooks.return_editor_input)
            g_hooks.return_editor_input();
    }
    // Must come before the state is set to idle, which would hide the wait.
    if (frame->state == KFRAME::trigger_wait && g_hooks.set_trigger_event)
        g_hooks.set_trigger_event();
    frame->state = KFRAME::idle;
    // The flag is cleared before the hook runs, so the step is reported ended once even if the
    // hook resets the frame again.
    const bool owned_step = (frame->flags & KF_UNDO_STEP) != 0;
    frame->flags &= ~KF_UNDO_STEP;
    if (owned_step && g_hooks.undo_step_ended)
        g_hooks.undo_step_ended(frame);
}

void kframe_clear_result(bool only_objects)
{
    KVAL& result = current_kframe()->result;
    if (!only_objects || result.type == KT::OBJ)
        k_free(result);
}

bool kframe_on_stack(const KFRAME* frame)
{
    if (!frame)
        return false;
    // The given pointer is compared and never read, so a frame that may already be gone can be
    // asked about. Its address could be taken by a newer frame, so run_until_frame() holds a count
    // on its own.
    for (const KFRAME* f = current_kframe(); f; f = f->Caller())
        if (f == frame)
            return true;
    return false;
}

void kframe_unwind_to(const KFRAME* frame, bool unwind)
{
    if (unwind && kframe_on_stack(frame))
        kframe_pop_to(frame);
}

void kframe_pop_to(const KFRAME* frame)
{
    // Checked before each pop: a frame that is null or not on the stack pops nothing, instead of
    // emptying the stack down to the bottom.
    while (current_kframe() != frame && kframe_on_stack(frame))
        kframe_pop();
}

KFRAME* kframe_program_caller(const KFRAME* frame)
{
    if (!frame)
        return nullptr;
    const KOBJ* program = frame->Program();
    // Frames pushed for the same program are stepped over. If no program hook is set, every
    // program is null, so they all match and the answer is null.
    for (KFRAME* f = frame->Caller(); f; f = f->Caller())
        if (f->Program() != program)
            return f;
    return nullptr;
}

KFRAME* find_quiet_kframe(KFRAME* frame)
{
    for (KFRAME* f = frame; f; f = f->Caller())
        if (f->flags & KF_QUIET)
            return f;
    return nullptr;
}

KFRAME* find_sync_kframe(KFRAME* frame)
{
    for (KFRAME* f = frame; f; f = f->Caller())
        if (f->flags & (KF_SYNC | KF_SYNC_RUNNING))
            return f;
    return nullptr;
}

bool quiet_kframe_active()
{
    return find_quiet_kframe(current_kframe()) != nullptr;
}

// ---------------------------------------------------------------------------------------
// What runs

bool program_is_running()
{
    for (const KFRAME* f = current_kframe(); f; f = f->Caller()) {
        const KOBJ* program = f->Program();
        switch (mode_of(program)) {
        case mode_macro_editor:
        case mode_job_7:
        case mode_job: return true;
        case mode_kfile:
            // A hidden K file does not count, but the walk goes on: a macro that called one still
            // gives true.
            if (!is_hidden_name(name_of(program)))
                return true;
            break;
        default: break;
        }
    }
    return false;
}

bool command_text_running(int above_depth)
{
    int depth = kframe_depth();
    // The depth is counted down along the walk: at depth 3 with above_depth 1 the frames at 3 and
    // 2 are looked at. The bottom frame, depth 0, is left out by default.
    for (const KFRAME* f = current_kframe(); f && depth > above_depth; f = f->Caller(), --depth) {
        // A program that waits for a person (a key, a trigger) lets the desk work meanwhile.
        if (f->state != KFRAME::running && f->state != KFRAME::interactive && f->state != KFRAME::compiling)
            continue;
        switch (mode_of(f->Program())) {
        case mode_command_bar:
        case mode_macro_editor:
        case mode_kfile:
        case mode_command_dialog:
        case mode_internal:
        case mode_system:
        case mode_job_7:
        case mode_command_effect:
        case mode_job: return true;
        default: break;
        }
    }
    return false;
}

QString innermost_kfile_name()
{
    for (const KFRAME* f = current_kframe(); f; f = f->Caller()) {
        const KOBJ* program = f->Program();
        if (mode_of(program) != mode_kfile)
            continue;
        const QString name = name_of(program);
        if (!is_hidden_name(name))
            return name;
    }
    return QString();
}

QString current_command_name()
{
    for (const KFRAME* f = current_kframe(); f; f = f->Caller()) {
        QString name;
        // A user command's own name is taken before its program's. An empty or hidden name sends
        // the walk on to the caller.
        if (const auto* command = dynamic_cast<const KCOMMAND*>(f->Command()); command && command->IsUserCommand())
            name = command->Name();
        else
            name = name_of(f->Program());
        if (!name.isEmpty() && !is_hidden_name(name))
            return name;
    }
    return QString();
}

bool in_command_effect(const KFRAME* frame)
{
    for (const KFRAME* f = frame; f; f = kframe_program_caller(f))
        if (mode_of(f->Program()) == mode_command_effect)
            return true;
    return false;
}

int interactive_state()
{
    const KFRAME* frame = current_kframe();
    switch (frame->state) {
    case KFRAME::input_wait_3:
    case KFRAME::interactive:
    case KFRAME::compiling: return frame->state;
    default: return frame->running_action ? 1 : 0;
    }
}

void run_actions_now(ACTION* action)
{
    if (!action)
        return;
    if (action->Kind() == ACTION::MEMBER) {
        if (!g_hooks.perform_member)
            throw_program_error(QStringLiteral("run_actions_now: member access is not available"));
        g_hooks.perform_member(action);
        return;
    }

    // The action may be a temporary that only the caller knows: it is never counted here,
    // and nothing of it is read once its chain has run.
    const uint32_t action_pos = action->pos;
    KFRAME* used = current_kframe();
    // A frame marked KF_SYNC but not KF_SYNC_RUNNING is free to be used again. Flags 0x200 reuse
    // it; 0x600 means its chain is still running, so a nested call pushes a frame instead of
    // overwriting next_action.
    const bool reused = (used->flags & (KF_SYNC | KF_SYNC_RUNNING)) == KF_SYNC;
    if (reused) {
        used->flags = (used->flags & ~KF_SYNC) | KF_SYNC_RUNNING;
    } else {
        KFRAME* caller = used;
        used = kframe_push();
        used->flags |= KF_SYNC | KF_SYNC_RUNNING;
        // Lent, not given: with owned false, popping this frame does not release the caller's
        // scratch objects.
        for (int i = 0; i < 3; ++i)
            used->scratch[i] = KFRAME_SCRATCH{caller->scratch[i].object, false};
    }
    // The frame used here may be popped in the loop; its identity is only compared after.
    KPTR<KFRAME> hold(used);
    used->next_action = action;

    bool used_popped = false;
    while (current_kframe() != bottom_kframe()) {
        KFRAME* frame = current_kframe();
        // The chain has run out and control is back where it began; frames pushed meanwhile have
        // been popped by now.
        if (frame == used && !frame->next_action)
            break;
        // Looked at before each action, but only for exit options 0 and 1; a frame with option 2
        // or 3 is not interrupted here.
        if (cancel_flag_get() && frame->ExitOption() < KF_EXIT_EXIT && program_is_running()) {
            clear_current_param();
            cancel_check();
        }
        if (frame->flags & KF_STOP)
            break;
        ACTION* next = frame->next_action;
        if (!next) {
            kframe_pop();
            if (frame == used) {
                used_popped = true;
                break;
            }
            continue;
        }
        if (frame->state == KFRAME::resume_wait)
            frame->state = KFRAME::running;
        if (frame->state != KFRAME::running && frame->state != KFRAME::interactive)
            k_error("Inappropriate interactive command");
        set_error_position(next->pos);
        // Advanced before the action runs, so a command may set next_action itself or push a
        // frame, and the finished action is not read again.
        KNODE* successor = next->GetNext();
        frame->next_action =
            successor && successor->IsKindOf(SERIAL_CLASS_OF(ACTION)) ? static_cast<ACTION*>(successor) : nullptr;
        execute_action(next);
    }

    set_error_position(action_pos);
    if (current_kframe()->flags & KF_STOP) {
        unwind_for_exit();
        return;
    }
    if (used_popped)
        return;
    // The value of the chain stays in a reused frame's own result; for a pushed frame the pop
    // moves it to the caller.
    if (reused) {
        used->flags = (used->flags & ~KF_SYNC_RUNNING) | KF_SYNC;
    } else if (current_kframe() == used) {
        kframe_pop();
    }
}

void run_until_frame(const KFRAME* frame)
{
    KFRAME* current = current_kframe();
    // The mark holds only for this run. A frame still on the stack after it (the given
    // frame itself, when its program had already ended) gets its own marks back: kept, it
    // would make every later wait of its program block in place instead of parking.
    KPTR<KFRAME> hold(current);
    // Only these two bits are put back; other flags the run changed keep their new values.
    const uint32_t marks = current->flags & (KF_SYNC | KF_SYNC_RUNNING);
    const auto give_back_marks = [&] {
        if (kframe_on_stack(current))
            current->flags = (current->flags & ~(KF_SYNC | KF_SYNC_RUNNING)) | marks;
    };
    // KF_SYNC without KF_SYNC_RUNNING makes run_actions_now() work in this frame instead of
    // pushing one.
    current->flags |= KF_SYNC;
    current->flags &= ~KF_SYNC_RUNNING;
    try {
        if (ACTION* next = current->next_action)
            run_actions_now(next);
        while (current_kframe() != frame && kframe_on_stack(frame))
            kframe_pop();
    } catch (...) {
        give_back_marks();
        throw;
    }
    give_back_marks();
}

// ---------------------------------------------------------------------------------------
// Hooks

void set_kframe_hooks(const KFRAME_HOOKS& hooks)
{
    g_hooks = hooks;
}

const KFRAME_HOOKS& kframe_hooks()
{
    return g_hooks;
}

void install_kframe_error_hooks()
{
    ERROR_UI_HOOKS hooks = error_ui_hooks();
    hooks.quiet_frame_active = quiet_kframe_active;
    hooks.frame_exit_level = frame_exit_level;
    hooks.unwind_frames = error_unwind;
    hooks.running_internal_text = running_internal_text;
    set_error_ui_hooks(hooks);
}

void register_kframe_classes()
{
    register_class_KFRAME();
}
