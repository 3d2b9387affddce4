// KFRAME: the call frame of a running program (a command-bar line, a macro, a K file, the
// body of a user command, a synchronous evaluation). Frames form a stack of siblings that
// starts at a bottom frame which is never popped; the current frame is a global and is
// never null. A frame holds the program's place (next action), the value of the last
// statement (result), the command being run, the list argument of the command being
// performed, the evaluator's value stack, and the flags that decide how errors, cancel
// and exit treat it.
#pragma once

#include "core/knode.h"
#include "klang/kval.h"

#include <QString>
#include <cstdint>

class ACTION;

// Frame flags (KFRAME::flags).
inline constexpr uint32_t KF_EXIT_OPTION = 0x3;   // 0 error, 1 cancel, 2 exit, 3 end
inline constexpr uint32_t KF_STOP = 0x4;          // `exit` ran: the frames are unwound
inline constexpr uint32_t KF_KNOT_ACTIONS = 0x8;  // `spline` is taking its knots' actions
inline constexpr uint32_t KF_RECREATING = 0x40;   // `edit`/`extract` re-creates an object
inline constexpr uint32_t KF_LOCAL_OPTION = 0x80; // exit option not inherited by callees
inline constexpr uint32_t KF_LEARNING = 0x100;    // `learn` is expressing objects as text
inline constexpr uint32_t KF_SYNC = 0x200;        // reusable by the synchronous executor
inline constexpr uint32_t KF_SYNC_RUNNING = 0x400;
inline constexpr uint32_t KF_QUIET = 0x800;        // errors go to the status line and the log, not a box
inline constexpr uint32_t KF_KEDIT_FOCUS = 0x1000;   // the macro editor gave its input away
inline constexpr uint32_t KF_KEDIT_FOCUS_3 = 0x2000;
inline constexpr uint32_t KF_UNDO_STEP = 0x4000;  // owns an open undo step

// Exit options (the low two flag bits).
inline constexpr int KF_EXIT_ERROR = 0;
inline constexpr int KF_EXIT_CANCEL = 1;
inline constexpr int KF_EXIT_EXIT = 2;
inline constexpr int KF_EXIT_END = 3;

// A per-command scratch object; released before the next command unless borrowed.
struct KFRAME_SCRATCH {
    KOBJ* object = nullptr;
    bool owned = false;
};

class KFRAME : public KNODE {
    DECLARE_KCLASS(KFRAME)

public:
    enum STATE : int32_t {
        idle = 0,
        running = 1,
        input_wait = 2,       // waiting for user input the program asked for
        input_wait_3 = 3,
        trigger_wait = 4,     // resetting the frame sets the trigger event
        resume_wait = 5,      // running it turns it back into running
        interactive = 6,      // running an interactive command
        compiling = 7,
    };

    KFRAME();
    ~KFRAME() override;

    int ExitOption() const { return int(flags & KF_EXIT_OPTION); }
    void SetExitOption(int option) { flags = (flags & ~KF_EXIT_OPTION) | (uint32_t(option) & KF_EXIT_OPTION); }
    // The caller (the frame below on the stack), or null for the bottom frame.
    KFRAME* Caller() const;
    // The KCOMMAND whose program runs here (null when none).
    KOBJ* Command() const { return command.get(); }
    // The program (a PGM) of the frame's command, through the program hook; null without.
    KOBJ* Program() const;
    // Releases the scratch objects this frame owns.
    void ReleaseScratch();

    KVAL result;                      // value of the last statement; the compiler's token cell
    KPTR<KOBJ> command;               // KCOMMAND whose program runs here
    ACTION* running_action = nullptr; // not counted: set while a command is performed
    ACTION* next_action = nullptr;    // not counted: the program holds its actions
    int32_t state = idle;
    KFRAME_SCRATCH scratch[3];

    // The list argument of the command being performed, and its three-word cursor. Word 0
    // counts the list values taken so far; error reports blame the last one taken.
    KVAL* list_first = nullptr;
    int32_t list_count = 0;
    int32_t list_param = 0;
    int32_t list_cursor[3] = {0, 0, 0};

    // The evaluator's value stack: an owned array, its top and its capacity.
    KVAL* value_stack = nullptr;
    KVAL* stack_top = nullptr;
    int32_t stack_capacity = 0;

    uint32_t flags = 0;
    KPTR<KOBJ> built_action;          // the action make_routine_action built

    // Fields the macro player keeps per frame.
    int32_t return_state = 0;         // the state a trigger wait returns to
    int64_t wake_time = 0;            // monotonic milliseconds, or a document id
    int32_t step_fields = 0;
};

// A push is refused once more than 500 frames stand above the bottom frame, so at most
// 501 stand there; the push that would exceed it fails with "K stack overflow".
inline constexpr int kframe_max_depth = 501;

KFRAME* current_kframe();
KFRAME* bottom_kframe();
// Number of frames standing above the bottom frame.
int kframe_depth();

// Pushes a new frame above the current one and makes it current (state running). It
// shares the caller's command, inherits its exit option unless the caller has
// KF_LOCAL_OPTION, and clears the caller's result. Overflow unwinds the whole stack to the
// bottom frame and raises "K stack overflow".
KFRAME* kframe_push();
// Pops the current frame, moving its result into the caller's; at the bottom frame resets
// it instead. Whenever the bottom frame is current afterwards, the compile frames, the
// temporary symbols, the current parameter and the error position are cleared.
KFRAME* kframe_pop();
void kframe_reset(KFRAME* frame);
// Frees the current frame's result; with only_objects, only when it holds an object.
void kframe_clear_result(bool only_objects);
bool kframe_on_stack(const KFRAME* frame);
void kframe_unwind_to(const KFRAME* frame, bool unwind);
void kframe_pop_to(const KFRAME* frame);
// The nearest caller that runs a different program, or null.
KFRAME* kframe_program_caller(const KFRAME* frame);
// The frame itself or its nearest caller with KF_QUIET (or a synchronous flag), or null.
KFRAME* find_quiet_kframe(KFRAME* frame);
KFRAME* find_sync_kframe(KFRAME* frame);
// True while a quiet frame stands anywhere on the stack.
bool quiet_kframe_active();

// True at the first program, walking outward from the current frame, that runs from the
// macro editor (2), a job (7, 9) or a K file (3) whose name does not begin with "__".
bool program_is_running();
// True while command text runs: a command-bar line, a macro, a K file, a command dialog,
// text the program runs itself, a command effect or a job is being run (not waiting for a
// person) on the frame stack, above the given depth (frames standing there or lower, as
// a macro between its steps when a person's key arrives, are not looked at).
// What such text does is decided by the text and the preferences, not asked of a person.
bool command_text_running(int above_depth = 0);
// The innermost running K file whose name does not begin with "__"; empty when none.
QString innermost_kfile_name();
// The name of the innermost running user command or named program (a K file, a macro)
// that does not begin with "__"; empty when none.
QString current_command_name();
// The frame or one of its program callers runs a command effect (mode 8).
bool in_command_effect(const KFRAME* frame);
// The current frame's state when it is 3, 6 or 7; 1 while it performs a command; else 0.
int interactive_state();

// Runs an action chain to completion in a frame of its own (or in the current frame
// when that is marked KF_SYNC). A MEMBER action is performed directly.
void run_actions_now(ACTION* action);
// Marks the current frame KF_SYNC, runs its next action synchronously, and pops frames
// until the given frame is current again (while it is still on the stack). The frame
// marked, if it is still on the stack then, has its earlier marks back.
void run_until_frame(const KFRAME* frame);

// What the frames need of the programs, the compiler, the symbols, the macro player, the
// undo manager and the application, which are built beside and after them. Unset hooks:
// commands have no program, programs have mode 0 and no name, and the rest does nothing.
struct KFRAME_HOOKS {
    // The PGM of a KCOMMAND, or null.
    KOBJ* (*command_program)(const KOBJ* command) = nullptr;
    int (*program_mode)(const KOBJ* program) = nullptr;
    QString (*program_name)(const KOBJ* program) = nullptr;
    QString (*program_file)(const KOBJ* program) = nullptr;
    // The line and column (from 1) of a source position (from 1) in the program's text;
    // false when the program cannot tell (no text was read, no position).
    bool (*program_place)(const KOBJ* program, uint32_t position, int* line, int* column) = nullptr;
    // Run when the bottom frame is current again.
    void (*pop_compile_frames)() = nullptr;
    void (*clear_temporary_symbols)() = nullptr;
    // The macro player's grant of a working action goes back to none.
    void (*reset_working_grant)() = nullptr;
    // The macro editor gets its input back from a program that took it.
    void (*return_editor_input)() = nullptr;
    // The application's trigger event (a frame waiting for a trigger was reset).
    void (*set_trigger_event)() = nullptr;
    // A frame that owned an open undo step was reset: the step is over.
    void (*undo_step_ended)(KFRAME* frame) = nullptr;
    // Performs a MEMBER action (the evaluator's member access).
    void (*perform_member)(ACTION* action) = nullptr;
};
void set_kframe_hooks(const KFRAME_HOOKS& hooks);
const KFRAME_HOOKS& kframe_hooks();

// Fills the error layer's frame hooks (remote frames, exit level, unwinding, internal
// text) with the call frames' answers, keeping the hooks the user interface set. Done at
// start-up; call again after replacing the error hooks wholesale.
void install_kframe_error_hooks();
