// The macro player: runs compiled K programs (command-bar lines, macro files, the macro
// editor's text, command-dialog calls, automation jobs) one step at a time from the main
// thread's event loop, so the user interface stays live while a program runs, waits or is
// paused. The idle loop asks macro_player_poll whether a step is due and, when it is,
// posts the step message (0x240A) whose handler calls macro_tick. A step runs one working
// action; branches and empty actions never cost a step of their own. Waits are states of
// the current call frame that the idle passes poll: no thread, no timer of the player's.
//
// The application (idle loop, main frame, trigger event, documents) is reached through
// MACRO_PLAYER_HOST; until it exists, run_macro_player drives the player from a Qt event
// loop through the same calls.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

class ACTION;
class KFRAME;
struct KVAL;
struct PARAMETER_TABLE_ENTRY;

// The private message the idle loop posts to the main frame for one player step.
inline constexpr int macro_step_message = 0x240A;

// Player states: the state of the current call frame (KFRAME::state).
enum PLAYER_STATE : int32_t {
    PS_USER = 0,      // no program runs in the frame
    PS_MACRO = 1,     // running
    PS_PAUSE = 2,     // paused until Play/Continue or `pause` again
    PS_WAIT = 3,      // timed wait until the wake time
    PS_TRIGGER = 4,   // waiting for the trigger event
    PS_FUNC = 5,      // the user supplies the keystrokes of the current command
    PS_KFUNC = 6,     // the program supplies them
    PS_PLAY = 7,      // a macro file is being read and compiled
    PS_RENDER = 8,    // waiting until documents have rendered
    PS_INPUT = 9,     // waiting for serial input
};
inline constexpr int player_state_count = 10;

// Frame flags the player reads and writes. They share their bits with the frame's own
// meanings: an abort request is the stop that `exit` sets, and single-step mode and a
// pause's timed wait are the states in which the macro editor gave its input away.
inline constexpr uint32_t KF_ABORT = 0x4;
inline constexpr uint32_t KF_SINGLE_STEP = 0x1000;
inline constexpr uint32_t KF_PAUSE_WAIT = 0x2000;

// What the player needs of the application and of the parts built after it. Every field
// may stay empty: the answers are then those of a program without windows, documents,
// automation or serial ports (a trigger event of the player's own).
struct MACRO_PLAYER_HOST {
    // The idle loop's side: post the step message to the main frame (macro_tick runs when
    // it arrives). Unset: macro_player_idle posts nothing.
    std::function<void()> post_step_message;
    // The application's trigger event (GPI or automation): tested, set and reset.
    std::function<bool()> trigger_signalled;
    std::function<void()> set_trigger;
    std::function<void()> reset_trigger;
    // The render wait: true when the document with that id has rendered (-1: every open
    // document has). Unset: rendered.
    std::function<bool(int64_t document)> documents_rendered;
    // Starts the next queued automation job; true when one was started.
    std::function<bool()> start_next_job;
    // The serial input request of a frame in the input state has completed.
    std::function<bool()> serial_input_done;
    // Play/Continue with nothing paused: plays the macro editor's text (mode 2) when the
    // editor document has a view. Unset: nothing.
    std::function<void()> play_macro_editor;
    // The macro editor marks the line of the action a pause stopped at, or clears it.
    std::function<void(const ACTION* action)> mark_editor_line;
    std::function<void()> clear_editor_marker;
    // The main frame's idle update request.
    std::function<void()> request_idle_update;
    // The calling program was started by a sequence: its folder is searched first.
    std::function<bool()> started_by_sequence;
    // The application's report of an exception of its own (text and code); the player
    // unwinds the frames afterwards. Unset: nothing more is shown (the language showed
    // its errors already).
    std::function<void(const QString& text, int code)> report_exception;
    // Closes the video platform before an unknown exception passes on.
    std::function<void()> close_video;
    // The status line ("Playback Cancelled"); the player also writes it to the log.
    std::function<void(const QString& text)> status_text;
    // The raster rate in fields per second (interlaced) or frames. Unset: the math
    // layer's rate (60 without a video platform).
    std::function<double()> fields_per_second;
    // The clock of the waits the player polls (timed waits and pauses, input time-outs,
    // the hold after a message), in monotonic milliseconds. Unset: tick_count_ms. A wait
    // that sleeps in place always runs on the real clock.
    std::function<int64_t()> now_ms;
    // True when nobody is at the screen to press Pause or Continue or to type (a headless
    // run): an untimed pause, `userfunc` and single steps then go on at once, logged, an
    // untimed serial input wait is bounded like a synchronous one, and `trigger_wait`
    // needs a live trigger source. Unset: somebody is there.
    std::function<bool()> nobody_at_screen;
    // True when something can still set the trigger event without a person: a running
    // timecode reader, a playing sequence or effect, an automation link. Asked only when
    // nobody is at the screen. Unset: none.
    std::function<bool()> trigger_source_live;
    // Called after a step that began with a program running and left none (the bottom
    // frame current and in the user state): the program came to its end, `exit` and a
    // cancel included. Not called when the step ended on an error: report_exception is
    // told of that. Unset: nothing.
    std::function<void()> program_ended;
};
void set_macro_player_host(const MACRO_PLAYER_HOST& host);
const MACRO_PLAYER_HOST& macro_player_host();

// The time on the player's clock: what parked waits are measured against.
int64_t macro_player_now_ms();

// ---- driving ----
// Asked on every idle pass: 1 post the step message now, 0 nothing to do, 2 keep waiting
// for an event (a trigger, rendering, input without a time-out), a larger number the
// milliseconds left of a timed wait (a wait, a pause, an input time-out, the hold after a
// message).
int macro_player_poll();
// The idle loop's call: polls and posts the step message when the answer is 1, or any
// non-zero answer once the renderer has nothing left to do in this pass. Returns the
// poll's answer.
int macro_player_idle(bool renderer_idle);
// The handler of the step message: one player step under an exception guard. A language
// error is reported and the frames unwound; an unknown exception closes the video
// platform and passes on.
void macro_tick();
// 3 when the cancel flag is set (nothing runs), else run_frame_actions().
int macro_step();
// The run loop over the current frame's actions: -1 waiting, 0 a step was done or the
// frame ended, 5 a working action waits for its second pass.
int run_frame_actions();
// Runs an action through the executor of its kind.
void dispatch_action(ACTION* action);

// Drives the player from a Qt event loop until no program runs (the bottom frame is
// current and nothing is due) or timeout_ms have passed: idle passes on timers, the step
// message as a posted event. What the application's idle loop will do, for tests and for
// running without a main window. Returns true when the player went idle in time.
bool run_macro_player(int timeout_ms);

// ---- operations ----
// Play/Continue (the macro bar's "RUN", the `play` command).
void macro_continue();
// After an error or warning box: the next step of a playing program waits that long.
void macro_hold_after_message(int milliseconds);
// Runs a macro file as a command: the action that called it (or none: one is made), the
// file's path and the name it was called by. Leaves the program to the player. A macro
// called by name runs what an open macro window holds of its file; file_on_disk runs the
// file as it is on disk.
void run_k_file(ACTION* action, const QString& path, const QString& name, bool file_on_disk = false);
// Finds the named macro file and starts it; 1 when it was found and started, else 0 (an
// error on the way is reported and the frames unwound). A macro window holding the file
// runs its text; file_on_disk runs the file as it is on disk (one named from outside the
// program, on the command line or by a second start, means that file). A started macro
// asks for an idle pass, so its first step comes at once wherever it was started from.
int play_macro_file(const QString& name, bool file_on_disk = false);
// The KFILE executor: a command of that name, else a macro file of that name.
void macro_kfile_action(ACTION* action);

// ---- what the status pane shows ----
// The current frame's state; running, keystroke and compiling states count as "User "
// while no program the user sees is on the stack.
int player_display_state();
// The five-character name of a state ("User ", "Macro", "PAUSE", ...).
QString player_state_name(int state);
// The name of the innermost named program (not beginning "__"); empty when none or when
// the display state is 0.
QString running_program_name();

// ---- waits (the commands that park a frame) ----
// The state a wait or pause returns to: one for the whole player.
int resume_state();
void set_resume_state(int state);
// Stores the current frame's state as the resume state and sets the frame's state.
void set_frame_state(int state);
// Sets the current frame's state back from the resume state.
void restore_frame_state();
// The trigger event (the host's, or the player's own).
bool trigger_signalled();
// The host's nobody_at_screen (false when unset).
bool nobody_at_screen();
// With nobody at the screen and no live source to set the trigger, raises the error that
// ends `trigger_wait`.
void check_trigger_can_come();
void set_trigger_event();
void reset_trigger_event();
// The raster rate the waits convert fields with (fields per second).
double wait_fields_per_second();
// Milliseconds of a wait of fields and seconds: fields x 1000 / rate (whole ms) plus
// seconds x 1000, truncated; held to +/- 2^40 ms, a value that is not a number is 0.
int64_t wait_milliseconds(double seconds, int32_t fields);
// `wait`: a polled frame waits in state 3 until the wake time; a synchronous one sleeps
// in place, at most 10000 ms.
void cmd_wait(double seconds, int32_t fields);
void glue_wait(KVAL* cells, int list_count);
extern const PARAMETER_TABLE_ENTRY wait_command_params[];
// `pause`: ends a pause (or a timed pause, or a trigger wait); or pauses a running
// program, for that many fields and seconds (a timed pause) or until Play/Continue.
// single_step: after it ends, the program pauses again after each working action.
void cmd_pause(double seconds, int32_t fields, int single_step);

// Fills the hooks the player serves: the action executors of KFILE (macro files), the
// frames' working-grant reset and trigger event, and the registry's second pass and
// command-bar runner (the line is compiled and left to the player). Done at start-up;
// call again after replacing those hooks wholesale.
void install_macro_player();
